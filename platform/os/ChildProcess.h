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

// A child that runs while the caller goes on (a program under test that is stopped as a user would
// stop it); what it prints goes to files.
class RunningChild {
public:
    RunningChild() = default;
    ~RunningChild(); // a child still running is killed
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // False when it could not be started.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const ChildOptions& options, const std::string& outputFile, const std::string& errorFile);
    bool running();
#if !defined(_WIN32)
    // Its process id (-1 before the start).
    int pid() const {
        return pid_;
    }
#endif
    // Asks it to end, as a terminal's Ctrl+C (interrupt) or a system shutdown (terminate) would.
    // Windows has no request a console-less child can answer to terminate: it is ended there.
    void interrupt();
    void terminate();
    // Waits up to the options' time limit (then kills it); output and errors stay in their files.
    ChildResult wait();

private:
#if defined(_WIN32)
    void* process_ = nullptr; // its handle
    void* job_ = nullptr;     // the job it runs in, which ends whatever it started too
#else
    int pid_ = -1;
#endif
    double timeoutSeconds_ = 60.0;
};

// The name of a signal, such as "SIGSEGV".
std::string signalName(int signal);

// Full path of the running program.
std::string executablePath();

} // namespace os
