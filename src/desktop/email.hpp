// E-mail intake: saved messages (".eml") dropped on the window give the attached archive,
// saved into a fresh private temporary folder, and the passphrase and fingerprint that a
// passphrase e-mail carries.
//
// The store holds at most one saved attachment's folder: a newer one replaces (deletes)
// it, and it is deleted when forgotten (by the page, or when the program exits). Files
// are read, parsed and written outside the store's lock, so two reads may run at once.
// Everything a mail names is untrusted: the attachment's name is reduced to a safe leaf,
// created only as a new file that is not a link, and nothing from a mail is ever run.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orx_archive_crypto/error.hpp"

namespace brevane_lib::email {

// The most bytes one e-mail file may have.
inline constexpr std::uint64_t email_limit = 209'715'200;
inline constexpr std::string_view too_large_text = "The email is too large to read.";
inline constexpr std::string_view folder_prefix = "brevane-mail-";

struct EmailFill {
    std::optional<std::string> archive;
    std::optional<std::string> passphrase;
    std::optional<std::string> sha256;

    // {"archive","passphrase","sha256"}, absent values as null.
    nlohmann::ordered_json body() const;
    bool operator==(const EmailFill&) const = default;
};

struct PassphraseFound {
    std::string passphrase;
    std::optional<std::string> fingerprint;
    bool operator==(const PassphraseFound&) const = default;
};

// The passphrase under a "Passphrase for …:" line of a message body and, when the next
// "SHA-256 fingerprint of …:" line is followed by 64 hexadecimal digits, the fingerprint.
std::optional<PassphraseFound> passphrase_in(std::string_view body);

// An attachment's base name made safe as a file name on common file systems: no control
// or reserved characters, at most 100 characters, no device name, "archive" if empty.
std::string safe_name(std::string_view stem);

// The file name an attachment named `name` is saved under, or nothing when it is not
// an archive (no ".zip" or ".orxz" extension after its last "/" or "\").
std::optional<std::string> saved_name(std::string_view name);

class EmailStore {
public:
    // Saved attachments go under the system's temporary folder, or under `temp_base`.
    EmailStore() = default;
    explicit EmailStore(std::string temp_base) : temp_base_(std::move(temp_base)) {}
    ~EmailStore();
    EmailStore(const EmailStore&) = delete;
    EmailStore& operator=(const EmailStore&) = delete;

    // Reads the files in order; fails at the first that cannot be opened or read, or is
    // larger than the limit. Anything that is not a regular file, or not a message, is
    // skipped.
    std::expected<EmailFill, orx_archive_crypto::IoError> read(const std::vector<std::string>& paths);
    // Deletes the held folder, if any; errors are ignored.
    void forget();
    // Holds `folder`, deleting the one held before.
    void hold(std::filesystem::path folder);

private:
    std::string temp_base_;
    std::mutex lock_;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace brevane_lib::email
