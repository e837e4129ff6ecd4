// The tar stream inside ORX1 payloads: the library's own small writer and reader.
//
// Writer: GNU layout exactly as the format needs it: 512-byte ustar headers with the GNU
// magic "ustar  \0", a "././@LongLink" record (type 'L') before any entry whose name is
// longer than 100 bytes, the checksum as seven octal digits and a NUL (an unsigned sum),
// numbers of 2^33 and more in base-256, and exactly 1,024 zero bytes at the end.
//
// Reader: strict. Entries are handed out with their raw type byte, so the caller decides
// what to refuse; extension records ('L', 'K', 'x') are consumed only under the ustar or
// GNU magic and only up to 1 MiB each; numbers are parsed with overflow checks; entry data
// is served by a reader limited to the entry's size. Malformed tar is an I/O error of kind
// Other with a text saying what was wrong; errors of the stream below pass unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::tar {

inline constexpr std::size_t kBlock = 512;
inline constexpr std::size_t kNameField = 100;
inline constexpr std::uint64_t kMaxExtensionRecord = 1 << 20;

using Block = std::array<std::uint8_t, kBlock>;

// One header block as the writer makes it: `name_field` cut to 100 bytes by the caller,
// `type` '0', '5' or 'L'. A `mtime` before 1970 is written as 0.
Block encode_header(std::string_view name_field, std::uint32_t mode, std::uint64_t size, std::int64_t mtime,
                    char type);

class Writer {
public:
    explicit Writer(io::Writer& out) : out_(out) {}

    // A folder entry; `name` ends in "/".
    Result<void> add_folder(std::string_view name, std::optional<std::int64_t> mtime);
    // A file entry of exactly `size` bytes read from `content` (to its end); content that
    // does not end at `size` fails (`InvalidInput`).
    Result<void> add_file(std::string_view name, std::uint64_t size, std::optional<std::int64_t> mtime,
                          io::Reader& content);
    // A file entry whose data has been read already.
    Result<void> add_file(std::string_view name, std::optional<std::int64_t> mtime, io::ConstBytes content);
    // The two zero blocks that end the stream; nothing follows them.
    Result<void> finish();

private:
    Result<void> header(std::string_view name, std::uint32_t mode, std::uint64_t size,
                        std::optional<std::int64_t> mtime, char type);
    Result<void> pad(std::uint64_t size);
    Result<void> put(io::ConstBytes data);

    io::Writer& out_;
    // File data passes through here; one buffer for the whole stream (allocated on the
    // first file), wiped when the writer is released.
    io::SecureBuffer buf_;
};

// Text from an extension record (a name, PAX records) is as private as the files it
// names: its whole buffer is wiped before the memory goes back, however reading ends.
class WipedText {
public:
    WipedText() = default;
    ~WipedText() { forget(); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;

    bool held() const { return held_; }
    std::string& text() { return text_; }
    // A zero-filled text of `size` bytes to read into; what was held is wiped first.
    std::string& fresh(std::size_t size);
    // Holds `other`'s text instead of its own (wiped first); `other` is left empty.
    void take_from(WipedText& other);
    // Moves the text out to a caller who keeps it; nothing is held any more.
    std::string release();
    void forget();

private:
    std::string text_;
    bool held_ = false;
};

struct Entry {
    std::string name;  // GNU long name, else PAX path, else the name field (with the ustar prefix)
    std::uint8_t type = 0;  // raw type byte
    std::uint64_t size = 0;
    std::optional<std::int64_t> mtime;  // when the field holds a valid number
};

class Reader {
public:
    explicit Reader(io::Reader& in) : in_(in), data_(*this) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next entry, or none at the end (an all-zero block, or the input ending exactly at
    // a block boundary). Unread data of the previous entry is skipped first.
    IoResult<std::optional<Entry>> next();
    // The current entry's data: ends after exactly its size; the input ending sooner is
    // malformed tar.
    io::Reader& data() { return data_; }

private:
    class Data final : public io::Reader {
    public:
        explicit Data(tar::Reader& r) : r_(r) {}
        IoResult<std::size_t> read(io::Bytes buf) override;

    private:
        tar::Reader& r_;
    };

    IoResult<bool> read_block(Block& b);  // false at a clean end
    IoResult<void> skip(std::uint64_t n);
    IoResult<void> read_extension(std::uint64_t size, WipedText& into);

    io::Reader& in_;
    Data data_;
    std::uint64_t remaining_ = 0;  // data of the current entry not yet read
    std::uint64_t padding_ = 0;    // zero bytes after it
};

}  // namespace orx_archive_crypto::tar
