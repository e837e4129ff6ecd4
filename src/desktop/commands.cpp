/*
 * Routes each page call by name. Names outside command_names return false before anything is read
 * or answered; the two worker commands are moved whole onto a spawned task; all others run during
 * dispatch on the main thread. Handlers read their arguments one at a time through got, which
 * rejects on the first failure and stops the handler. Commands that answer later move the
 * Invocation into a shared_ptr that their callback keeps alive past dispatch. register_ installs
 * the shared state the handlers fetch through app.state, and window events go either to the close
 * guard or to the drag-and-drop forwarder.
 */
#include "desktop/commands.hpp"

#include <algorithm>
#include <memory>

#include "archive/failure.hpp"
#include "archive/inspect.hpp"
#include "archive/protect.hpp"
#include "desktop/browse.hpp"
#include "desktop/close.hpp"
#include "desktop/email.hpp"
#include "desktop/job_runner.hpp"
#include "desktop/jobs.hpp"
#include "desktop/launch.hpp"
#include "desktop/requests.hpp"
#include "desktop/services.hpp"
#include "desktop/shell/choosers.hpp"
#include "orx_archive_crypto/error.hpp"

namespace brevane_lib::commands {

using shell::Invocation;
using shell::Json;
using orx_archive_crypto::error::lossy_utf8;

namespace {

// Reads one argument; on failure rejects the call with the reader's text.
template <class T>
bool got(Invocation& call, const std::expected<T, std::string>& value) {
    if (value) return true;
    // After a rejection the caller must not answer again; every caller returns as soon as this
    // gives false.
    call.reject(value.error());
    return false;
}

// Runs on a task spawned by dispatch, off the main thread, for the names is_worker_command
// accepts.
void run_worker(Invocation& call) {
    const std::string& name = call.command();
    if (name == "inspect_archive") {
        auto archive = arg_path(call, "archive");
        if (!got(call, archive)) return;
        auto answer = inspect_answer(*archive);
        if (answer)
            call.resolve(*answer);
        else
            call.reject(answer.error());
    } else if (name == "read_emails") {
        auto paths = arg_paths(call, "paths");
        if (!got(call, paths)) return;
        // The store is shared managed state: a saved attachment's folder stays held there until
        // forget_emails or the store's destruction.
        auto fill = call.app().state<email::EmailStore>().read(*paths);
        if (fill)
            call.resolve(fill->body());
        else
            call.reject(fill.error().display());
    }
}

// The choosers are opened on the main thread and answer when they close, so no worker
// ever waits on a person.
void run_chooser(Invocation& call, shell::ChooserKind kind) {
    // The call is moved into shared ownership so the chooser's callback can answer after dispatch
    // has returned; `call` is left moved-from.
    auto pending = std::make_shared<Invocation>(std::move(call));
    // pick_inputs always answers with an array, even for one chosen path; the other choosers
    // answer with one string.
    bool many = pending->command() == "pick_inputs";  // a list, even of one folder
    shell::choose(kind, [pending, many](std::optional<std::vector<std::string>> paths) {
        // A cancelled chooser answers null instead of rejecting.
        if (!paths) return pending->resolve(nullptr);
        std::vector<std::string> texts;
        for (const auto& p : *paths) texts.push_back(lossy_utf8(p));
        if (many)
            pending->resolve(texts);
        else
            pending->resolve(texts.front());
    });
}

// The answer of a hand-off that reports later: null, or the failure.
Answer answer_later(Invocation& call) {
    // The returned callback owns the invocation, so the caller's `call` must not be used after
    // this.
    auto pending = std::make_shared<Invocation>(std::move(call));
    return [pending](const archive::Outcome<void>& outcome) {
        if (outcome)
            pending->resolve(nullptr);
        else
            pending->reject(outcome.error().bridge_value());
    };
}

// The value is built by the caller beforehand and used only when the outcome holds; callers pass
// an empty Json on failure.
template <class T>
void answer(Invocation& call, const archive::Outcome<T>& outcome, const Json& value) {
    if (outcome)
        call.resolve(value);
    else
        call.reject(outcome.error().bridge_value());
}

// Must name exactly the commands run_worker handles, or a call would be spawned and never
// answered.
bool is_worker_command(std::string_view name) {
    return name == "inspect_archive" || name == "read_emails";
}

}  // namespace

// A failed archive::inspect becomes the error side as its failure's bridge_value, which run_worker
// passes to reject unchanged.
std::expected<Json, Json> inspect_answer(const std::string& archive) {
    auto inspection = archive::inspect(archive);
    if (!inspection) return std::unexpected(inspection.error().bridge_value());
    return inspection->to_json();
}

bool dispatch(Invocation& call) {
    const std::string& name = call.command();
    if (std::find(command_names.begin(), command_names.end(), name) == command_names.end()) return false;
    shell::App& app = call.app();

    if (is_worker_command(name)) {
        // The task takes ownership of the call, so dispatch returns at once without touching
        // `call` again.
        auto task = std::make_shared<Invocation>(std::move(call));
        app.spawn([task] { run_worker(*task); });
        return true;
    }

    if (name == "launch") {
        call.resolve(to_json(app.state<Launch>().request));
    } else if (name == "start_protect") {
        // The request is read before the channel, so a bad request rejects without onEvent being
        // looked at.
        auto request = shell::arg_value<ProtectRequest>(call, "request", read_protect_request);
        if (!got(call, request)) return true;
        auto channel = shell::arg_channel(call, "onEvent");
        if (!got(call, channel)) return true;
        // The Jobs are the same object the close guard polls for idleness and cancels on close.
        auto started = start_protect(app.state<std::shared_ptr<Jobs>>(), std::move(*request), std::move(*channel));
        if (started)
            call.resolve(to_json(*started));
        else
            call.reject(started.error().bridge_value());
    } else if (name == "start_open") {
        auto request = shell::arg_value<OpenRequest>(call, "request", read_open_request);
        if (!got(call, request)) return true;
        auto channel = shell::arg_channel(call, "onEvent");
        if (!got(call, channel)) return true;
        auto started = start_open(app.state<std::shared_ptr<Jobs>>(), std::move(*request), std::move(*channel));
        if (started)
            call.resolve(to_json(*started));
        else
            call.reject(started.error().bridge_value());
    } else if (name == "cancel_job") {
        auto& jobs = app.state<std::shared_ptr<Jobs>>();
        auto job = shell::arg_u64(call, "job");
        if (!got(call, job)) return true;
        // The result of cancel is resolved as it is; this command never rejects once the id has
        // been read.
        call.resolve(jobs->cancel(*job));
    } else if (name == "check_passphrase") {
        auto passphrase = shell::arg_text(call, "passphrase");
        if (!got(call, passphrase)) return true;
        auto format = shell::arg_value<Format>(call, "format", archive::format_from_json);
        if (!got(call, format)) return true;
        // The format only decides whether the zip rules apply; the answer is the problem text, or
        // null when there is none.
        auto problem = archive::passphrase_problem(*passphrase, archive::is_zip(*format));
        call.resolve(problem ? Json(*problem) : Json(nullptr));
    } else if (name == "hold_passphrase") {
        auto& guard = app.state<close::CloseGuard>();
        auto unsaved = shell::arg_bool(call, "unsaved");
        if (!got(call, unsaved)) return true;
        // A lone flag read by the close guard's judge; no other data is published through it, so
        // relaxed ordering is used.
        guard.unsaved.store(*unsaved, std::memory_order_relaxed);
        call.resolve(nullptr);
    } else if (name == "forget_emails") {
        app.state<email::EmailStore>().forget();
        call.resolve(nullptr);
    } else if (name == "watch_drag_drop") {
        auto& drops = app.state<Drops>();
        auto channel = shell::arg_channel(call, "onEvent");
        if (!got(call, channel)) return true;
        watch_drag_drop(drops, std::move(*channel));
        call.resolve(nullptr);
    } else if (name == "list_roots") {
        call.resolve(browse::to_json(browse::roots()));
    } else if (name == "list_folder") {
        auto path = arg_path(call, "path");
        if (!got(call, path)) return true;
        auto entries = browse::list_folder(*path);
        // The JSON is built only for a successful listing; an empty Json stands in on failure and
        // answer ignores it.
        answer(call, entries, entries ? browse::to_json(*entries) : Json());
    } else if (name == "stat_path") {
        auto path = arg_path(call, "path");
        if (!got(call, path)) return true;
        auto entry = stat_path(*path);
        answer(call, entry, entry ? entry->to_json() : Json());
    } else if (name == "show_in_folder") {
        auto path = arg_path(call, "path");
        if (!got(call, path)) return true;
        // answer_later moves the call, so nothing after this line may use it.
        show_in_folder(*path, answer_later(call));
    } else if (name == "compose_email") {
        auto subject = shell::arg_text(call, "subject");
        if (!got(call, subject)) return true;
        auto body = shell::arg_text(call, "body");
        if (!got(call, body)) return true;
        compose_email(*subject, *body, answer_later(call));
    } else if (name == "pick_inputs") {
        auto folder = shell::arg_bool(call, "folder");
        if (!got(call, folder)) return true;
        // The folder flag only picks the chooser kind; pick_inputs still answers with a list
        // either way.
        run_chooser(call, *folder ? shell::ChooserKind::Folder : shell::ChooserKind::Files);
    } else if (name == "pick_archive") {
        run_chooser(call, shell::ChooserKind::Archive);
    } else if (name == "pick_folder") {
        run_chooser(call, shell::ChooserKind::Folder);
    }
    // Every known name returns true, whether answered, rejected, or to be answered later.
    return true;
}

shell::Builder& register_(shell::Builder& builder, const std::vector<std::string>& args) {
    // Jobs are held behind a shared_ptr so close_after_jobs can hand wait_and_close its own copy
    // that outlives the lookup.
    builder.manage<std::shared_ptr<Jobs>>(std::make_shared<Jobs>());
    // The launch request is computed once from the program's arguments and later answered
    // unchanged by the launch command.
    builder.manage<Launch>(Launch{launch_request(args)});
    builder.manage<Drops>();
    builder.manage<email::EmailStore>();
    builder.manage<close::CloseGuard>();
    builder.on_window_event([](shell::Window& window, shell::WindowEvent& event) {
        // The window's app is the one running; look it up through the window.
        handle_window_event(window, event, window.app());
    });
    builder.invoke_handler(dispatch);
    return builder;
}

void handle_window_event(shell::Window& window, shell::WindowEvent& event, shell::App& app) {
    using Kind = shell::WindowEvent::Kind;
    // Enter, over and leave are only forwarded; a drop is also taken from the window when
    // forward_drop returns true.
    switch (event.kind) {
        case Kind::CloseRequested: close::on_close_requested(window, event, app); break;
        case Kind::DragEnter:
        case Kind::DragOver:
        case Kind::DragLeave: forward_drop(app.state<Drops>(), event); break;
        case Kind::DragDrop:
            if (forward_drop(app.state<Drops>(), event)) event.take_drop();
            break;
    }
}

}  // namespace brevane_lib::commands
