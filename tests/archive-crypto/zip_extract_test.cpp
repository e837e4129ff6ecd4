// Extracting single entries: every encryption and method, the checks on local
// headers, sizes, CRC-32 and authentication codes, and that an AES entry writes
// nothing before its whole code was verified.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "archive-crypto/support/wipe_watch.hpp"
#include "archive-crypto/support/zip_builder.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace orx = orx_archive_crypto;
namespace zr = orx::zip::read;
namespace zb = zip_builder;
using orx::Error;
using K = Error::Kind;

namespace {

// The default passphrase for extract and for the builder's encrypted entries.
const std::string kPass = "correct horse battery staple";

// Builds numbered text lines and cuts them to exactly n bytes, so n = 0 gives an empty string. i *
// 7919 % 1000 varies the numbers so that the text is not one short repeat.
std::string sample(std::size_t n) {
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    s.resize(n);
    return s;
}

// A memory source that can run a hook on every read, to change the archive or set
// the cancel flag at a chosen moment.
class HookedSource final : public zr::Source {
public:
    // Holds only a reference, so the vector must outlive the source. Changes made to it, for
    // example by the hook, show up in later reads.
    explicit HookedSource(zb::Bytes& data) : data_(data) {}
    std::function<void(std::uint64_t offset, std::size_t n)> hook;
    orx::IoResult<std::uint64_t> length() override { return data_.size(); }
    orx::IoResult<std::size_t> read_at(std::uint64_t offset, orx::io::Bytes buf) override {
        // The hook runs before the bytes are copied, so a change it makes is already visible in
        // this same read.
        if (hook) hook(offset, buf.size());
        // A new MemorySource is made on every read, over the vector's current contents.
        zr::MemorySource m(data_);
        return m.read_at(offset, buf);
    }

private:
    zb::Bytes& data_;
};

// result holds the byte count extract returned or its error; out holds the bytes written; progress
// is control.done after extraction.
struct Extracted {
    orx::Result<std::uint64_t> result;
    std::string out;
    std::uint64_t progress;
};

// Opens from the given source, or from a memory source over bytes when none is given. When the
// archive fails to open, the error is returned with empty output and zero progress.
Extracted extract(const zb::Bytes& bytes, std::size_t index, const std::string& pass = kPass,
                  std::unique_ptr<zr::Source> source = nullptr, const std::atomic<bool>* cancel = nullptr) {
    if (!source) source = std::make_unique<zr::MemorySource>(bytes);
    auto archive = zr::ZipArchive::open(std::move(source));
    if (!archive) return {orx::error::fail(std::move(archive.error())), {}, 0};
    std::vector<std::uint8_t> out;
    orx::io::VectorWriter w(out);
    orx::control::Control control;
    control.cancel = cancel;
    orx::Passphrase p{std::string(pass)};
    auto r = archive->extract(index, w, p, control);
    return {std::move(r), std::string(out.begin(), out.end()), control.done};
}

// Offset of entry 0's data when it is the first thing in the archive.
std::size_t first_data(const zb::Entry& e) { return 30 + e.name.size() + e.local_extra.size(); }

// ASSERT_FALSE returns only from this helper, so in a loop a case that unexpectedly succeeds skips
// its remaining checks while the other cases still run.
void expect_error(const Extracted& x, K kind, std::string_view text, const char* label) {
    ASSERT_FALSE(x.result) << label;
    EXPECT_EQ(x.result.error().kind(), kind) << label << ": " << x.result.error().display();
    EXPECT_EQ(x.result.error().text(), text) << label;
}

}  // namespace

TEST(ZipExtract, EveryEncryptionAndMethodRoundTrips) {
    const std::string small = "tiny";
    const std::string big = sample(200000);  // several copy blocks
    struct Case {
        const char* label;
        zb::Entry entry;
        std::string content;
    };
    // Following the labels, the aes arguments are the strength (1, 2, 3 for 128, 192, 256), the AE
    // version and whether to deflate; the trailing 1000 appends bytes after the Deflate stream.
    // The zipcrypto flags are whether to deflate and whether the check byte comes from the time.
    std::vector<Case> cases = {
        {"stored", zb::stored("f", big), big},
        {"deflated", zb::deflated("f", big), big},
        {"empty deflated", zb::deflated("f", ""), ""},
        {"AE-2 AES-256 deflated", zb::aes("f", big, kPass, 3, 2, true), big},
        {"AE-2 AES-128 stored", zb::aes("f", big, kPass, 1, 2, false), big},
        {"AE-1 AES-192 deflated", zb::aes("f", big, kPass, 2, 1, true), big},
        {"AE-1 AES-256 stored, tiny", zb::aes("f", small, kPass, 3, 1, false), small},
        {"AES of an empty file", zb::aes("f", "", kPass, 3, 2, true), ""},
        {"AES with data after the Deflate end", zb::aes("f", big, kPass, 3, 2, true, 1000), big},
        {"ZipCrypto deflated, CRC check byte", zb::zipcrypto("f", big, kPass, true, false), big},
        {"ZipCrypto stored, time check byte", zb::zipcrypto("f", small, kPass, false, true), small},
    };
    // Each case sits alone at index 0. The returned count, the written bytes and the progress must
    // all match the content.
    for (const Case& c : cases) {
        zb::Archive a;
        a.entries.push_back(c.entry);
        Extracted x = extract(zb::build(a), 0);
        ASSERT_TRUE(x.result) << c.label << ": " << x.result.error().display();
        EXPECT_EQ(*x.result, c.content.size()) << c.label;
        EXPECT_TRUE(x.out == c.content) << c.label;
        EXPECT_EQ(x.progress, c.content.size()) << c.label;
    }
}

