// Preloaded into Ardour's session tool by the Ardour checks: when the process dies of a signal
// (a bad access, or glibc's abort on a corrupted heap), prints which loaded files the crashing
// thread's frames lie in, so the check tells a crash inside the plug-in from one of Ardour's own.
// Built by ardour-common.sh with the system's C compiler.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

static void say(const char* text) {
    (void)!write(2, text, strlen(text));
}

static void frame(const void* pc) {
    Dl_info where;
    if (pc == NULL || dladdr(pc, &where) == 0 || where.dli_fname == NULL) return;
    say("ardour-crash-frame: ");
    say(where.dli_fname);
    // The nearest exported symbol, where there is one: enough to tell whose teardown freed what.
    if (where.dli_sname != NULL) {
        say(" ");
        say(where.dli_sname);
    }
    say("\n");
}

static void report(int sig, siginfo_t* info, void* context) {
    (void)info;
    char line[64] = "ardour-crash-signal: ";
    const size_t at = strlen(line);
    line[at] = (char)('0' + sig / 10);
    line[at + 1] = (char)('0' + sig % 10);
    line[at + 2] = '\n';
    line[at + 3] = 0;
    say(line);
#if defined(__x86_64__)
    frame((const void*)((ucontext_t*)context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    void* frames[64];
    const int n = backtrace(frames, 64);
    for (int i = 0; i < n; ++i) frame(frames[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

__attribute__((constructor)) static void install(void) {
    // The unwinder loads on its first use: not inside the handler.
    void* warm[2];
    backtrace(warm, 2);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = report;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
    for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) sigaction(signals[i], &action, NULL);
}
