// Small desktop jobs done for the page: the file manager on a file or a folder, a new
// e-mail draft in the mail program, and one path described.
//
// The outside programs are reached through `xdg-open` (started with exactly one argument,
// never through a shell) and, to show a file selected, the file manager on the session
// bus (see `handoff`). Showing and composing answer once the other program took the
// request or failed to: an opener that ends at once with an error is a failure the user
// is told about, not a silent success.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "archive/failure.hpp"
#include "desktop/browse.hpp"
#include "desktop/handoff.hpp"

namespace brevane_lib::commands {

namespace mailto {
// Every byte outside A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hexadecimal digits.
std::string encode(std::string_view text);
// "mailto:?subject=…&body=…", both encoded: the draft names no recipient.
std::string address(std::string_view subject, std::string_view body);
}  // namespace mailto

// The folder the file manager opens for `path`: the path itself when it is a folder, else
// its parent ("." for a bare name); a relative result that begins with "-" gets "./" so
// that the opener never reads it as an option.
std::string folder_target(const std::string& path, bool is_folder);

// Called once, on the main loop, with the outcome of a hand-off.
using Answer = std::function<void(archive::Outcome<void>)>;

// How long the hand-offs wait for the other program (shorter in tests).
struct Waits {
    std::chrono::milliseconds opener = handoff::opener_patience;
    std::chrono::milliseconds file_manager = handoff::file_manager_timeout;
};

// A folder opens in the file manager through the opener. A file is shown selected by the
// file manager on the session bus; when none answers, its folder opens through the opener.
void show_in_folder(const std::string& path, Answer answer, Waits waits = {});
void compose_email(std::string_view subject, std::string_view body, Answer answer, Waits waits = {});
archive::Outcome<browse::FileEntry> stat_path(const std::string& path);

}  // namespace brevane_lib::commands
