// Opening ZIP archives: end record search, zip64 records, central directory
// malformations, names, encryption classes and refusals, over archives assembled in
// the test.
#include <gtest/gtest.h>

#include <chrono>

#include "archive-crypto/support/zip_builder.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace orx = orx_archive_crypto;
namespace zr = orx::zip::read;
namespace zb = zip_builder;
using orx::Error;
using Kind = zr::EntryEncryption::Kind;

namespace {

// Wraps the bytes in a MemorySource and hands ownership to ZipArchive::open, so each test sees the
// same path from raw bytes to either an opened archive or an Error.
orx::Result<zr::ZipArchive> open_bytes(const zb::Bytes& bytes) {
    return zr::ZipArchive::open(std::make_unique<zr::MemorySource>(bytes));
}

std::string describe(const Error& e) { return e.display(); }

// One malformed archive: the label names it in failure messages, and kind plus text are the exact
// error that open must return for these bytes.
struct Failure {
    const char* label;
    zb::Bytes bytes;
    Error::Kind kind;
    std::string text;
};

// A single stored entry "a.txt" holding "hello" is the smallest well-formed archive; most failure
// cases start from it and damage one field.
zb::Archive one_file() {
    zb::Archive a;
    a.entries.push_back(zb::stored("a.txt", "hello"));
    return a;
}

}  // namespace

