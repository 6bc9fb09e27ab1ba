// windows.h first: the other system headers build on it.
#include <windows.h>

#include <process.h>
#include <tlhelp32.h>

#include "platform/os/Thread.h"

namespace os {
namespace {

// Our scale is the Windows one; anything between the named steps is clamped to them.
int windowsPriority(int priority) {
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return THREAD_PRIORITY_TIME_CRITICAL;
    if (priority <= THREAD_PRIORITY_IDLE) return THREAD_PRIORITY_IDLE;
    if (priority > THREAD_PRIORITY_HIGHEST) return THREAD_PRIORITY_HIGHEST;
    if (priority < THREAD_PRIORITY_LOWEST) return THREAD_PRIORITY_LOWEST;
    return priority;
}

bool applyAffinity(HANDLE thread, uint64_t mask) {
    if (mask == 0) return true;
    // A 32-bit process has only the low 32 processors.
    DWORD_PTR m = static_cast<DWORD_PTR>(mask);
    return m != 0 && SetThreadAffinityMask(thread, m) != 0;
}

} // namespace

struct Thread::Impl {
    HANDLE handle = nullptr;
    std::function<void()> body;

    static unsigned __stdcall run(void* arg) {
        static_cast<Impl*>(arg)->body();
        return 0;
    }
};

Thread::Thread() : impl_(std::make_unique<Impl>()) {}

Thread::~Thread() {
    join();
}

bool Thread::start(std::function<void()> body, const ThreadOptions& options) {
    if (impl_->handle != nullptr) return false;
    impl_->body = std::move(body);
    // Started suspended, so priority and affinity hold from the body's first instruction. The
    // stack size is a reservation, as the engine's small worker stacks intend.
    unsigned flags = CREATE_SUSPENDED | (options.stackSize > 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0);
    uintptr_t h =
        _beginthreadex(nullptr, unsigned(options.stackSize), &Impl::run, impl_.get(), flags, nullptr);
    if (h == 0) return false;
    impl_->handle = reinterpret_cast<HANDLE>(h);
    if (options.priority != 0) SetThreadPriority(impl_->handle, windowsPriority(options.priority));
    if (options.affinityMask != 0) applyAffinity(impl_->handle, options.affinityMask);
    ResumeThread(impl_->handle);
    return true;
}

void Thread::join() {
    if (!impl_ || impl_->handle == nullptr) return;
    WaitForSingleObject(impl_->handle, INFINITE);
    CloseHandle(impl_->handle);
    impl_->handle = nullptr;
}

void Thread::detach() {
    if (!impl_ || impl_->handle == nullptr) return;
    CloseHandle(impl_->handle);
    impl_->handle = nullptr;
    // The thread still reads its body and state: they stay with it.
    static_cast<void>(impl_.release());
    impl_ = std::make_unique<Impl>();
}

bool Thread::joinable() const {
    return impl_->handle != nullptr;
}

bool Thread::setPriority(int priority) {
    return impl_->handle != nullptr && SetThreadPriority(impl_->handle, windowsPriority(priority)) != 0;
}

bool Thread::setAffinity(uint64_t mask) {
    return impl_->handle != nullptr && applyAffinity(impl_->handle, mask);
}

bool setCurrentThreadPriority(int priority) {
    return SetThreadPriority(GetCurrentThread(), windowsPriority(priority)) != 0;
}

bool setCurrentThreadAffinity(uint64_t mask) {
    return applyAffinity(GetCurrentThread(), mask);
}

bool setCurrentThreadName(const char*) {
    return false; // the names serve the Linux tools; older Windows has no call for them
}

int processThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = GetCurrentProcessId();
    int n = 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++n;
    CloseHandle(snapshot);
    return n;
}

// Windows has no scheduling class per thread; the time-critical level is what audio threads run
// at, so it stands for the real-time class (one level only).
int currentRealtimePriority() {
    return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL
               ? THREAD_PRIORITY_TIME_CRITICAL
               : 0;
}

bool setCurrentThreadRealtime(int priority) {
    return SetThreadPriority(GetCurrentThread(),
                             priority > 0 ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_NORMAL) != 0;
}

uint64_t currentThreadId() {
    return GetCurrentThreadId();
}

int currentProcessor() {
    return int(GetCurrentProcessorNumber());
}

// Windows counts page faults per process and context switches without telling waits apart.
bool currentThreadStalls(ThreadStalls&) {
    return false;
}

int64_t currentThreadCpuNs() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return -1;
    const auto ticks = [](const FILETIME& f) { return (int64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) * 100;
}

} // namespace os
