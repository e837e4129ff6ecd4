#include "desktop/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brevane_lib::lib {

void fatal(std::string_view message, std::string_view description) {
    std::string line(message);
    if (!description.empty()) {
        line += ": ";
        line += description;
    }
    line += '\n';
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Detached job threads may still run: no static destructors under them.
    std::_Exit(101);
}

}  // namespace brevane_lib::lib
