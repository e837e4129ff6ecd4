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

// An entered fingerprint with Unicode white space and ":" removed and A-Z lowered;
// nothing unless that leaves exactly 64 digits 0-9 or letters a-f.
std::optional<std::string> normalize_fingerprint(std::string_view text);

// Success when the archive's fingerprint is `expected` (already normalised); else kind
// wrongFile, or kind other "{} does not exist." when the archive cannot be read.
Outcome<void> check_fingerprint(const std::filesystem::path& archive, std::string_view expected);

}  // namespace brevane_lib::archive
