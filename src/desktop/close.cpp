#include "desktop/close.hpp"

#include <string>

#include <glib.h>

#include "desktop/shell/message_box.hpp"

namespace brevane_lib::close {

namespace {

struct Closer {
    std::shared_ptr<commands::Jobs> jobs;
    std::function<void()> destroy;
    std::chrono::steady_clock::time_point deadline;

    bool ready() const { return jobs->is_idle() || std::chrono::steady_clock::now() >= deadline; }
};

gboolean closer_tick(gpointer data) {
    auto* closer = static_cast<Closer*>(data);
    if (!closer->ready()) return G_SOURCE_CONTINUE;
    closer->destroy();
    return G_SOURCE_REMOVE;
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
    auto& guard = app.state<CloseGuard>();
    auto& jobs = app.state<std::shared_ptr<commands::Jobs>>();
    auto question = close_question(!jobs->is_idle(), guard.unsaved.load(std::memory_order_relaxed));
    if (!question) return;
    request.prevent_close();
    // A question is already up: this request stays held back and asks nothing more.
    if (guard.asking.exchange(true)) return;
    shell::MessageBox box{std::string(close_title), std::string(*question), shell::MessageKind::Warning,
                          std::string(close_button), std::string(keep_button)};
    shell::show_message_box(window, box, [&app, label = window.label()](bool close) {
        answer_close(app, label, close);
    });
}

void answer_close(shell::App& app, std::string label, bool close) {
    app.state<CloseGuard>().asking.store(false);
    if (!close) return;
    auto jobs = app.state<std::shared_ptr<commands::Jobs>>();
    jobs->cancel_all();
    // Looked up again when the time comes: nothing holds the window meanwhile. Destroying
    // raises no close request, so the guard is not asked again.
    wait_and_close(std::move(jobs), [&app, label = std::move(label)] {
        if (shell::Window* window = app.window(label)) window->destroy();
    });
}

void wait_and_close(std::shared_ptr<commands::Jobs> jobs, std::function<void()> destroy,
                    std::chrono::milliseconds limit) {
    auto closer = std::make_unique<Closer>(Closer{std::move(jobs), std::move(destroy), std::chrono::steady_clock::now() + limit});
    if (closer->ready()) {
        closer->destroy();
        return;
    }
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(close_poll.count()), closer_tick, closer.release(),
                       [](gpointer data) { delete static_cast<Closer*>(data); });
}

}  // namespace brevane_lib::close
