// The close guard: closing the only window must not silently lose a running job or a
// generated passphrase that is shown only once.
//
// With nothing at stake the window closes at once. Otherwise the close is held back and
// the user is asked; "Close" cancels every job, waits until none is registered (at most
// 10 s, looking every 20 ms from a main-loop timer, so the window stays responsive) and
// destroys the window. At most one question is up at a time, and it always says what a
// close would lose now: while it is up it is judged again every 20 ms, re-worded when a
// job ends or the passphrase is saved, and taken down with the window once nothing is at
// stake any more. An answer given to words that no longer hold asks again.
//
// The end of the desktop session (SIGTERM, SIGHUP) closes as a confirmed question does,
// so that cancelled jobs remove what they wrote before the program ends.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/jobs.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/shell/message_box.hpp"

namespace brevane_lib::close {

struct CloseGuard {
    std::atomic<bool> unsaved{false};  // a generated passphrase is on screen
    std::atomic<bool> asking{false};   // the close question is up
    // Main thread only: the question on screen and its words, while asking.
    std::shared_ptr<shell::ShownBox> question;
    std::string question_text;
};

inline constexpr std::string_view close_title = "Close Brevane?";
inline constexpr std::string_view close_button = "Close";
inline constexpr std::string_view keep_button = "Keep open";
inline constexpr std::chrono::milliseconds close_wait{10000};
inline constexpr std::chrono::milliseconds close_poll{20};

// The question for what would be lost, or nothing when closing loses nothing.
std::optional<std::string_view> close_question(bool job_running, bool passphrase_unsaved);

// A close request of `window` (main thread).
void on_close_requested(shell::Window& window, shell::WindowEvent& request, shell::App& app);

// The answer to the question (main thread): with `close`, every job is cancelled and the
// window labelled `label` is destroyed once the jobs have ended, unless the question's
// words no longer hold, which asks again.
void answer_close(shell::App& app, std::string label, bool close);

// The clock the limit of a close is measured on: the monotonic clock, or a test's own.
using CloseClock = std::function<std::chrono::steady_clock::time_point()>;

// Calls `destroy` once `jobs` is idle or `limit` has passed on `now`, whichever comes
// first: at once when already idle, else from a timer on the main loop every 20 ms. The
// clock is read once for the deadline and once on every tick that finds a job running.
void wait_and_close(std::shared_ptr<commands::Jobs> jobs, std::function<void()> destroy,
                    std::chrono::milliseconds limit = close_wait,
                    CloseClock now = [] { return std::chrono::steady_clock::now(); });

// From now on SIGTERM and SIGHUP close the window labelled `label` as a confirmed
// question does: any question taken down, every job cancelled, the window destroyed once
// they have ended (at most 10 s). The program then ends as after any close, status 0.
void close_on_session_end(shell::App& app, std::string label);

}  // namespace brevane_lib::close
