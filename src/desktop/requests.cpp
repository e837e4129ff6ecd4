/*
 * Reads the JSON arguments of the encrypt and extract commands into ProtectRequest and
 * OpenRequest, and writes the answers that say a job started. Each request may come as an object
 * with named fields or as an array with fields by position. The small readers check one value's
 * type and return either the value or an error text. The first failing field's text is what the
 * caller gets, and paths are checked to hold no NUL byte.
 */
#include "desktop/requests.hpp"

namespace brevane_lib::commands {

using shell::describe_type;
using shell::Json;

namespace {

// Error texts take the form "invalid type: <described value>, expected <what>".
std::unexpected<std::string> wrong_type(const Json& v, std::string_view expected) {
    return std::unexpected("invalid type: " + describe_type(v) + ", expected " + std::string(expected));
}

std::expected<std::string, std::string> read_text(const Json& v) {
    if (!v.is_string()) return wrong_type(v, "a string");
    return v.get<std::string>();
}

std::expected<std::string, std::string> read_path(const Json& v) {
    auto text = read_text(v);
    // A NUL byte is refused because no operating-system path can contain one; a type error from
    // read_text passes through unchanged.
    if (text && text->find('\0') != std::string::npos) return std::unexpected(std::string(kNulInPath));
    return text;
}

std::expected<std::optional<std::string>, std::string> read_optional_path(const Json& v) {
    if (v.is_null()) return std::optional<std::string>();
    // Checked here rather than left to read_path, so that the error names null as allowed.
    if (!v.is_string()) return wrong_type(v, "a string or null");
    auto path = read_path(v);
    if (!path) return std::unexpected(path.error());
    return std::optional<std::string>(std::move(*path));
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const Json& v) {
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return wrong_type(v, "a string or null");
    return std::optional<std::string>(v.get<std::string>());
}

std::expected<std::vector<std::string>, std::string> read_paths(const Json& v) {
    // One bad element rejects the whole list; an empty array is accepted.
    if (!v.is_array()) return wrong_type(v, "a sequence");
    std::vector<std::string> out;
    for (const Json& item : v) {
        auto path = read_path(item);
        if (!path) return std::unexpected(path.error());
        out.push_back(std::move(*path));
    }
    return out;
}

std::unexpected<std::string> missing(std::string_view key) {
    return std::unexpected("missing field `" + std::string(key) + "`");
}

// Reads the field `key` of an object with `read`; `required` says whether absence is an error.
template <class T, class F>
std::expected<std::optional<T>, std::string> field(const Json& object, const char* key, F read) {
    // An absent key yields an empty optional, and a present null is passed on to `read`; callers
    // decide which absences are errors. Keys that are not looked up are ignored.
    auto it = object.find(key);
    if (it == object.end()) return std::optional<T>();
    auto value = read(*it);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
}

}  // namespace

std::expected<ProtectRequest, std::string> read_protect_request(const Json& value) {
    ProtectRequest request;
    if (value.is_object()) {
        // Fields are read in the order inputs, format, passphrase, so {"format": ...} alone fails
        // with "missing field `inputs`" before format is looked at.
        auto inputs = field<std::vector<std::string>>(value, "inputs", read_paths);
        if (!inputs) return std::unexpected(inputs.error());
        if (!*inputs) return missing("inputs");
        auto format = field<Format>(value, "format", archive::format_from_json);
        if (!format) return std::unexpected(format.error());
        if (!*format) return missing("format");
        // The passphrase may be absent, null or a string; the first two both leave the request
        // without one.
        auto passphrase = field<std::optional<std::string>>(value, "passphrase", read_optional_text);
        if (!passphrase) return std::unexpected(passphrase.error());
        request.inputs = std::move(**inputs);
        request.format = **format;
        if (*passphrase) request.passphrase = std::move(**passphrase);
        return request;
    }
    if (value.is_array()) {
        // The array form has no optional positions: all three elements must be present, with the
        // passphrase as null when there is none.
        if (value.size() != 3)
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct ProtectRequest with 3 elements");
        auto inputs = read_paths(value[0]);
        if (!inputs) return std::unexpected(inputs.error());
        auto format = archive::format_from_json(value[1]);
        if (!format) return std::unexpected(format.error());
        auto passphrase = read_optional_text(value[2]);
        if (!passphrase) return std::unexpected(passphrase.error());
        request.inputs = std::move(*inputs);
        request.format = *format;
        request.passphrase = std::move(*passphrase);
        return request;
    }
    // Any value that is neither an object nor an array, such as a string or a number, is a type
    // error.
    return wrong_type(value, "struct ProtectRequest");
}

std::expected<OpenRequest, std::string> read_open_request(const Json& value) {
    OpenRequest request;
    if (value.is_object()) {
        auto archive = field<std::string>(value, "archive", read_path);
        if (!archive) return std::unexpected(archive.error());
        if (!*archive) return missing("archive");
        // Unlike the protect request, the passphrase is required and must be a string; null is a
        // type error.
        auto passphrase = field<std::string>(value, "passphrase", read_text);
        if (!passphrase) return std::unexpected(passphrase.error());
        if (!*passphrase) return missing("passphrase");
        auto into = field<std::optional<std::string>>(value, "into", read_optional_path);
        if (!into) return std::unexpected(into.error());
        auto sha = field<std::optional<std::string>>(value, "expectedSha256", read_optional_text);
        if (!sha) return std::unexpected(sha.error());
        request.archive = std::move(**archive);
        request.passphrase = std::move(**passphrase);
        if (*into) request.into = std::move(**into);
        if (*sha) request.expected_sha256 = std::move(**sha);
        return request;
    }
    if (value.is_array()) {
        // The fourth element, the expected fingerprint, may be left off; with three elements it
        // stays unset.
        if (value.size() < 3 || value.size() > 4)
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct OpenRequest with 3 or 4 elements");
        auto archive = read_path(value[0]);
        if (!archive) return std::unexpected(archive.error());
        auto passphrase = read_text(value[1]);
        if (!passphrase) return std::unexpected(passphrase.error());
        auto into = read_optional_path(value[2]);
        if (!into) return std::unexpected(into.error());
        request.archive = std::move(*archive);
        request.passphrase = std::move(*passphrase);
        request.into = std::move(*into);
        if (value.size() == 4) {
            auto sha = read_optional_text(value[3]);
            if (!sha) return std::unexpected(sha.error());
            request.expected_sha256 = std::move(*sha);
        }
        return request;
    }
    return wrong_type(value, "struct OpenRequest");
}

// Reads one named argument of a command call as a path, with the same NUL check.
std::expected<std::string, std::string> arg_path(const shell::Invocation& call, std::string_view key) {
    return shell::arg_value<std::string>(call, key, read_path);
}

std::expected<std::vector<std::string>, std::string> arg_paths(const shell::Invocation& call, std::string_view key) {
    return shell::arg_value<std::vector<std::string>>(call, key, read_paths);
}

Json to_json(const ProtectStarted& started) {
    Json out = Json::object();
    out["job"] = started.job;
    out["output"] = started.output;
    // An absent passphrase is written as null, so the member is always present.
    out["passphrase"] = started.passphrase ? Json(*started.passphrase) : Json(nullptr);
    return out;
}

Json to_json(const OpenStarted& started) {
    Json out = Json::object();
    out["job"] = started.job;
    out["into"] = started.into;
    return out;
}

}  // namespace brevane_lib::commands
