// Unpacking whole ZIP archives into a destination: what is created, and that every
// hostile or damaged archive fails with its own error and leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/zip_builder.hpp"
#include "orx_archive_crypto/zip/read.hpp"
#include "orx_archive_crypto/zip/write.hpp"

namespace orx = orx_archive_crypto;
namespace zr = orx::zip::read;
namespace zb = zip_builder;
using orx::Error;
using K = Error::Kind;
using orx_test::ScratchDir;

namespace {

// The passphrase used to build every AES entry; a test passes another value to make the passphrase
// wrong.
const std::string kPass = "a passphrase of some length";

// Collects what one unpack produced: the result with its byte count, every entry notice in the
// order sent, and the totals if the plan callback ran.
struct Unpacked {
    orx::Result<std::uint64_t> result;
    std::vector<orx::control::EntryNotice> notices;
    std::optional<orx::control::Totals> totals;
};

// Both callbacks write into the local u through references, so they must not outlive this call; a
// null cancel pointer means the run cannot be cancelled.
Unpacked unpack(const zb::Bytes& bytes, const std::string& dest, const std::string& pass = kPass,
                const std::atomic<bool>* cancel = nullptr) {
    // The result starts as a success of 0 and is always overwritten by unpack's own result.
    Unpacked u{0, {}, {}};
    orx::control::Control control;
    control.cancel = cancel;
    control.entry = [&](const orx::control::EntryNotice& n) { u.notices.push_back(n); };
    control.plan = [&](const orx::control::Totals& t) { u.totals = t; };
    orx::Passphrase p{std::string(pass)};
    u.result = zr::unpack(std::make_unique<zr::MemorySource>(bytes), dest, p, control);
    return u;
}

zb::Bytes archive_of(std::vector<zb::Entry> entries) {
    zb::Archive a;
    a.entries = std::move(entries);
    return zb::build(a);
}

zb::Bytes one_entry(zb::Entry e) { return archive_of({std::move(e)}); }

// Appends an extended timestamp after any extras the entry already has, so an AES field stays in
// place beside it.
zb::Entry with_time(zb::Entry e, std::uint32_t unix_time) {
    zb::Bytes x = zb::unix_time_extra(unix_time);
    e.central_extra.insert(e.central_extra.end(), x.begin(), x.end());
    return e;
}

}  // namespace

TEST(ZipUnpack, CreatesTheTreeWithTimesAndReportsIt) {
    ScratchDir dir;
    const std::string dest = dir / "out";
    zb::Bytes b = archive_of({
        zb::folder("docs/"),
        with_time(zb::aes("docs/a.txt", "alpha", kPass), 1700000000),
        zb::aes("deep/er/b.bin", std::string(70000, 'b'), kPass, 1, 1, false),
        zb::folder("empty/"),
        zb::deflated("docs/empty.txt", ""),  // empty and plain beside encrypted files
    });
    Unpacked u = unpack(b, dest);
    ASSERT_TRUE(u.result) << u.result.error().display();
    // The count is the bytes written: 5 for "alpha", 70,000 for b.bin, 0 for the rest.
    EXPECT_EQ(*u.result, 70005u);
    using Snap = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(orx_test::snapshot(dest), (Snap{{"deep/", ""},
                                              {"deep/er/", ""},
                                              {"deep/er/b.bin", std::string(70000, 'b')},
                                              {"docs/", ""},
                                              {"docs/a.txt", "alpha"},
                                              {"docs/empty.txt", ""},
                                              {"empty/", ""}}));
    EXPECT_EQ(orx_test::mtime_of(dest + "/docs/a.txt"), 1700000000);
    // The parent holds only the destination, so no working files are left beside it after success.
    EXPECT_EQ(orx_test::list_names(dir.path()), std::vector<std::string>{"out"});

    ASSERT_TRUE(u.totals);
    EXPECT_EQ(u.totals->entries, 5u);
    EXPECT_EQ(u.totals->bytes, 70005u);
    ASSERT_EQ(u.notices.size(), 5u);
    EXPECT_EQ(u.notices[2].name, "deep/er/b.bin");
    EXPECT_EQ(u.notices[2].index, 2u);
    EXPECT_EQ(u.notices[2].size, 70000u);
    // Notices follow archive order, so index 3 is the "empty/" folder.
    EXPECT_TRUE(u.notices[3].is_dir);
}

TEST(ZipUnpack, SymbolicLinkEntriesBecomePlainFiles) {
    ScratchDir dir;
    zb::Entry link = zb::stored("link", "/etc");
    // The mode from 0120777 sits in the upper 16 bits of the external attributes.
    link.external = (0120777u << 16);  // a Unix symbolic link
    Unpacked u = unpack(archive_of({link}), dir / "out");
    ASSERT_TRUE(u.result) << u.result.error().display();
    using Snap = std::vector<std::pair<std::string, std::string>>;
    // The link's target comes out as the file's text instead of a link.
    EXPECT_EQ(orx_test::snapshot(dir / "out"), (Snap{{"link", "/etc"}}));
}

