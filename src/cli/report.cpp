/*
 * Turns a failure's kind into its exit code, its label and its hint, and builds from these and the
 * shown message the one line written for a failed operation.
 */
#include "cli/report.hpp"

#include "cli/shown.hpp"

namespace brevane_lib::cli {

using archive::FailureKind;

int exit_code(FailureKind kind) {
    switch (kind) {
        case FailureKind::WrongPassphrase: return 2;
        case FailureKind::Damaged: return 3;
        case FailureKind::Unsupported: return 4;
        case FailureKind::WrongFile: return 3;
        case FailureKind::Exists:
        case FailureKind::Cancelled:
        case FailureKind::Other: break;
    }
    // Reached by Exists, Cancelled and Other, and by any value outside the listed kinds.
    return 1;
}

std::string_view failure_label(FailureKind kind) {
    switch (kind) {
        case FailureKind::WrongPassphrase: return "Wrong passphrase";
        case FailureKind::Damaged: return "Damaged";
        case FailureKind::Unsupported: return "Unsupported";
        case FailureKind::Exists: return "Already exists";
        case FailureKind::Cancelled: return "Cancelled";
        case FailureKind::WrongFile: return "Not the file that was sent";
        case FailureKind::Other: break;
    }
    // Other, or any unlisted value, gets this generic label.
    return "Failed";
}

std::string_view failure_hint(FailureKind kind) {
    return kind == FailureKind::Exists ? " Use --force to replace it." : "";
}

// For kind Exists and the text "a.zip exists." this gives "Already exists: a.zip exists. Use
// --force to replace it." and a line feed.
std::string failure_line(const archive::Failure& failure) {
    std::string line(failure_label(failure.kind));
    line += ": ";
    line += shown(failure.text());
    line += failure_hint(failure.kind);
    line += '\n';
    return line;
}

}  // namespace brevane_lib::cli
