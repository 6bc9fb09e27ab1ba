/*
 * Starts programs with posix_spawn and reports how they ended. runChild does the whole job in one
 * call: it starts the child with pipes on its output and error streams, reads both until they
 * close or the deadline passes, then reaps the child and decodes its status. RunningChild splits
 * that up: start sends the streams to files, and wait or the destructor reaps. Its pid_ is the
 * shared state, above zero exactly while a started child is not yet reaped, and the other methods
 * do nothing without one.
 */
#include "platform/os/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        // Close-on-exec keeps these descriptors out of spawned programs; the child gets its ends
        // through dup2, whose copies do not carry the flag.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// An inherited entry is dropped when an option has the same name, compared with case: with
// PATH=/bin inherited and PATH set to /opt, only PATH=/opt remains.
std::vector<std::string> mergedEnvironment(const ChildOptions& options) {
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : options.environment) replaced = replaced || key == name;
        if (!replaced) entries.push_back(std::move(entry));
    }
    for (const auto& [key, value] : options.environment) entries.push_back(key + "=" + value);
    return entries;
}

// The argument and environment arrays posix_spawn takes; they point into this object.
struct SpawnArrays {
    SpawnArrays(const std::string& program, const std::vector<std::string>& arguments,
                const ChildOptions& options)
        : environment(mergedEnvironment(options)) {
        // These pointers refer to the caller's strings, so program and arguments must outlive this
        // object; only the environment is stored here.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Taken once the list is complete: adding an entry later could move the strings and leave
        // envp dangling.
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> environment;
    std::vector<char*> argv, envp;
};

} // namespace

ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options) {
    ChildResult result;
    Pipe out, err;
    if (!out.open() || !err.open()) {
        result.output = "cannot create pipes";
        return result;
    }
    SpawnArrays spawn(program, arguments, options);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a hang can be ended together with anything the child started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // The program is taken as a path; posix_spawn, unlike posix_spawnp, does not search PATH.
    int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, spawn.argv.data(), spawn.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the parent held a write end, its own reads would never see end of file.
    out.closeWrite();
    err.closeWrite();
    if (spawned != 0) {
        // posix_spawn returns the error number, so errno is not consulted.
        result.output = "cannot run " + program + ": " + std::strerror(spawned);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int64_t>(options.timeoutSeconds * 1000.0));
    // Both streams are polled together: reading one to its end first could block a child that has
    // filled the other's pipe.
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int openStreams = 2;
    char buffer[8192];
    while (openStreams > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        // Sleeps at most a second at a time: with 2500 ms left it waits up to 1000, then works out
        // the rest again.
        int ready = poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            // Output beyond the cap is still read and dropped, since a full pipe would stall the
            // child.
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // A runaway child must not fill the caller's memory.
                if (sinks[i]->size() < (size_t(4) << 20)) sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so the finished stream stays in its slot while
                // the other goes on.
                fds[i].fd = -1;
                --openStreams;
            }
        }
    }
    int status = 0;
    bool reaped = false;
    if (result.timedOut) {
        // A child that ended while something it started still holds the pipes did not hang.
        reaped = waitpid(pid, &status, WNOHANG) == pid;
        result.timedOut = !reaped;
        // The negative pid addresses the whole group, whose id is the child's pid because group 0
        // was requested at the spawn.
        kill(-pid, SIGKILL);
        if (!reaped) kill(pid, SIGKILL);
    }
    while (!reaped && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // The SIGKILL sent above would otherwise be reported as 9, as if the child had crashed by
    // itself.
    if (result.timedOut) result.signal = 0;
    return result;
}

RunningChild::~RunningChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaped even here, or the killed child would stay a zombie as long as the caller runs.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
}

bool RunningChild::start(const std::string& program, const std::vector<std::string>& arguments,
                         const ChildOptions& options, const std::string& outputFile,
                         const std::string& errorFile) {
    // One child at a time; after wait() has reaped it, the object can start another.
    if (pid_ > 0) return false;
    timeoutSeconds_ = options.timeoutSeconds;
    SpawnArrays spawn(program, arguments, options);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The files are opened as part of the spawn, so one that cannot be opened makes start return
    // false.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, spawn.argv.data(), spawn.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    pid_ = pid;
    return true;
}

bool RunningChild::running() {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    // An ended child that is not yet reaped still answers kill(0): ask without reaping it.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    // With WNOHANG, waitid leaves si_pid at 0 while the child runs and sets it to the pid once it
    // has ended.
    return info.si_pid != pid_;
}

void RunningChild::interrupt() {
    // The check matters: pid_ is -1 without a child, and kill(-1) signals every process the caller
    // may signal.
    if (pid_ > 0) kill(pid_, SIGINT);
}

void RunningChild::terminate() {
    if (pid_ > 0) kill(pid_, SIGTERM);
}

ChildResult RunningChild::wait() {
    ChildResult result;
    if (pid_ <= 0) return result;
    result.started = true;
    // The limit counts from this call, not from start().
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds_ * 1000.0));
    int status = 0;
    pid_t done = 0;
    // waitpid returns 0 while the child runs, so this looks again every 10 ms until it ends or the
    // deadline passes.
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 || (done < 0 && errno == EINTR)) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
            break;
        }
        usleep(10000);
    }
    pid_ = -1;
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (!result.timedOut && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string signalName(int signal) {
    // The abbreviation comes without its prefix, "SEGV" for SIGSEGV, and is null for a number that
    // has none.
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

std::string executablePath() {
    char path[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length; a failure
    // gives an empty one.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

} // namespace os
