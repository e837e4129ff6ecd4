// Reading ZIP archives written by this system and by other tools: the end of
// central directory record (and the zip64 records where they are needed), the
// central directory as a list of `ZipEntry` values, name decoding, the encryption of
// each entry, which entries are refused, and the extraction of entry data.
//
// Invariants:
// - Opening reads only the last 65,557 bytes, the zip64 records and the central
//   directory; the entry list is allocated only after its size was checked against
//   the archive's length. Names, sizes, methods and flags come from the central
//   directory alone; of a local header only its signature and lengths are read.
// - A WinZip AES entry is authenticated over its whole encrypted data before a single
//   byte of its plaintext is written.
// - No entry ever produces more bytes than its directory states.
// - The archive is read through a random-access `Source` (an open file or bytes in
//   memory); every step seeks first, so the read position between calls is of no
//   meaning.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orx_archive_crypto/control.hpp"
#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/zip/aes.hpp"

namespace orx_archive_crypto::zip {

// A DOS date and time read as UTC; none when a field is out of range. The day is not
// checked against the month's length: it counts on from the month's first day.
std::optional<std::chrono::sys_seconds> dos_to_system_time(std::uint16_t time, std::uint16_t date);

}  // namespace orx_archive_crypto::zip

namespace orx_archive_crypto::zip::read {

// Random access to the bytes of an archive.
class Source {
public:
    virtual ~Source() = default;
    virtual IoResult<std::uint64_t> length() = 0;
    // Up to buf.size() bytes from `offset`; 0 only at the end (or for an empty buffer).
    virtual IoResult<std::size_t> read_at(std::uint64_t offset, io::Bytes buf) = 0;
};

// An open archive file; closed when the source is released.
class FileSource final : public Source {
public:
    explicit FileSource(io::UniqueFd fd) : fd_(std::move(fd)) {}
    IoResult<std::uint64_t> length() override;
    IoResult<std::size_t> read_at(std::uint64_t offset, io::Bytes buf) override;

private:
    io::UniqueFd fd_;
};

// Archive bytes in memory, borrowed: they must outlive the source.
class MemorySource final : public Source {
public:
    explicit MemorySource(io::ConstBytes data) : data_(data) {}
    IoResult<std::uint64_t> length() override { return data_.size(); }
    IoResult<std::size_t> read_at(std::uint64_t offset, io::Bytes buf) override;

private:
    io::ConstBytes data_;
};

// A buffered, seekable reader over a `Source`. Reads of at least the buffer's size
// go straight to the source.
class ArchiveReader final : public io::Reader {
public:
    static constexpr std::size_t kBuffer = 8192;
    explicit ArchiveReader(std::unique_ptr<Source> source, std::size_t buffer = kBuffer);
    IoResult<std::size_t> read(io::Bytes buf) override;
    void seek(std::uint64_t offset);
    std::uint64_t position() const { return pos_; }
    Source& source() { return *source_; }

private:
    std::unique_ptr<Source> source_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t buf_start_ = 0;  // archive offset of buf_[0]
    std::size_t buf_len_ = 0;
    std::uint64_t pos_ = 0;
};

enum class AeVersion { Ae1, Ae2 };
const char* printed_name(AeVersion v);  // "Ae1", "Ae2"

// How one entry's data is encrypted. `version`, `strength` mean something for Aes only.
struct EntryEncryption {
    enum class Kind { None, Aes, ZipCrypto, Unrecognised };
    Kind kind = Kind::None;
    AeVersion version = AeVersion::Ae2;
    aes::AesStrength strength = aes::AesStrength::Aes256;

    bool operator==(const EntryEncryption&) const = default;
};

// One central directory entry, after zip64 values were applied.
struct ZipEntry {
    std::string name;  // decoded, UTF-8
    std::optional<std::chrono::sys_seconds> modified;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t local_offset = 0;
    // The method of the data inside the encryption (AES: from its extra field;
    // ZipCrypto: the header's method). Unencrypted entries are read with `method`.
    std::uint16_t actual_method = 0;
    EntryEncryption encryption;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;  // as stored in the central header
    std::uint16_t flags = 0;
    std::uint16_t dos_time = 0;
    bool is_dir = false;  // the decoded name ends with "/"

