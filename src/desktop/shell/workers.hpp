// The asynchronous command runtime: a fixed pool of worker threads.
//
// The pool is bounded so that many slow calls (large e-mail files) cannot start an
// unbounded number of threads. Tasks must not touch GTK; they answer through their
// invocation, which goes through the main-thread queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brevane_lib::shell {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `task` on one of the workers, as soon as one is free.
    void spawn(std::function<void()> task);

private:
    void work();
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace brevane_lib::shell
