// How orx-zip reports a failed operation: one line on standard error, label, message
// and hint by the failure's kind, and the exit code of that kind.
#pragma once

#include <string>
#include <string_view>

#include "archive/failure.hpp"

namespace brevane_lib::cli {

// 2 wrong passphrase, 3 damaged (or not the file that was sent), 4 unsupported, else 1.
int exit_code(archive::FailureKind kind);
std::string_view failure_label(archive::FailureKind kind);
// Appended to the message: " Use --force to replace it." for kind exists, else nothing.
std::string_view failure_hint(archive::FailureKind kind);

// Label, ": ", message, hint and a line feed; the message as `shown`, since it may quote
// names (the failure itself keeps them as they are).
std::string failure_line(const archive::Failure& failure);

}  // namespace brevane_lib::cli
