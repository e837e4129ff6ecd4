// Opening a ZIP archive: end record, zip64 records, central directory, names,
// encryption classes and refusals. Entry data is read in extract.cpp.
#include "orx_archive_crypto/zip/read.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "zip/read_detail.hpp"

namespace orx_archive_crypto::zip {

// Unpacks the DOS date and time bit fields: the date holds the day in bits 0-4, the month in 5-8
// and years after 1980 in 9-15, and the time holds two-second units in bits 0-4, minutes in 5-10
// and hours in 11-15. For example, time 0x6B4F gives hour 13, minute 26 and sec2 15, which is
// 13:26:30.
std::optional<std::chrono::sys_seconds> dos_to_system_time(std::uint16_t time, std::uint16_t date) {
    using namespace std::chrono;
    unsigned day = date & 0x1f;
    unsigned month = (date >> 5) & 0x0f;
    int year_ = 1980 + (date >> 9);
    unsigned sec2 = time & 0x1f;
    unsigned minute = (time >> 5) & 0x3f;
    unsigned hour = time >> 11;
    // A zero month or day, a month over 12, an hour over 23, 60 or more minutes, or sec2 of 30 or
    // more (60 or more seconds) means the field is unusable, so the caller gets no time at all.
    if (month < 1 || month > 12 || day == 0 || sec2 >= 30 || hour > 23 || minute >= 60) return std::nullopt;
    // The day is added as an offset from the first of the month rather than being built as a
    // calendar day.
    sys_days first = year{year_} / std::chrono::month{month} / 1;
    return sys_seconds{first + days{day - 1}} + hours{hour} + minutes{minute} + seconds{2 * sec2};
}

}  // namespace orx_archive_crypto::zip