TEST(ZipOpen, MalformedArchivesFailWithTheirOwnError) {
    std::vector<Failure> cases;
    // Collects every case first and checks them all in one loop at the end, so each damaged
    // archive must fail on its own error and not on one raised earlier for another reason.
    auto add = [&](const char* label, zb::Bytes b, Error::Kind k, std::string t) {
        cases.push_back({label, std::move(b), k, std::move(t)});
    };
    using K = Error::Kind;
    // 21 bytes is one short of the 22-byte end record, so no search is possible and the error
    // carries no reason in parentheses.
    add("21 bytes", zb::Bytes(21, 0), K::Unsupported, "not a zip file");
    add("no end record", zb::Bytes(300, 'x'), K::Unsupported, "not a zip file (no end of central directory record)");
    {
        zb::Bytes b = zb::build(one_file());
        // The window searched is 22 bytes of end record plus a comment of at most 65,535 bytes.
        b.insert(b.end(), 65536, 0);  // the end record now lies beyond the last 65,557 bytes
        add("end record too far from the end", b, K::Unsupported,
            "not a zip file (no end of central directory record)");
    }
    {
        zb::Bytes b = zb::build(one_file());
        // With no comment the comment length is the last two bytes of the end record, low byte
        // first, so this sets the length to 1.
        b[b.size() - 2] = 1;  // comment length 1, but nothing follows
        add("comment length past the end", b, K::Unsupported, "not a zip file (no end of central directory record)");
    }
    {
        auto a = one_file();
        // A nonzero disk number, or a nonzero disk holding the central directory, is refused as a
        // split archive rather than reported as damage.
        a.disk = 1;
        add("disk number", zb::build(a), K::Unsupported, "a zip split across several files");
        a.disk = 0;
        a.cd_disk = 2;
        add("central directory disk", zb::build(a), K::Unsupported, "a zip split across several files");
    }
    {
        auto a = one_file();
        // 0xFFFFFFFF in the end record means the true value lives in the zip64 records, so a plain
        // archive with that value must fail on the missing locator.
        a.cd_size = 0xFFFFFFFF;
        add("0xFFFFFFFF size, no locator", zb::build(a), K::Damaged, "the zip64 locator is missing");
        a.cd_size.reset();
        a.cd_offset = 0xFFFFFFFF;
        add("0xFFFFFFFF offset, no locator", zb::build(a), K::Damaged, "the zip64 locator is missing");
    }
    {
        // The end record less than 20 bytes into the file cannot have a locator.
        zb::Archive a;
        // An archive with no entries is only the 22-byte end record, which leaves no room for the
        // 20-byte locator before it.
        a.cd_size = 0xFFFFFFFF;
        add("locator before the file start", zb::build(a), K::Damaged, "the zip64 locator is missing");
    }
    {
        auto a = one_file();
        a.zip64 = true;
        // A count of 0xFFFF together with zip64 makes the reader follow the locator; the locator
        // offset then points past the file or wraps when added to.
        a.count = 0xFFFF;
        a.locator_offset = 1000000;
        add("zip64 record beyond the file", zb::build(a), K::Damaged, "the zip64 end record is out of range");
        a.locator_offset = 0xFFFFFFFFFFFFFFF0ull;
        add("zip64 record offset overflows", zb::build(a), K::Damaged, "the zip64 end record is out of range");
        a.locator_offset.reset();
        // The locator points correctly here, but the record it points to has the wrong signature,
        // which gives a different text from the range errors.
        a.zip64_bad_signature = true;
        add("zip64 record signature", zb::build(a), K::Damaged, "the zip64 end record is missing");
    }
    {
        auto a = one_file();
        // 1000 lies past the end of this small archive; the zip64 case checks that an offset near
        // 2^64 is caught before adding it to the size wraps.
        a.cd_offset = 1000;
        add("central directory beyond the file", zb::build(a), K::Damaged, "the central directory is out of range");
        a.cd_offset.reset();
        a.zip64 = true;
        a.count = 0xFFFF;
        a.zip64_cd_offset = 0xFFFFFFFFFFFFFF00ull;
        add("zip64 offset overflows", zb::build(a), K::Damaged, "the central directory is out of range");
    }
    {
        auto a = one_file();
        // One central header needs at least 46 bytes, so 45 cannot hold the single counted entry.
        a.cd_size = 45;
        add("45 bytes for one entry", zb::build(a), K::Damaged,
            "the central directory is too small for its entry count");
        // Exactly 65,535 entries without zip64 records are taken from the end record:
        // the count is believed and then checked against the size.
        a.cd_size.reset();
        a.count = 0xFFFF;
        add("0xFFFF entries, no locator", zb::build(a), K::Damaged,
            "the central directory is too small for its entry count");
        // A trillion entries at 46 bytes each far exceed the stated size, so the count is refused
        // before any memory is set aside for it.
        a.zip64 = true;
        a.zip64_count = 1000000000000ull;
        add("zip64 count too large", zb::build(a), K::Damaged,
            "the central directory is too small for its entry count");
    }
    {
        auto a = one_file();
        zb::Bytes b = zb::build(a);
        // The archive ends with the 22-byte end record, before which sit one 46-byte central
        // header and its 5-byte name "a.txt"; this index is the first signature byte of that
        // header.
        std::size_t cd = b.size() - 22 - 46 - 5;
        b[cd] = 'Q';
        add("central signature", b, K::Damaged, "the central directory is malformed");
    }
    {
        // Two entries counted, one present: the second read runs into the end record.
        auto a = one_file();
        a.count = 2;
        // Two fixed 46-byte headers with no names; offset 0 makes the first read start at the
        // local header, whose signature differs from a central one.
        a.cd_size = 46 * 2;
        a.cd_offset = 0;  // start at the local header, which is no central header
        add("local header read as central", zb::build(a), K::Damaged, "the central directory is malformed");
    }
    {
        auto a = one_file();
        a.entries[0].central_extra = zb::extra(0x1234, zb::Bytes(4, 0));
        // The directory size claims the header only; name and extra lie beyond it.
        auto b2 = a;
        // 47 bytes cover the 46-byte header plus one byte, while its 5-byte name and the extra
        // field run past that limit.
        b2.cd_size = 47;
        add("name beyond the directory", zb::build(b2), K::Damaged, "the central directory is cut short");
    }
    {
        auto a = one_file();
        // Little-endian ID 0x1234 and a data length of 9, followed by only 3 data bytes before the
        // extra area ends.
        a.entries[0].central_extra = {0x34, 0x12, 0x09, 0x00, 1, 2, 3};  // says 9 bytes, has 3
        add("extra field past its area", zb::build(a), K::Damaged, "an extra field is cut short");
    }
    {
        auto a = one_file();
        a.entries[0].uncompressed_size = 0xFFFFFFFF;
        a.entries[0].compressed_size = 0xFFFFFFFF;
        zb::Bytes d;
        zb::put64(d, 5);
        // With both sizes at 0xFFFFFFFF the zip64 field must hold two 8-byte values; 8 bytes hold
        // only the first.
        a.entries[0].central_extra = zb::extra(0x0001, d);  // one value where two are needed
        add("zip64 field too short", zb::build(a), K::Damaged, "a zip64 field is cut short");
    }
    {
        auto a = one_file();
        a.entries[0].name = "bad\xC3(";
        // 0x0800 is the flag labelled UTF-8 in these tests; with it set, an invalid name is
        // refused instead of decoded another way.
        a.entries[0].flags = 0x0800;
        add("flagged UTF-8 name", zb::build(a), K::Unsupported, "an entry name is not UTF-8");
    }
    {
        auto a = one_file();
        a.entries[0].central_extra = zb::unicode_path_extra("a.txt", "\xED\xA0\x80.txt");  // a surrogate
        add("Unicode Path not UTF-8", zb::build(a), K::Unsupported, "an entry's Unicode Path is not UTF-8");
    }

    for (const Failure& c : cases) {
        auto r = open_bytes(c.bytes);
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().kind(), c.kind) << c.label << ": " << describe(r.error());
        EXPECT_EQ(r.error().text(), c.text) << c.label;
    }
}

