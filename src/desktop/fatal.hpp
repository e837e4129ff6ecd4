// Stopping the desktop program on a failed start or an impossible state.
#pragma once

#include <string_view>

namespace brevane_lib::lib {

// Writes `message` (and ": " with `description` when there is one) as one line to
// standard error and ends the process at once with exit status 101.
[[noreturn]] void fatal(std::string_view message, std::string_view description = {});

}  // namespace brevane_lib::lib
