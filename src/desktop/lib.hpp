// The desktop program's start-up, its one window and its exit.
//
// Start-up reads the command line (and, in the "--paths-from-stdin" form, standard
// input) before any window exists, installs the managed state and handlers, builds the
// application context on a thread with an 8 MiB stack and runs the main loop on the
// main thread. The e-mail store is forgotten when the loop ends, before the process exits.
#pragma once

#include <expected>
#include <string>

#include "desktop/shell/app.hpp"

namespace brevane_lib {

// The whole desktop program; `argc`/`argv` as given to main. Never returns: the process
// ends inside the run loop (status 0) or stops on a failed start (status 101).
[[noreturn]] void run(int argc, char** argv);

}  // namespace brevane_lib

namespace brevane_lib::lib {

inline constexpr std::string_view main_window_label = "main";
inline constexpr double main_window_width = 960.0;
inline constexpr double main_window_height = 720.0;

// The application context: the manifest and the embedded files.
shell::Context inner();
// The set-up step: the window "main" showing "index.html", titled with the product name.
std::expected<void, std::string> create_main_window(shell::App& app);
void on_run_event(shell::App& app, shell::RunEvent event);

}  // namespace brevane_lib::lib
