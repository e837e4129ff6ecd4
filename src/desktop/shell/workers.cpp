/*
 * Runs tasks on a fixed set of threads started in the constructor. spawn appends each task to a
 * shared queue under the mutex and wakes one worker, and workers take tasks in first-in, first-out
 * order. The destructor sets stopping_, wakes every worker and joins them, so it waits for every
 * queued task to finish.
 */
#include "desktop/shell/workers.hpp"

#include <system_error>

#include "desktop/fatal.hpp"

namespace brevane_lib::shell {

WorkerPool::WorkerPool(unsigned threads) {
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
        lib::fatal("failed to spawn thread", e.what());
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::spawn(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(lock_);
            ready_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
            // Only an empty queue ends a worker, so after stopping_ is set the tasks already
            // queued still run before the threads exit.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs outside the lock, so spawn and the other workers are not held up by it.
        task();
    }
}

}  // namespace brevane_lib::shell
