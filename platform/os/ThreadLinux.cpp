/*
 * Runs threads on pthreads and applies their priority through the kernel's thread id. Each Thread
 * owns an Impl that the new thread also reads, so the Impl must outlive it: the destructor joins,
 * and detach() gives the Impl up for good. start() fills it before pthread_create, and running
 * then tells whether a thread is there to join, detach or adjust. The calling thread's own
 * priority and affinity go through the same helpers.
 */
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/os/Thread.h"

namespace os {
namespace {

// Windows priority steps map to nice values of the thread (2 -> -10 ... -2 -> 10). Raising
// needs rights a user may not have: a refusal is reported, never fatal.
int niceFor(int priority) {
    // Levels beyond the scale are clamped, so 15 gives -10, the fallback when SCHED_FIFO is
    // refused.
    if (priority > 2) priority = 2;
    if (priority < -2) priority = -2;
    return -priority * 5;
}

// Windows' time-critical level (15) asks for a real-time thread: SCHED_FIFO where the rights allow,
// else the highest nice step.
constexpr int kTimeCritical = 15;
constexpr int kFifoPriority = 10;

bool applyPriorityToTid(pid_t tid, int priority) {
    if (priority >= kTimeCritical) {
        sched_param param{};
        param.sched_priority = kFifoPriority;
        if (sched_setscheduler(tid, SCHED_FIFO, &param) == 0) return true;
    }
    // On Linux PRIO_PROCESS with a thread id changes that thread alone, not the whole process.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceFor(priority)) == 0;
}

bool applyAffinity(pthread_t thread, uint64_t mask) {
    // An empty mask means leave the affinity as it is and counts as success.
    if (mask == 0) return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Bit n stands for processor n: mask 5 allows processors 0 and 2. Processors from 64 up cannot
    // be named.
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (uint64_t(1) << cpu)) CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread, sizeof(set), &set) == 0;
}

} // namespace

struct Thread::Impl {
    pthread_t handle{};
    bool running = false;
    std::atomic<pid_t> tid{0};
    std::atomic<int> priority{0};
    std::function<void()> body;

    static void* run(void* arg) {
        auto* self = static_cast<Impl*>(arg);
        // The id is stored before priority is read, while setPriority() stores priority before it
        // reads the id. Whichever way the two interleave, at least one side sees the other's store
        // and applies the new priority; swapping either pair could lose it.
        self->tid.store(gettid());
        if (int p = self->priority.load(); p != 0) applyPriorityToTid(gettid(), p);
        self->body();
        return nullptr;
    }
};

Thread::Thread() : impl_(std::make_unique<Impl>()) {}

Thread::~Thread() {
    join();
}

bool Thread::start(std::function<void()> body, const ThreadOptions& options) {
    if (impl_->running) return false;
    impl_->body = std::move(body);
    impl_->priority = options.priority;
    // Clears the id of an earlier thread, so setPriority() cannot address it before the new one
    // reports.
    impl_->tid.store(0);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (options.stackSize > 0) {
        // pthread_attr_setstacksize refuses sizes under PTHREAD_STACK_MIN, which would leave the
        // default in place, so small requests are raised to it.
        size_t size =
            options.stackSize < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : options.stackSize;
        pthread_attr_setstacksize(&attr, size);
    }
    int rc = pthread_create(&impl_->handle, &attr, &Impl::run, impl_.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    impl_->running = true;
    if (options.affinityMask != 0) applyAffinity(impl_->handle, options.affinityMask);
    return true;
}

void Thread::join() {
    if (!impl_ || !impl_->running) return;
    pthread_join(impl_->handle, nullptr);
    impl_->running = false;
}

void Thread::detach() {
    if (!impl_ || !impl_->running) return;
    pthread_detach(impl_->handle);
    impl_->running = false;
    // The thread still reads its body and state: they stay with it.
    static_cast<void>(impl_.release());
    // A fresh Impl lets this object start another thread.
    impl_ = std::make_unique<Impl>();
}

bool Thread::joinable() const {
    return impl_->running;
}

bool Thread::setPriority(int priority) {
    if (!impl_->running) return false;
    impl_->priority.store(priority); // a thread that has not begun yet applies it itself
    pid_t tid = impl_->tid.load();
    return tid == 0 || applyPriorityToTid(tid, priority);
}

bool Thread::setAffinity(uint64_t mask) {
    return impl_->running && applyAffinity(impl_->handle, mask);
}

bool setCurrentThreadPriority(int priority) {
    return applyPriorityToTid(gettid(), priority);
}

bool setCurrentThreadAffinity(uint64_t mask) {
    return applyAffinity(pthread_self(), mask);
}

bool setCurrentThreadName(const char* name) {
    char shortName[16] = {};
    // Stops at 15 bytes to keep the closing null: a name over the kernel's 16-byte limit is
    // refused, not cut.
    for (size_t i = 0; i + 1 < sizeof shortName && name[i] != 0; ++i) shortName[i] = name[i];
    return pthread_setname_np(pthread_self(), shortName) == 0;
}

int processThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    int n = 0;
    // Each thread is one entry here; the test skips "." and "..".
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.') ++n;
    closedir(tasks);
    return n;
}

int currentRealtimePriority() {
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return 0;
    return (policy == SCHED_FIFO || policy == SCHED_RR) ? param.sched_priority : 0;
}

bool setCurrentThreadRealtime(int priority) {
    sched_param param{};
    // SCHED_OTHER accepts only priority 0.
    param.sched_priority = priority > 0 ? priority : 0;
    return pthread_setschedparam(pthread_self(), priority > 0 ? SCHED_FIFO : SCHED_OTHER, &param) == 0;
}

uint64_t currentThreadId() {
    return uint64_t(pthread_self());
}

int currentProcessor() {
    return sched_getcpu();
}

bool currentThreadStalls(ThreadStalls& stalls) {
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return false;
    stalls.pageFaults = int64_t(usage.ru_minflt) + int64_t(usage.ru_majflt);
    stalls.waits = int64_t(usage.ru_nvcsw);
    stalls.preemptions = int64_t(usage.ru_nivcsw);
    return true;
}

int64_t currentThreadCpuNs() {
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return -1;
    return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

} // namespace os
