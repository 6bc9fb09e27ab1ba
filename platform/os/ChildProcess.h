#pragma once
// Runs a program as a child process with a time limit and collects what it printed, so a caller
// survives the child's crash or hang.
#include <string>
#include <utility>
#include <vector>

namespace os {

struct ChildOptions {
    std::vector<std::pair<std::string, std::string>> environment; // added to (or replacing) the parent's
    double timeoutSeconds = 60.0;                                 // then the child is killed
};

struct ChildResult {
    bool started = false; // false: the program could not be run at all (why in output)
    bool timedOut = false;
    int exitCode = -1;  // when it exited normally
    int signal = 0;     // when a signal ended it (0 otherwise)
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs program with the arguments (not counting the program itself) and waits for it.
ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options = {});

// The name of a signal, such as "SIGSEGV".
std::string signalName(int signal);

// Full path of the running program.
std::string executablePath();

} // namespace os
