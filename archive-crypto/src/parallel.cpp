#include "orx_archive_crypto/parallel.hpp"

#include <openssl/crypto.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace orx_archive_crypto::parallel {

namespace {

constexpr std::size_t kDefaultBlock = 512 * 1024;

std::atomic<std::size_t> g_threads{0};  // 0: the machine's
std::atomic<std::size_t> g_block{0};    // 0: the default
std::atomic<std::size_t> g_busy{0};

// The process's worker threads. Started lazily, grown when a group needs more, joined
// when the process ends (by then every group has waited for its jobs).
class Pool {
public:
    static Pool& get() {
        static Pool pool;
        return pool;
    }

    // A child made by fork has none of the workers: it forgets them and starts its own
    // when it needs them. The lock is held across the fork so that the child's copy is
    // not taken by a thread that no longer exists.
    static void before_fork() { get().m_.lock(); }
    static void after_fork_in_parent() { get().m_.unlock(); }
    static void after_fork_in_child() {
        Pool& p = get();
        // Their handles cannot be joined here; kept, never destroyed.
        static auto* const forgotten = new std::vector<std::thread>;
        for (auto& t : p.workers_) forgotten->push_back(std::move(t));
        p.workers_.clear();
        p.jobs_.clear();
        // The condition variable still counts the parent's waiting workers, which would
        // swallow the wake-ups meant for the child's own: it starts afresh (never
        // destroyed, as they are still "waiting" on it).
        new (&p.cv_) std::condition_variable;
        p.m_.unlock();
    }

    // False when not a single worker thread could be started (the job is not taken).
    // Fewer workers than wanted only make the jobs wait longer.
    bool post(std::function<void()>& job, std::size_t want_workers) {
        std::lock_guard lock(m_);
        try {
            while (workers_.size() < want_workers) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (workers_.empty()) return false;
        }
        jobs_.push_back(std::move(job));
        cv_.notify_one();
        return true;
    }

    ~Pool() {
        {
            std::lock_guard lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_) t.join();
    }

private:
    Pool() { ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child); }

    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
            // The jobs use OpenSSL, which keeps state per thread (its error queue) until
            // the thread ends; the workers outlive OpenSSL's own clean-up at exit, so the
            // state is handed back after every job.
            OPENSSL_thread_stop();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    bool quit_ = false;
};

}  // namespace

std::size_t available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

namespace {

constexpr std::size_t kMostThreads = 256;

std::size_t machine_cpus() {
    static const std::size_t machine = available_cpus();
    return machine;
}

std::size_t max_threads() { return std::min(4 * machine_cpus(), kMostThreads); }

}  // namespace

std::size_t threads() {
    const std::size_t n = g_threads.load(std::memory_order_relaxed);
    return std::min(n != 0 ? n : machine_cpus(), max_threads());
}

void set_threads(std::size_t n) { g_threads.store(n, std::memory_order_relaxed); }

std::size_t block_size() {
    const std::size_t n = g_block.load(std::memory_order_relaxed);
    return n != 0 ? n : kDefaultBlock;
}

void set_block_size(std::size_t n) { g_block.store(n, std::memory_order_relaxed); }

Settings settings() { return {threads(), block_size()}; }

std::size_t busy() { return g_busy.load(); }

Tasks::Tasks(std::size_t cap) : cap_(std::max<std::size_t>(cap, 1)) {}

Tasks::~Tasks() {
    stop();
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return running_ == 0; });
}

std::uint64_t Tasks::submit(Job job) {
    const std::uint64_t ticket = next_++;
    if (!inline_only()) {
        std::lock_guard lock(m_);
        if (running_ >= cap_) {
            g_busy.fetch_add(1);
            queued_.emplace_back(ticket, std::move(job));
            return ticket;
        }
        if (start_locked(job, ticket)) return ticket;
    }
    job();  // one thread, or none could be started
    std::lock_guard lock(m_);
    ended_.insert(ticket);
    return ticket;
}

bool Tasks::start_locked(Job& job, std::uint64_t ticket) {
    auto held = std::make_shared<Job>(std::move(job));
    std::function<void()> run = [this, ticket, held] {
        (*held)();
        *held = nullptr;  // release what the job holds before the group may end
        ended(ticket);
    };
    g_busy.fetch_add(1);
    ++running_;
    if (Pool::get().post(run, cap_)) return true;
    g_busy.fetch_sub(1);
    --running_;
    job = std::move(*held);
    return false;
}

void Tasks::ended(std::uint64_t ticket) {
    std::lock_guard lock(m_);
    ended_.insert(ticket);
    g_busy.fetch_sub(1);
    if (!queued_.empty() && !stopping()) {
        auto [next, job] = std::move(queued_.front());
        queued_.pop_front();
        --running_;
        g_busy.fetch_sub(1);  // counted again by start_locked
        // A pool with a worker (this one) always takes the job.
        start_locked(job, next);
    } else {
        --running_;
    }
    // Notified under the lock: the group may be released as soon as the lock is free.
    cv_.notify_all();
}

void Tasks::wait(std::uint64_t ticket) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return ended_.contains(ticket); });
    ended_.erase(ticket);
}

void Tasks::settle() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return running_ == 0 && queued_.empty(); });
}

void Tasks::stop() {
    stop_.store(true, std::memory_order_relaxed);
    std::lock_guard lock(m_);
    for (auto& q : queued_) {
        ended_.insert(q.first);
        g_busy.fetch_sub(1);
    }
    queued_.clear();
    cv_.notify_all();
}

}  // namespace orx_archive_crypto::parallel
