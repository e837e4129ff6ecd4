// The one error value of every archive operation: a kind callers can branch on and a
// complete sentence shown to the user unchanged.
//
// Every library `Error` and every I/O error becomes a `Failure` here and nowhere else,
// so each library variant always reads the same to the user. Messages are valid UTF-8
// (paths inside them are quoted with ill-formed bytes replaced by U+FFFD).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "orx_archive_crypto/error.hpp"

namespace brevane_lib::archive {

// Declared order is also the values 0..6.
enum class FailureKind : std::uint8_t {
    WrongPassphrase,
    Damaged,
    Unsupported,
    Exists,
    Cancelled,
    WrongFile,
    Other,
};

// The JSON string of a kind: "wrongPassphrase", "damaged", ..., "other".
std::string_view kind_name(FailureKind kind);

struct Failure {
    FailureKind kind = FailureKind::Other;
    std::string message;

    // The library's error, each variant with its own sentence.
    static Failure from(const orx_archive_crypto::Error& e);
    // An I/O error: the library error carried inside it if there is one, else the
    // "A file could not be read or written" sentence with the system's text.
    static Failure from(const orx_archive_crypto::IoError& e);

    // {"kind": ..., "message": ...}, in that order.
    nlohmann::ordered_json to_json() const;
    // The compact JSON text of `to_json`.
    std::string json_text() const;
    // What the desktop bridge rejects a command with: the JSON value, or the JSON
    // string of the serialiser's error should the value not serialise.
    nlohmann::ordered_json bridge_value() const;
    // The command line's text form: the message alone.
    const std::string& text() const { return message; }

    bool operator==(const Failure&) const = default;
};

template <typename T>
using Outcome = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(FailureKind kind, std::string message) {
    return std::unexpected<Failure>(Failure{kind, std::move(message)});
}
inline std::unexpected<Failure> fail(Failure f) { return std::unexpected<Failure>(std::move(f)); }

// A number in decimal digits for a sentence, never grouped or localised (the desktop
// program's toolkit sets the process locale).
std::string decimal_text(std::uint64_t n);

// A path (or any bytes) as message text: ill-formed UTF-8 becomes U+FFFD.
std::string display_path(std::string_view bytes);

// The system's text of an I/O error, as the "A file could not be read or written" sentence
// quotes it: "No such file or directory (os error 2)", or the error's own message.
std::string io_error_text(const orx_archive_crypto::IoError& e);

// "{} does not exist." with the path as text.
Failure does_not_exist(std::string_view path);
// "{} is a file, not a folder." (kind other): something that is not a folder, or a link to
// one, where a folder was wanted.
Failure not_a_folder(std::string_view path);
// "{} already exists. Choose another name or folder." (kind exists).
Failure already_exists(std::string_view path);
// "{} is not a regular file." (kind other): a folder, a pipe, a device or a socket where
// a file to read was wanted.
Failure not_a_regular_file(std::string_view path);

// Success when `path` can name a file at all. A NUL byte cannot: the system would take it
// as the path's end and act on another file, so it fails with "{} is not a valid path:
// it contains a NUL byte." (kind other, the NUL shown as U+FFFD).
Outcome<void> usable_path(std::string_view path);

}  // namespace brevane_lib::archive
