/*
 * Writes and reads the tar stream that the header describes, one 512-byte block at a time. The
 * writer turns each entry into an optional "././@LongLink" record, a header built by
 * encode_header, the data, and zero padding up to the next block boundary. Reader::next and
 * Reader::Data share the counters remaining_ and padding_: next sets them for the entry it
 * returns, Data::read draws remaining_ down, and the following call to next skips whatever is
 * left. An entry's data is therefore readable only after next has returned that entry, and only
 * until next is called again.
 */
#include "tar.hpp"

#include <algorithm>
#include <cstring>

#include "orx_archive_crypto/control.hpp"

namespace orx_archive_crypto::tar {

namespace {

// Byte offsets of the ustar header fields inside a block; the name field starts at offset 0.
constexpr std::size_t kMode = 100, kUid = 108, kGid = 116, kSize = 124, kMtime = 136, kChksum = 148, kType = 156,
                      kMagic = 257, kPrefix = 345;
constexpr std::string_view kGnuMagic("ustar  \0", 8);
constexpr std::string_view kPosixMagic("ustar\0" "00", 8);
// 2^33 is 8^11, the first value eleven octal digits cannot hold; a file of 8 GiB (2^33 bytes) gets
// a base-256 size.
constexpr std::uint64_t kOctalLimit = std::uint64_t{1} << 33;  // 11 octal digits
// Larger than a written chunk, so that the chunk writer can seal most chunks straight
// from this buffer.
constexpr std::size_t kCopyBlock = 4 << 20;

// `width - 1` octal digits and a NUL; base-256 (0x80, then big-endian) when they cannot hold it.
void put_number(Block& b, std::size_t off, std::size_t width, std::uint64_t v) {
    // Only the 12-byte fields (size, mtime) switch to base-256; the 11 bytes after the marker hold
    // the value big-endian, so the lowest byte goes last.
    if (width == 12 && v >= kOctalLimit) {
        b[off] = 0x80;
        for (std::size_t i = width - 1; i >= 1; --i) {
            b[off + i] = static_cast<std::uint8_t>(v & 0xff);
            v >>= 8;
        }
        return;
    }
    // Digits are filled from the right; for example mode 0644 in an 8-byte field becomes "0000644"
    // and a NUL.
    for (std::size_t i = width - 1; i-- > 0;) {
        b[off + i] = static_cast<std::uint8_t>('0' + (v & 7));
        v >>= 3;
    }
    b[off + width - 1] = 0;
}

std::uint32_t checksum(const Block& b) {
    std::uint32_t sum = 0;
    // The checksum field itself counts as eight spaces; the largest sum, 512 × 255 = 130,560,
    // still fits in seven octal digits.
    for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= kChksum && i < kChksum + 8) ? ' ' : b[i];
    return sum;
}

IoError malformed(const char* what) { return IoError::custom(IoKind::Other, std::string("malformed tar: ") + what); }

// A number field: octal digits (leading spaces allowed) ended by NUL or space, or GNU
// base-256 (first byte 0x80). None for an empty field or anything else; values of 2^63
// and more are refused so that sizes can be rounded up without overflow.
std::optional<std::uint64_t> parse_number(const std::uint8_t* f, std::size_t width) {
    if (f[0] == 0x80) {
        std::uint64_t v = 0;
        for (std::size_t i = 1; i < width; ++i) {
            // Checked before each shift by 8, so no bits are lost past 64.
            if (v >> 55) return std::nullopt;
            v = (v << 8) | f[i];
        }
        if (v >> 63) return std::nullopt;
        return v;
    }
    std::size_t i = 0;
    while (i < width && f[i] == ' ') ++i;
    std::uint64_t v = 0;
    std::size_t digits = 0;
    for (; i < width && f[i] >= '0' && f[i] <= '7'; ++i, ++digits) {
        // Checked before each shift by 3, for the same reason.
        if (v >> 60) return std::nullopt;
        v = (v << 3) | static_cast<std::uint64_t>(f[i] - '0');
    }
    // A field that is empty or holds only spaces gives no number.
    if (digits == 0) return std::nullopt;
    // Anything after the digits must be NUL or space; for example "12a" is refused.
    for (; i < width; ++i)
        if (f[i] != 0 && f[i] != ' ') return std::nullopt;
    if (v >> 63) return std::nullopt;
    return v;
}

// Zeros needed to reach the next block boundary; for example size 1000 needs 24, and size 1024
// needs 0.
std::uint64_t padding_of(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

std::string_view field(const Block& b, std::size_t off, std::size_t width) {
    const char* p = reinterpret_cast<const char*>(b.data() + off);
    // Stops at the first NUL; a field filled to its width with no NUL is read whole.
    return {p, strnlen(p, width)};
}

}  // namespace

Block encode_header(std::string_view name_field, std::uint32_t mode, std::uint64_t size, std::int64_t mtime,
                    char type) {
    // The block starts zeroed, so every field not set below, including the prefix area, is NUL.
    Block b{};
    // A name of exactly 100 bytes fills the field with no terminating NUL.
    std::memcpy(b.data(), name_field.data(), std::min(name_field.size(), kNameField));
    put_number(b, kMode, 8, mode);
    put_number(b, kUid, 8, 0);
    put_number(b, kGid, 8, 0);
    put_number(b, kSize, 12, size);
    put_number(b, kMtime, 12, mtime > 0 ? static_cast<std::uint64_t>(mtime) : 0);
    b[kType] = static_cast<std::uint8_t>(type);
    std::memcpy(b.data() + kMagic, kGnuMagic.data(), kGnuMagic.size());
    // Seven octal digits and a NUL; summed as unsigned bytes (char is signed here).
    std::uint32_t sum = checksum(b);
    // The sum was taken with the field counted as spaces; it is now written as seven octal digits
    // and a NUL.
    for (std::size_t i = 7; i-- > 0;) {
        b[kChksum + i] = static_cast<std::uint8_t>('0' + (sum & 7));
        sum >>= 3;
    }
    b[kChksum + 7] = 0;
    return b;
}

Result<void> Writer::put(io::ConstBytes data) {
    if (auto r = out_.write_all(data); !r) return error::fail(Error::from(std::move(r.error())));
    return {};
}

Result<void> Writer::pad(std::uint64_t size) {
    static constexpr Block kZero{};
    std::uint64_t n = padding_of(size);
    // A size that is a whole number of blocks writes nothing.
    if (n == 0) return {};
    return put({kZero.data(), static_cast<std::size_t>(n)});
}

Result<void> Writer::header(std::string_view name, std::uint32_t mode, std::uint64_t size,
                            std::optional<std::int64_t> mtime, char type) {
    std::string_view field_name = name;
    // Names of 100 bytes or fewer fit the field and need no LongLink record.
    if (name.size() > kNameField) {
        // The record's size counts the trailing NUL; for example a 150-byte name gives size 151,
        // followed by 361 zeros of padding.
        Block ln = encode_header("././@LongLink", 0644, name.size() + 1, 0, 'L');
        if (auto r = put(ln); !r) return r;
        if (auto r = put(io::as_bytes(name)); !r) return r;
        static constexpr std::uint8_t kNul = 0;
        if (auto r = put({&kNul, 1}); !r) return r;
        if (auto r = pad(name.size() + 1); !r) return r;
        // The header keeps the first 100 bytes, cut back to a whole UTF-8 character.
        std::size_t cut = kNameField;
        while (cut > 0 && (static_cast<std::uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
        field_name = name.substr(0, cut);
    }
    return put(encode_header(field_name, mode, size, mtime.value_or(0), type));
}

Result<void> Writer::add_folder(std::string_view name, std::optional<std::int64_t> mtime) {
    return header(name, 0755, 0, mtime, '5');
}

Result<void> Writer::add_file(std::string_view name, std::uint64_t size, std::optional<std::int64_t> mtime,
                              io::Reader& content) {
    if (auto r = header(name, 0644, size, mtime, '0'); !r) return r;
    // Allocated once, on the first file, and reused for every later file.
    if (buf_.size() == 0) buf_ = io::SecureBuffer(kCopyBlock);
    std::uint64_t total = 0;
    for (;;) {
        auto n = content.read(buf_.span());
        if (!n) {
            // An interrupted read is retried rather than failing the entry.
            if (n.error().kind() == IoKind::Interrupted) continue;
            return error::fail(Error::from(std::move(n.error())));
        }
        if (*n == 0) break;
        // This check keeps total ≤ size, so `size - total` never wraps.
        if (*n > size - total)
            return error::fail(Error::invalid_input("a file grew while it was being archived"));
        if (auto r = put({buf_.data(), *n}); !r) return r;
        total += *n;
    }
    // A header already promised `size` bytes, so a short source cannot be padded over and is
    // refused.
    if (total != size) return error::fail(Error::invalid_input("a file shrank while it was being archived"));
    return pad(size);
}

Result<void> Writer::add_file(std::string_view name, std::optional<std::int64_t> mtime, io::ConstBytes content) {
    if (auto r = header(name, 0644, content.size(), mtime, '0'); !r) return r;
    if (auto r = put(content); !r) return r;
    return pad(content.size());
}

Result<void> Writer::finish() {
    static constexpr std::array<std::uint8_t, 2 * kBlock> kEnd{};
    return put(kEnd);
}

// A read of no bytes is a clean end (false); a partial block is malformed.
IoResult<bool> Reader::read_block(Block& b) {
    auto n = control::read_full(in_, b);
    if (!n) return error::fail_io(std::move(n.error()));
    if (*n == 0) return false;
    if (*n < kBlock) return error::fail_io(malformed("the stream ends inside a block"));
    return true;
}

IoResult<void> Reader::skip(std::uint64_t n) {
    // Skipped bytes may be file data: the scratch area is wiped however this ends.
    struct Scratch {
        std::array<std::uint8_t, 8192> b;
        // The destructor wipes the scratch area on every return path, errors included.
        ~Scratch() { io::wipe(b.data(), b.size()); }
    } s;
    auto& scratch = s.b;
    while (n > 0) {
        auto got = in_.read({scratch.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, scratch.size()))});
        if (!got) {
            if (got.error().kind() == IoKind::Interrupted) continue;
            return error::fail_io(std::move(got.error()));
        }
        // The input ending before `n` bytes are skipped is malformed.
        if (*got == 0) return error::fail_io(malformed("the stream ends inside an entry"));
        n -= *got;
    }
    return {};
}

std::string& WipedText::fresh(std::size_t size) {
    forget();
    text_.assign(size, '\0');
    // Marks the text as held even when `size` is 0, so an empty name still counts as present.
    held_ = true;
    return text_;
}

void WipedText::take_from(WipedText& other) {
    forget();
    text_ = std::move(other.text_);
    held_ = other.held_;
    other.forget();  // a short text stays behind in the moved-from string's own buffer
}

std::string WipedText::release() {
    // The caller now owns the text unwiped; forget then wipes whatever stays behind in text_.
    std::string out = std::move(text_);
    forget();
    return out;
}

void WipedText::forget() {
    // Wipes the whole capacity, because earlier, longer contents may sit beyond the current size.
    io::wipe(text_.data(), text_.capacity());
    text_.clear();
    held_ = false;
}

IoResult<void> Reader::read_extension(std::uint64_t size, WipedText& into) {
    // Checked before the buffer is sized, so a header's size never allocates more than 1 MiB.
    if (size > kMaxExtensionRecord) return error::fail_io(malformed("an extension record is larger than 1 MiB"));
    std::string& data = into.fresh(static_cast<std::size_t>(size));
    auto n = control::read_full(in_, {reinterpret_cast<std::uint8_t*>(data.data()), data.size()});
    if (!n) return error::fail_io(std::move(n.error()));
    if (*n < size) return error::fail_io(malformed("the stream ends inside an entry"));
    // Skips the padding so that the next block read is a header.
    if (auto r = skip(padding_of(size)); !r) return error::fail_io(std::move(r.error()));
    return {};
}

namespace {
// PAX records "<length> <key>=<value>\n"; the value of "path", if any, inside `recs`.
IoResult<std::optional<std::string_view>> pax_path(std::string_view recs) {
    std::optional<std::string_view> path;
    while (!recs.empty()) {
        std::size_t sp = recs.find(' ');
        // The decimal length is one to twenty digits before the first space.
        if (sp == std::string_view::npos || sp == 0 || sp > 20) return error::fail_io(malformed("a bad PAX record"));
        std::uint64_t len = 0;
        for (std::size_t i = 0; i < sp; ++i) {
            if (recs[i] < '0' || recs[i] > '9') return error::fail_io(malformed("a bad PAX record"));
            len = len * 10 + static_cast<std::uint64_t>(recs[i] - '0');
        }
        // The length covers the whole record; for example "16 path=a/b.txt\n" is 16 bytes, and kv
        // becomes "path=a/b.txt".
        if (len <= sp + 1 || len > recs.size() || recs[len - 1] != '\n')
            return error::fail_io(malformed("a bad PAX record"));
        std::string_view kv = recs.substr(sp + 1, len - sp - 2);
        std::size_t eq = kv.find('=');
        if (eq == std::string_view::npos) return error::fail_io(malformed("a bad PAX record"));
        // A later "path" record replaces an earlier one.
        if (kv.substr(0, eq) == "path") path = kv.substr(eq + 1);
        recs.remove_prefix(len);
    }
    return path;
}
}  // namespace

IoResult<std::optional<Entry>> Reader::next() {
    // Skips any unread data of the previous entry and its padding before the next header.
    if (auto r = skip(remaining_ + padding_); !r) return error::fail_io(std::move(r.error()));
    remaining_ = padding_ = 0;
    WipedText long_name, pax_name;
    bool pending_extension = false;
    for (;;) {
        Block b;
        auto got = read_block(b);
        if (!got) return error::fail_io(std::move(got.error()));
        // Only the first zero block is read; the second one that ends the stream is left unread.
        bool zero = *got && std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
        if (!*got || zero) {
            // An extension record must apply to a following entry; the stream ending first is
            // malformed.
            if (pending_extension) return error::fail_io(malformed("an extension record is not followed by an entry"));
            return std::optional<Entry>{};
        }
        auto stored = parse_number(b.data() + kChksum, 8);
        if (!stored || *stored != checksum(b)) return error::fail_io(malformed("a header fails its checksum"));
        auto size = parse_number(b.data() + kSize, 12);
        if (!size) return error::fail_io(malformed("a header's size is not a number"));
        std::string_view magic(reinterpret_cast<const char*>(b.data() + kMagic), 8);
        bool gnu = magic == kGnuMagic;
        bool posix = magic == kPosixMagic;
        std::uint8_t type = b[kType];
        // Without either magic these types are returned as ordinary entries. A 'K' record is read
        // and wiped but not used.
        if ((gnu || posix) && (type == 'L' || type == 'K' || type == 'x')) {
            WipedText record;
            if (auto r = read_extension(*size, record); !r) return error::fail_io(std::move(r.error()));
            if (type == 'L') {
                // Written as the name and one NUL.
                if (!record.text().empty() && record.text().back() == '\0') record.text().pop_back();
                long_name.take_from(record);
            } else if (type == 'x') {
                auto p = pax_path(record.text());
                if (!p) return error::fail_io(std::move(p.error()));
                // fresh wipes any earlier PAX path before the new one is stored.
                if (*p) pax_name.fresh(0).assign(**p);
            }
            pending_extension = true;
            continue;
        }
        Entry e;
        // A GNU long name wins over a PAX path, which wins over the header's own name field.
        if (long_name.held()) {
            e.name = long_name.release();
        } else if (pax_name.held()) {
            e.name = pax_name.release();
        } else {
            e.name = std::string(field(b, 0, kNameField));
            // GNU headers use the prefix area for other things.
            if (posix) {
                std::string_view prefix = field(b, kPrefix, 155);
                if (!prefix.empty()) e.name = std::string(prefix) + "/" + e.name;
            }
        }
        e.type = type;
        e.size = *size;
        // An unreadable mtime leaves the field empty rather than failing the entry.
        if (auto m = parse_number(b.data() + kMtime, 12)) e.mtime = static_cast<std::int64_t>(*m);
        // These counters drive Data::read and the skip at the start of the next call.
        remaining_ = *size;
        padding_ = padding_of(*size);
        return std::optional<Entry>(std::move(e));
    }
}

IoResult<std::size_t> Reader::Data::read(io::Bytes buf) {
    // Returns 0 (end) once the entry is fully read.
    if (r_.remaining_ == 0 || buf.empty()) return 0;
    // Caps the read at what is left, so the entry's reader never returns the padding or the next
    // header.
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), r_.remaining_));
    auto n = r_.in_.read(buf.first(want));
    if (!n) return n;
    // The input ending before the entry's size is reached is malformed.
    if (*n == 0) return error::fail_io(malformed("the stream ends inside an entry"));
    r_.remaining_ -= *n;
    return n;
}

}  // namespace orx_archive_crypto::tar
