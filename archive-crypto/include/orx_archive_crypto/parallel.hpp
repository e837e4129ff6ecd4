// Worker threads for the CPU-heavy parts of an operation (Deflate blocks, key
// derivations). One pool serves the whole process; it starts on first use with as many
// threads as the setting asks for and never shrinks.
//
// Invariants: an operation's work runs in a `Tasks` group, which caps how many of its
// jobs run at once and, when released, waits until none of them runs any more: nothing a
// job touches outlives the operation that submitted it. Jobs never call back into the
// operation's `Control`; progress and entry callbacks stay on the operation's thread.
// With one thread the jobs run on the caller's thread, inside `submit`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace orx_archive_crypto::parallel {

// The CPUs this process may run on (at least 1).
std::size_t available_cpus();

// How many jobs of one operation may run at once: by default `available_cpus()`, and
// never more than four per CPU this process may run on nor more than 256 (every job in
// flight holds Deflate states of its own; more threads than that would only use up memory).
std::size_t threads();
// 0 restores the default; a count above the bound is taken as the bound.
void set_threads(std::size_t n);

// Bytes of input per Deflate block of a large file; by default 512 KiB.
std::size_t block_size();
// 0 restores the default.
void set_block_size(std::size_t n);

// What an operation runs with. It takes them once, when it starts, and keeps them to its
// end: its buffers are sized by them. A change made meanwhile (from one of its callbacks,
// or from another thread) applies to the operations started afterwards.
struct Settings {
    std::size_t threads;  // `threads()`
    std::size_t block;    // `block_size()`
};
Settings settings();

// The jobs of one operation.
class Tasks {
public:
    using Job = std::function<void()>;

    // At most `cap` jobs at once (the operation's `Settings::threads`); 1 runs every job on
    // the caller's thread.
    explicit Tasks(std::size_t cap);
    // Stops and waits for every job.
    ~Tasks();
    Tasks(const Tasks&) = delete;
    Tasks& operator=(const Tasks&) = delete;

    // Queues `job` and returns its ticket (0, 1, 2, ... in submission order). With one
    // thread the job has run when this returns.
    std::uint64_t submit(Job job);
    // Until the job of `ticket` has ended (or was dropped by `stop`).
    void wait(std::uint64_t ticket);
    // Until no job of this group runs or waits to run (their tickets stay to be waited for).
    void settle();
    // Drops the jobs not yet started; running ones see `stopping()` and end early if they can.
    void stop();
    bool stopping() const { return stop_.load(std::memory_order_relaxed); }
    bool inline_only() const { return cap_ <= 1; }

private:
    // False (and `job` left in place) when no worker thread could be started.
    bool start_locked(Job& job, std::uint64_t ticket);
    void ended(std::uint64_t ticket);

    std::size_t cap_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::pair<std::uint64_t, Job>> queued_;
    std::unordered_set<std::uint64_t> ended_;  // tickets ended but not yet waited for
    std::uint64_t next_ = 0;
    std::size_t running_ = 0;
    std::atomic<bool> stop_{false};
};

// Jobs of every group queued or running on the pool right now (0 when the process is idle).
std::size_t busy();

}  // namespace orx_archive_crypto::parallel