namespace orx_archive_crypto::zip::read {

namespace {

constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064B50;
constexpr std::uint32_t kZip64EndSig = 0x06064B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::size_t kEndSize = 22;
// The end record can be followed by a comment of up to 65535 bytes, so it must start within this
// many bytes of the end of the file.
constexpr std::size_t kEndWindow = 65535 + kEndSize;
constexpr std::size_t kCentralSize = 46;

// The upper half of IBM code page 437, 0x80..0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// ASCII bytes are copied unchanged. Bytes 0x80 and above are looked up in the table and written as
// two UTF-8 bytes when the value is below 0x800, otherwise as three. A char16_t value never needs
// four.
std::string cp437_to_utf8(io::ConstBytes raw) {
    std::string out;
    out.reserve(raw.size() * 2);
    for (std::uint8_t b : raw) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            continue;
        }
        char16_t c = kCp437High[b - 0x80];
        // Example: the value 0x00E9 gives 0xC3 0xA9, and the value 0x2591 takes the other branch
        // and gives 0xE2 0x96 0x91.
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A view over the same bytes, with no copy, so it is only valid while those bytes live.
std::string_view as_text(io::ConstBytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Everything the extra fields of one central header may change.
struct Extras {
    // Raw seconds since the Unix epoch from the 0x5455 field. When present, they are used instead
    // of the DOS time.
    std::optional<std::uint32_t> unix_time;
    // Points into the caller's name, extra and comment buffer, and is set only when the stored CRC
    // matches the raw name.
    std::optional<io::ConstBytes> unicode_name;
    struct Aes {
        AeVersion version;
        aes::AesStrength strength;
        // The compression method actually applied under AES, because the header's own method field
        // holds 99.
        std::uint16_t method;
    };
    std::optional<Aes> aes;
};

// Walks the id/size records of the extra area. The zip64 record writes straight into `e`, and the
// timestamp, Unicode path and AES records only fill `x`. Unknown ids are skipped. A record whose
// declared size runs past the area is an error, while fewer than four trailing bytes are ignored.
Result<void> walk_extras(io::ConstBytes area, io::ConstBytes raw_name, std::uint32_t usize32, std::uint32_t csize32,
                         std::uint32_t offset32, ZipEntry& e, Extras& x) {
    if (area.size() < 4) return {};
    std::size_t pos = 0;
    while (area.size() - pos > 3) {
        std::uint16_t id = detail::le16(area, pos);
        std::size_t dsize = detail::le16(area, pos + 2);
        // The subtraction cannot wrap, because the loop condition leaves at least four bytes from
        // pos.
        if (dsize > area.size() - pos - 4) return error::fail(Error::damaged("an extra field is cut short"));
        io::ConstBytes d = area.subspan(pos + 4, dsize);
        switch (id) {
        case 0x0001: {
            std::size_t at = 0;
            // A value is read from the zip64 record only if its 32-bit field is the 0xFFFFFFFF
            // sentinel, so the record holds just the overflowed values, in order.
            auto take = [&](std::uint32_t field, std::uint64_t& value) -> bool {
                if (field != 0xFFFFFFFFu) return true;
                if (d.size() - at < 8) return false;
                value = le64(d, at);
                at += 8;
                return true;
            };
            // The order, uncompressed size then compressed size then offset, is the order the
            // values are packed in. The short-circuit stops at the first missing value.
            if (!take(usize32, e.uncompressed_size) || !take(csize32, e.compressed_size) ||
                !take(offset32, e.local_offset))
                return error::fail(Error::damaged("a zip64 field is cut short"));
            break;
        }
        case 0x5455:
            // Bit 0 of the flag byte says a modification time follows it.
            if (d.size() >= 5 && (d[0] & 1) != 0) x.unix_time = detail::le32(d, 1);
            break;
        case 0x7075:
            // Only version 1 is accepted, and only when its CRC matches the raw name. A Unicode
            // path left from an earlier name is therefore ignored.
            if (d.size() >= 5 && d[0] == 1 &&
                detail::le32(d, 1) == detail::crc32(0, raw_name))
                x.unicode_name = d.subspan(5);
            break;
        case 0x9901:
            // Any other size, vendor version, vendor bytes or strength outside 1..3 leaves x.aes
            // empty, which later makes a method-99 entry Unrecognised.
            if (d.size() == 7) {
                std::uint16_t vendor_version = detail::le16(d, 0);
                std::uint8_t strength = d[4];
                if ((vendor_version == 1 || vendor_version == 2) && d[2] == 0x41 && d[3] == 0x45 && strength >= 1 &&
                    strength <= 3) {
                    x.aes = Extras::Aes{vendor_version == 1 ? AeVersion::Ae1 : AeVersion::Ae2,
                                        strength == 1   ? aes::AesStrength::Aes128
                                        : strength == 2 ? aes::AesStrength::Aes192
                                                        : aes::AesStrength::Aes256,
                                        detail::le16(d, 5)};
                }
            }
            break;
        default:
            break;
        }
        pos += 4 + dsize;
    }
    return {};
}

}  // namespace

const char* printed_name(AeVersion v) { return v == AeVersion::Ae1 ? "Ae1" : "Ae2"; }

// Builds the value from the highest byte down. The caller must make sure eight bytes exist at off.
std::uint64_t le64(io::ConstBytes b, std::size_t off) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[off + static_cast<std::size_t>(i)];
    return v;
}

// ---- sources and the buffered reader ----

IoResult<std::uint64_t> FileSource::length() {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return error::fail_io(IoError::last_os_error());
    // Regular files report their size directly. Other descriptors are measured by seeking to the
    // end, which pread below does not depend on.
    if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    off_t end = ::lseek(fd_.get(), 0, SEEK_END);
    if (end < 0) return error::fail_io(IoError::last_os_error());
    return static_cast<std::uint64_t>(end);
}

IoResult<std::size_t> FileSource::read_at(std::uint64_t offset, io::Bytes buf) {
    if (buf.empty()) return 0;
    // Offsets that off_t cannot hold read as zero bytes, the same as end of data.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    for (;;) {
        // pread takes its own offset and leaves the descriptor's position alone. It is retried
        // only on EINTR.
        ssize_t n = ::pread(fd_.get(), buf.data(), buf.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return error::fail_io(IoError::last_os_error());
    }
}

IoResult<std::size_t> MemorySource::read_at(std::uint64_t offset, io::Bytes buf) {
    // An offset at or past the end returns zero bytes. Otherwise only the overlapping part is
    // copied.
    if (offset >= data_.size()) return 0;
    std::size_t n = std::min<std::uint64_t>(buf.size(), data_.size() - offset);
    if (n) std::memcpy(buf.data(), data_.data() + offset, n);
    return n;
}

ArchiveReader::ArchiveReader(std::unique_ptr<Source> source, std::size_t buffer)
    : source_(std::move(source)), buf_(buffer) {}

// Only moves the position. The buffer is kept, so seeking back inside it is served without reading
// again.
void ArchiveReader::seek(std::uint64_t offset) { pos_ = offset; }

// Returns at most the part available in one step, so a read can be short. Example: with buf_start_
// 1000, buf_len_ 4096 and pos_ 5000, at is 4000 and at most 96 bytes come back.
IoResult<std::size_t> ArchiveReader::read(io::Bytes out) {
    if (out.empty()) return 0;
    // Served from the buffer when the position lies inside it.
    if (pos_ >= buf_start_ && pos_ - buf_start_ < buf_len_) {
        std::size_t at = static_cast<std::size_t>(pos_ - buf_start_);
        std::size_t n = std::min(out.size(), buf_len_ - at);
        std::memcpy(out.data(), buf_.data() + at, n);
        pos_ += n;
        return n;
    }
    // A request at least as large as the buffer goes straight to the source and leaves the
    // buffered range as it was.
    if (out.size() >= buf_.size()) {
        auto n = source_->read_at(pos_, out);
        if (n) pos_ += *n;
        return n;
    }
    // Refills from pos_. A zero-byte result leaves buf_len_ 0 and returns 0, which is end of data.
    auto n = source_->read_at(pos_, buf_);
    if (!n) return n;
    buf_start_ = pos_;
    buf_len_ = *n;
    std::size_t k = std::min(out.size(), buf_len_);
    if (k) std::memcpy(out.data(), buf_.data(), k);
    pos_ += k;
    return k;
}

// ---- central directory ----

Result<ZipEntry> read_central_entry(io::Reader& reader) {
    std::uint8_t h[kCentralSize];
    auto got = control::read_full(reader, h);
    if (!got) return error::fail(Error::from(std::move(got.error())));
    // A header shorter than 46 bytes or a wrong signature means the directory is damaged.
    if (*got < kCentralSize || detail::le32(h, 0) != kCentralSig)
        return error::fail(Error::damaged("the central directory is malformed"));

    ZipEntry e;
    e.flags = detail::le16(h, 8);
    e.method = detail::le16(h, 10);
    e.dos_time = detail::le16(h, 12);
    std::uint16_t dos_date = detail::le16(h, 14);
    e.crc32 = detail::le32(h, 16);
    std::uint32_t csize32 = detail::le32(h, 20);
    std::uint32_t usize32 = detail::le32(h, 24);
    std::size_t name_len = detail::le16(h, 28);
    std::size_t extra_len = detail::le16(h, 30);
    std::size_t comment_len = detail::le16(h, 32);
    std::uint32_t offset32 = detail::le32(h, 42);
    // These 32-bit values stand until a zip64 extra field replaces the ones that hold the
    // sentinel.
    e.compressed_size = csize32;
    e.uncompressed_size = usize32;
    e.local_offset = offset32;

    // The name, extra and comment follow the fixed header in one block of up to three times 65535
    // bytes. raw_name and the extra views point into it.
    std::vector<std::uint8_t> rest(name_len + extra_len + comment_len);
    got = control::read_full(reader, rest);
    if (!got) return error::fail(Error::from(std::move(got.error())));
    if (*got < rest.size()) return error::fail(Error::damaged("the central directory is cut short"));
    io::ConstBytes all(rest);
    io::ConstBytes raw_name = all.first(name_len);

    Extras x;
    if (auto r = walk_extras(all.subspan(name_len, extra_len), raw_name, usize32, csize32, offset32, e, x); !r)
        return error::fail(std::move(r.error()));

    // General-purpose bit 11 marks the raw name as UTF-8, and it is checked as such.
    if (e.flags & (1u << 11)) {
        if (!error::is_utf8(as_text(raw_name))) return error::fail(Error::unsupported("an entry name is not UTF-8"));
        e.name.assign(as_text(raw_name));
    } else if (x.unicode_name) {
        if (!error::is_utf8(as_text(*x.unicode_name)))
            return error::fail(Error::unsupported("an entry's Unicode Path is not UTF-8"));
        e.name.assign(as_text(*x.unicode_name));
    } else {
        e.name = cp437_to_utf8(raw_name);
    }

    using Kind = EntryEncryption::Kind;
    // Bit 0 marks encryption and bit 6 strong encryption. Method 99 counts as AES only with a
    // valid AES extra. Every other encrypted entry is treated as ZipCrypto. Unrecognised entries
    // get no actual_method.
    if ((e.flags & 1u) == 0) {
        e.encryption.kind = Kind::None;
        e.actual_method = e.method;
    } else if (e.flags & (1u << 6)) {
        e.encryption.kind = Kind::Unrecognised;
    } else if (e.method == 99) {
        if (x.aes) {
            e.encryption = EntryEncryption{Kind::Aes, x.aes->version, x.aes->strength};
            e.actual_method = x.aes->method;
        } else {
            e.encryption.kind = Kind::Unrecognised;
        }
    } else {
        e.encryption.kind = Kind::ZipCrypto;
        e.actual_method = e.method;
    }

    // A trailing slash alone makes an entry a folder.
    e.is_dir = !e.name.empty() && e.name.back() == '/';
    // The Unix time, when present, wins. The DOS fields may still give no time at all.
    if (x.unix_time)
        e.modified = std::chrono::sys_seconds{std::chrono::seconds{static_cast<std::int64_t>(*x.unix_time)}};
    else
        e.modified = dos_to_system_time(e.dos_time, dos_date);
    return e;
}

// ---- opening ----

ZipArchive::ZipArchive(ArchiveReader reader, std::vector<ZipEntry> entries, std::uint64_t length)
    : reader_(std::make_unique<ArchiveReader>(std::move(reader))), entries_(std::move(entries)), length_(length) {
    // Computed once here so that refusal() can refuse unencrypted files in mixed archives without
    // scanning the entries again.
    has_encrypted_file_ = std::any_of(entries_.begin(), entries_.end(), [](const ZipEntry& e) {
        return e.is_encrypted_file();
    });
}

Result<ZipArchive> ZipArchive::open(std::unique_ptr<Source> source) {
    auto len = source->length();
    if (!len) return error::fail(Error::from(std::move(len.error())));
    const std::uint64_t length = *len;
    if (length < kEndSize) return error::fail(Error::unsupported("not a zip file"));

    // Retries interrupted reads and returns false if the source ends before buf is full.
    auto read_exact_at = [&](std::uint64_t off, io::Bytes buf) -> Result<bool> {
        std::size_t filled = 0;
        while (filled < buf.size()) {
            auto n = source->read_at(off + filled, buf.subspan(filled));
            if (!n) {
                if (n.error().kind() == IoKind::Interrupted) continue;
                return error::fail(Error::from(std::move(n.error())));
            }
            if (*n == 0) return false;
            filled += *n;
        }
        return true;
    };

    std::size_t window_len = static_cast<std::size_t>(std::min<std::uint64_t>(length, kEndWindow));
    std::vector<std::uint8_t> window(window_len);
    const std::uint64_t window_start = length - window_len;
    if (auto r = read_exact_at(window_start, window); !r)
        return error::fail(std::move(r.error()));
    else if (!*r)
        return error::fail(Error::unsupported("not a zip file (no end of central directory record)"));

    std::optional<std::size_t> found;
    // Scans backward from the last spot where a whole record fits, so the record nearest the end
    // wins. Example: for a 100-byte file, p starts at 78.
    for (std::size_t p = window_len - kEndSize + 1; p-- > 0;) {
        // The record's comment length must fit in the bytes after it. This rejects a
        // signature-like run whose comment would pass the end of the file.
        if (detail::le32(window, p) == kEndSig && detail::le16(window, p + 20) <= window_len - p - kEndSize) {
            found = p;
            break;
        }
    }
    if (!found) return error::fail(Error::unsupported("not a zip file (no end of central directory record)"));
    io::ConstBytes end = io::ConstBytes(window).subspan(*found, kEndSize);
    const std::uint64_t end_offset = window_start + *found;

    // Nonzero disk numbers mean a split archive.
    if (detail::le16(end, 4) != 0 || detail::le16(end, 6) != 0)
        return error::fail(Error::unsupported("a zip split across several files"));

    std::uint64_t count = detail::le16(end, 10);
    std::uint64_t cd_size = detail::le32(end, 12);
    std::uint64_t cd_offset = detail::le32(end, 16);

    // Any sentinel value sends the reader to the zip64 records.
    if (count == 0xFFFF || cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu) {
        std::uint8_t locator[20] = {};
        bool have_locator = false;
        // The 20-byte locator sits directly before the end record.
        if (end_offset >= 20) {
            auto r = read_exact_at(end_offset - 20, locator);
            if (!r) return error::fail(std::move(r.error()));
            have_locator = *r && detail::le32(locator, 0) == kZip64LocatorSig;
        }
        // Exactly 65,535 entries are written without zip64 records by common tools.
        bool plain_65535 = !have_locator && cd_size != 0xFFFFFFFFu && cd_offset != 0xFFFFFFFFu;
        if (!plain_65535) {
            if (!have_locator) return error::fail(Error::damaged("the zip64 locator is missing"));
            std::uint64_t rec = le64(locator, 8);
            // Written as a subtraction so that rec plus 56 cannot overflow. The 56-byte zip64 end
            // record must fit inside the file.
            if (rec > length || length - rec < 56)
                return error::fail(Error::damaged("the zip64 end record is out of range"));
            std::uint8_t z[56];
            auto r = read_exact_at(rec, z);
            if (!r) return error::fail(std::move(r.error()));
            if (!*r || detail::le32(z, 0) != kZip64EndSig)
                return error::fail(Error::damaged("the zip64 end record is missing"));
            // The zip64 record's entry total, directory size and directory offset replace the 16-
            // and 32-bit values.
            count = le64(z, 32);
            cd_size = le64(z, 40);
            cd_offset = le64(z, 48);
        }
    }

    if (cd_offset > length || cd_size > length - cd_offset)
        return error::fail(Error::damaged("the central directory is out of range"));
    // Each central header takes at least 46 bytes, so a 460-byte directory can list at most 10
    // entries. This also bounds the reserve below.
    if (cd_size / kCentralSize < count)
        return error::fail(Error::damaged("the central directory is too small for its entry count"));

    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    // The source passes to the buffered reader only after all direct reads are done.
    ArchiveReader reader(std::move(source));
    reader.seek(cd_offset);
    // Caps reading at cd_size. A header running past the directory gets a short read and fails as
    // damaged.
    detail::BoundedReader directory(reader, cd_size);
    for (std::uint64_t i = 0; i < count; ++i) {
        auto e = read_central_entry(directory);
        if (!e) return error::fail(std::move(e.error()));
        entries.push_back(std::move(*e));
    }
    return ZipArchive(std::move(reader), std::move(entries), length);
}

// Folders are never refused. Unrecognised encryption is refused. Unencrypted entries are allowed
// when empty, and refused otherwise if the archive holds any encrypted file. The rest must use
// method 0 or 8. For encrypted entries this is checked against actual_method.
std::optional<Error> ZipArchive::refusal(const ZipEntry& e) const {
    using Kind = EntryEncryption::Kind;
    if (e.is_dir) return std::nullopt;
    std::uint16_t method;
    switch (e.encryption.kind) {
    case Kind::Unrecognised:
        return Error::unsupported(e.name + " uses an encryption this app does not open");
    case Kind::None:
        if (e.uncompressed_size == 0) return std::nullopt;
        if (has_encrypted_file_)
            return Error::unsupported(e.name + " is not encrypted, in a zip that has encrypted entries");
        method = e.method;
        break;
    default:
        method = e.actual_method;
        break;
    }
    if (method != 0 && method != 8)
        return Error::unsupported(e.name + " uses compression method " + std::to_string(method));
    return std::nullopt;
}

}  // namespace orx_archive_crypto::zip::read
