// Stopping the desktop program on a failed start or an impossible state.
#pragma once

#include <exception>
#include <string_view>

namespace brevane_lib::lib {

// Writes `message` (and ": " with `description` when there is one) as one line to
// standard error and ends the process at once with exit status 101.
[[noreturn]] void fatal(std::string_view message, std::string_view description = {});

// Runs `section`, a piece of code that holds a lock no other thread may ever find half
// updated: anything it throws stops the program with `message` (and the exception's text).
template <class Section>
decltype(auto) or_stop(std::string_view message, Section&& section) noexcept {
    try {
        return section();
    } catch (const std::exception& e) {
        fatal(message, e.what());
    } catch (...) {
        fatal(message);
    }
}

}  // namespace brevane_lib::lib
