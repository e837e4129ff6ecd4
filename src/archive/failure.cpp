/*
 * Turns library errors and I/O errors into `Failure` values with fixed English sentences, and
 * renders them as JSON for the desktop bridge or as plain text for the command line.
 * `Failure::from` switches on the library error's kind. The `Io` kind is handed to the `IoError`
 * overload, which first uses any library `Error` carried inside the I/O error and otherwise quotes
 * the system's text for the error number. Messages and paths go through `lossy_utf8`, so the JSON
 * they end up in holds valid UTF-8. The small path helpers give each common path problem one fixed
 * sentence and kind.
 */
#include "archive/failure.hpp"

#include <charconv>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace brevane_lib::archive {

namespace orx = orx_archive_crypto;
using orx::Error;

namespace {

// The system's text for an error number, always in English: the desktop program's
// toolkit sets the locale, and a sentence should not switch language halfway.
std::string os_error_text(int code) {
    // Made once per process. If `newlocale` fails it yields null, and the plain `strerror` is
    // used, which follows the process locale.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    std::string text = c_locale ? strerror_l(code, c_locale) : std::strerror(code);
    char digits[16];
    // 16 bytes hold any `int` in decimal with its sign; INT_MIN needs 11.
    auto end = std::to_chars(digits, digits + sizeof digits, code).ptr;  // an errno may in theory be negative
    return text + " (os error " + std::string(digits, end) + ")";
}

}  // namespace

std::string io_error_text(const orx::IoError& e) {
    // An errno of 0 means the error has no system number, so its own display text is used instead.
    if (e.os_errno() != 0) return os_error_text(e.os_errno());
    return e.display();
}

// Each enumerator has a case. The trailing return only serves a value outside the enum, such as
// one cast from an integer.
std::string_view kind_name(FailureKind kind) {
    switch (kind) {
    case FailureKind::WrongPassphrase: return "wrongPassphrase";
    case FailureKind::Damaged: return "damaged";
    case FailureKind::Unsupported: return "unsupported";
    case FailureKind::Exists: return "exists";
    case FailureKind::Cancelled: return "cancelled";
    case FailureKind::WrongFile: return "wrongFile";
    case FailureKind::Other: return "other";
    }
    return "other";
}

Failure Failure::from(const Error& e) {
    switch (e.kind()) {
    case Error::Kind::WrongPassphrase:
        return {FailureKind::WrongPassphrase, "The passphrase does not open this file. Check it and try again."};
    case Error::Kind::Damaged:
        return {FailureKind::Damaged, "The file is damaged, incomplete or has been changed (" + std::string(e.text()) +
                                          "). Ask the sender for a new copy."};
    // The ambiguous case takes the WrongPassphrase kind, so callers branch as for a passphrase
    // problem, while the sentence names both causes.
    case Error::Kind::WrongPassphraseOrDamaged:
        return {FailureKind::WrongPassphrase,
                "The passphrase does not open this file, or the file is damaged. Check the passphrase first; if it "
                "is right, ask the sender for a new copy."};
    case Error::Kind::Unsupported:
        return {FailureKind::Unsupported,
                "This is not something this app can encrypt or extract (" + std::string(e.text()) + ")."};
    case Error::Kind::InvalidInput: return {FailureKind::Other, std::string(e.text()) + "."};
    case Error::Kind::Cancelled: return {FailureKind::Cancelled, "Cancelled. Nothing was written."};
    // I/O errors are worded in one place, the `IoError` overload.
    case Error::Kind::Io: return from(*e.io_error());
    }
    // Reached only for a kind value that matches none of the cases above.
    return {FailureKind::Other, "An unknown error occurred."};
}

Failure Failure::from(const orx::IoError& e) {
    // A library error wrapped in the I/O error keeps its own kind and sentence, rather than the
    // generic read-or-write one.
    if (auto carried = Error::find_in_io(e, 0)) return from(*carried);
    return {FailureKind::Other, "A file could not be read or written: " + io_error_text(e) + "."};
}

nlohmann::ordered_json Failure::to_json() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["kind"] = std::string(kind_name(kind));
    j["message"] = orx::error::lossy_utf8(message);
    return j;
}

std::string Failure::json_text() const {
    // Indent -1 gives compact text. The `replace` handler swaps any invalid UTF-8 for U+FFFD
    // instead of throwing.
    return to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json Failure::bridge_value() const {
    nlohmann::ordered_json j = to_json();
    // A trial `dump` with the default handler, which throws where the value cannot be serialised.
    // On a throw, the bridge gets the exception's text as a JSON string instead.
    try {
        (void)j.dump();
    } catch (const nlohmann::ordered_json::exception& e) {
        return nlohmann::ordered_json(orx::error::lossy_utf8(e.what()));
    }
    return j;
}

std::string decimal_text(std::uint64_t n) {
    char buf[24];
    // 24 bytes hold the 20 digits of the largest `uint64_t`.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

std::string display_path(std::string_view bytes) { return orx::error::lossy_utf8(bytes); }

Failure does_not_exist(std::string_view path) {
    return {FailureKind::Other, display_path(path) + " does not exist."};
}

Failure not_a_folder(std::string_view path) {
    return {FailureKind::Other, display_path(path) + " is a file, not a folder."};
}

Failure already_exists(std::string_view path) {
    return {FailureKind::Exists, display_path(path) + " already exists. Choose another name or folder."};
}

Failure not_a_regular_file(std::string_view path) {
    return {FailureKind::Other, display_path(path) + " is not a regular file."};
}

Outcome<void> usable_path(std::string_view path) {
    // Most paths have no NUL, and they pass without building a message.
    if (path.find('\0') == std::string_view::npos) return {};
    std::string shown;
    // `display_path` leaves NUL bytes in place, since they are valid UTF-8. They are swapped here
    // for the three bytes of U+FFFD.
    for (char c : display_path(path)) {
        if (c == '\0')
            shown += "\xEF\xBF\xBD";
        else
            shown += c;
    }
    return fail(FailureKind::Other, shown + " is not a valid path: it contains a NUL byte.");
}

}  // namespace brevane_lib::archive