TEST(ZipExtract, FoldersEmptyPlainEntriesAndIndexes) {
    zb::Archive a;
    // Entries 0 to 2 are an AES file, a folder and an empty file, so index 3 is out of range.
    a.entries.push_back(zb::aes("secret", "s", kPass));
    a.entries.push_back(zb::folder("d/"));
    // An empty plain entry beside encrypted ones is created without reading its data:
    // its local header is not even there.
    zb::Entry empty = zb::deflated("empty", "");
    // No local header is written, and the recorded offset points past the archive, so any attempt
    // to read this entry's data would fail.
    empty.write_local = false;
    empty.local_offset = 0xFFFFFF;
    a.entries.push_back(empty);
    zb::Bytes b = zb::build(a);

    Extracted x = extract(b, 1);
    ASSERT_TRUE(x.result);
    EXPECT_EQ(*x.result, 0u);
    x = extract(b, 2);
    ASSERT_TRUE(x.result) << x.result.error().display();
    EXPECT_EQ(*x.result, 0u);
    expect_error(extract(b, 3), K::InvalidInput, "there is no entry 3", "index");
}

TEST(ZipExtract, DamagedEntriesFailWithTheirOwnError) {
    const std::string content = sample(5000);
    struct Case {
        const char* label;
        std::function<zb::Bytes()> make;
        K kind;
        std::string text;
    };
    auto one = [](zb::Entry e) {
        zb::Archive a;
        a.entries.push_back(std::move(e));
        return zb::build(a);
    };
    std::vector<Case> cases = {
        {"local signature", [&] {
             zb::Bytes b = one(zb::stored("f", content));
             // The entry is first in the archive, so byte 0 is the start of its local header
             // signature.
             b[0] = 'X';
             return b;
         }, K::Damaged, "a local header is missing"},
        {"local header beyond the file", [&] {
             zb::Entry e = zb::stored("f", content);
             e.local_offset = 0x7FFFFFF0;
             return one(e);
         }, K::Damaged, "a local header is cut short"},
        {"local header cut by the end", [&] {
             zb::Entry e = zb::stored("f", content);
             e.local_offset = 5000 + 30 + 1 + 40;  // inside the central directory, 30 bytes do not fit
             return one(e);
         }, K::Damaged, "a local header is cut short"},
        {"stored size beyond the file", [&] {
             zb::Entry e = zb::stored("f", content);
             // Both sizes exceed the whole archive, so the range check fails before any data is
             // read.
             e.compressed_size = 100000;
             e.uncompressed_size = 100000;
             return one(e);
         }, K::Damaged, "an entry's stored size is out of range"},
        {"AES entry smaller than its overhead", [&] {
             zb::Entry e = zb::aes("f", content, kPass);
             e.compressed_size = 27;
             return one(e);
         }, K::Damaged, "an entry's stored size is out of range"},
        {"ZipCrypto entry smaller than its header", [&] {
             zb::Entry e = zb::zipcrypto("f", content, kPass);
             // One byte short of the 12-byte ZipCrypto header.
             e.compressed_size = 11;
             return one(e);
         }, K::Damaged, "an entry's stored size is out of range"},
        {"plain CRC-32", [&] {
             zb::Entry e = zb::deflated("f", content);
             e.crc32 ^= 1;
             return one(e);
         }, K::Damaged, "an entry's CRC-32 does not match"},
        {"Deflate yields more than stated", [&] {
             // 11 bytes inflate where 10 are stated, which gives the "larger" error. The 9-byte
             // case below gives a different "not the size" error.
             zb::Entry e = zb::deflated("f", "0123456789A");
             e.uncompressed_size = 10;
             return one(e);
         }, K::Damaged, "an entry is larger than its directory states"},
        {"Deflate yields less than stated", [&] {
             zb::Entry e = zb::deflated("f", "012345678");
             e.uncompressed_size = 10;
             return one(e);
         }, K::Damaged, "an entry is not the size its directory states"},
        {"stored data longer than stated", [&] {
             zb::Entry e = zb::stored("f", content);
             e.uncompressed_size = 100;
             return one(e);
         }, K::Damaged, "an entry is larger than its directory states"},
        {"corrupt Deflate", [&] {
             zb::Entry e = zb::deflated("f", content);
             e.data[0] = 0xFF;  // block type 3 does not exist
             return one(e);
         }, K::Damaged, "an entry's compressed data is corrupt"},
        {"Deflate cut short", [&] {
             zb::Entry e = zb::deflated("f", content);
             // Halving the stored size ends the Deflate stream early. This is reported as corrupt
             // data rather than as a size mismatch.
             e.compressed_size /= 2;
             return one(e);
         }, K::Damaged, "an entry's compressed data is corrupt"},
        {"AE-1 CRC-32", [&] {
             // An AE-1 entry keeps its CRC-32 check, so a flipped CRC bit is reported even though
             // authentication passes.
             zb::Entry e = zb::aes("f", content, kPass, 3, 1);
             e.crc32 ^= 1;
             return one(e);
         }, K::Damaged, "an entry's CRC-32 does not match"},
        {"AES wrong passphrase", [&] { return one(zb::aes("f", content, "another passphrase")); },
         K::WrongPassphrase, ""},
        {"ZipCrypto wrong check byte", [&] {
             zb::Entry e = zb::zipcrypto("f", content, kPass);
             e.crc32 ^= 0x01000000;  // the check byte is the CRC's high byte
             return one(e);
         }, K::WrongPassphrase, ""},
        {"ZipCrypto CRC-32", [&] {
             // Here the check byte comes from the time, so a flipped CRC bit passes the check byte
             // and is caught only by the CRC. ZipCrypto cannot tell a wrong passphrase from damage
             // at that point.
             zb::Entry e = zb::zipcrypto("f", content, kPass, true, true);
             e.crc32 ^= 1;
             return one(e);
         }, K::WrongPassphraseOrDamaged, ""},
        {"ZipCrypto size", [&] {
             zb::Entry e = zb::zipcrypto("f", content, kPass, true, true);
             e.uncompressed_size -= 1;
             return one(e);
         }, K::WrongPassphraseOrDamaged, ""},
    };
    for (const Case& c : cases) expect_error(extract(c.make(), 0), c.kind, c.text, c.label);
}