TEST(ZipUnpack, HostileAndDamagedArchivesLeaveNothing) {
    const std::string big = std::string(100000, 'z');
    struct Case {
        const char* label;
        std::function<zb::Bytes()> make;
        K kind;
        // Some failures give no fixed text, so only their kind is compared.
        std::string text;  // not compared when empty
        std::string pass = kPass;
    };
    // Builds, when called, an archive whose single stored entry has the given name.
    auto unsafe = [&](const char* name) { return [=] { return archive_of({zb::stored(name, "x")}); }; };
    const std::string unsafe_text = "an entry name is unsafe to write to disk";
    const std::string twice = "the archive names the same file twice";
    std::vector<Case> cases = {
        {"parent folder", unsafe("../evil"), K::Damaged, unsafe_text},
        {"inner parent folder", unsafe("a/../../evil"), K::Damaged, unsafe_text},
        {"absolute", unsafe("/tmp/evil"), K::Damaged, unsafe_text},
        {"backslash", unsafe("..\\evil"), K::Damaged, unsafe_text},
        {"drive letter", unsafe("C:evil"), K::Damaged, unsafe_text},
        {"device name", unsafe("docs/aux.txt"), K::Damaged, unsafe_text},
        {"empty part", unsafe("a//b"), K::Damaged, unsafe_text},
        {"empty name", unsafe(""), K::Damaged, unsafe_text},
        {"unsafe through the Unicode Path", [] {
             zb::Entry e = zb::stored("harmless", "x");
             e.central_extra = zb::unicode_path_extra("harmless", "../evil");
             return one_entry(e);
         }, K::Damaged, unsafe_text},
        {"unsafe name after good entries in an AES archive, wrong passphrase", [] {
             return archive_of({zb::aes("good", "g", kPass), zb::aes("../bad", "b", kPass)});
         }, K::Damaged, unsafe_text, "wrong"},
        {"the same file twice", [] { return archive_of({zb::stored("a", "1"), zb::stored("a", "2")}); }, K::Damaged,
         twice},
        {"a file where a folder was made", [] { return archive_of({zb::folder("d/"), zb::stored("d", "1")}); },
         K::Damaged, twice},
        {"a folder where a file was made", [] { return archive_of({zb::stored("d", "1"), zb::folder("d/")}); },
         K::Damaged, twice},
        {"through a link entry's file", [] {
             // The link entry becomes a plain file "esc", so "esc/evil" needs a folder where a
             // file already stands and fails like a duplicate.
             zb::Entry link = zb::stored("esc", "/tmp");
             link.external = (0120777u << 16);
             return archive_of({link, zb::stored("esc/evil", "x")});
         }, K::Damaged, twice},  // the link entry is a plain file: nothing is written below it
        {"non-empty plain file beside encrypted ones", [] {
             return archive_of({zb::aes("secret", "s", kPass), zb::stored("plain", "p")});
         }, K::Unsupported, "plain is not encrypted, in a zip that has encrypted entries"},
        {"wrong authentication code", [&] {
             zb::Entry e = zb::aes("f", big, kPass);
             // The entry before it is valid and may already be written, yet nothing may remain
             // after this failure.
             e.data.back() ^= 1;
             return archive_of({zb::aes("first", "fine", kPass), e});
         }, K::Damaged, "an entry failed authentication"},
        {"wrong passphrase", [&] { return one_entry(zb::aes("f", big, kPass)); }, K::WrongPassphrase, "", "not it"},
        {"CRC-32 mismatch", [&] {
             zb::Entry e = zb::deflated("f", big);
             e.crc32 = 0;
             return one_entry(e);
         }, K::Damaged, "an entry's CRC-32 does not match"},
        {"size stated too small", [&] {
             zb::Entry e = zb::deflated("f", big);
             // 99,999 against the 100,000 bytes actually held: output runs past the stated size.
             e.uncompressed_size = 99999;
             return one_entry(e);
         }, K::Damaged, "an entry is larger than its directory states"},
        {"size stated too large", [&] {
             zb::Entry e = zb::aes("f", big, kPass);
             // One byte more than the data holds: decryption ends short of the stated size.
             e.uncompressed_size = 100001;
             return one_entry(e);
         }, K::Damaged, "an entry is not the size its directory states"},
        {"corrupt Deflate", [&] {
             zb::Entry e = zb::deflated("f", big);
             e.data[e.data.size() / 2] ^= 0xFF;
             return one_entry(e);
         }, K::Damaged, ""},
        {"cut Deflate", [&] {
             zb::Entry e = zb::deflated("f", big);
             // Removing 3 bytes cuts the Deflate stream before its end.
             e.compressed_size -= 3;
             return one_entry(e);
         }, K::Damaged, "an entry's compressed data is corrupt"},
        {"central offset pointing at another entry", [] {
             zb::Entry b = zb::stored("b", "second");
             // "first!" and "second" are both 6 bytes, so the size check passes and only the
             // CRC-32 of "second" fails on the data of "a".
             b.local_offset = 0;  // the local header of "a"
             return archive_of({zb::stored("a", "first!"), b});
         }, K::Damaged, "an entry's CRC-32 does not match"},
        {"junk before an archive whose offsets were not moved", [] {
             zb::Bytes b = archive_of({zb::stored("a", "first")});
             // Unlike a built prefix, these 77 bytes shift everything while the end record keeps
             // its old offset, which now lands 77 bytes short of the central directory.
             b.insert(b.begin(), 77, 'J');
             return b;
         }, K::Damaged, "the central directory is malformed"},
        {"cut after its first half", [&] {
             zb::Bytes b = one_entry(zb::stored("f", big));
             // Halving the file removes the end record, so the error is that of bytes that are not
             // a ZIP file.
             b.resize(b.size() / 2);
             return b;
         }, K::Unsupported, "not a zip file (no end of central directory record)"},
        {"cut inside the end record", [&] {
             zb::Bytes b = one_entry(zb::stored("f", big));
             b.resize(b.size() - 1);
             return b;
         }, K::Unsupported, "not a zip file (no end of central directory record)"},
        {"empty file", [] { return zb::Bytes{}; }, K::Unsupported, "not a zip file"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // Each case gets a fresh scratch folder so leftovers from one case cannot hide in another.
        Unpacked u = unpack(c.make(), dir / "out", c.pass);
        ASSERT_FALSE(u.result) << c.label;
        EXPECT_EQ(u.result.error().kind(), c.kind) << c.label << ": " << u.result.error().display();
        if (!c.text.empty()) {
            EXPECT_EQ(u.result.error().text(), c.text) << c.label;
        }
        // Failure must leave not even the destination folder behind.
        EXPECT_TRUE(orx_test::list_names(dir.path()).empty()) << c.label;
    }
}

TEST(ZipUnpack, CancelHalfwayLeavesNothing) {
    ScratchDir dir;
    std::vector<zb::Entry> entries;
    for (int i = 0; i < 4; ++i) entries.push_back(zb::deflated("f" + std::to_string(i), std::string(200000, 'q')));
    std::atomic<bool> cancel{false};
    orx::control::Control control;
    control.cancel = &cancel;
    control.entry = [&](const orx::control::EntryNotice& n) {
        // Requests cancellation once the notice for the third entry arrives; the run must notice
        // it and remove what it had written.
        if (n.index == 2) cancel = true;
    };
    orx::Passphrase p{std::string(kPass)};
    zb::Bytes b = archive_of(entries);
    auto r = zr::unpack(std::make_unique<zr::MemorySource>(b), dir / "out", p, control);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), K::Cancelled);
    EXPECT_TRUE(orx_test::list_names(dir.path()).empty());
}

