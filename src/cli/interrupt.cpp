#include "cli/interrupt.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <poll.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace brevane_lib::cli {

std::atomic<bool> CANCEL{false};

namespace {

constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Shared with signal handlers, so lock-free atomics only.
std::atomic<bool> g_waiting{false};         // a `WaitingForInput` lives
std::atomic<void (*)()> g_restore{nullptr};  // what to put back before the process ends
std::atomic<int> g_ending{0};               // signals being handled right now
std::atomic<int> g_terminated{0};           // the last SIGTERM or SIGHUP taken (0: none)
pthread_t g_main;                           // set before the waiting thread starts
bool g_waiting_thread = false;              // it runs; set and read on the main thread only

// Ends the process by `sig` as if it had never been caught.
[[noreturn]] void end_by(int sig) {
    if (auto restore = g_restore.load()) restore();
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::raise(sig);  // held back in this thread until it is unblocked below
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::_exit(128 + sig);  // not reached: the default action ends the process
}

// Runs on the waiting thread or, without it, as the handler on whichever thread the
// signal reached.
void on_signal(int sig) {
    CANCEL.store(true);
    if (sig == SIGINT) return;
    g_terminated.store(sig);
    g_ending.fetch_add(1);
    if (g_waiting.load()) end_by(sig);
    g_ending.fetch_sub(1);
}

#ifdef BREVANE_TEST_HOOKS
// Test builds only, when the environment variable BREVANE_TEST_HOLD_BEFORE_WAIT is set:
// holds the wait for input between its check of CANCEL and the start of its wait, saying
// "HOLD-BEFORE-WAIT" on standard error, until a Ctrl-C has been taken: by the waiting
// thread, or, without one, held back for this thread. The check has missed that Ctrl-C,
// and the wait must end all the same: the moment a test sends it at.
void hold_before_wait() {
    if (::getenv("BREVANE_TEST_HOLD_BEFORE_WAIT") == nullptr) return;
    constexpr char said[] = "HOLD-BEFORE-WAIT\n";
    (void)!::write(STDERR_FILENO, said, sizeof said - 1);
    for (;;) {
        if (CANCEL.load()) return;
        sigset_t pending;
        if (!g_waiting_thread && ::sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1) return;
        ::usleep(1000);
    }
}
#endif

}  // namespace

bool install_cancel_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCancelSignals) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        // A hangup or termination ignored on purpose (nohup) stays ignored. An ignored
        // SIGINT is only what a shell gives a job it starts in the background.
        if (sig != SIGINT && now.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
    }
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    // While the waiting thread runs, the handler never does (the signals are blocked
    // everywhere); it makes sure they are not ignored, since an ignored signal is
    // discarded instead of waiting for sigwait.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_mask = set;  // one at a time on a thread
    sa.sa_flags = SA_RESTART;
    for (int sig : kCancelSignals)
        if (sigismember(&set, sig) == 1) ::sigaction(sig, &sa, nullptr);
    g_main = ::pthread_self();
    try {
        std::thread([set] {
            for (;;) {
                int sig = 0;
                if (::sigwait(&set, &sig) != 0) continue;
                on_signal(sig);
                // Ends a wait for input on the main thread (see `await_input`); anywhere else
                // the signal stays blocked there, and pending, without effect.
                if (sig == SIGINT) ::pthread_kill(g_main, SIGINT);
            }
        }).detach();  // a joinable thread would keep the process from ending
        g_waiting_thread = true;
    } catch (const std::system_error&) {
        // No thread can be had (a process limit): the handler takes the signals where they
        // arrive, and interrupted calls resume.
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    return true;
}

bool await_input(int fd) {
    // Only inside the poll can SIGINT reach this thread, from the terminal or from the
    // waiting thread, so a Ctrl-C that came after the check of CANCEL still ends it. Without
    // the waiting thread it is blocked here only for the wait, and held back until the poll.
    sigset_t sigint, before;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &sigint, &before);
    sigset_t during = before;
    sigdelset(&during, SIGINT);
    bool cancelled = false;
    for (;;) {
        if (CANCEL.load()) {
            cancelled = true;
            break;
        }
#ifdef BREVANE_TEST_HOOKS
        hold_before_wait();
#endif
        pollfd input{fd, POLLIN, 0};
        if (::ppoll(&input, 1, nullptr, &during) > 0) {
            cancelled = CANCEL.load();
            break;
        }
        if (errno != EINTR) break;  // the read says what is wrong
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return cancelled;
}

WaitingForInput::WaitingForInput(void (*restore)()) {
    g_restore.store(restore);
    g_waiting.store(true);
    // A SIGTERM or SIGHUP taken before the wait began ends the process now.
    if (int sig = g_terminated.load(); sig != 0) end_by(sig);
}

WaitingForInput::~WaitingForInput() {
    g_waiting.store(false);
    // A signal that saw the wait still going is ending the process: nothing more may start.
    while (g_ending.load() != 0) ::sched_yield();
    g_restore.store(nullptr);
}

}  // namespace brevane_lib::cli
