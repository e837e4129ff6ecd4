// The "compatible" archive writer: a ZIP file in which every file entry is WinZip AES
// encrypted (AE-2, AES-256) with its data deflated at level 6 inside the encryption, and
// every folder is an empty stored entry. Names are UTF-8 (flag bit 11).
//
// Invariants: the archive is written strictly front to back, without seeking, through a
// writer positioned at the first byte of an empty output (recorded offsets are counts of
// the bytes written through it). Sizes known only afterwards travel in data descriptors
// and the central directory; zip64 fields and records appear only where a value needs
// them, and in the local header of a file whose known size could reach 4 GiB, so streaming
// readers can read it. Every integer is little-endian. The writer's passphrase copy and
// each entry's cipher are wiped when released; after any error the writer must be dropped
// unfinished, leaving a partial archive for the caller to delete.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "orx_archive_crypto/control.hpp"
#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/passphrase.hpp"

namespace orx_archive_crypto::zip {

using TimePoint = std::chrono::system_clock::time_point;

struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0x0021;
};

// Always from UTC. None or before 1980-01-01: 1980-01-01 00:00:00; the year 2108 or later:
// 2107-12-31 23:59:58; odd seconds round down.
DosDateTime dos_datetime(std::optional<TimePoint> t);

// Whole seconds since 1970-01-01 UTC when known, not before 1970 and below 2^32.
std::optional<std::uint32_t> unix_mtime(std::optional<TimePoint> t);

// Where the entries' salts come from: the system's random source when empty. Tests
// inject their own to compare archives byte for byte.
using SaltSource = std::function<Result<void>(io::Bytes)>;

// Writes `inputs` (walked by the project's one walk) as an archive into `out`, which must
// be empty; flushes it but does not sync it. Input problems surface before any byte is
// written. Small files are read, compressed and encrypted ahead on the worker threads
// while earlier entries are written; entries, salts, callbacks and errors keep the walk's
// order, so the archive does not depend on the thread count.
Result<void> pack_paths(std::span<const std::string> inputs, io::Writer& out, const passphrase::Passphrase& passphrase,
                        Control& control, const SaltSource& salts = {});

}  // namespace orx_archive_crypto::zip

namespace orx_archive_crypto::zip::write {

// A file whose known size is at least this gets a zip64 field in its local header: below
// it, Deflate's worst-case growth and the 28 bytes of AES framing cannot reach 0xFFFFFFFF.
inline constexpr std::uint64_t kLocalZip64Threshold = 0xFF000000;
// Sizes, offsets and counts at or above these go to zip64.
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
inline constexpr std::uint64_t kMaxCount16 = 0xFFFF;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put64(std::vector<std::uint8_t>& out, std::uint64_t v);

// The AES extra field (ID 0x9901, AE-2, "AE", AES-256) with the actual method.
std::array<std::uint8_t, 11> aes_extra(std::uint16_t method);
// The extended-timestamp field (ID 0x5455, modification time only), when there is a time.
std::optional<std::array<std::uint8_t, 9>> time_extra(std::optional<std::uint32_t> unix_time);

// What the central directory needs of an entry.
struct Written {
    std::string name;  // a folder's ends in "/"
    std::optional<std::uint32_t> unix_mtime;
    std::uint64_t compressed = 0;  // salt + verifier + ciphertext + code; 0 for a folder
    std::uint64_t uncompressed = 0;
    std::uint64_t offset = 0;  // of the local header
    std::uint16_t method = 0;  // actual method in the AES field: 8 or 0 (0 for a folder)
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0x0021;
    bool is_dir = false;
};

// The records, each as the bytes written in one piece.
// A local header with its name and extras; `local_zip64` adds the zip64 field with zero sizes.
std::vector<std::uint8_t> local_header(const Written& w, bool local_zip64);
// The data descriptor: 8-byte sizes when either size needs them or the local header had
// the zip64 field.
std::vector<std::uint8_t> data_descriptor(std::uint64_t compressed, std::uint64_t uncompressed, bool local_zip64);
std::vector<std::uint8_t> central_header(const Written& w);
// The zip64 end record and locator (when needed) and the end record, for `count` central
// headers lying in [start, end).
std::vector<std::uint8_t> end_records(std::uint64_t count, std::uint64_t start, std::uint64_t end);

class ZipWriter {
public:
    // `out` must be empty and outlive the writer. Fails with InvalidInput "the passphrase is
    // empty". `compress` false stores file data (method 0) inside the encryption.
    static Result<ZipWriter> create(io::Writer& out, io::ConstBytes passphrase, bool compress,
                                    SaltSource salts = {});

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();

    // A folder entry; no cancellation check, no progress.
    Result<void> add_dir(std::string_view name, std::optional<TimePoint> modified);
    // A file entry from `content`; returns the number of bytes read. Cancellation and
    // progress through `control`. Deflate runs in blocks on the worker threads, with the
    // block size and thread count the writer took when it was made (`parallel::settings`);
    // encryption and writing stay in order on the caller's thread. `known_size` (the size the content will have, when the
    // caller knows it) decides whether the local header gets a zip64 field.
    Result<std::uint64_t> add_file(std::string_view name, std::optional<TimePoint> modified, io::Reader& content,
                                   Control& control, std::optional<std::uint64_t> known_size = std::nullopt);
    // The central directory and end records; flushes `out` (no sync). Consumes the writer.
    Result<void> finish() &&;

private:
    friend class SmallFiles;  // writes the entries it sealed ahead

    ZipWriter(io::Writer& out, io::SecureBuffer passphrase, bool compress, SaltSource salts);
    Result<std::string> claim_name(std::string_view name, bool is_dir);
    // The entry's record fields, once its name is claimed; written at the current offset.
    Result<Written> begin_entry(std::string_view name, std::optional<TimePoint> modified, bool is_dir);
    Result<void> emit(io::ConstBytes bytes);
    Result<void> draw_salt(io::Bytes salt);
    // After a file's ciphertext: its code and descriptor, and its central record.
    Result<void> end_file(Written w, std::uint64_t ciphertext, io::ConstBytes code, std::uint64_t uncompressed,
                          bool local_zip64);

    struct Scratch;  // buffers and the compressor, reused from file to file

    io::Writer* out_;
    std::unique_ptr<Scratch> scratch_;
    std::uint64_t offset_ = 0;  // bytes written through `out_` so far
    io::SecureBuffer passphrase_;
    std::vector<Written> written_;
    std::unordered_set<std::string> names_;
    SaltSource salts_;
    bool compress_ = true;
};

}  // namespace orx_archive_crypto::zip::write
