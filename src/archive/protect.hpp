// Protect: encrypt files and folders into one archive without ever leaving a half-written
// archive under the chosen name, and the passphrase policy for passphrases users choose.
//
// The archive is written to a hidden temporary file beside the output (created new, mode
// 0600), synced, and moved into place by a rename that does not replace anything unless
// `force` was given (or, for the desktop program, to the first free name when the chosen one
// was taken meanwhile); the folder is synced after the move. On any failure or cancellation
// the temporary file is removed and the output path is left as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/failure.hpp"
#include "orx_archive_crypto/control.hpp"
#include "orx_archive_crypto/passphrase.hpp"

namespace brevane_lib::archive {

// The format to write: Default is ORX1 (".orxz"), Compatible is WinZip-AES ZIP (".zip").
enum class Format : std::uint8_t { Default, Compatible };

// "default" or "compatible".
std::string_view format_name(Format format);
// The `zip` flag the operations take.
inline bool is_zip(Format format) { return format == Format::Compatible; }
// Reads "default" / "compatible", or an object with exactly one of these keys whose value
// is null; else the reader's error text.
std::expected<Format, std::string> format_from_json(const nlohmann::ordered_json& value);

// A new archive: where it is and its size.
struct Protected {
    std::filesystem::path path;
    std::uint64_t bytes = 0;
};

// Encrypts `inputs` into the archive `output` (ORX1 with the fixed costs, or with `zip` a
// WinZip-AES ZIP). An existing output file is replaced only with `force`, and only once the
// new archive is complete and on disk; an existing folder is never replaced. Cancellation
// and progress come through `control`.
//
// The output's folder is opened once, at the start, and the archive is written and moved
// into place in that folder, whatever its path leads to by then. The path given back is
// `output` while that names the archive; when it no longer does (a link on the way was
// pointed elsewhere meanwhile, or the folder was moved), it is the folder's own path.
Outcome<Protected> protect(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output,
                           const orx_archive_crypto::Passphrase& passphrase, bool zip, bool force,
                           orx_archive_crypto::Control& control);

// `protect` for a program that never replaces anything and never refuses a name it chose
// itself: `output` is the first free name for `wanted` (unused_path), in the same folder.
// When something has taken `output` by the time the archive is complete (another program
// chose the same name), the archive takes the first free name for `wanted` at that moment
// instead; a name for which `also_taken` (may be empty) gives true counts as taken too.
Outcome<Protected> protect_to_free_name(const std::vector<std::filesystem::path>& inputs,
                                       const std::filesystem::path& output, const std::filesystem::path& wanted,
                                       const orx_archive_crypto::Passphrase& passphrase, bool zip,
                                       orx_archive_crypto::Control& control,
                                       const std::function<bool(const std::filesystem::path&)>& also_taken);

// Nothing when `passphrase` meets the policy (at least 12 characters, 20 for a ZIP, and
// at least 6 different ones; characters are Unicode scalar values), else the sentence
// saying what is wrong.
std::optional<std::string> passphrase_problem(std::string_view passphrase, bool zip);

namespace test_seam {
// Called with each name right before the finished archive is moved to it (tests hold it
// there while another program takes the name). Empty outside tests.
inline std::function<void(const std::filesystem::path&)> before_archive_move;
}  // namespace test_seam

}  // namespace brevane_lib::archive
