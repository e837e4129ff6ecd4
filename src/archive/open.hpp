// Open: extract an ORX1 or ZIP archive into a destination folder without ever writing
// into the destination directly.
//
// Everything is unpacked into a hidden staging folder inside the destination
// (".orx-zip-XXXXXX.partial", mode 0700); only when the whole archive has been unpacked
// and authenticated are its top-level items moved into place, in the byte order of their
// names. Every move uses a rename that never replaces anything. Only
// `ConflictMode::Replace` removes an existing item, and without a window of loss: the new
// item is swapped in with an atomic exchange, and the old one, now inside the staging
// folder, is removed with it (links removed, never followed). The staging folder is
// removed on every return, or, when what is left of a replaced item cannot be deleted,
// kept and named in the result; the folders this call made on the way to the destination
// (the destination among them) are removed again on failure while they are empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/failure.hpp"
#include "orx_archive_crypto/control.hpp"
#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/passphrase.hpp"

namespace brevane_lib::archive {

// What happens when a top-level item's name is taken in the destination.
enum class ConflictMode : std::uint8_t {
    Refuse,    // fail with kind exists before anything is moved (orx-zip)
    Replace,   // swap the new item in and remove the old one (orx-zip --force)
    KeepBoth,  // move under the first free name (the desktop program)
};

struct Opened {
    // Every top-level item placed, with its final name, in the byte order of the names.
    std::vector<std::filesystem::path> paths;
    // Plaintext bytes written into files (folders count 0).
    std::uint64_t bytes = 0;
    // Set when items were replaced (`ConflictMode::Replace`) but not all of the old ones
    // could be deleted: the hidden staging folder, kept, that holds what is left of them.
    // Callers tell the user (`remains_sentence`).
    std::optional<std::filesystem::path> remains;
};

// "What was replaced could not be deleted completely. What is left of it is in {}."
std::string remains_sentence(const std::filesystem::path& remains);

// A reader that adds the byte count of every successful read to a shared counter, so
// another thread can follow how much of the archive has been read.
class CountingReader final : public orx_archive_crypto::io::Reader {
public:
    CountingReader(orx_archive_crypto::io::Reader& inner, std::atomic<std::uint64_t>& counter)
        : inner_(inner), counter_(counter) {}
    orx_archive_crypto::IoResult<std::size_t> read(orx_archive_crypto::io::Bytes buf) override;

private:
    orx_archive_crypto::io::Reader& inner_;
    std::atomic<std::uint64_t>& counter_;
};

// Extracts `archive` (ORX1 or ZIP) into `dest`, creating `dest` with its missing parents
// when nothing is there. A `dest` that is a link to a folder stands for that folder, taken
// once at the start; the placed paths are then that folder's own. A ZIP is first measured
// against the free space of `dest`'s file system (its file entries' sizes plus 16 MiB).
// `counter`, when given, grows by every byte read from an ORX1 archive (a ZIP leaves it
// alone); it is shared with the caller, who may read it from another thread while this
// runs. Cancellation comes through `control`.
Outcome<Opened> open_counting(const std::filesystem::path& archive, const std::filesystem::path& dest,
                              const orx_archive_crypto::Passphrase& passphrase, ConflictMode mode,
                              orx_archive_crypto::Control& control, std::atomic<std::uint64_t>* counter = nullptr);
// The same for an archive already open as `fd` (read from its start), so that what is
// extracted is exactly the file the caller looked at, whatever its path names by now.
Outcome<Opened> open_counting(orx_archive_crypto::io::UniqueFd fd, const std::filesystem::path& dest,
                              const orx_archive_crypto::Passphrase& passphrase, ConflictMode mode,
                              orx_archive_crypto::Control& control, std::atomic<std::uint64_t>* counter = nullptr);

// Opens an archive for reading, without blocking on a pipe or a device: "{} does not
// exist." when it cannot be opened, "{} is not a regular file." for a folder, a pipe, a
// device or a socket, and the NUL-byte sentence of `usable_path`.
Outcome<orx_archive_crypto::io::UniqueFd> open_archive(const std::filesystem::path& archive);

// Reads the first 4 bytes of the open file `fd` and puts its position back at 0: true for
// a ZIP ("PK" 3 4, 5 6 or 7 8), false for ORX1 ("ORXZ"), else kind unsupported.
Outcome<bool> sniff(int fd);

// The bytes available to the user on the file system of the nearest existing folder at
// or above `path` (following links); nothing when none is found or it cannot be measured.
std::optional<std::uint64_t> free_space_at(const std::filesystem::path& path);

// Moves every item of `unpack_root` into `dest` under `mode` (the last step of
// `open_counting`); gives the placed paths in the byte order of the names.
Outcome<std::vector<std::filesystem::path>> open_into(const std::filesystem::path& unpack_root,
                                                      const std::filesystem::path& dest, ConflictMode mode);

namespace test_seam {
// Called with each target path right before an item is moved there (tests make a name
// appear between the check and the move with it). Empty outside tests.
inline std::function<void(const std::filesystem::path&)> before_place;
}  // namespace test_seam

}  // namespace brevane_lib::archive
