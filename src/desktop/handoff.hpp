// Handing something over to another program of the desktop: an address or a folder to
// the freedesktop opener `xdg-open`, or a file to the file manager on the session bus.
//
// Main thread only; nothing here blocks the loop. Each hand-off reports once, on the main
// loop, whether the other program took it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace brevane_lib::handoff {

// How long a started opener is watched for a failure before it counts as working: an
// opener with nothing to hand over to exits at once with an error status, while one that
// runs the program it started may never exit.
inline constexpr std::chrono::milliseconds opener_patience{5000};
// How long the file manager has to answer, including being started by the bus.
inline constexpr std::chrono::milliseconds file_manager_timeout{3000};

// Called once with whether the other program took what was handed over.
using Reported = std::function<void(bool taken)>;

// Starts `xdg-open` (found on the executable search path) with `argument` as its only
// argument and /dev/null as its standard input, output and error: what it prints (an
// opener that fails prints its argument, and a mail address carries a passphrase) never
// reaches our streams. `done(false)` when it cannot be started (before this returns) or
// when it ends with a non-zero status or a signal within `patience`; `done(true)` when it
// ends with status 0, or is still running once `patience` has passed. The process is
// reaped whenever it ends, also after the report.
void start_opener(const std::string& argument, Reported done, std::chrono::milliseconds patience = opener_patience);

// Asks the desktop's file manager to show `file` selected in its folder: the method
// ShowItems of org.freedesktop.FileManager1 on the session bus, with the file's file://
// URI (a relative path taken from the current folder) and an empty start-up id.
// `done(true)` once it answered with success; `done(false)` when there is no session bus,
// no file manager on it, an error, or no answer within `timeout`.
void show_item(const std::string& file, Reported done, std::chrono::milliseconds timeout = file_manager_timeout);

}  // namespace brevane_lib::handoff
