// Small desktop jobs done for the page: the file manager on a folder, a new e-mail draft
// in the mail program, and one path described.
//
// Both outside programs are reached through `xdg-open`, found on the executable search
// path, started with exactly one argument and never through a shell; the call does not
// wait for it and learns only whether it could be started.
#pragma once

#include <string>
#include <string_view>

#include "archive/failure.hpp"
#include "desktop/browse.hpp"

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

// Starts `xdg-open` with `argument`; false when it could not be started.
bool start_opener(const std::string& argument);

archive::Outcome<void> show_in_folder(const std::string& path);
archive::Outcome<void> compose_email(std::string_view subject, std::string_view body);
archive::Outcome<browse::FileEntry> stat_path(const std::string& path);

}  // namespace brevane_lib::commands
