// The requests that start jobs and their answers, as they cross the command bridge.
//
// Requests are read from a JSON object by key (unknown keys ignored, null or absent
// optionals are none) or from a JSON array by position in declared order; the first
// error ends the reading. Answers are written with their keys in declared order and
// absent optionals as null.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "archive/protect.hpp"
#include "desktop/shell/bridge.hpp"

namespace brevane_lib::commands {

using archive::Format;

struct ProtectRequest {
    std::vector<std::string> inputs;
    Format format = Format::Default;
    std::optional<std::string> passphrase;
};

struct OpenRequest {
    std::string archive;
    std::string passphrase;
    std::optional<std::string> into;
    std::optional<std::string> expected_sha256;
};

struct ProtectStarted {
    std::uint64_t job = 0;
    std::string output;
    std::optional<std::string> passphrase;
};

struct OpenStarted {
    std::uint64_t job = 0;
    std::string into;
};

// The reader's text for a path that holds a NUL byte: the system would read the path
// only up to it, so it would name another file.
inline constexpr std::string_view kNulInPath = "invalid value: a path with a NUL byte, expected a path";

// A path argument: a string without NUL bytes; else the shell's invalid-argument text.
std::expected<std::string, std::string> arg_path(const shell::Invocation& call, std::string_view key);
// A list of paths, each as `arg_path` reads it.
std::expected<std::vector<std::string>, std::string> arg_paths(const shell::Invocation& call, std::string_view key);

std::expected<ProtectRequest, std::string> read_protect_request(const shell::Json& value);
std::expected<OpenRequest, std::string> read_open_request(const shell::Json& value);

shell::Json to_json(const ProtectStarted& started);
shell::Json to_json(const OpenStarted& started);

}  // namespace brevane_lib::commands
