// For work that must never wait on a pipe (a FIFO named like an archive).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace orx_test {

// Runs `work`, which must not wait on the pipe `fifo`, and gives its result. Should it
// block there anyway, the pipe is opened for writing and closed again, which lets it go
// on, and the test fails.
template <class F>
auto without_waiting_on(const std::string& fifo, F work) {
    auto running = std::async(std::launch::async, work);
    if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on " << fifo;
        int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) ::close(w);
    }
    return running.get();
}

}  // namespace orx_test
