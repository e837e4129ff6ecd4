// Fingerprints: the SHA-256 of a whole archive file as 64 lower-case hex digits, so a
// sender can pass it by a second channel and the receiver can check it before extracting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "archive/failure.hpp"

namespace brevane_lib::archive {

// The fingerprint of the file at `path`, streamed in 64 KiB blocks.
orx_archive_crypto::IoResult<std::string> sha256_file(const std::filesystem::path& path);

// The fingerprint of the open file `fd`, read from offset 0 (its position is left alone).
orx_archive_crypto::IoResult<std::string> sha256_fd(int fd);

// Whether `text` is empty or nothing but Unicode white space (an entered fingerprint
// that is blank means none).
bool is_blank(std::string_view text);

// An entered fingerprint with Unicode white space and ":" removed and A-Z lowered;
// nothing unless that leaves exactly 64 digits 0-9 or letters a-f.
std::optional<std::string> normalize_fingerprint(std::string_view text);

// Success when the archive's fingerprint is `expected` (already normalised); else kind
// wrongFile, or kind other "{} does not exist." when the archive cannot be read.
Outcome<void> check_fingerprint(const std::filesystem::path& archive, std::string_view expected);
// The same for the archive already open as `fd`; `archive` names it in the message.
Outcome<void> check_fingerprint(int fd, const std::filesystem::path& archive, std::string_view expected);

}  // namespace brevane_lib::archive
