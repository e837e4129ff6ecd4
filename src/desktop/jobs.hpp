// The job registry: job ids, one cancel flag per running job, and whether any job runs.
//
// Ids start at 1 and are never reused within a run. The lock is held for one map
// operation at a time and nothing else is locked under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace brevane_lib::commands {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class Jobs {
public:
    // Registers a new job with a fresh flag, false.
    std::pair<std::uint64_t, CancelFlag> start();
    // Sets the flag of job `id`; whether such a job was registered.
    bool cancel(std::uint64_t id);
    void cancel_all();
    // Removes job `id`; an unknown id is ignored.
    void finish(std::uint64_t id);
    bool is_idle();

private:
    std::atomic<std::uint64_t> last_id_{0};
    std::mutex lock_;
    std::map<std::uint64_t, CancelFlag> jobs_;
};

}  // namespace brevane_lib::commands
