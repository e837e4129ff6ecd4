// The progress line of orx-zip: one line on standard error, redrawn in place with a
// carriage return, at most every 200 ms, and only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <unistd.h>

namespace brevane_lib::cli {

struct Progress {
    using Clock = std::chrono::steady_clock;

    std::optional<Clock::time_point> last;  // when a line was last drawn
    std::uint64_t total = 0;                // shown after " of "; 0 when unknown
    bool enabled = false;                   // standard error is a terminal
    int fd = STDERR_FILENO;

    // Redraws the line for a cumulative byte count.
    void show(std::uint64_t done) { show_at(done, Clock::now()); }
    void show_at(std::uint64_t done, Clock::time_point now);
    // A line was drawn, so a line feed must close it before anything else is written.
    bool drawn() const { return last.has_value(); }
};

// The progress callback of a `Control`: every cumulative count goes to `progress.show`.
std::function<void(std::uint64_t)> with_progress(Progress& progress);

}  // namespace brevane_lib::cli