    // Not a folder, and encrypted in any way (Unrecognised counts).
    bool is_encrypted_file() const { return !is_dir && encryption.kind != EntryEncryption::Kind::None; }
};

class ZipArchive {
public:
    // Finds the end record, reads the central directory. On error the source is released.
    static Result<ZipArchive> open(std::unique_ptr<Source> source);

    const std::vector<ZipEntry>& entries() const { return entries_; }
    std::uint64_t length() const { return length_; }

    // None when the entry can be extracted, else why not.
    std::optional<Error> refusal(const ZipEntry& entry) const;

    // A WinZip AES entry's cipher, derived ahead of its extraction (on a worker thread)
    // from the salt found at its data.
    struct Prepared {
        std::array<std::uint8_t, 16> salt{};
        aes::EntryCipher cipher;
    };
    // Reads an AES file entry's salt straight from the source, leaving the archive's
    // reader alone, and derives its cipher. Nothing for other entries or when the local
    // header cannot be read (`extract` then reports why). Safe on another thread while
    // this archive's thread extracts other entries.
    std::optional<Prepared> prepare(std::size_t index, io::ConstBytes passphrase) const;

    // Writes entry `index`'s content to `out`; returns the number of bytes written.
    // Call it only after `refusal` accepted every entry of the archive. A `prepared`
    // cipher is used only when its salt is the one this extraction reads.
    Result<std::uint64_t> extract(std::size_t index, io::Writer& out, const passphrase::Passphrase& passphrase,
                                  control::Control& control, std::optional<Prepared> prepared = std::nullopt);

    // The offset of an entry's data, after checking its local header and that
    // `compressed_size` (at least `minimum`) lies inside the archive.
    Result<std::uint64_t> data_start(std::uint64_t compressed_size, std::uint64_t local_offset, std::uint64_t minimum);

    Result<std::uint64_t> extract_plain(const ZipEntry& entry, io::Writer& out, control::Control& control);
    Result<std::uint64_t> extract_zipcrypto(const ZipEntry& entry, io::Writer& out,
                                            const passphrase::Passphrase& passphrase, control::Control& control);

private:
    ZipArchive(ArchiveReader reader, std::vector<ZipEntry> entries, std::uint64_t length);
    Result<std::uint64_t> extract_aes(const ZipEntry& entry, io::Writer& out, const passphrase::Passphrase& passphrase,
                                      control::Control& control, std::optional<Prepared> prepared);

    std::unique_ptr<ArchiveReader> reader_;
    std::vector<ZipEntry> entries_;
    std::uint64_t length_ = 0;
    bool has_encrypted_file_ = false;
};

// One central directory header from `reader`, which is positioned at its signature.
Result<ZipEntry> read_central_entry(io::Reader& reader);

// A little-endian u64 at `offset` of `bytes` (which must hold 8 bytes there).
std::uint64_t le64(io::ConstBytes bytes, std::size_t offset);

struct Unpacked {
    std::uint64_t bytes = 0;
    std::uint32_t crc32 = 0;
};

// Decompresses (method 8: raw Deflate; anything else: as stored) `stored` into `out`,
// never writing more than `expected` bytes; fails unless exactly `expected` came out.
Result<Unpacked> unpack_data(io::Reader& stored, std::uint16_t method, std::uint64_t expected, io::Writer& out,
                             control::Control& control);

// Unpacks a whole archive into a staging folder that becomes `destination` only when
// every entry was extracted and checked; on any failure nothing is left. Returns the
// bytes written.
Result<std::uint64_t> unpack(std::unique_ptr<Source> archive, const staging::Destination& destination,
                             const passphrase::Passphrase& passphrase, control::Control& control);

}  // namespace orx_archive_crypto::zip::read
