/*
 * Tests the library's tar writer and reader. write_stream builds archives in memory with
 * tar::Writer, and read_stream walks them back with tar::Reader, draining each entry's data before
 * asking for the next header. The helpers hdr, append, append_data and append_long_name lay out
 * 512-byte blocks and padding by hand, and reseal puts back a valid checksum after a header is
 * edited, so tests can feed the reader streams the writer never makes. Writer tests compare exact
 * header bytes. Reader tests run a table of cases that checks names, types and error text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../archive-crypto/src/tar.hpp"
#include "archive-crypto/support/wipe_watch.hpp"

namespace orx = orx_archive_crypto;
namespace tar = orx_archive_crypto::tar;
using orx::Error;
using orx::io::SpanReader;
using orx::io::VectorWriter;

namespace {

// Returns n raw bytes, NULs included, at offset off inside 512-byte block number `block`; the
// caller keeps block * 512 + off + n within s.
std::string field(const std::vector<std::uint8_t>& s, std::size_t block, std::size_t off, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(s.data() + block * 512 + off), n);
}

// Names ending in '/' become folders and the rest become files read from a SpanReader over their
// bytes. The mtime is passed through unchanged, so nullopt reaches the writer as nullopt. A failed
// add is recorded by EXPECT_TRUE, but the bytes written so far are still returned.
std::vector<std::uint8_t> write_stream(const std::vector<std::pair<std::string, std::string>>& entries,
                                       std::optional<std::int64_t> mtime = 0) {
    std::vector<std::uint8_t> out;
    VectorWriter w(out);
    tar::Writer tw(w);
    for (const auto& [name, data] : entries) {
        if (name.ends_with('/')) {
            EXPECT_TRUE(tw.add_folder(name, mtime));
        } else {
            SpanReader r(orx::io::as_bytes(data));
            EXPECT_TRUE(tw.add_file(name, data.size(), mtime, r));
        }
    }
    // finish is what appends the two zero end blocks that the size assertions count as the
    // trailing 1024 bytes.
    EXPECT_TRUE(tw.finish());
    return out;
}

// Stores a fresh checksum (seven octal digits, NUL) as an unsigned sum, like GNU tar.
void reseal(std::uint8_t* h) {
    // The checksum field is counted as eight spaces while summing, so it must be blanked before
    // the loop.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += h[i];
    // Buffer size 8 gives seven octal digits and a NUL over bytes 148..155. The largest possible
    // sum, 512 * 255 = 130560, is 0377000 in octal, so seven digits always hold it.
    std::snprintf(reinterpret_cast<char*>(h + 148), 8, "%07o", sum);
}

struct Read {
    std::vector<tar::Entry> entries;
    std::vector<std::string> data;
    std::optional<std::string> error;
};

// next() yields an error, an empty optional at the end of the archive, or an entry. On an error
// the entries already read are kept, so cases can check what was listed before the failure.
Read read_stream(const std::vector<std::uint8_t>& bytes) {
    SpanReader in(bytes);
    tar::Reader tr(in);
    Read out;
    for (;;) {
        auto e = tr.next();
        if (!e) {
            out.error = e.error().display();
            return out;
        }
        if (!*e) return out;
        std::string d;
        std::uint8_t buf[7];  // odd size: entry data never leaks into the next header
        for (;;) {
            auto n = tr.data().read(buf);
            if (!n) {
                out.error = n.error().display();
                return out;
            }
            if (*n == 0) break;
            d.append(reinterpret_cast<char*>(buf), *n);
        }
        // An entry is recorded only after its data has been fully drained, so an entry whose data
        // is cut short never appears in entries.
        out.entries.push_back(std::move(**e));
        out.data.push_back(std::move(d));
    }
}

std::vector<std::uint8_t> block_of(tar::Block b) { return {b.begin(), b.end()}; }

void append(std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>& more) {
    s.insert(s.end(), more.begin(), more.end());
}
void append_data(std::vector<std::uint8_t>& s, std::string_view data) {
    s.insert(s.end(), data.begin(), data.end());
    // Pads to the next multiple of 512. For example, 5 bytes get 507 zeros, and 512 bytes get
    // none, because the outer % 512 turns 512 into 0.
    s.resize(s.size() + (512 - data.size() % 512) % 512, 0);
}

// A header block, with another magic when one is given.
std::vector<std::uint8_t> hdr(std::string_view name, char type, std::uint64_t size, std::string_view magic = {}) {
    // Mode 0644 and mtime 0; callers choose the name, type and size.
    auto b = block_of(tar::encode_header(name, 0644, size, 0, type));
    if (!magic.empty()) {
        // Overwrites the 8 bytes at 257, which hold the magic and version, so magic must have at
        // least 8 bytes. reseal is needed because the checksum covers these bytes.
        std::memcpy(b.data() + 257, magic.data(), 8);
        reseal(b.data());
    }
    return b;
}

// A GNU long-name record.
void append_long_name(std::vector<std::uint8_t>& s, std::string_view name) {
    // The size counts the trailing NUL, so a 101-byte name gives size 102.
    append(s, hdr("././@LongLink", 'L', name.size() + 1));
    append_data(s, std::string(name) + std::string(1, '\0'));
}

}  // namespace

TEST(TarWriter, FolderHeaderBytes) {
    // The expected header spells out mode 0755, zero ids and size, and the mtime 1700000000 as
    // octal 14524770400, with the GNU magic "ustar  \0". A folder has no data block, only the
    // header and the two end blocks.
    auto s = write_stream({{"d/", ""}}, 1700000000);
    ASSERT_EQ(s.size(), 512u + 1024u);
    std::vector<std::uint8_t> want(512, 0);
    auto put = [&](std::size_t off, std::string_view v) { std::memcpy(want.data() + off, v.data(), v.size()); };
    put(0, "d/");
    put(100, std::string_view("0000755\0" "0000000\0" "0000000\0", 24));
    put(124, std::string_view("00000000000\0" "14524770400\0", 24));
    put(148, std::string_view("0006172\0", 8));
    put(156, "5");
    put(257, std::string_view("ustar  \0", 8));
    EXPECT_EQ(std::vector<std::uint8_t>(s.begin(), s.begin() + 512), want);
    EXPECT_TRUE(std::all_of(s.begin() + 512, s.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(TarWriter, FileHeaderAndPadding) {
    // With no mtime the writer still fills the field with zeros. The 5 bytes of "hello" take one
    // padded data block.
    auto s = write_stream({{"f.txt", "hello"}}, std::nullopt);
    ASSERT_EQ(s.size(), 512u + 512u + 1024u);
    EXPECT_EQ(field(s, 0, 100, 8), std::string("0000644\0", 8));
    EXPECT_EQ(field(s, 0, 124, 12), std::string("00000000005\0", 12));
    EXPECT_EQ(field(s, 0, 136, 12), std::string("00000000000\0", 12));
    EXPECT_EQ(field(s, 0, 156, 1), "0");
    EXPECT_EQ(field(s, 1, 0, 6), std::string("hello\0", 6));
}

TEST(TarWriter, LongNamesGetARecordAndAWholeCharacterCut) {
    const std::string n100(100, 'a');
    const std::string n101(101, 'b');
    // 99 bytes, then "é" across byte 100, then more.
    const std::string split = std::string(99, 'c') + "\xc3\xa9" + "z";
    {
        // Exactly 100 bytes fill the name field without a NUL and need no extension record.
        auto s = write_stream({{n100, ""}});
        ASSERT_EQ(s.size(), 512u + 1024u);
        EXPECT_EQ(field(s, 0, 0, 100), n100);
    }
    {
        // 101 bytes do not fit, so a LongLink header, one data block holding 102 bytes, and the
        // entry's own header make three blocks.
        auto s = write_stream({{n101, ""}});
        ASSERT_EQ(s.size(), 3 * 512u + 1024u);
        EXPECT_EQ(field(s, 0, 0, 14), std::string("././@LongLink\0", 14));
        EXPECT_EQ(field(s, 0, 100, 8), std::string("0000644\0", 8));
        EXPECT_EQ(field(s, 0, 124, 12), std::string("00000000146\0", 12));  // 102
        EXPECT_EQ(field(s, 0, 136, 12), std::string("00000000000\0", 12));
        EXPECT_EQ(field(s, 0, 156, 1), "L");
        EXPECT_EQ(field(s, 0, 257, 8), std::string("ustar  \0", 8));
        EXPECT_EQ(field(s, 1, 0, 102), n101 + std::string(1, '\0'));
        // The entry's own header keeps the first 100 bytes of the long name.
        EXPECT_EQ(field(s, 2, 0, 100), std::string(100, 'b'));
        EXPECT_EQ(field(s, 2, 156, 1), "0");
    }
    {
        auto s = write_stream({{split, ""}});
        // The two-byte character would span bytes 99 and 100, so the cut falls at 99 and byte 99
        // becomes NUL. The full name still comes back from the long-name record.
        EXPECT_EQ(field(s, 2, 0, 100), std::string(99, 'c') + std::string(1, '\0'));
        auto back = read_stream(s);
        ASSERT_FALSE(back.error) << *back.error;
        ASSERT_EQ(back.entries.size(), 1u);
        EXPECT_EQ(back.entries[0].name, split);
    }
}

TEST(TarWriter, ChecksumIsAnUnsignedSumInSevenDigits) {
    // The name's bytes above 127 make a signed sum differ from an unsigned one, so this header
    // shows which one the writer uses.
    auto s = write_stream({{"\xc3\xa9t\xc3\xa9.txt", "x"}});
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : s[i];
    char want[9];
    std::snprintf(want, sizeof want, "%07o", sum);
    EXPECT_EQ(field(s, 0, 148, 8), std::string(want, 8));
    EXPECT_EQ(read_stream(s).entries.size(), 1u);
}

TEST(TarWriter, LargeNumbersAndOldTimes) {
    // 2^33 is 8^11, one more than eleven octal digits can hold, so the writer switches to
    // base-256. The first byte gets 0x80 and the value is big-endian in the rest, which puts 0x02
    // in byte 7 and zeros in bytes 8..11.
    auto big = tar::encode_header("f", 0644, std::uint64_t{1} << 33, std::int64_t{1} << 33, '0');
    const std::uint8_t base256[12] = {0x80, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(big.data() + 124, base256, 12), 0);
    EXPECT_EQ(std::memcmp(big.data() + 136, base256, 12), 0);
    // 2^33 - 1 still fits as 77777777777. An mtime of -1 is expected to come out as all zeros.
    auto edge = tar::encode_header("f", 0644, (std::uint64_t{1} << 33) - 1, -1, '0');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(edge.data() + 124), 12), std::string("77777777777\0", 12));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(edge.data() + 136), 12), std::string("00000000000\0", 12));
    // The reader takes base-256 back.
    std::vector<std::uint8_t> s = block_of(tar::encode_header("d/", 0755, 0, std::int64_t{1} << 34, '5'));
    s.resize(s.size() + 1024);
    auto back = read_stream(s);
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].mtime, std::int64_t{1} << 34);
}

TEST(TarReader, RoundTripsWhatTheWriterWrites) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"top/", ""},
        {"top/empty", ""},
        {"top/one", std::string(512, '1')},
        {"top/\xe6\x97\xa5\xe6\x9c\xac/", ""},
        {"top/" + std::string(150, 'n'), std::string(1000, 'q')},
    };
    // The entries cover a 512-byte file that needs no padding, a 150-byte name that needs a
    // long-name record, a non-ASCII folder name, and 1000 bytes of data spanning two blocks.
    auto s = write_stream(entries, 1234567);
    auto back = read_stream(s);
    ASSERT_FALSE(back.error) << *back.error;
    ASSERT_EQ(back.entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(back.entries[i].name, entries[i].first);
        EXPECT_EQ(back.data[i], entries[i].second);
        EXPECT_EQ(back.entries[i].type, entries[i].first.ends_with('/') ? '5' : '0');
        EXPECT_EQ(back.entries[i].mtime, 1234567);
    }
}

TEST(TarReader, ExtensionRecordsNamesAndEnds) {
    const std::string pax = "path=from/pax\n";
    // The length prefix counts itself, so the + 3 holds only while the total stays at two digits.
    const std::string pax_rec = std::to_string(pax.size() + 3) + " " + pax;  // "17 path=from/pax\n"
    // POSIX magic is "ustar\0" followed by version "00". none is eight NULs, which matches neither
    // the POSIX nor the GNU form.
    const std::string_view posix("ustar\0" "00", 8);
    const std::string_view none("\0\0\0\0\0\0\0\0", 8);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
        std::vector<std::string> names;
        std::vector<std::uint8_t> types;
        std::optional<std::string> error;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> s = hdr("././@LongLink", 'L', 10);
        append_data(s, std::string("long/name\0", 10));
        append(s, hdr("short", '0', 0));
        cases.push_back({"GNU long name", s, {"long/name"}, {'0'}, {}});
    }
    {
        // Without a magic, 'L' is not taken as an extension, so the record is listed as an entry
        // of its own and its bytes are read as entry data.
        std::vector<std::uint8_t> s = hdr("././@LongLink", 'L', 10, none);
        append_data(s, std::string("long/name\0", 10));
        cases.push_back({"L without magic is an entry", s, {"././@LongLink"}, {'L'}, {}});
    }
    {
        std::vector<std::uint8_t> s = hdr("pax", 'x', pax_rec.size(), posix);
        append_data(s, pax_rec);
        append(s, hdr("short", '0', 0, posix));
        // The GNU case ends without end blocks and is still expected to finish cleanly; here the
        // two zero blocks follow the entry.
        s.resize(s.size() + 1024);
        cases.push_back({"PAX path", s, {"from/pax"}, {'0'}, {}});
    }
    {
        // The prefix field at 345 is joined to the name with '/' only under POSIX magic. The
        // GNU-magic copy g keeps the bare name.
        auto b = hdr("name", '0', 0, posix);
        std::memcpy(b.data() + 345, "pre/fix", 7);
        reseal(b.data());
        auto g = hdr("name", '0', 0);
        std::memcpy(g.data() + 345, "pre/fix", 7);
        reseal(g.data());
        std::vector<std::uint8_t> s = b;
        append(s, g);
        cases.push_back({"prefix only under POSIX magic", s, {"pre/fix/name", "name"}, {'0', '0'}, {}});
    }
    {
        // No end blocks at all: a stream that stops at a block boundary ends cleanly.
        std::vector<std::uint8_t> s = hdr("a", '0', 3);
        append_data(s, "abc");
        cases.push_back({"end at a block boundary", s, {"a"}, {'0'}, {}});
        s.resize(s.size() + 1024);
        // One stray byte after the end blocks would be a cut block if the reader went on, so
        // passing shows that reading stops at the end blocks.
        s.push_back(0x55);  // junk after the end is not looked at
        cases.push_back({"junk after the end", s, {"a"}, {'0'}, {}});
    }
    // Each of these type flags, '\0' included, comes back as a plain entry carrying its raw type.
    for (char t : {'1', '2', '3', '4', '6', 'S', 'g', 'X', '\0', '7'}) {
        cases.push_back({"raw type", hdr("t", t, 0), {"t"}, {static_cast<std::uint8_t>(t)}, {}});
    }
    {
        auto b = hdr("a", '0', 0);
        // Flipping the low bit of the first checksum digit changes the stored sum by one.
        b[148] ^= 1;
        cases.push_back({"bad checksum", b, {}, {}, "malformed tar: a header fails its checksum"});
    }
    {
        auto b = hdr("\xc3\xa9", '0', 0);
        // A signed sum (what a char-based sum gives) is not accepted.
        int sum = 0;
        // As signed chars, 0xc3 and 0xa9 count 256 less each, so this sum is 512 below the
        // unsigned one.
        for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<signed char>(b[i]);
        std::snprintf(reinterpret_cast<char*>(b.data() + 148), 8, "%07o", sum);
        cases.push_back({"signed checksum", b, {}, {}, "malformed tar: a header fails its checksum"});
    }
    {
        auto b = hdr("a", '0', 0);
        // Neither '9' nor 'x' is an octal digit.
        std::memcpy(b.data() + 124, "0000000009x\0", 12);
        reseal(b.data());
        cases.push_back({"size not a number", b, {}, {}, "malformed tar: a header's size is not a number"});
    }
    {
        auto b = hdr("a", '0', 0);
        b.resize(300);
        cases.push_back({"cut block", b, {}, {}, "malformed tar: the stream ends inside a block"});
    }
    {
        // A size of 1000 needs 1024 bytes of data blocks, but only 600 follow.
        std::vector<std::uint8_t> s = hdr("a", '0', 1000);
        s.resize(s.size() + 600, 'x');
        cases.push_back({"cut data", s, {}, {}, "malformed tar: the stream ends inside an entry"});
    }
    {
        // One byte over 1 MiB. The 'x' case has no data at all, so its limit must be checked
        // against the header's size before any data is read.
        std::vector<std::uint8_t> s = hdr("././@LongLink", 'L', (1 << 20) + 1);
        append_data(s, std::string((1 << 20) + 1, 'n'));
        cases.push_back({"oversized L", s, {}, {}, "malformed tar: an extension record is larger than 1 MiB"});
        std::vector<std::uint8_t> x = hdr("pax", 'x', (1 << 20) + 1, posix);
        cases.push_back({"oversized x", x, {}, {}, "malformed tar: an extension record is larger than 1 MiB"});
    }
    {
        // An extension record followed only by end blocks has no entry to apply to.
        std::vector<std::uint8_t> s = hdr("././@LongLink", 'L', 2);
        append_data(s, std::string("a\0", 2));
        s.resize(s.size() + 1024);
        cases.push_back({"extension then end", s, {}, {}, "malformed tar: an extension record is not followed by an entry"});
    }
    {
        // The record claims 99 bytes, but only 12 are present.
        std::vector<std::uint8_t> s = hdr("pax", 'x', 12, posix);
        append_data(s, "99 path=a\nzz");
        cases.push_back({"bad PAX record", s, {}, {}, "malformed tar: a bad PAX record"});
    }

    // Names and types are compared for failing cases too, which checks what was listed before the
    // error. The streamed *r.error is evaluated only when an expectation fails, and that happens
    // only while an error is present.
    for (const Case& c : cases) {
        auto r = read_stream(c.stream);
        std::vector<std::string> names;
        std::vector<std::uint8_t> types;
        for (const auto& e : r.entries) {
            names.push_back(e.name);
            types.push_back(e.type);
        }
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(types, c.types) << c.what;
        if (c.error) {
            ASSERT_TRUE(r.error) << c.what;
            // A substring match allows the displayed error to carry more text than c.error.
            EXPECT_NE(r.error->find(*c.error), std::string::npos) << c.what << ": " << *r.error;
        } else {
            EXPECT_FALSE(r.error) << c.what << ": " << *r.error;
        }
    }
}

TEST(TarReader, EmptyStreamHasNoEntriesAndExactlyOneMiBRecordIsAccepted) {
    EXPECT_TRUE(read_stream({}).entries.empty());
    EXPECT_FALSE(read_stream({}).error);
    // The limit is inclusive: a record of exactly 2^20 bytes, a name of 2^20 - 1 bytes plus its
    // NUL, is accepted.
    std::vector<std::uint8_t> s = block_of(tar::encode_header("././@LongLink", 0644, 1 << 20, 0, 'L'));
    std::string name((1 << 20) - 1, 'n');
    append_data(s, name + std::string(1, '\0'));
    append(s, block_of(tar::encode_header("x", 0644, 0, 0, '0')));
    auto r = read_stream(s);
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].name, name);
}

TEST(TarReader, NamesFromExtensionRecordsAreWipedBeforeTheirMemoryGoesBack) {
    const std::string secret = "plans/for/the/merger/with/acme.xlsx";
    const std::string_view posix("ustar\0" "00", 8);
    const std::string pax = "path=" + secret + "\n";
    // With the secret name, pax is 41 bytes, so the record is 44 bytes long; the assertion guards
    // the two-digit assumption behind + 3.
    const std::string pax_rec = std::to_string(pax.size() + 3) + " " + pax;
    ASSERT_EQ(pax_rec.size(), pax.size() + 3);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
        bool fails;
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> s = hdr("pax", 'x', pax_rec.size(), posix);
        append_data(s, pax_rec);
        append(s, hdr("short", '0', 0, posix));
        cases.push_back({"PAX records", s, false});
    }
    {
        std::vector<std::uint8_t> s;
        append_long_name(s, secret);
        auto b = hdr("short", '0', 0);
        // The entry after the long name fails its checksum, so the reader errors while still
        // holding the long name.
        b[148] ^= 1;
        append(s, b);
        cases.push_back({"long name of an entry whose header fails", s, true});
    }
    {
        std::vector<std::uint8_t> s;
        append_long_name(s, secret);
        // The second long name replaces the first before any entry uses either one.
        append_long_name(s, "the/name/that/counts/in/the/end.txt");
        append(s, hdr("short", '0', 0));
        cases.push_back({"long name replaced by a second one", s, false});
    }
    for (const Case& c : cases) {
        // A new watch on the secret name is made for each case before reading, and each case
        // expects it to report at least one sighting.
        orx_test::WipeWatch watch(secret);
        auto r = read_stream(c.stream);
        EXPECT_EQ(r.error.has_value(), c.fails) << c.what;
        EXPECT_GE(watch.seen(), 1) << c.what;
    }
}