TEST(ZipOpen, FindsTheEndRecordNearestTheEnd) {
    // A comment of the largest size opens.
    auto a = one_file();
    // 65,535 is the largest comment the 16-bit length allows, which puts the end record at the far
    // edge of the search window.
    a.comment = std::string(65535, 'c');
    auto r = open_bytes(zb::build(a));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->entries().size(), 1u);

    // A comment holding a well-formed empty end record: the one nearest the end wins.
    zb::Archive fake;
    // An empty archive builds to the end record alone; as the comment it ends exactly at the
    // file's end with a comment length of 0, so it reads as valid.
    zb::Bytes fake_end = zb::build(fake);  // 22 bytes, 0 entries, comment length 0
    a.comment.assign(fake_end.begin(), fake_end.end());
    // The real end record also stays consistent, since its comment length covers those 22 bytes;
    // the reader must take the later one, which counts no entries.
    r = open_bytes(zb::build(a));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->entries().empty());
}

TEST(ZipOpen, EmptyArchiveAndJunkBeforeTheArchive) {
    auto r = open_bytes(zb::build(zb::Archive{}));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->entries().empty());
    // An empty archive is 22 bytes of end record and nothing else.
    EXPECT_EQ(r->length(), 22u);

    // Prefixed bytes (a self-extractor stub) are fine as long as the offsets point right.
    auto a = one_file();
    a.prefix = zb::Bytes(1000, 0xEE);
    r = open_bytes(zb::build(a));
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->entries().size(), 1u);
    // The reported local offset is the absolute position in the source, 1000 bytes of prefix plus
    // 0, not relative to the first header.
    EXPECT_EQ(r->entries()[0].local_offset, 1000u);
}

TEST(ZipOpen, Zip64RecordsGiveAllThreeValues) {
    zb::Archive a;
    for (int i = 0; i < 3; ++i) a.entries.push_back(zb::stored("f" + std::to_string(i), "x"));
    a.zip64 = true;
    a.count = 0xFFFF;  // forces the zip64 records; only they have the true count
    // 0x1234 is wrong for the end record's size, and open still succeeds, which shows that count,
    // size and offset all come from the zip64 record.
    a.cd_size = 0x1234;
    auto r = open_bytes(zb::build(a));
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->entries().size(), 3u);
    EXPECT_EQ(r->entries()[2].name, "f2");

    // Values from the central zip64 field replace only the fields that are 0xFFFFFFFF.
    zb::Archive b;
    auto e = zb::stored("big", "hello");
    e.uncompressed_size = 0xFFFFFFFF;
    e.local_offset = 0xFFFFFFFF;
    zb::Bytes d;
    zb::put64(d, 5);  // uncompressed size
    // Values in the zip64 field appear only for the fields set to 0xFFFFFFFF, in the order
    // uncompressed size, compressed size, local offset, skipping those absent.
    zb::put64(d, 0);  // local offset (the compressed size is not 0xFFFFFFFF, so not here)
    e.central_extra = zb::extra(0x0001, d);
    b.entries.push_back(e);
    r = open_bytes(zb::build(b));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->entries()[0].uncompressed_size, 5u);
    // The compressed size was not 0xFFFFFFFF, so its header value of 5 stands.
    EXPECT_EQ(r->entries()[0].compressed_size, 5u);
    EXPECT_EQ(r->entries()[0].local_offset, 0u);
}

