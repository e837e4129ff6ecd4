// The job registry: job ids, one cancel flag per running job, whether any job runs, and
// the names that running jobs are writing.
//
// Ids start at 1 and are never reused within a run. The lock is held for one map
// operation at a time and nothing else is locked under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace brevane_lib::commands {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class Jobs {
public:
    // Registers a new job with a fresh flag, false. A job that creates `writes` holds that
    // name until it finishes, so that no other job is given it meanwhile.
    std::pair<std::uint64_t, CancelFlag> start(std::filesystem::path writes = {});
    // Sets the flag of job `id`; whether such a job was registered.
    bool cancel(std::uint64_t id);
    void cancel_all();
    // Removes job `id`; an unknown id is ignored.
    void finish(std::uint64_t id);
    bool is_idle();
    // Whether a running job holds `path` (compared as given: callers give one form).
    bool holds(const std::filesystem::path& path);

private:
    struct Job {
        CancelFlag flag;
        std::filesystem::path writes;
    };
    std::atomic<std::uint64_t> last_id_{0};
    std::mutex lock_;
    std::map<std::uint64_t, Job> jobs_;
};

}  // namespace brevane_lib::commands
