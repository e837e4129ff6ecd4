// For work that must never wait on a pipe (a FIFO named like an archive).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "support/hang_guard.hpp"

namespace orx_test {

// Whether the thread `tid` of this process sleeps in the kernel's pipe code: opening a pipe
// that has no writer, or reading one that is empty.
inline bool asleep_on_a_pipe(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/wchan");
    std::string where;
    std::getline(in, where);
    return where.find("pipe") != std::string::npos || where.find("fifo") != std::string::npos ||
           where.find("partner") != std::string::npos;
}

// Runs `work`, which must not wait on the pipe `fifo`, and gives its result. Should its
// thread be found asleep on a pipe, the pipe is opened for writing and closed again, which
// lets it go on, and the test fails.
template <class F>
auto without_waiting_on(const std::string& fifo, F work) {
    std::atomic<pid_t> tid{0};
    auto running = std::async(std::launch::async, [&] {
        tid = ::gettid();
        return work();
    });
    // Only a guard against work that neither ends nor waits on the pipe.
    const auto guard = std::chrono::steady_clock::now() + brevane_test::kHangGuard;
    while (running.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        const bool waits = tid != 0 && asleep_on_a_pipe(tid);
        if (waits || std::chrono::steady_clock::now() > guard) {
            if (waits)
                ADD_FAILURE() << "waited on " << fifo;
            else
                ADD_FAILURE() << "still running " << brevane_test::kHangGuard.count() << " s later, not on " << fifo;
            int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (w >= 0) ::close(w);
            break;
        }
    }
    return running.get();
}

}  // namespace orx_test
