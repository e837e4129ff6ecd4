// What a running job tells the page: progress, its end in success, or its failure.
//
// A `Tracker` turns the running byte count of one job into a progress message; the
// `Throttle` lets at most one of them through per 100 ms (the first always). Messages
// travel as compact JSON on the job's channel, "kind" first, every member present
// (null when absent), `fraction` as the shortest text that reads back as the same double.
// Invariants: a tracker and its throttle belong to one job thread; the shared `read`
// counter is the only value another reader updates while the tracker is in use.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "archive/failure.hpp"
#include "archive/plans.hpp"
#include "desktop/shell/bridge.hpp"

namespace brevane_lib::commands {

// In this order: nothing processed yet, under way, the share done has reached 1.
enum class Phase { Checking, Working, Finishing };

struct ProgressEvent {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> total;
    std::optional<double> fraction;
    std::optional<std::uint64_t> files_done;
    std::optional<std::uint64_t> files_total;
    std::optional<std::string> current;
    Phase phase = Phase::Checking;
};

struct DoneEvent {
    std::vector<std::string> paths;  // texts (ill-formed bytes already replaced)
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> archive_bytes;
};

struct FailedEvent {
    archive::Failure failure;
};

using JobEvent = std::variant<ProgressEvent, DoneEvent, FailedEvent>;

shell::Json to_json(const JobEvent& event);
// The compact JSON text sent on the channel.
std::string json_text(const JobEvent& event);

class Tracker {
public:
    Tracker() = default;
    Tracker(std::optional<std::uint64_t> total, const archive::Plan& plan,
            std::shared_ptr<std::atomic<std::uint64_t>> read = nullptr, std::uint64_t read_total = 0);

    // The progress message for the cumulative byte count `bytes`.
    ProgressEvent event(std::uint64_t bytes) const;

private:
    std::optional<std::uint64_t> total_;
    std::vector<std::string> names_;
    std::vector<std::uint64_t> ends_;
    std::shared_ptr<std::atomic<std::uint64_t>> read_;
    std::uint64_t read_total_ = 0;
};

// Whether a progress callback may send: the first one always, later ones once 100 ms
// have passed since the last one sent. The clock is injected for tests.
class Throttle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit Throttle(Clock now = [] { return std::chrono::steady_clock::now(); }) : now_(std::move(now)) {}
    bool pass();

private:
    Clock now_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// Sends one message on the job's channel. A page that has gone loses it; the job goes on.
void send_job_event(const shell::Channel& channel, const JobEvent& event);

}  // namespace brevane_lib::commands
