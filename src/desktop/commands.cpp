#include "desktop/commands.hpp"

#include <algorithm>
#include <memory>

#include "archive/failure.hpp"
#include "archive/inspect.hpp"
#include "archive/protect.hpp"
#include "desktop/close.hpp"
#include "desktop/email.hpp"
#include "desktop/job_runner.hpp"
#include "desktop/jobs.hpp"
#include "desktop/launch.hpp"
#include "desktop/requests.hpp"

namespace brevane_lib::commands {

using shell::Invocation;
using shell::Json;

namespace {

// Commands whose work is not in this build yet reject plainly, after reading their arguments.
void not_yet(Invocation& call, const char* what) {
    archive::Failure failure{archive::FailureKind::Other, std::string(what) + " is not available in this version yet."};
    call.reject(failure.bridge_value());
}

// Reads one argument; on failure rejects the call with the reader's text.
template <class T>
bool got(Invocation& call, const std::expected<T, std::string>& value) {
    if (value) return true;
    call.reject(value.error());
    return false;
}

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
        call.reject("reading e-mail files is not available in this version yet");
    } else if (name == "pick_inputs") {
        auto folder = shell::arg_bool(call, "folder");
        if (!got(call, folder)) return;
        not_yet(call, "Choosing files");
    } else if (name == "pick_archive") {
        not_yet(call, "Choosing an archive");
    } else if (name == "pick_folder") {
        not_yet(call, "Choosing a folder");
    }
}

bool is_worker_command(std::string_view name) {
    return name == "inspect_archive" || name == "read_emails" || name == "pick_inputs" || name == "pick_archive" ||
           name == "pick_folder";
}

}  // namespace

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
        auto task = std::make_shared<Invocation>(std::move(call));
        app.spawn([task] { run_worker(*task); });
        return true;
    }

    if (name == "launch") {
        call.resolve(to_json(app.state<Launch>().request));
    } else if (name == "start_protect") {
        auto request = shell::arg_value<ProtectRequest>(call, "request", read_protect_request);
        if (!got(call, request)) return true;
        auto channel = shell::arg_channel(call, "onEvent");
        if (!got(call, channel)) return true;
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
        call.resolve(jobs->cancel(*job));
    } else if (name == "check_passphrase") {
        auto passphrase = shell::arg_text(call, "passphrase");
        if (!got(call, passphrase)) return true;
        auto format = shell::arg_value<Format>(call, "format", archive::format_from_json);
        if (!got(call, format)) return true;
        auto problem = archive::passphrase_problem(*passphrase, archive::is_zip(*format));
        call.resolve(problem ? Json(*problem) : Json(nullptr));
    } else if (name == "hold_passphrase") {
        auto& guard = app.state<close::CloseGuard>();
        auto unsaved = shell::arg_bool(call, "unsaved");
        if (!got(call, unsaved)) return true;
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
        not_yet(call, "Browsing folders");
    } else if (name == "list_folder" || name == "stat_path") {
        auto path = arg_path(call, "path");
        if (!got(call, path)) return true;
        not_yet(call, "Browsing folders");
    } else if (name == "show_in_folder") {
        auto path = arg_path(call, "path");
        if (!got(call, path)) return true;
        not_yet(call, "Showing files in the file manager");
    } else if (name == "compose_email") {
        auto subject = shell::arg_text(call, "subject");
        if (!got(call, subject)) return true;
        auto body = shell::arg_text(call, "body");
        if (!got(call, body)) return true;
        not_yet(call, "Writing e-mails");
    }
    return true;
}

shell::Builder& register_(shell::Builder& builder, const std::vector<std::string>& args) {
    builder.manage<std::shared_ptr<Jobs>>(std::make_shared<Jobs>());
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
    switch (event.kind) {
        case Kind::CloseRequested: close::on_close_requested(window, event, app); break;
        case Kind::DragEnter:
        case Kind::DragOver:
        case Kind::DragDrop:
        case Kind::DragLeave: forward_drop(app.state<Drops>(), event); break;
    }
}

}  // namespace brevane_lib::commands
