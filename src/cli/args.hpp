// The command line of orx-zip: the arguments after the program name become one
// `Command` or one error sentence, and the usage text printed with it.
//
// Parsing looks only at the argument list: it opens no file and checks no path.
// Paths are byte strings that keep the argument's bytes unchanged; matching and error
// sentences read each argument as UTF-8 with ill-formed sequences shown as U+FFFD.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevane_lib::cli {

struct Encrypt {
    std::vector<std::string> inputs;  // at least one, in the order given
    std::optional<std::string> output;
    bool zip = false;
    bool passphrase_stdin = false;
    bool force = false;
    bool operator==(const Encrypt&) const = default;
};

struct Extract {
    std::string archive;
    std::optional<std::string> output;  // the destination folder
    bool passphrase_stdin = false;
    bool force = false;
    bool operator==(const Extract&) const = default;
};

struct Inspect {
    std::string archive;
    bool operator==(const Inspect&) const = default;
};

struct Help {
    bool operator==(const Help&) const = default;
};

struct Version {
    bool operator==(const Version&) const = default;
};

using Command = std::variant<Encrypt, Extract, Inspect, Help, Version>;

// Seventeen lines joined by line feeds, no line feed after the last.
extern const std::string_view kUsage;

// The arguments after the program name (consumed) give a command or an error sentence.
std::expected<Command, std::string> parse(std::vector<std::string> arguments);

}  // namespace brevane_lib::cli
