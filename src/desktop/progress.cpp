/*
 * Builds the progress, done and failed messages a job sends, and computes progress from a byte
 * count. to_json picks the message kind from the JobEvent alternative. Tracker::event derives the
 * share done, the file counts and the phase, and Throttle::pass decides which progress callbacks
 * may send. send_job_event serialises a message, sends it and drops any exception from the
 * channel.
 */
#include "desktop/progress.hpp"

#include <algorithm>

namespace brevane_lib::commands {

using shell::Json;

namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

const char* phase_name(Phase phase) {
    switch (phase) {
        case Phase::Checking: return "checking";
        case Phase::Working: return "working";
        case Phase::Finishing: return "finishing";
    }
    // Reached only for a value outside the three enumerators.
    return "checking";
}

// Clamped: 150 of 100 gives 1.0, not 1.5. Callers never pass a zero whole.
double share(std::uint64_t part, std::uint64_t whole) {
    return std::min(1.0, static_cast<double>(part) / static_cast<double>(whole));
}

}  // namespace

Json to_json(const JobEvent& event) {
    Json out = Json::object();
    if (const auto* p = std::get_if<ProgressEvent>(&event)) {
        out["kind"] = "progress";
        out["bytes"] = p->bytes;
        out["total"] = or_null(p->total);
        out["fraction"] = or_null(p->fraction);
        out["filesDone"] = or_null(p->files_done);
        out["filesTotal"] = or_null(p->files_total);
        out["current"] = or_null(p->current);
        out["phase"] = phase_name(p->phase);
    } else if (const auto* d = std::get_if<DoneEvent>(&event)) {
        out["kind"] = "done";
        out["paths"] = d->paths;
        out["bytes"] = d->bytes;
        out["files"] = d->files;
        out["sha256"] = or_null(d->sha256);
        out["archiveBytes"] = or_null(d->archive_bytes);
    } else {
        out["kind"] = "failed";
        out["failure"] = std::get<FailedEvent>(event).failure.to_json();
    }
    return out;
}

std::string json_text(const JobEvent& event) { return shell::dump(to_json(event)); }

Tracker::Tracker(std::optional<std::uint64_t> total, const archive::Plan& plan,
                 std::shared_ptr<std::atomic<std::uint64_t>> read, std::uint64_t read_total)
    : total_(total), names_(plan.names), ends_(plan.ends), read_(std::move(read)), read_total_(read_total) {}

ProgressEvent Tracker::event(std::uint64_t bytes) const {
    ProgressEvent out;
    out.bytes = bytes;
    out.total = total_;
    // A known total of zero counts as complete. Without a total, the share falls back to the bytes
    // read of the input, when that counter and its total exist.
    if (total_)
        out.fraction = *total_ == 0 ? 1.0 : share(bytes, *total_);
    else if (read_ && read_total_ != 0)
        out.fraction = share(read_->load(std::memory_order_relaxed), read_total_);
    if (!names_.empty()) {
        // Counts the files whose end offset is at or below `bytes`. With ends {10, 30}, bytes 10
        // gives 1 file done and the second name as current; bytes 30 gives 2 and no current name.
        auto k = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), bytes) - ends_.begin());
        out.files_done = k;
        out.files_total = names_.size();
        if (k < names_.size()) out.current = names_[k];
    }
    // A byte count of 0 is Checking even when the fraction is already 1, as with a total of zero.
    if (bytes == 0)
        out.phase = Phase::Checking;
    else if (out.fraction && *out.fraction >= 1.0)
        out.phase = Phase::Finishing;
    else
        out.phase = Phase::Working;
    return out;
}

bool Throttle::pass() {
    auto now = now_();
    // With a send at 0 ms, a call at 50 ms is refused and one at 120 ms passes; refused calls do
    // not move last_.
    if (last_ && now - *last_ < std::chrono::milliseconds(100)) return false;
    last_ = now;
    return true;
}

void send_job_event(const shell::Channel& channel, const JobEvent& event) {
    try {
        channel.send(json_text(event));
    } catch (...) {
        // The page has gone or the window is closing: the job carries on without it.
    }
}

}  // namespace brevane_lib::commands
