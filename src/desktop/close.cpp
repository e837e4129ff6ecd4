#include "desktop/close.hpp"

#include <csignal>
#include <string>
#include <utility>

#include <glib-unix.h>
#include <glib.h>

namespace brevane_lib::close {

namespace {

struct Closer {
    std::shared_ptr<commands::Jobs> jobs;
    std::function<void()> destroy;
    CloseClock now;
    std::chrono::steady_clock::time_point deadline;

    bool ready() const { return jobs->is_idle() || now() >= deadline; }
};

gboolean closer_tick(gpointer data) {
    auto* closer = static_cast<Closer*>(data);
    if (!closer->ready()) return G_SOURCE_CONTINUE;
    closer->destroy();
    return G_SOURCE_REMOVE;
}

// What a close would lose now.
std::optional<std::string_view> judge(shell::App& app) {
    auto& jobs = app.state<std::shared_ptr<commands::Jobs>>();
    return close_question(!jobs->is_idle(), app.state<CloseGuard>().unsaved.load(std::memory_order_relaxed));
}

// Cancels every job and destroys the window once they have ended (or 10 s have passed).
void close_after_jobs(shell::App& app, std::string label) {
    auto jobs = app.state<std::shared_ptr<commands::Jobs>>();
    jobs->cancel_all();
    // Looked up again when the time comes: nothing holds the window meanwhile. Destroying
    // raises no close request, so the guard is not asked again.
    wait_and_close(std::move(jobs), [&app, label = std::move(label)] {
        if (shell::Window* window = app.window(label)) window->destroy();
    });
}

// Takes the question down, if one is up, without an answer.
void withdraw_question(CloseGuard& guard) {
    if (guard.question) guard.question->dismiss();
    guard.question.reset();
    guard.question_text.clear();
    guard.asking.store(false);
}

// One question on screen, judged again on every tick until it is no longer the one up.
struct Watch {
    shell::App* app;
    std::string label;
    std::weak_ptr<shell::ShownBox> box;
};

gboolean watch_tick(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    auto& guard = watch->app->state<CloseGuard>();
    auto box = watch->box.lock();
    if (!box || box != guard.question || !box->is_up()) return G_SOURCE_REMOVE;
    auto now = judge(*watch->app);
    if (!now) {
        // Nothing at stake any more: the window closes as an unguarded close would.
        withdraw_question(guard);
        if (shell::Window* window = watch->app->window(watch->label)) window->destroy();
        return G_SOURCE_REMOVE;
    }
    if (*now != guard.question_text) {
        guard.question_text = std::string(*now);
        box->set_text(guard.question_text);
    }
    return G_SOURCE_CONTINUE;
}

void ask(shell::App& app, shell::Window& window, std::string_view text) {
    auto& guard = app.state<CloseGuard>();
    shell::MessageBox box{std::string(close_title), std::string(text), shell::MessageKind::Warning,
                          std::string(close_button), std::string(keep_button)};
    guard.question_text = std::string(text);
    guard.question = shell::show_message_box(window, box, [&app, label = window.label()](bool close) {
        answer_close(app, label, close);
    });
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(close_poll.count()), watch_tick,
                       new Watch{&app, window.label(), guard.question},
                       [](gpointer data) { delete static_cast<Watch*>(data); });
}

struct SessionEnd {
    shell::App* app;
    std::string label;
    bool ending = false;
};

gboolean on_session_end(gpointer data) {
    auto* end = static_cast<SessionEnd*>(data);
    if (!end->ending) {
        end->ending = true;
        withdraw_question(end->app->state<CloseGuard>());
        close_after_jobs(*end->app, end->label);
    }
    return G_SOURCE_CONTINUE;  // a second signal while closing changes nothing
}

}  // namespace

std::optional<std::string_view> close_question(bool job_running, bool passphrase_unsaved) {
    if (job_running && passphrase_unsaved)
        return "A job is still running, and closing cancels it. The passphrase on screen is shown only here.";
    if (job_running) return "A job is still running. Closing cancels it.";
    if (passphrase_unsaved)
        return "The passphrase on screen is shown only here. Without it the archive cannot be opened. "
               "Close only if you have saved it.";
    return std::nullopt;
}

void on_close_requested(shell::Window& window, shell::WindowEvent& request, shell::App& app) {
    auto question = judge(app);
    if (!question) return;
    request.prevent_close();
    // A question is already up: this request stays held back and asks nothing more.
    if (app.state<CloseGuard>().asking.exchange(true)) return;
    ask(app, window, *question);
}

void answer_close(shell::App& app, std::string label, bool close) {
    auto& guard = app.state<CloseGuard>();
    std::string shown = std::exchange(guard.question_text, {});
    guard.question.reset();
    if (close) {
        // "Close" agreed to what the question said; when that no longer holds (the job
        // ended meanwhile, so nothing would be cancelled), it is no answer: ask again.
        auto now = judge(app);
        shell::Window* window = app.window(label);
        if (now && *now != shown && window) return ask(app, *window, *now);
    }
    guard.asking.store(false);
    if (close) close_after_jobs(app, std::move(label));
}

void wait_and_close(std::shared_ptr<commands::Jobs> jobs, std::function<void()> destroy,
                    std::chrono::milliseconds limit, CloseClock now) {
    const auto deadline = now() + limit;
    auto closer = std::make_unique<Closer>(Closer{std::move(jobs), std::move(destroy), std::move(now), deadline});
    if (closer->ready()) {
        closer->destroy();
        return;
    }
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(close_poll.count()), closer_tick, closer.release(),
                       [](gpointer data) { delete static_cast<Closer*>(data); });
}

void close_on_session_end(shell::App& app, std::string label) {
    // Lives as long as the process: the two sources are never removed.
    auto* end = new SessionEnd{&app, std::move(label)};
    g_unix_signal_add(SIGTERM, on_session_end, end);
    g_unix_signal_add(SIGHUP, on_session_end, end);
}

}  // namespace brevane_lib::close
