// windows.h first: the other system headers build on it.
#include <windows.h>

#include <cwctype>
#include <string>
#include <thread>
#include <utility>

#include "platform/os/ChildProcess.h"
#include "platform/os/WinText.h"

namespace os {
namespace {

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void close() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a
// space, tab or quote; backslashes doubled only where a quote follows them.
void appendArgument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool sameName(const std::wstring& entry, const std::wstring& name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::towupper(entry[i]) != std::towupper(name[i])) return false;
    return true;
}

// The parent's environment with the options' variables added or replaced (names compare
// without case, as Windows does), as a block of NUL-ended entries.
std::wstring environmentBlock(const ChildOptions& options) {
    std::vector<std::wstring> entries;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(env);
    }
    for (const auto& [name, value] : options.environment) {
        const std::wstring wideName = win::widen(name);
        std::erase_if(entries, [&](const std::wstring& e) { return sameName(e, wideName); });
        entries.push_back(wideName + L"=" + win::widen(value));
    }
    std::wstring block;
    for (const std::wstring& e : entries) block.append(e).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

void drain(HANDLE pipe, std::string& into) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) into.append(buf, n);
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line;
    appendArgument(line, win::widePath(program));
    for (const std::string& a : arguments) appendArgument(line, win::widen(a));
    return line;
}

// A job whose processes end when its last handle closes; null when none can be made.
HANDLE killOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

DWORD milliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    return ms <= 0.0 ? 0 : ms >= double(INFINITE - 1) ? INFINITE - 1 : DWORD(ms);
}

// The signal that ends a POSIX process on the same fault, for the exception codes that have one.
int signalOfException(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return 11; // SIGSEGV
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
        return 4; // SIGILL
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
        return 8;    // SIGFPE
    case 0xC0000409: // the runtime's fast fail (a failed check, abort)
        return 6;    // SIGABRT
    default:
        return 0;
    }
}

// Starts program with the given standard handles, suspended until it sits in a job that ends it
// and whatever it starts once closed; then lets it run. False (GetLastError says why) when it
// cannot start.
bool startInJob(const std::string& program, const std::vector<std::string>& arguments,
                const ChildOptions& options, HANDLE in, HANDLE out, HANDLE err, DWORD flags, Handle& job,
                PROCESS_INFORMATION& process) {
    std::wstring line = commandLine(program, arguments);
    std::wstring environment = environmentBlock(options);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    *job.out() = killOnCloseJob();
    const std::wstring application = win::widePath(program);
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | flags, environment.data(), nullptr,
                        &startup, &process))
        return false;
    if (job.get()) AssignProcessToJobObject(job.get(), process.hProcess);
    ResumeThread(process.hThread);
    return true;
}

} // namespace

ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options) {
    ChildResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.out(), outWrite.out(), &inherit, 0) ||
        !CreatePipe(errRead.out(), errWrite.out(), &inherit, 0)) {
        result.output = "cannot make a pipe: " + win::errorText(GetLastError());
        return result;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));

    PROCESS_INFORMATION process{};
    // In a job, so a timeout ends the child and whatever it started.
    Handle job;
    if (!startInJob(program, arguments, options, input.get(), outWrite.get(), errWrite.get(),
                    CREATE_NO_WINDOW, job, process)) {
        result.output = program + ": " + win::errorText(GetLastError());
        return result;
    }
    Handle processHandle(process.hProcess), threadHandle(process.hThread);
    result.started = true;
    // The child holds its own copies now; the readers see the end once it (and its children) close them.
    outWrite.close();
    errWrite.close();
    std::thread errors([&] { drain(errRead.get(), result.errors); });
    std::thread output([&] { drain(outRead.get(), result.output); });

    if (WaitForSingleObject(processHandle.get(), milliseconds(options.timeoutSeconds)) == WAIT_TIMEOUT) {
        result.timedOut = true;
        if (job.get())
            TerminateJobObject(job.get(), 1);
        else
            TerminateProcess(processHandle.get(), 1);
        WaitForSingleObject(processHandle.get(), INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(processHandle.get(), &code);
    // Children the child left behind would hold the pipes open: the job ends them.
    job.close();
    output.join();
    errors.join();
    if (!result.timedOut) {
        result.signal = signalOfException(code);
        if (result.signal == 0) result.exitCode = int(code);
    }
    return result;
}

RunningChild::~RunningChild() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    if (job_ != nullptr) CloseHandle(job_); // ends what the child left running
}

bool RunningChild::start(const std::string& program, const std::vector<std::string>& arguments,
                         const ChildOptions& options, const std::string& outputFile,
                         const std::string& errorFile) {
    if (process_ != nullptr) return false;
    timeoutSeconds_ = options.timeoutSeconds;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto create = [&](const std::string& path) {
        return Handle(CreateFileW(win::widePath(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    Handle output = create(outputFile), errors = create(errorFile);
    Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
    if (!output.get() || !errors.get()) return false;
    PROCESS_INFORMATION process{};
    Handle job;
    // A process group of its own, so a Ctrl+Break reaches the child and not the caller.
    if (!startInJob(program, arguments, options, input.get(), output.get(), errors.get(),
                    CREATE_NEW_PROCESS_GROUP, job, process))
        return false;
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    job_ = job.release(); // kept open while the child runs
    return true;
}

bool RunningChild::running() {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void RunningChild::interrupt() {
    if (process_ != nullptr) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(process_));
}

void RunningChild::terminate() {
    if (process_ != nullptr) TerminateProcess(process_, 1);
}

ChildResult RunningChild::wait() {
    ChildResult result;
    if (process_ == nullptr) return result;
    result.started = true;
    if (WaitForSingleObject(process_, milliseconds(timeoutSeconds_)) == WAIT_TIMEOUT) {
        result.timedOut = true;
        if (job_ != nullptr)
            TerminateJobObject(job_, 1);
        else
            TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    if (job_ != nullptr) CloseHandle(job_);
    job_ = nullptr;
    if (!result.timedOut) {
        result.signal = signalOfException(code);
        if (result.signal == 0) result.exitCode = int(code);
    }
    return result;
}

std::string signalName(int signal) {
    switch (signal) {
    case 4:
        return "SIGILL";
    case 6:
        return "SIGABRT";
    case 8:
        return "SIGFPE";
    case 11:
        return "SIGSEGV";
    default:
        return "signal " + std::to_string(signal);
    }
}

std::string executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return win::narrow(std::wstring_view(buf.data(), n));
        if (buf.size() >= 32768) return {};
        buf.resize(buf.size() * 2);
    }
}

} // namespace os