TEST(ZipExtract, AesWritesNothingUnlessTheWholeCodeVerifies) {
    const std::string content = sample(300000);
    zb::Entry e = zb::aes("f", content, kPass, 3, 2, false);
    const std::size_t data = first_data(e);
    // The salt length at strength 3, which is AES-256 per the labels above.
    const std::size_t s = 16;
    struct Flip {
        const char* label;
        std::size_t at;  // inside the entry's data
    };
    // s + 2 skips the salt and the verifier. The last 10 bytes are the code, so e.data.size() - 11
    // is the last ciphertext byte.
    for (const Flip& f : {Flip{"first ciphertext byte", s + 2}, Flip{"last ciphertext byte", e.data.size() - 11},
                          Flip{"first code byte", e.data.size() - 10}, Flip{"last code byte", e.data.size() - 1}}) {
        zb::Archive a;
        a.entries.push_back(e);
        zb::Bytes b = zb::build(a);
        // The entry's data starts at offset data in the archive, so this flips one bit of the
        // chosen byte.
        b[data + f.at] ^= 0x40;
        Extracted x = extract(b, 0);
        expect_error(x, K::Damaged, "an entry failed authentication", f.label);
        // No output and no progress: the whole entry is authenticated before any plaintext is
        // written.
        EXPECT_TRUE(x.out.empty()) << f.label;
        EXPECT_EQ(x.progress, 0u) << f.label;
    }
}

TEST(ZipExtract, WrongZipCryptoPassphraseThatPassesTheCheckByte) {
    const std::string content = sample(3000);
    zb::Entry e = zb::zipcrypto("f", content, kPass, true, false);
    zb::Archive a;
    a.entries.push_back(e);
    zb::Bytes b = zb::build(a);
    // About one passphrase in 256 passes the one-byte check; find one.
    int tried = 0;
    // The guesses are fixed strings, so the outcome is the same on every run. Guesses that fail
    // the check byte are skipped, and each one that passes must fail later as
    // WrongPassphraseOrDamaged.
    for (int i = 0; i < 5000; ++i) {
        Extracted x = extract(b, 0, "guess " + std::to_string(i));
        if (!x.result && x.result.error().kind() == K::WrongPassphrase) continue;
        ++tried;
        ASSERT_FALSE(x.result);
        EXPECT_EQ(x.result.error().kind(), K::WrongPassphraseOrDamaged);
        if (tried == 3) break;
    }
    EXPECT_EQ(tried, 3);
}

