#include "cli/interrupt.hpp"

#include <csignal>
#include <pthread.h>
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
    try {
        std::thread([set] {
            for (;;) {
                int sig = 0;
                if (::sigwait(&set, &sig) == 0) on_signal(sig);
            }
        }).detach();  // a joinable thread would keep the process from ending
    } catch (const std::system_error&) {
        // No thread can be had (a process limit): the handler takes the signals where they
        // arrive, and interrupted calls resume.
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    return true;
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
