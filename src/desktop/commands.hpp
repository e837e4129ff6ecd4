// The command dispatcher: the 18 commands the page may call, and the window events.
//
// User-interface commands run while the call is dispatched, on the main thread; the two
// worker commands (inspect_archive, read_emails) are handed whole to the asynchronous
// runtime; the three choosers open on the main thread and answer when they close, and
// show_in_folder and compose_email answer once the other program took the request or
// failed to. Arguments are read by key in the order of the command table; the first
// missing or ill-typed key rejects the call with the shell's text before the command runs.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/app.hpp"
#include "desktop/shell/bridge.hpp"

namespace brevane_lib::commands {

// The page's wrappers and these names are checked against one list, web/src/native/commands.contract.json.
inline constexpr std::array<std::string_view, 18> command_names = {
    "launch",        "start_protect", "start_open",      "cancel_job",  "inspect_archive", "check_passphrase",
    "hold_passphrase", "read_emails", "forget_emails",   "pick_inputs", "pick_archive",    "pick_folder",
    "watch_drag_drop", "list_roots",  "list_folder",     "stat_path",   "show_in_folder",  "compose_email"};

// The command handler: gives whether `call` named one of the 18 commands; when it did,
// the call is (or will be, on a worker) answered or rejected.
bool dispatch(shell::Invocation& call);

// Installs the five managed objects in their order, the window-event handler and the
// command handler. (`register` is a C++ keyword.)
shell::Builder& register_(shell::Builder& builder, const std::vector<std::string>& args);

void handle_window_event(shell::Window& window, shell::WindowEvent& event, shell::App& app);

// The inspection answered by `inspect_archive`: the Inspection JSON, or the rejection value.
std::expected<shell::Json, shell::Json> inspect_answer(const std::string& archive);

}  // namespace brevane_lib::commands
