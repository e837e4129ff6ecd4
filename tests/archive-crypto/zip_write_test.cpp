/*
 * Checks the encrypted ZIP writer by parsing its output with the test's own readers, not the
 * writer's. Small helpers build UTC times and turn hex text into bytes. An Archive fixture owns a
 * vector sink, adds entries and finishes, and read_entry takes one entry apart and decrypts it
 * with the AES module. The tests cover DOS and Unix times, each record builder, the zip64 size
 * thresholds, the entry-name rules, cancellation and I/O failures, and the pack_paths driver,
 * which walks real directories under a scratch folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/parallel_settings.hpp"
#include "archive-crypto/support/zipw_peers.hpp"
#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/zip/aes.hpp"
#include "orx_archive_crypto/zip/write.hpp"

namespace orx = orx_archive_crypto;
namespace zw = orx::zip::write;
namespace aes = orx::zip::aes;
using orx::Error;
using orx::control::Control;
using zipw::ByteVec;
using zipw::get16;
using zipw::get32;
using zipw::get64;

namespace {

using Clock = std::chrono::system_clock;

// Calendar fields become a system_clock time through sys_days, so no time zone or DST applies.
orx::zip::TimePoint utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// Counts seconds from the 1970 epoch; negative values give the times before it that unix_mtime
// must refuse.
orx::zip::TimePoint at_seconds(std::int64_t s) { return Clock::time_point{std::chrono::seconds{s}}; }

// Reads pairs of hex digits with base-16 stoi; a trailing odd digit is dropped, because the loop
// needs two characters left.
ByteVec unhex(std::string_view h) {
    ByteVec out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

const std::string kPass = "correct horse";

// Owns the vector writer the ZipWriter borrows.
struct Archive {
    // Declared before sink, so the vector already exists when sink binds to it during
    // construction.
    ByteVec bytes;
    orx::io::VectorWriter sink{bytes};
    // Optional because the writer comes from a factory that can fail, and finish consumes it.
    std::optional<zw::ZipWriter> zip;
    explicit Archive(bool compress = true) {
        auto w = zw::ZipWriter::create(sink, orx::io::as_bytes(kPass), compress);
        if (w) zip.emplace(std::move(*w));
    }
    // Wraps the content in a SpanReader; `known` is passed to add_file as the expected size, and
    // the result is the number of bytes taken.
    orx::Result<std::uint64_t> add(std::string_view name, const std::string& content,
                                   std::optional<std::uint64_t> known = std::nullopt,
                                   std::optional<orx::zip::TimePoint> t = std::nullopt) {
        orx::io::SpanReader r(orx::io::as_bytes(content));
        Control c;
        return zip->add_file(name, t, r, c, known);
    }
    void finish() {
        // finish takes the writer as an rvalue; reset then empties the optional so the moved-from
        // writer is not used again.
        ASSERT_TRUE(std::move(*zip).finish().has_value());
        zip.reset();
    }
};

// Absent times and times before the DOS range all map to the same lowest value, and times past the
// range clamp to one highest value. Times are stored in two-second steps, so three seconds in
// gives time field 1.
TEST(ZipWriteTimes, DosDateTimeFromUtc) {
    struct Case {
        std::optional<orx::zip::TimePoint> t;
        std::uint16_t time, date;
    };
    const Case cases[] = {
        {std::nullopt, 0, 0x0021},
        {at_seconds(-86400), 0, 0x0021},
        {utc(1979, 12, 31, 23, 59, 59), 0, 0x0021},
        {utc(1980, 1, 1, 0, 0, 0), 0, 0x0021},
        {utc(1980, 1, 1, 0, 0, 3), 1, 0x0021},  // odd second rounds down
        {utc(2024, 2, 29, 13, 45, 31), 28079, 22621},
        {utc(2107, 12, 31, 23, 59, 59), 0xBF7D, 0xFF9F},
        {utc(2108, 1, 1, 0, 0, 0), 0xBF7D, 0xFF9F},
        {utc(2200, 6, 1, 12, 0, 0), 0xBF7D, 0xFF9F},
    };
    for (const Case& c : cases) {
        auto d = orx::zip::dos_datetime(c.t);
        EXPECT_EQ(d.time, c.time);
        EXPECT_EQ(d.date, c.date);
    }
}

// Only whole seconds from 0 to 0xFFFFFFFF are kept; half a second before 1970 also gives nullopt
// instead of rounding to 0.
TEST(ZipWriteTimes, UnixTimeOnlyIn32BitsFrom1970) {
    EXPECT_EQ(orx::zip::unix_mtime(std::nullopt), std::nullopt);
    EXPECT_EQ(orx::zip::unix_mtime(at_seconds(-1)), std::nullopt);
    EXPECT_EQ(orx::zip::unix_mtime(Clock::time_point{std::chrono::milliseconds{-500}}), std::nullopt);
    EXPECT_EQ(orx::zip::unix_mtime(at_seconds(0)), 0u);
    EXPECT_EQ(orx::zip::unix_mtime(utc(1979, 12, 31, 23, 59, 59)), 315532799u);
    EXPECT_EQ(orx::zip::unix_mtime(at_seconds(0xFFFFFFFF)), 0xFFFFFFFFu);
    EXPECT_EQ(orx::zip::unix_mtime(at_seconds(0x100000000)), std::nullopt);
}

// The argument to aes_extra is the inner compression method, so the two fields differ only in that
// byte; a missing time yields no UT field at all.
TEST(ZipWriteRecords, ExtraFieldBytes) {
    const auto deflated = zw::aes_extra(8), stored = zw::aes_extra(0);
    EXPECT_EQ(ByteVec(deflated.begin(), deflated.end()), unhex("0199070002004145030800"));
    EXPECT_EQ(ByteVec(stored.begin(), stored.end()), unhex("0199070002004145030000"));
    auto t = zw::time_extra(0x01020304);
    ASSERT_TRUE(t);
    EXPECT_EQ(ByteVec(t->begin(), t->end()), unhex("555405000104030201"));
    EXPECT_FALSE(zw::time_extra(std::nullopt));
}

// With no entries, the output is only the 22-byte end record with all fields after the signature
// set to zero.
TEST(ZipWriteRecords, EmptyArchiveIsTheEndRecordAlone) {
    Archive a;
    a.finish();
    EXPECT_EQ(a.bytes, unhex("504b0506" + std::string(36, '0')));
}

TEST(ZipWriteRecords, FolderOnlyArchiveBytes) {
    Archive a;
    // The name has no trailing slash here; add_dir adds it, so the expected bytes hold "docs/".
    ASSERT_TRUE(a.zip->add_dir("docs", utc(2024, 2, 29, 13, 45, 31)).has_value());
    ASSERT_TRUE(a.zip->add_dir("docs/empty/", std::nullopt).has_value());
    a.finish();
    // Laid out by hand from the record tables.
    EXPECT_EQ(a.bytes, unhex("504b0304140000080000af6d5d5800000000000000000000000005000900646f"
                             "63732f55540500017b8ae065504b030414000008000000002100000000000000"
                             "0000000000000b000000646f63732f656d7074792f504b01023f001400000800"
                             "00af6d5d58000000000000000000000000050009000000000000001000000000"
                             "000000646f63732f55540500017b8ae065504b01023f00140000080000000021"
                             "000000000000000000000000000b000000000000000000100000002c00000064"
                             "6f63732f656d7074792f504b0506000000000200020075000000550000000000"));
}

// Holds one entry as read_entry took it apart, so tests compare headers, extras, descriptor and
// content separately.
struct FileEntry {
    zipw::CentralEntry central;
    ByteVec local;            // the local header's fixed 30 bytes
    ByteVec local_extra;
    std::uint64_t data = 0;   // offset of the salt
    ByteVec descriptor;
    ByteVec plain;            // decrypted (and inflated) content
    // True only when the 10-byte authentication code after the ciphertext matches.
    bool authentic = false;
};

// Reads one file entry with the test's own parser and the cipher, independently of the writer.
FileEntry read_entry(const ByteVec& zip, const zipw::CentralEntry& e, std::size_t descriptor_size) {
    FileEntry f;
    f.central = e;
    f.local.assign(zip.begin() + static_cast<long>(e.offset), zip.begin() + static_cast<long>(e.offset + 30));
    // The name length sits at offset 26 and the extra length at offset 28 of the local header; the
    // extra field starts right after the name.
    std::uint16_t n = get16(zip, e.offset + 26), x = get16(zip, e.offset + 28);
    f.local_extra.assign(zip.begin() + static_cast<long>(e.offset + 30 + n), zip.begin() + static_cast<long>(e.offset + 30 + n + x));
    f.data = zipw::data_offset(zip, e);
    const std::uint8_t* p = zip.data() + f.data;
    // The AES-256 framing takes 28 bytes of csize: a 16-byte salt, a 2-byte password verifier and
    // a 10-byte code, so csize 30 leaves 2 ciphertext bytes.
    const std::size_t ct = e.csize - 28;
    // The key is derived from the passphrase and the entry's own salt, so each entry needs its own
    // derivation.
    auto c = aes::derive(orx::io::as_bytes(kPass), {p, 16}, aes::AesStrength::Aes256);
    EXPECT_EQ(c.verifier()[0], p[16]);
    EXPECT_EQ(c.verifier()[1], p[17]);
    ByteVec body(p + 18, p + 18 + ct);
    c.decrypt(body);
    // verify consumes the cipher, so it must run after decrypt and on the moved object.
    f.authentic = std::move(c).verify({p + 18 + ct, 10});
    std::uint16_t method = 0;
    // The inner method sits 5 bytes into the AES extra data, after the version, vendor and
    // strength; 8 means deflate, and anything else is taken as stored.
    for (auto& [id, d] : zipw::extras(e.extra))
        if (id == 0x9901) method = get16(d, 5);
    f.plain = method == 8 ? zipw::inflate_raw(body.data(), body.size()) : body;
    // The descriptor follows the encrypted data directly; the caller gives its width, 16 or 24
    // bytes, because the entry itself does not show which was written.
    f.descriptor.assign(p + e.csize, p + e.csize + descriptor_size);
    return f;
}

TEST(ZipWriteRecords, FileEntryFieldsAndContent) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "row " + std::to_string(i) + "\n";  // > 64 KiB: several blocks
    struct Case {
        bool compress;
        std::string content;
        std::optional<orx::zip::TimePoint> t;
    };
    // Deflated and stored, each with a multi-block text and with empty content, and with and
    // without a time.
    const Case cases[] = {
        {true, text, utc(2024, 2, 29, 13, 45, 31)},
        {true, "", std::nullopt},
        {false, text, std::nullopt},
        {false, "", utc(1979, 12, 31, 23, 59, 59)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.compress) + "/" + std::to_string(k.content.size()));
        Archive a(k.compress);
        auto n = a.add("dir/ünï.txt", k.content, std::nullopt, k.t);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(*n, k.content.size());
        a.finish();
        auto cd = zipw::central_directory(a.bytes);
        ASSERT_EQ(cd.entries.size(), 1u);
        auto f = read_entry(a.bytes, cd.entries[0], 16);
        const auto& c = f.central;
        // Local header: version 51, flags, method 99, CRC and sizes 0, AES then UT.
        EXPECT_EQ(get16(f.local, 4), 51);
        EXPECT_EQ(get16(f.local, 6), 0x0809);
        EXPECT_EQ(get16(f.local, 8), 99);
        EXPECT_EQ(get32(f.local, 14), 0u);
        EXPECT_EQ(get32(f.local, 18), 0u);
        EXPECT_EQ(get32(f.local, 22), 0u);
        const auto dos = orx::zip::dos_datetime(k.t);
        EXPECT_EQ(get16(f.local, 10), dos.time);
        EXPECT_EQ(get16(f.local, 12), dos.date);
        auto aes_field = zw::aes_extra(k.compress ? 8 : 0);
        ByteVec want(aes_field.begin(), aes_field.end());
        if (auto t = zw::time_extra(orx::zip::unix_mtime(k.t))) want.insert(want.end(), t->begin(), t->end());
        EXPECT_EQ(f.local_extra, want);
        EXPECT_EQ(c.extra, want);  // central extras are the same when no zip64 is needed
        // 11 bytes of AES field alone, plus 9 for the UT field when a time is given.
        EXPECT_EQ(f.local_extra.size(), k.t ? 20u : 11u);
        // Central header.
        EXPECT_EQ(c.name, "dir/ünï.txt");
        EXPECT_EQ(c.made_by, 63);
        EXPECT_EQ(c.version_needed, 51);
        EXPECT_EQ(c.flags, 0x0809);
        EXPECT_EQ(c.method, 99);
        EXPECT_EQ(c.crc, 0u);
        EXPECT_EQ(c.external, 0x20u);
        EXPECT_EQ(c.offset, 0u);
        EXPECT_EQ(c.usize, k.content.size());
        if (k.compress && k.content.empty()) {
            EXPECT_EQ(c.csize, 30u);  // salt, verifier, "03 00", code
        }
        if (!k.compress) {
            // Stored data keeps its size, so csize is the content length plus the 28 bytes of AES
            // framing.
            EXPECT_EQ(c.csize, k.content.size() + 28);
        }
        // Data, code and a 4-byte-size descriptor right before the central directory.
        EXPECT_TRUE(f.authentic);
        EXPECT_EQ(std::string(f.plain.begin(), f.plain.end()), k.content);
        EXPECT_EQ(get32(f.descriptor, 0), 0x08074B50u);
        EXPECT_EQ(get32(f.descriptor, 4), 0u);
        EXPECT_EQ(get32(f.descriptor, 8), c.csize);
        EXPECT_EQ(get32(f.descriptor, 12), c.usize);
        // The 16-byte descriptor ends exactly where the central directory starts, so nothing else
        // is written between them.
        EXPECT_EQ(f.data + c.csize + 16, cd.start);
    }
}

// A file whose known size could reach 4 GiB gets a zip64 field in its local header and
// 8-byte descriptor sizes; one just below does not.
TEST(ZipWriteRecords, LocalZip64ForFilesThatCouldReach4GiB) {
    // 0xFF000000 is the known size from which a zip64 field is written, so the two values on each
    // side of it test the boundary.
    for (std::uint64_t known : {std::uint64_t{0xFEFFFFFF}, std::uint64_t{0xFF000000}}) {
        const bool big = known >= 0xFF000000;
        Archive a;
        ASSERT_TRUE(a.add("big.bin", "hello", known, utc(2020, 1, 1, 0, 0, 0)).has_value());
        a.finish();
        auto cd = zipw::central_directory(a.bytes);
        auto f = read_entry(a.bytes, cd.entries[0], big ? 24 : 16);
        auto fields = zipw::extras(f.local_extra);
        ASSERT_EQ(fields.size(), big ? 3u : 2u);
        // 40 bytes: the zip64 field (4-byte header plus 16 zero bytes) 20, the AES field 11 and
        // the UT field 9.
        EXPECT_EQ(f.local_extra.size(), big ? 40u : 20u);
        if (big) {
            EXPECT_EQ(fields[0].first, 0x0001);
            EXPECT_EQ(fields[0].second, ByteVec(16, 0));
        }
        EXPECT_EQ(fields[big ? 1 : 0].first, 0x9901);
        EXPECT_EQ(get32(f.local, 18), 0u);
        EXPECT_EQ(get32(f.local, 22), 0u);
        EXPECT_EQ(get16(f.local, 4), 51);
        EXPECT_EQ(std::string(f.plain.begin(), f.plain.end()), "hello");
        if (big) {
            EXPECT_EQ(get64(f.descriptor, 8), f.central.csize);
            EXPECT_EQ(get64(f.descriptor, 16), 5u);
        } else {
            EXPECT_EQ(get32(f.descriptor, 8), f.central.csize);
            EXPECT_EQ(get32(f.descriptor, 12), 5u);
        }
        // The descriptor width follows the local zip64 choice even though the real sizes are tiny.
        EXPECT_EQ(f.data + f.central.csize + (big ? 24 : 16), cd.start);
        // The central directory needs no zip64 for small values either way.
        EXPECT_EQ(f.central.extra.size(), 20u);
    }
    // Without the field, the local extra is 31 bytes when there is no time.
    zw::Written w;
    w.name = "x";
    w.method = 8;
    EXPECT_EQ(get16(zw::local_header(w, true), 28), 31);
    EXPECT_EQ(get16(zw::local_header(w, false), 28), 11);
}

TEST(ZipWriteRecords, DescriptorWidths) {
    struct Case {
        std::uint64_t c, u;
        bool local64;
        std::size_t size;
    };
    // A 24-byte descriptor is chosen when either size reaches 0xFFFFFFFF or the local header
    // carried zip64; 0xFFFFFFFE in both still fits in 16.
    for (const Case& k : {Case{0xFFFFFFFE, 0xFFFFFFFE, false, 16}, Case{0xFFFFFFFF, 5, false, 24},
                          Case{5, 0xFFFFFFFF, false, 24}, Case{10, 10, true, 24}}) {
        auto d = zw::data_descriptor(k.c, k.u, k.local64);
        ASSERT_EQ(d.size(), k.size);
        if (k.size == 16) {
            EXPECT_EQ(get32(d, 8), k.c);
            EXPECT_EQ(get32(d, 12), k.u);
        } else {
            EXPECT_EQ(get64(d, 8), k.c);
            EXPECT_EQ(get64(d, 16), k.u);
        }
    }
}

TEST(ZipWriteRecords, CentralZip64FieldHoldsExactlyTheLargeValues) {
    struct Case {
        std::uint64_t usize, csize, offset;
        bool is_dir;
        std::vector<std::uint64_t> zip64;  // expected u64 values, in order
        std::uint16_t need;
    };
    // Each zip64 list holds only the values at or above 0xFFFFFFFF, in the order usize, csize,
    // offset. For example, usize 5 with csize and offset at 0xFFFFFFFF lists two values.
    const Case cases[] = {
        {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, false, {}, 51},
        {0xFFFFFFFF, 0xFFFFFFFE, 7, false, {0xFFFFFFFF}, 51},
        {0x100000000, 0x100000020, 0x1FFFFFFFF, false, {0x100000000, 0x100000020, 0x1FFFFFFFF}, 51},
        {5, 0xFFFFFFFF, 0xFFFFFFFF, false, {0xFFFFFFFF, 0xFFFFFFFF}, 51},
        {0, 0, 0x100000000, true, {0x100000000}, 45},
        {0, 0, 0xFFFFFFFE, true, {}, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset);
        zw::Written w;
        w.name = k.is_dir ? "d/" : "f";
        w.unix_mtime = 1000;
        w.compressed = k.csize;
        w.uncompressed = k.usize;
        w.offset = k.offset;
        w.method = k.is_dir ? 0 : 8;
        w.is_dir = k.is_dir;
        auto h = zw::central_header(w);
        // 51 for AES files, 45 for a folder that needs zip64, 20 for a plain folder.
        EXPECT_EQ(get16(h, 6), k.need);
        EXPECT_EQ(get32(h, 20), k.csize >= 0xFFFFFFFF ? 0xFFFFFFFFu : k.csize);
        EXPECT_EQ(get32(h, 24), k.usize >= 0xFFFFFFFF ? 0xFFFFFFFFu : k.usize);
        EXPECT_EQ(get32(h, 42), k.offset >= 0xFFFFFFFF ? 0xFFFFFFFFu : k.offset);
        // 0x10 and 0x20 are the DOS directory and archive attribute bits.
        EXPECT_EQ(get32(h, 38), k.is_dir ? 0x10u : 0x20u);
        // Everything after the 46-byte fixed part and the name is the extra area, since this
        // header has no comment.
        ByteVec area(h.begin() + 46 + static_cast<long>(w.name.size()), h.end());
        EXPECT_EQ(get16(h, 30), area.size());
        auto fields = zipw::extras(area);
        std::vector<std::uint16_t> ids;
        for (auto& f : fields) ids.push_back(f.first);
        std::vector<std::uint16_t> want_ids;
        // Expected field order: zip64 first, then AES for files only, then the UT field that every
        // entry here gets because unix_mtime is set.
        if (!k.zip64.empty()) want_ids.push_back(0x0001);
        if (!k.is_dir) want_ids.push_back(0x9901);
        want_ids.push_back(0x5455);
        EXPECT_EQ(ids, want_ids);
        if (!k.zip64.empty()) {
            ASSERT_EQ(fields[0].second.size(), 8 * k.zip64.size());
            for (std::size_t i = 0; i < k.zip64.size(); ++i) EXPECT_EQ(get64(fields[0].second, 8 * i), k.zip64[i]);
        }
    }
}

TEST(ZipWriteRecords, EndRecordsBringZip64OnlyWhenNeeded) {
    struct Case {
        std::uint64_t count, start, end;
        bool zip64;
    };
    // Each pair sits just below and at a limit: 0xFFFF entries, a start offset of 0xFFFFFFFF, or a
    // directory size of 0xFFFFFFFF.
    const Case cases[] = {
        {65534, 100, 200, false},
        {65535, 100, 200, true},
        {3, 0xFFFFFFFE, 0xFFFFFFFEull + 300, false},
        {3, 0xFFFFFFFF, 0xFFFFFFFFull + 300, true},
        {3, 10, 10 + 0xFFFFFFFEull, false},
        {3, 10, 10 + 0xFFFFFFFFull, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.count) + " " + std::to_string(k.start));
        auto r = zw::end_records(k.count, k.start, k.end);
        // 98 bytes are the 56-byte zip64 end record, the 20-byte locator and the 22-byte classic
        // end record; without zip64 only the last is written.
        ASSERT_EQ(r.size(), k.zip64 ? 98u : 22u);
        const std::size_t e = k.zip64 ? 76 : 0;
        EXPECT_EQ(get32(r, e), 0x06054B50u);
        // Classic fields saturate: a count of 0xFFFF or more is written as 0xFFFF, which tells
        // readers to use the zip64 record.
        const std::uint16_t c16 = k.count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(k.count);
        EXPECT_EQ(get16(r, e + 8), c16);
        EXPECT_EQ(get16(r, e + 10), c16);
        const std::uint64_t size = k.end - k.start;
        EXPECT_EQ(get32(r, e + 12), size >= 0xFFFFFFFF ? 0xFFFFFFFFu : size);
        EXPECT_EQ(get32(r, e + 16), k.start >= 0xFFFFFFFF ? 0xFFFFFFFFu : k.start);
        EXPECT_EQ(get16(r, e + 20), 0);
        if (k.zip64) {
            EXPECT_EQ(get32(r, 0), 0x06064B50u);
            // The record size excludes the 12 bytes of signature and size field, so 56 - 12 = 44.
            EXPECT_EQ(get64(r, 4), 44u);
            EXPECT_EQ(get16(r, 12), 63);
            EXPECT_EQ(get16(r, 14), 45);
            EXPECT_EQ(get64(r, 24), k.count);
            EXPECT_EQ(get64(r, 32), k.count);
            EXPECT_EQ(get64(r, 40), size);
            EXPECT_EQ(get64(r, 48), k.start);
            EXPECT_EQ(get32(r, 56), 0x07064B50u);
            EXPECT_EQ(get32(r, 60), 0u);
            // The locator points at `end`, so the zip64 record is taken to start right after the
            // central directory.
            EXPECT_EQ(get64(r, 64), k.end);
            EXPECT_EQ(get32(r, 72), 1u);
        }
    }
}

// 65,535 folder entries through the writer: the zip64 records appear and parse.
TEST(ZipWriteRecords, ManyEntriesBringZip64Records) {
    Archive a;
    // 65,535 entries reach the 16-bit count limit with no file data, so the end must switch to
    // zip64 by count alone.
    for (int i = 0; i < 65535; ++i) ASSERT_TRUE(a.zip->add_dir("d" + std::to_string(i), std::nullopt).has_value());
    a.finish();
    auto cd = zipw::central_directory(a.bytes);
    EXPECT_TRUE(cd.zip64);
    EXPECT_EQ(cd.count, 65535u);
    EXPECT_EQ(get16(a.bytes, cd.end_record + 10), 0xFFFF);
    EXPECT_EQ(cd.entries.back().name, "d65534/");
}

TEST(ZipWriteNames, ClaimRules) {
    struct Step {
        bool dir;
        std::string name;
        std::string error;  // empty: accepted
    };
    const std::string long65535(65535, 'n');
    const std::string long65534(65534, 'm');
    // Steps run in order on one writer, so later steps see the names that earlier steps claimed.
    const std::vector<Step> steps = {
        {true, "docs", ""},
        {false, "docs", "docs is added twice"},
        {false, "docs/", "docs is added twice"},
        {false, "a/", ""},  // stored as the file "a"
        {false, "a", "a is added twice"},
        {true, "a", "a is added twice"},
        {false, "../x", "../x cannot be stored safely"},
        {false, "x/../y", "x/../y cannot be stored safely"},
        {false, "/abs", "/abs cannot be stored safely"},
        {false, "10:30 notes.txt", "10:30 notes.txt cannot be stored safely"},
        {false, "com1.txt", "com1.txt cannot be stored safely"},
        {false, "", " cannot be stored safely"},
        {false, "b//", "b// cannot be stored safely"},  // would otherwise be a file named "b/"
        {true, "c//", "c// cannot be stored safely"},
        {false, "10:30 notes.txt", "10:30 notes.txt cannot be stored safely"},  // a refused name is not claimed
        {false, long65535, ""},
        {true, long65535 + "x", "an entry name is longer than 65,535 bytes"},
        {true, "n" + long65534, "an entry name is longer than 65,535 bytes"},  // 65,535 + "/"
        {true, long65534, ""},
    };
    // Names are checked and claimed by add_file and add_dir, so a refused step must leave the
    // archive usable for the steps that follow.
    Archive a;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name.substr(0, 40));
        orx::Result<void> r;
        if (s.dir) {
            r = a.zip->add_dir(s.name, std::nullopt);
        } else {
            auto n = a.add(s.name, "x");
            // add returns a byte count, so only its error is kept to compare in the same way as
            // add_dir.
            if (!n) r = std::unexpected(std::move(n.error()));
        }
        if (s.error.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error().display();
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput);
            EXPECT_EQ(r.error().text(), s.error);
        }
    }
    a.finish();
    auto cd = zipw::central_directory(a.bytes);
    std::vector<std::string> names;
    for (auto& e : cd.entries) names.push_back(e.name.size() > 40 ? std::to_string(e.name.size()) : e.name);
    // Only the accepted names remain: "docs/", the file "a", and the two long names of 65,535
    // bytes each, one of them a folder whose trailing slash brings it to the limit.
    EXPECT_EQ(names, (std::vector<std::string>{"docs/", "a", "65535", "65535"}));
}

// The factory refuses an empty passphrase before it writes anything.
TEST(ZipWriteErrors, EmptyPassphrase) {
    ByteVec out;
    orx::io::VectorWriter sink(out);
    auto w = zw::ZipWriter::create(sink, {}, true);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(w.error().text(), "the passphrase is empty");
}

// Counts the bytes handed out, so a test sees how far a cancelled copy read.
class CountingSource final : public orx::io::Reader {
public:
    explicit CountingSource(std::uint64_t size) : left_(size) {}
    orx::IoResult<std::size_t> read(orx::io::Bytes buf) override {
        // Hands out at most what is left, so the source reports end of data once `size` bytes are
        // given.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left_));
        std::fill_n(buf.begin(), n, std::uint8_t{'q'});
        left_ -= n;
        given += n;
        return n;
    }
    std::uint64_t given = 0;

private:
    std::uint64_t left_;
};

TEST(ZipWriteErrors, CancellationBeforeAndDuringAFile) {
    for (std::size_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        orx_test::ParallelSettings settings(threads, 256 * 1024);
        // Starts already cancelled, to check that add_file stops before its first read and its
        // first write.
        std::atomic<bool> cancel{true};
        {
            Archive a;
            CountingSource src(1000);
            Control c;
            c.cancel = &cancel;
            auto r = a.zip->add_file("f", std::nullopt, src, c);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind(), Error::Kind::Cancelled);
            EXPECT_TRUE(a.bytes.empty());
            EXPECT_EQ(src.given, 0u);
        }
        {
            cancel = false;
            Archive a;
            CountingSource src(100u << 20);
            Control c;
            c.cancel = &cancel;
            // The flag is raised only once progress reports 1 MiB, which is after four 256 KiB
            // blocks.
            c.progress = [&](std::uint64_t done) {
                if (done >= (1u << 20)) cancel = true;
            };
            auto r = a.zip->add_file("f", std::nullopt, src, c);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind(), Error::Kind::Cancelled);
            // Exactly 1 MiB read shows the cancel flag is checked before each new block is read,
            // with no read-ahead on either thread count.
            EXPECT_EQ(src.given, 1u << 20);  // stopped right after the block that set the flag
            // The error is returned only after the pool's workers have stopped.
            EXPECT_EQ(orx::parallel::busy(), 0u);  // no worker still at it
        }
    }
}

// Bytes that do not compress, so the compressed blocks reach the output early.
class NoiseSource final : public orx::io::Reader {
public:
    // Fixed seed, so every run writes the same bytes.
    explicit NoiseSource(std::uint64_t size) : left_(size) {}
    orx::IoResult<std::size_t> read(orx::io::Bytes buf) override {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left_));
        for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<std::uint8_t>(rng_());
        left_ -= n;
        return n;
    }

private:
    std::uint64_t left_;
    std::mt19937 rng_{7};
};

// Accepts writes until one would go past the budget; that write fails whole with ENOSPC and writes
// nothing.
class FailingWriter final : public orx::io::Writer {
public:
    explicit FailingWriter(std::size_t budget) : budget_(budget) {}
    orx::IoResult<void> write_all(orx::io::ConstBytes data) override {
        if (data.size() > budget_) return orx::error::fail_io(orx::IoError::from_errno(ENOSPC));
        budget_ -= data.size();
        return {};
    }

private:
    std::size_t budget_;
};

TEST(ZipWriteErrors, InputAndOutputFailures) {
    {  // a content shorter than measured: the exact-size reader's error comes out unchanged
        Archive a;
        std::string content = "short";
        orx::io::SpanReader r(orx::io::as_bytes(content));
        // ExactReader expects 10 bytes but the content has 5; its shrink error must reach the
        // caller as it is.
        orx::control::ExactReader exact(10, r);
        Control c;
        auto n = a.zip->add_file("f", std::nullopt, exact, c, exact.remaining());
        ASSERT_FALSE(n.has_value());
        EXPECT_EQ(n.error().kind(), Error::Kind::InvalidInput);
        EXPECT_EQ(n.error().text(), "a file shrank while it was being archived");
    }
    // The output fails in the header, in the data, and after several compressed blocks.
    for (std::size_t threads : {1u, 4u})
        for (bool compress : {false, true})
            for (std::size_t budget : {std::size_t{10}, std::size_t{100}, std::size_t{70000}}) {
                SCOPED_TRACE(std::to_string(threads) + (compress ? " deflate " : " store ") + std::to_string(budget));
                // 16 KiB blocks, so a budget of 70,000 lets several compressed blocks through
                // before the output fails.
                orx_test::ParallelSettings settings(threads, 16 * 1024);
                FailingWriter out(budget);
                // Created with the failing sink, so even the header write can fail at budget 10.
                auto w = zw::ZipWriter::create(out, orx::io::as_bytes(kPass), compress);
                ASSERT_TRUE(w.has_value());
                NoiseSource src(2'000'000);
                Control c;
                auto n = w->add_file("f", std::nullopt, src, c);
                ASSERT_FALSE(n.has_value());
                EXPECT_EQ(n.error().kind(), Error::Kind::Io);
                ASSERT_NE(n.error().io_error(), nullptr);
                EXPECT_EQ(n.error().io_error()->os_errno(), ENOSPC);
                EXPECT_EQ(orx::parallel::busy(), 0u);
            }
}

TEST(ZipWritePack, AnnouncesPlanAndEntriesAndWritesTheWalk) {
    orx_test::ScratchDir t;
    orx_test::make_dir(t / "top");
    orx_test::make_dir(t / "top/sub");
    orx_test::write_file(t / "top/a.txt", "abc");
    orx_test::write_file(t / "top/sub/b.txt", std::string(70000, 'b'));
    ByteVec out;
    orx::io::VectorWriter sink(out);
    Control c;
    std::vector<std::string> notices;
    std::optional<orx::control::Totals> plan;
    std::uint64_t last_progress = 0;
    // The plan arrives before any entry and gives the totals that progress later counts up to.
    c.plan = [&](const orx::control::Totals& p) { plan = p; };
    c.entry = [&](const orx::control::EntryNotice& n) {
        notices.push_back(n.name + "," + std::to_string(n.index) + "," + std::to_string(n.size) + "," + (n.is_dir ? "d" : "f"));
    };
    c.progress = [&](std::uint64_t d) { last_progress = d; };
    const std::vector<std::string> inputs{t / "top"};
    ASSERT_TRUE(orx::zip::pack_paths(inputs, sink, orx::Passphrase(std::string(kPass)), c).has_value());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->entries, 4u);
    // File bytes only: 3 + 70,000; folders add entries but no bytes.
    EXPECT_EQ(plan->bytes, 70003u);
    // Each entry is announced in walk order: a folder before its contents, with an index and the
    // file size (0 for folders).
    EXPECT_EQ(notices, (std::vector<std::string>{"top/,0,0,d", "top/a.txt,1,3,f", "top/sub/,2,0,d", "top/sub/b.txt,3,70000,f"}));
    EXPECT_EQ(last_progress, 70003u);
    auto cd = zipw::central_directory(out);
    ASSERT_EQ(cd.entries.size(), 4u);
    // The fourth entry is sub/b.txt; at 70,000 bytes it spans more than one 64 KiB block.
    auto f = read_entry(out, cd.entries[3], 16);
    EXPECT_EQ(f.plain, ByteVec(70000, 'b'));
}

// Input problems, cancellation and an empty passphrase stop the driver before any byte.
TEST(ZipWritePack, FailsBeforeWritingAnything) {
    orx_test::ScratchDir t;
    orx_test::make_dir(t / "top");
    orx_test::write_file(t / "top/a.txt", "abc");
    orx_test::make_dir(t / "linked");
    orx_test::write_file(t / "linked/z.txt", "z");
    // A link inside an input folder makes the walk fail with Unsupported.
    ASSERT_EQ(::symlink("z.txt", (t / "linked/link").c_str()), 0);
    struct Case {
        std::vector<std::string> inputs;
        std::string passphrase;
        bool cancel;
        Error::Kind kind;
    };
    const Case cases[] = {
        {{t / "top", t / "linked"}, kPass, false, Error::Kind::Unsupported},
        {{t / "top", t / "missing"}, kPass, false, Error::Kind::Io},
        {{t / "top"}, kPass, true, Error::Kind::Cancelled},
        {{t / "top"}, "", false, Error::Kind::InvalidInput},
    };
    for (const Case& k : cases) {
        ByteVec out;
        orx::io::VectorWriter sink(out);
        // Set before the call in the cancel case, so the driver stops before it reads any file.
        std::atomic<bool> cancel{k.cancel};
        Control c;
        c.cancel = &cancel;
        auto r = orx::zip::pack_paths(k.inputs, sink, orx::Passphrase(std::string(k.passphrase)), c);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), k.kind) << r.error().display();
        // In every case nothing reached the sink, so a failed pack leaves no partial archive.
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