TEST(ZipOpen, ExactlyOneLessThan65536EntriesWithoutZip64Records) {
    zb::Archive a;
    a.entries.reserve(65535);
    // Folders keep every entry small; 65,535 entries fit the 16-bit count, so no zip64 records are
    // written and the count is taken as it stands.
    for (int i = 0; i < 65535; ++i) a.entries.push_back(zb::folder(std::to_string(i) + "/"));
    zb::Bytes b = zb::build(a);
    auto r = open_bytes(b);
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->entries().size(), 65535u);
    EXPECT_EQ(r->entries().back().name, "65534/");
}

TEST(ZipOpen, NamesAreDecodedByFlagUnicodePathOrCodePage437) {
    struct Case {
        const char* label;
        std::string raw;
        std::uint16_t flags;
        zb::Bytes extra;
        std::string expected;
    };
    // Raw name bytes read through code page 437 without the UTF-8 flag; the cases below give the
    // text they must decode to.
    const std::string cp437 = "\x81\x9c\xe1\xb0";
    std::vector<Case> cases = {
        {"UTF-8 flag", "Gr\xC3\xBC\xC3\x9F" "e", 0x0800, {}, "Grüße"},
        {"code page 437", cp437, 0, {}, "ü£ß░"},
        {"Unicode Path", cp437, 0, zb::unicode_path_extra(cp437, "Straße"), "Straße"},
        {"Unicode Path with a wrong CRC", cp437, 0, zb::unicode_path_extra(cp437, "Straße", 1234), "ü£ß░"},
        {"Unicode Path ignored under the flag", "plain", 0x0800, zb::unicode_path_extra("plain", "other"), "plain"},
        {"the last Unicode Path wins", "x", 0, [] {
             zb::Bytes b = zb::unicode_path_extra("x", "first");
             zb::Bytes c = zb::unicode_path_extra("x", "second");
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(), "second"},
        {"Unicode Path of the wrong version", "x", 0, [] {
             zb::Bytes b = zb::unicode_path_extra("x", "other");
             // Byte 4 is the first data byte, after the two-byte ID and two-byte length, and holds
             // the field's version; any other value makes the field ignored.
             b[4] = 2;
             return b;
         }(), "x"},
        // Raw UTF-8 without the flag is code page 437, as some tools write it.
        {"unflagged UTF-8", "\xC3\xA9", 0, {}, "├⌐"},
        {"three stray bytes after the extras are ignored", "n", 0x0800, {1, 2, 3}, "n"},
    };
    for (const Case& c : cases) {
        zb::Archive a;
        // Empty contents keep the entry's data out of the picture; only the name from the central
        // header is compared.
        zb::Entry e = zb::stored(c.raw, "");
        e.flags = c.flags;
        e.central_extra = c.extra;
        a.entries.push_back(e);
        auto r = open_bytes(zb::build(a));
        ASSERT_TRUE(r) << c.label << ": " << r.error().display();
        EXPECT_EQ(r->entries()[0].name, c.expected) << c.label;
    }
}

TEST(ZipOpen, EncryptionIsClassifiedByFlagsMethodAndAesField) {
    using S = orx::zip::aes::AesStrength;
    using V = zr::AeVersion;
    struct Case {
        const char* label;
        std::string name;
        std::uint16_t flags;
        std::uint16_t method;
        zb::Bytes extra;
        zr::EntryEncryption expected;
        std::uint16_t actual_method;
        bool encrypted_file;
    };
    std::vector<Case> cases = {
        {"plain", "f", 0, 8, {}, {Kind::None}, 8, false},
        {"bit 0 clear whatever the AES field says", "f", 0, 99, zb::aes_extra(2, 3, 8), {Kind::None}, 99, false},
        {"AE-2 AES-256", "f", 1, 99, zb::aes_extra(2, 3, 8), {Kind::Aes, V::Ae2, S::Aes256}, 8, true},
        {"AE-1 AES-128 stored", "f", 1, 99, zb::aes_extra(1, 1, 0), {Kind::Aes, V::Ae1, S::Aes128}, 0, true},
        {"AE-2 AES-192", "f", 1, 99, zb::aes_extra(2, 2, 8), {Kind::Aes, V::Ae2, S::Aes192}, 8, true},
        {"AES without its field", "f", 1, 99, {}, {Kind::Unrecognised}, 0, true},
        {"AES vendor version 3", "f", 1, 99, zb::aes_extra(3, 3, 8), {Kind::Unrecognised}, 0, true},
        {"AES strength 4", "f", 1, 99, zb::aes_extra(2, 4, 8), {Kind::Unrecognised}, 0, true},
        {"AES field of 8 bytes", "f", 1, 99, zb::extra(0x9901, {2, 0, 'A', 'E', 3, 8, 0, 0}), {Kind::Unrecognised}, 0,
         true},
        {"AES field with another vendor", "f", 1, 99, zb::extra(0x9901, {2, 0, 'A', 'F', 3, 8, 0}),
         {Kind::Unrecognised}, 0, true},
        {"strong encryption", "f", 0x41, 8, {}, {Kind::Unrecognised}, 0, true},
        {"ZipCrypto", "f", 1, 8, {}, {Kind::ZipCrypto}, 8, true},
        {"a folder is never an encrypted file", "d/", 1, 99, {}, {Kind::Unrecognised}, 0, false},
    };
    for (const Case& c : cases) {
        zb::Archive a;
        zb::Entry e = zb::stored(c.name, "");
        e.flags = c.flags;
        e.method = c.method;
        e.central_extra = c.extra;
        a.entries.push_back(e);
        auto r = open_bytes(zb::build(a));
        ASSERT_TRUE(r) << c.label << ": " << r.error().display();
        const zr::ZipEntry& got = r->entries()[0];
        EXPECT_EQ(got.encryption.kind, c.expected.kind) << c.label;
        // Only an AES result has a version and strength worth comparing, so whole-value equality
        // is checked just for that kind.
        if (c.expected.kind == Kind::Aes) {
            EXPECT_EQ(got.encryption, c.expected) << c.label;
        }
        // The actual method is compared only where the kind is known; for None it is the header
        // method, for AES the one from the field.
        if (c.expected.kind != Kind::None && c.expected.kind != Kind::Unrecognised) {
            EXPECT_EQ(got.actual_method, c.actual_method) << c.label;
        }
        EXPECT_EQ(got.is_encrypted_file(), c.encrypted_file) << c.label;
    }
}

TEST(ZipOpen, ModificationTimes) {
    using namespace std::chrono;
    struct Case {
        const char* label;
        std::uint16_t time, date;
        zb::Bytes extra;
        std::optional<sys_seconds> expected;
    };
    // Builds the expected instant in UTC from calendar fields, with no time-zone shift.
    auto at = [](int y, unsigned m, unsigned d, int h, int mi, int s) {
        return sys_seconds{sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s}};
    };
    // Packs the DOS date: year minus 1980 from bit 9 up, month in bits 5 to 8, day in bits 0 to 4.
    auto dos_date = [](int y, int m, int d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d); };
    // Packs the DOS time with two-second resolution: for 13:45:58 that is 13<<11 plus 45<<5 plus
    // 29, which is 28093.
    auto dos_time = [](int h, int m, int s) { return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2)); };
    std::vector<Case> cases = {
        {"DOS time", dos_time(13, 45, 58), dos_date(2024, 3, 9), {}, at(2024, 3, 9, 13, 45, 58)},
        {"February 30 counts on into March", 0, dos_date(2023, 2, 30), {}, at(2023, 3, 2, 0, 0, 0)},
        {"month 13", 0, dos_date(2023, 13, 1), {}, std::nullopt},
        {"month 0", 0, dos_date(2023, 0, 1), {}, std::nullopt},
        {"day 0", 0, dos_date(2023, 1, 0), {}, std::nullopt},
        {"hour 24", dos_time(24, 0, 0), dos_date(2023, 1, 1), {}, std::nullopt},
        {"minute 60", dos_time(1, 60, 0), dos_date(2023, 1, 1), {}, std::nullopt},
        {"seconds field 30", 30, dos_date(2023, 1, 1), {}, std::nullopt},
        {"extended timestamp wins", dos_time(1, 2, 4), dos_date(2001, 1, 1), zb::unix_time_extra(0),
         sys_seconds{}},
        {"extended timestamp is unsigned", 0, 0, zb::unix_time_extra(0xFFFFFFFF), at(2106, 2, 7, 6, 28, 15)},
        {"extended timestamp without bit 0", dos_time(1, 2, 4), dos_date(2001, 1, 1), [] {
             zb::Bytes b = zb::unix_time_extra(77);
             // The flags byte at index 4 says which times follow; without bit 0 there is no
             // modification time, so the DOS time is used.
             b[4] = 2;
             return b;
         }(), at(2001, 1, 1, 1, 2, 4)},
    };
    for (const Case& c : cases) {
        zb::Archive a;
        zb::Entry e = zb::stored("f", "");
        e.dos_time = c.time;
        e.dos_date = c.date;
        e.central_extra = c.extra;
        a.entries.push_back(e);
        auto r = open_bytes(zb::build(a));
        // Every case must open; a bad time makes only the modified field empty, never the archive
        // fail.
        ASSERT_TRUE(r) << c.label;
        EXPECT_EQ(r->entries()[0].modified, c.expected) << c.label;
    }
}