TEST(ZipUnpack, ExistingDestinationIsNotTouched) {
    ScratchDir dir;
    // A destination that already exists is refused as invalid input, and the file placed there
    // keeps its contents.
    orx_test::make_dir(dir / "out");
    orx_test::write_file(dir / "out/keep", "mine");
    Unpacked u = unpack(archive_of({zb::stored("keep", "theirs")}), dir / "out");
    ASSERT_FALSE(u.result);
    EXPECT_EQ(u.result.error().kind(), K::InvalidInput);
    EXPECT_EQ(orx_test::read_file(dir / "out/keep"), "mine");
    EXPECT_EQ(orx_test::list_names(dir.path()), std::vector<std::string>{"out"});
}

TEST(ZipUnpack, WhatThisSystemWritesUnpacksToTheSameTree) {
    ScratchDir dir;
    const std::string in = dir / "in";
    orx_test::make_dir(in);
    orx_test::make_dir(in + "/empty");
    orx_test::make_dir(in + "/sub");
    std::string big;
    // Numbered rows until at least 200,000 bytes, so the data is not one repeated byte.
    for (int i = 0; big.size() < 200000; ++i) big += "row " + std::to_string(i) + "\n";
    orx_test::write_file(in + "/sub/big.txt", big);
    orx_test::write_file(in + "/Gr\xC3\xBC\xC3\x9F" "e.txt", "utf-8 name");
    orx_test::write_file(in + "/zero", "");
    orx_test::set_mtime(in + "/sub/big.txt", 1500000000);

    std::vector<std::uint8_t> zip;
    orx::io::VectorWriter w(zip);
    orx::Passphrase p{std::string(kPass)};
    orx::control::Control control;
    std::vector<std::string> inputs{in};
    // Packs the folder with this system's own writer and the same passphrase, so the reader is
    // tested on what the writer produces.
    auto packed = orx::zip::pack_paths(inputs, w, p, control);
    ASSERT_TRUE(packed) << packed.error().display();

    Unpacked u = unpack(zip, dir / "out");
    ASSERT_TRUE(u.result) << u.result.error().display();
    // pack_paths stores the folder under its own name, so the tree comes back under out/in and
    // must match the source entry for entry.
    EXPECT_EQ(orx_test::snapshot(dir / "out/in"), orx_test::snapshot(in));
    EXPECT_EQ(orx_test::mtime_of(dir / "out/in/sub/big.txt"), 1500000000);
}
