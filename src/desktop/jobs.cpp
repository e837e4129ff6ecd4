/*
 * Keeps the registry of running jobs: a map from each job's id to its cancel flag and the name it
 * writes, guarded by one mutex, while ids come from an atomic counter that needs no lock. Start
 * commands register a job, cancellation sets flags, and a job's own thread calls finish when its
 * operation returns.
 */
#include "desktop/jobs.hpp"

#include "desktop/fatal.hpp"

namespace brevane_lib::commands {

namespace {
constexpr std::string_view kPoisoned = "the job list is never poisoned";
}

std::pair<std::uint64_t, CancelFlag> Jobs::start(std::filesystem::path writes) {
    // fetch_add returns the value before the add, so the first id is 1.
    std::uint64_t id = last_id_.fetch_add(1, std::memory_order_relaxed) + 1;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    lib::or_stop(kPoisoned, [&] {
        std::lock_guard guard(lock_);
        jobs_.emplace(id, Job{flag, std::move(writes)});
    });
    return {id, flag};
}

bool Jobs::cancel(std::uint64_t id) {
    return lib::or_stop(kPoisoned, [&] {
        std::lock_guard guard(lock_);
        auto it = jobs_.find(id);
        if (it == jobs_.end()) return false;
        it->second.flag->store(true, std::memory_order_relaxed);
        return true;
    });
}

void Jobs::cancel_all() {
    lib::or_stop(kPoisoned, [&] {
        std::lock_guard guard(lock_);
        for (auto& [id, job] : jobs_) job.flag->store(true, std::memory_order_relaxed);
    });
}

void Jobs::finish(std::uint64_t id) {
    lib::or_stop(kPoisoned, [&] {
        std::lock_guard guard(lock_);
        jobs_.erase(id);
    });
}

bool Jobs::is_idle() {
    return lib::or_stop(kPoisoned, [&] {
        std::lock_guard guard(lock_);
        return jobs_.empty();
    });
}

bool Jobs::holds(const std::filesystem::path& path) {
    return lib::or_stop(kPoisoned, [&] {
        std::lock_guard guard(lock_);
        // A job registered with no name never matches, not even an empty path.
        for (const auto& [id, job] : jobs_)
            if (!job.writes.empty() && job.writes == path) return true;
        return false;
    });
}

}  // namespace brevane_lib::commands
