#include "cli/interrupt.hpp"

#include <csignal>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace brevane_lib::cli {

std::atomic<bool> CANCEL{false};

namespace {

// Never runs while SIGINT is blocked everywhere; it only makes sure the signal is not
// ignored, since an ignored signal is discarded instead of waiting for sigwait.
void on_interrupt(int) {}

}  // namespace

bool install_ctrl_c() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigset_t before;
    if (::pthread_sigmask(SIG_BLOCK, &set, &before) != 0) return false;
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &old);
    try {
        std::thread([set] {
            for (;;) {
                int sig = 0;
                if (::sigwait(&set, &sig) == 0) CANCEL.store(true, std::memory_order_relaxed);
            }
        }).detach();  // a joinable thread would keep the process from ending
    } catch (const std::system_error&) {
        ::sigaction(SIGINT, &old, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return false;
    }
    return true;
}

}  // namespace brevane_lib::cli
