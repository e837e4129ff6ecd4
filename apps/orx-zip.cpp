// orx-zip: encrypts, extracts and inspects archives from a terminal or a script.
#include <string>
#include <vector>

#include "cli/run.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return brevane_lib::cli::main(std::move(arguments));
}