TEST(ZipRefusal, RefusesWhatCannotBeExtracted) {
    struct Case {
        const char* label;
        std::vector<zb::Entry> entries;
        std::size_t asked;
        // The refusal text for the entry at index asked, or none when that entry may be extracted.
        std::optional<std::string> text;  // none: accepted
    };
    // Sets flags, method and central extras on a built entry, so one helper covers plain,
    // ZipCrypto and AES shapes.
    auto with = [](zb::Entry e, std::uint16_t flags, std::uint16_t method, zb::Bytes extra = {}) {
        e.flags = flags;
        e.method = method;
        e.central_extra = std::move(extra);
        return e;
    };
    // An AES-256 entry with Deflate inside; placed first, it makes the archive count as one with
    // encrypted entries.
    auto aes_file = with(zb::stored("secret", "xyz"), 1, 99, zb::aes_extra(2, 3, 8));
    std::vector<Case> cases = {
        {"plain deflated", {zb::deflated("a", "abc")}, 0, std::nullopt},
        {"plain bzip2", {with(zb::stored("a", "abc"), 0, 12)}, 0, "a uses compression method 12"},
        {"empty plain file of any method", {with(zb::stored("a", ""), 0, 12)}, 0, std::nullopt},
        {"folder with an unknown encryption", {with(zb::folder("d/"), 1, 99)}, 0, std::nullopt},
        {"file with an unknown encryption", {with(zb::stored("f", "x"), 1, 99)}, 0,
         "f uses an encryption this app does not open"},
        {"AES with LZMA inside", {with(zb::stored("f", "x"), 1, 99, zb::aes_extra(2, 3, 14))}, 0,
         "f uses compression method 14"},
        {"ZipCrypto stored", {with(zb::stored("f", "x"), 1, 0)}, 0, std::nullopt},
        {"ZipCrypto with method 9", {with(zb::stored("f", "x"), 1, 9)}, 0, "f uses compression method 9"},
        {"non-empty plain file beside an encrypted one", {aes_file, zb::stored("plain", "p")}, 1,
         "plain is not encrypted, in a zip that has encrypted entries"},
        {"empty plain file beside an encrypted one", {aes_file, zb::stored("empty", "")}, 1, std::nullopt},
        {"plain folder beside an encrypted one", {aes_file, zb::folder("d/")}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        zb::Archive a;
        a.entries = c.entries;
        auto r = open_bytes(zb::build(a));
        ASSERT_TRUE(r) << c.label << ": " << r.error().display();
        auto refusal = r->refusal(r->entries()[c.asked]);
        ASSERT_EQ(refusal.has_value(), c.text.has_value()) << c.label;
        if (refusal) {
            EXPECT_EQ(refusal->kind(), Error::Kind::Unsupported) << c.label;
            EXPECT_EQ(refusal->text(), *c.text) << c.label;
        }
    }
}
