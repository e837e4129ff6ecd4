// One orx-zip process: parse the command line, carry out one command on the calling
// thread through the archive operations, report to the user and give the exit code.
//
// Results (placed paths, the archive path, the inspection line) go to standard output
// and only after success; errors, the weak-encryption warning, the progress line and
// a generated passphrase go to standard error. Every text that may hold a name is
// written in the `shown` form, so each result is one line whatever the names hold. A
// generated passphrase is shown only
// after its archive is complete, and an archive whose passphrase could not be shown
// is removed, since nobody could ever open it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"

namespace brevane_lib::cli {

// The whole run for the arguments after the program name; gives the exit code (0-4).
int main(std::vector<std::string> arguments);

// Carries out a parsed command; gives the exit code.
int run(const Command& command);

}  // namespace brevane_lib::cli