TEST(ZipExtract, CancelDuringTheAuthenticationPassWritesNothing) {
    // 1 MiB of content forces many reads of 65536 bytes or more.
    const std::string content = sample(1 << 20);
    zb::Archive a;
    a.entries.push_back(zb::aes("f", content, kPass, 3, 2, false));
    zb::Bytes b = zb::build(a);
    std::atomic<bool> cancel{false};
    auto source = std::make_unique<HookedSource>(b);
    int data_reads = 0;
    source->hook = [&](std::uint64_t, std::size_t n) {
        // Counts only the large data reads and raises cancel on the second one.
        if (n >= 65536 && ++data_reads == 2) cancel = true;  // a block in the middle of the first pass
    };
    Extracted x = extract(b, 0, kPass, std::move(source), &cancel);
    ASSERT_FALSE(x.result);
    EXPECT_EQ(x.result.error().kind(), K::Cancelled);
    EXPECT_TRUE(x.out.empty());
    // Exactly two large reads mean none followed the cancel, so neither pass continued.
    EXPECT_EQ(data_reads, 2);
}

TEST(ZipExtract, ArchiveChangedBetweenThePasses) {
    const std::string content = sample(100000);
    zb::Entry e = zb::aes("f", content, kPass, 3, 2, false);
    zb::Archive a;
    a.entries.push_back(e);
    zb::Bytes b = zb::build(a);
    // The offset in the archive of the entry's first code byte.
    const std::size_t code_at = first_data(e) + e.data.size() - 10;
    auto source = std::make_unique<HookedSource>(b);
    bool changed = false;
    source->hook = [&](std::uint64_t offset, std::size_t n) {
        // When the code is read after the first pass (a buffered read), alter a
        // ciphertext byte.
        if (!changed && n == zr::ArchiveReader::kBuffer && offset <= code_at && code_at < offset + n) {
            // Flips ciphertext byte 5, past the 16-byte salt and the 2-byte verifier. The
            // decrypting pass then reads data that differs from what was authenticated, and this
            // must be reported as the archive changing rather than as a failed code.
            b[first_data(e) + 16 + 2 + 5] ^= 1;
            changed = true;
        }
    };
    Extracted x = extract(b, 0, kPass, std::move(source));
    // Confirms that the hook fired; otherwise the error check would test nothing.
    ASSERT_TRUE(changed);
    expect_error(x, K::Damaged, "the zip changed while it was being read", "changed");
}

TEST(ZipExtract, LocalHeaderFieldsOtherThanItsLengthsAreNotTrusted) {
    // Names, method, sizes and CRC come from the central directory.
    const std::string content = sample(4000);
    zb::Entry e = zb::deflated("central-name", content);
    // The local name has a different length and contains "..", and the entry must still extract
    // under its central name.
    e.local_name = "a/../../local-name-of-another-length";
    zb::Archive a;
    a.entries.push_back(e);
    zb::Bytes b = zb::build(a);
    // Byte 8 of the local header is the method field and byte 18 starts the compressed size. The
    // entry is first in the archive, so these offsets index the archive directly.
    b[8] = 0;              // local method: stored
    b[18] = b[19] = 0xFF;  // local compressed size
    Extracted x = extract(b, 0);
    ASSERT_TRUE(x.result) << x.result.error().display();
    EXPECT_TRUE(x.out == content);
}

TEST(ZipExtract, InflatingWipesTheWindowThatHeldPlaintext) {
    // Extracting copies plaintext through wiped buffers either way; inflating adds zlib's
    // window, which holds the last 32 KiB written and must be wiped as well.
    const std::string secret = "the last line, and the one that matters: 7f3a9c";
    const std::string content = sample(100000) + secret;
    auto wiped_copies = [&](zb::Entry e) {
        zb::Bytes b = [&] {
            zb::Archive a;
            a.entries = {std::move(e)};
            return zb::build(a);
        }();
        // The watch counts the wiped copies of secret it sees during this extraction; the count is
        // returned to compare the two methods.
        orx_test::WipeWatch watch(secret);
        Extracted x = extract(b, 0);
        EXPECT_TRUE(x.result);
        EXPECT_EQ(x.out, content);
        return watch.seen();
    };
    int stored = wiped_copies(zb::stored("a.txt", content));
    int deflated = wiped_copies(zb::deflated("a.txt", content));
    // Deflating must add at least one wiped copy more than storing, which comes from the inflate
    // window.
    EXPECT_GT(deflated, stored);
}
