// Whole extractions through open_counting.
#include <gtest/gtest.h>

#include "archive-crypto/support/zip_builder.hpp"
#include "archive/fingerprint.hpp"
#include "archive/names.hpp"
#include "archive/open.hpp"
#include "archive/support/peers.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace orx = orx_archive_crypto;
using namespace brevane_lib::archive;
using namespace brevane_test;

namespace {

// Every path below `root`, with the contents of files, or sizes for long ones (links
// listed, not followed).
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root) {
    // Collects every entry as a relative path with its content, so two snapshots of a scratch
    // folder compare equal only when nothing was added, removed or rewritten.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Folders and links get an empty content; only regular files that are not links are read.
        std::string content = e.is_regular_file() && !e.is_symlink() ? read_file(e.path()) : "";
        // A long content is replaced by its length, e.g. a 70000-byte file shows as "70000 bytes",
        // so a failed comparison stays readable.
        if (content.size() > 64) content = std::to_string(content.size()) + " bytes";
        out.emplace_back(fs::relative(e.path(), root).string(), content);
    }
    // Sorting removes any dependence on the order in which the directory iterator yields entries.
    std::sort(out.begin(), out.end());
    return out;
}

// The counter and cancel pointers default to null and are passed through as given; the passphrase
// is moved into the crypto library's wrapper.
Outcome<Opened> open_it(const fs::path& archive, const fs::path& dest, std::string passphrase,
                        ConflictMode mode = ConflictMode::KeepBoth, std::atomic<std::uint64_t>* counter = nullptr,
                        const std::atomic<bool>* cancel = nullptr) {
    orx::Passphrase p(std::move(passphrase));
    orx::Control control;
    control.cancel = cancel;
    return open_counting(archive, dest, p, mode, control, counter);
}

}  // namespace

TEST(OpenCounting, Orx1VectorIntoANewFolderCountsEveryArchiveByte) {
    TempDir t;
    fs::path archive = orx1_fixture("tree-small-chunks.orxz");
    std::atomic<std::uint64_t> counter{0};
    // While items are being placed, the staging folder is there and only its owner may enter it.
    std::vector<fs::perms> staging_modes;
    // The seam runs before items are placed; each entry named ".orx-zip-…" in the destination at
    // that moment is recorded with its mode.
    test_seam::before_place = [&](const fs::path&) {
        for (const auto& e : fs::directory_iterator(t / "x" / "out"))
            if (e.path().filename().string().starts_with(".orx-zip-")) staging_modes.push_back(e.status().permissions());
    };
    auto r = open_it(archive, t / "x" / "out", std::string(kFixturePassphrase), ConflictMode::KeepBoth, &counter);
    // The seam is global, so it is cleared before any assertion can end the test and leave it set.
    test_seam::before_place = nullptr;
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // Comparing with a one-element vector requires the staging folder to be seen once in all, with
    // mode owner_all (0700).
    EXPECT_EQ(staging_modes, (std::vector<fs::perms>{fs::perms::owner_all}));
    // Only the archive's top item is reported, not every file below it.
    EXPECT_EQ(r->paths, (std::vector<fs::path>{t / "x" / "out" / "tree"}));
    // The byte total is the sum of the file sizes held in the fixture.
    EXPECT_EQ(r->bytes, 100u + 10u + 13u + 5000u + 8u);
    // For an ORX1 archive the counter ends at the archive's size on disk.
    EXPECT_EQ(counter.load(), fs::file_size(archive));
    EXPECT_EQ(sha256_file(t / "x" / "out" / "tree" / "photos" / "2026" / "blob.bin").value(),
              "b2da5bf27257ba5313024c9ba8c86800cd2f067edeeafa5ce0d9d9d83edcc8a1");
    EXPECT_TRUE(fs::is_directory(t / "x" / "out" / "tree" / "docs" / "empty folder"));
    EXPECT_TRUE(leftovers(t.path()).empty());
}

TEST(OpenCounting, EmptyArchiveSucceedsWithNothingPlaced) {
    TempDir t;
    auto r = open_it(orx1_fixture("empty-payload.orxz"), t / "new", std::string(kFixturePassphrase));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(r->paths.empty());
    EXPECT_EQ(r->bytes, 0u);
    // Even with nothing to place, the destination is created and left empty.
    EXPECT_TRUE(fs::is_directory(t / "new"));
    EXPECT_TRUE(fs::is_empty(t / "new"));
}

// A failed or cancelled extraction leaves nothing: no staging folder, and none of the
// folders it made on the way to a destination that was not there, however the path is
// spelled (".." and "." among the new folders, doubled slashes). Folders that were there
// stay, empty ones too, and so does a folder it made that something else has put a file
// in meanwhile.
TEST(OpenCounting, FailuresRemoveTheFoldersMadeOnTheWay) {
    namespace zb = zip_builder;
    TempDir t;
    const fs::path orx1 = orx1_fixture("tree-small-chunks.orxz");
    std::string damaged = read_file(orx1);
    // Flipping one bit 20 bytes from the end of the ORX1 fixture makes it fail as damaged with the
    // right passphrase.
    damaged[damaged.size() - 20] ^= 1;
    write_file(t / "damaged.orxz", damaged);
    zb::Archive a;
    a.entries.push_back(zb::aes("tree/f", std::string(70000, 'z'), kFixturePassphrase));
    zb::Bytes zip = zb::build(a);
    write_file(t / "a.zip", std::string(zip.begin(), zip.end()));
    a.entries[0].data[a.entries[0].data.size() - 11] ^= 1;  // the last byte before the code
    zip = zb::build(a);
    write_file(t / "damaged.zip", std::string(zip.begin(), zip.end()));
    // Content that must survive every failure: a folder holding a file, and an empty folder.
    write_file(t / "existing" / "mine.txt", "mine");
    fs::create_directory(t / "empty");
    // The flag is already true when each cancelled call starts.
    const std::atomic<bool> cancelled{true};
    const std::string right(kFixturePassphrase);
    struct Case {
        fs::path archive;
        std::string passphrase;
        const std::atomic<bool>* cancel;
        FailureKind kind;
    };
    // Each format fails three ways (wrong passphrase, damage, cancel), and the reported kind must
    // match.
    const Case cases[] = {
        {orx1, "wrong", nullptr, FailureKind::WrongPassphrase},
        {t / "damaged.orxz", right, nullptr, FailureKind::Damaged},
        {orx1, right, &cancelled, FailureKind::Cancelled},
        {t / "a.zip", "wrong", nullptr, FailureKind::WrongPassphrase},
        {t / "damaged.zip", right, nullptr, FailureKind::Damaged},
        {t / "a.zip", right, &cancelled, FailureKind::Cancelled},
    };
    // The snapshot is taken once all fixtures exist; every failed call below must leave the tree
    // equal to it.
    const auto before = tree_of(t.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.filename().string() + " " + c.passphrase + (c.cancel ? " cancelled" : ""));
        const std::string at = t.path().string();
        // New chains below the scratch folder, a new chain below an existing folder, and spellings
        // with "..", ".", doubled and trailing slashes, some passing through folders that do not
        // exist yet.
        for (const fs::path& dest :
             {t / "x" / "y" / "z", t / "existing" / "new" / "deeper", fs::path(t / "x" / "y/"), t / "empty" / "new",
              fs::path(at + "/x/a/../b"), fs::path(at + "/x/../y/z"), fs::path(at + "/x/a/../../y/b/.."),
              fs::path(at + "/empty/../x/./y//z/"), fs::path(at + "/existing/new/../../x")}) {
            auto r = open_it(c.archive, dest, c.passphrase, ConflictMode::KeepBoth, nullptr, c.cancel);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
            EXPECT_EQ(tree_of(t.path()), before) << dest;
        }
        // A destination that already exists must also be left exactly as it was.
        auto into_existing = open_it(c.archive, t / "existing", c.passphrase, ConflictMode::KeepBoth, nullptr, c.cancel);
        ASSERT_FALSE(into_existing.has_value());
        EXPECT_EQ(tree_of(t.path()), before);
        // A file put into a folder made on the way keeps that folder (and so those above it).
        orx::Passphrase p{std::string(c.passphrase)};
        orx::Control control;
        control.cancel = c.cancel;
        bool put = false;
        // Writes theirs.txt into x once, at the first entry or plan notice, so a folder made on
        // the way gets foreign content during the call.
        auto put_file = [&] {
            if (!put) write_file(t / "x" / "theirs.txt", "theirs");
            put = true;
        };
        control.entry = [&](const orx::control::EntryNotice&) { put_file(); };
        control.plan = [&](const orx::control::Totals&) { put_file(); };
        // Called directly so the Control can carry the two notice callbacks.
        auto r = open_counting(c.archive, t / "x" / "y" / "z", p, ConflictMode::KeepBoth, control);
        ASSERT_FALSE(r.has_value());
        // Some failures end before any notice; when one came, only x and theirs.txt may remain,
        // and x is removed so the next case starts from the snapshot.
        if (put) {
            EXPECT_EQ(tree_of(t / "x"), (decltype(tree_of(t / "x")){{"theirs.txt", "theirs"}}));
            fs::remove_all(t / "x");
        }
        EXPECT_EQ(tree_of(t.path()), before);
    }
    // The wrong-passphrase sentence is checked word for word once.
    EXPECT_EQ(open_it(orx1, t / "z", "wrong").error().message,
              "The passphrase does not open this file. Check it and try again.");
}

TEST(OpenCounting, RefusedDestinationsAndArchives) {
    TempDir t;
    write_file(t / "file", "x");
    fs::create_symlink(t / "file", t / "to-file");
    fs::create_symlink(t / "nowhere", t / "dangling");
    // A relative link naming itself, so following it loops.
    fs::create_symlink("loop", t / "loop");
    write_file(t / "notes.txt", "not an archive");
    fs::path archive = orx1_fixture("empty-payload.orxz");
    // A link to a file, with or without a trailing slash, is refused as a file; the message
    // repeats the destination as spelled.
    const std::pair<fs::path, std::string> refused[] = {
        {t / "file", " is a file, not a folder."},
        {t / "to-file", " is a file, not a folder."},
        {t.path().string() + "/to-file/", " is a file, not a folder."},
        {t / "dangling", " is a link that leads to nothing. Name an existing folder or a new one."},
        {t / "loop", " is a link that leads to nothing. Name an existing folder or a new one."},
    };
    for (const auto& [dest, sentence] : refused) {
        auto r = open_it(archive, dest, std::string(kFixturePassphrase));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), (Failure{FailureKind::Other, dest.string() + sentence})) << r.error().message;
    }
    // A new destination below something that is not a folder: the sentence names that part,
    // as the path spells it.
    const std::string at = t.path().string();
    // Here the destination is new, and the message names only the part where the path stops being
    // usable, spelled as in the input, "//" and ".." included.
    const std::pair<std::string, std::string> on_the_way[] = {
        {at + "/file/new", at + "/file is a file, not a folder."},
        {at + "/to-file/new/deeper", at + "/to-file is a file, not a folder."},
        {at + "//file/./new", at + "//file is a file, not a folder."},
        {at + "/new/../file/new", at + "/new/../file is a file, not a folder."},
        {at + "/dangling/new", at + "/dangling is a link that leads to nothing. Name an existing folder or a new one."},
        {at + "/loop/new", at + "/loop is a link that leads to nothing. Name an existing folder or a new one."},
    };
    for (const auto& [dest, sentence] : on_the_way) {
        auto r = open_it(archive, dest, std::string(kFixturePassphrase));
        ASSERT_FALSE(r.has_value()) << dest;
        EXPECT_EQ(r.error(), (Failure{FailureKind::Other, sentence})) << r.error().message;
    }
    // The refusals create nothing: no "new" folder and no target for the dangling link.
    EXPECT_FALSE(fs::exists(t / "new"));
    EXPECT_FALSE(fs::exists(t / "nowhere"));
    EXPECT_EQ(open_it(t / "missing.orxz", t / "out", "").error(),
              (Failure{FailureKind::Other, (t / "missing.orxz").string() + " does not exist."}));
    // A readable file that is neither kind of archive is Unsupported rather than Other.
    EXPECT_EQ(open_it(t / "notes.txt", t / "out", "").error().kind, FailureKind::Unsupported);
    // An empty destination gets its own sentence, and out is never made by any of these calls.
    EXPECT_EQ(open_it(archive, "", std::string(kFixturePassphrase)).error(),
              (Failure{FailureKind::Other, "Name the folder to extract into."}));
    EXPECT_FALSE(fs::exists(t / "out"));
}

// A folder the user names through a link (a Downloads folder kept on another disk) is the
// folder the link leads to, taken once at the start: the items go there and are reported
// at its own path, and the link stays as it was.
TEST(OpenCounting, ADestinationNamedThroughALinkIsTheFolderItLeadsTo) {
    namespace zb = zip_builder;
    TempDir t;
    zb::Archive a;
    a.entries.push_back(zb::aes("tree/f", "zipped", kFixturePassphrase));
    const zb::Bytes zip = zb::build(a);
    write_file(t / "a.zip", std::string(zip.begin(), zip.end()));
    const fs::path orx1 = orx1_fixture("tree-small-chunks.orxz");
    fs::create_directories(t / "disk" / "Downloads");
    // Three ways to reach one folder: an absolute link, a relative one, and a link to the first
    // link.
    fs::create_directory_symlink(t / "disk" / "Downloads", t / "absolute");
    fs::create_directory_symlink("disk/Downloads", t / "relative");
    fs::create_directory_symlink("absolute", t / "chained");
    // canonical also resolves any link in the scratch path itself, so reported paths are compared
    // with the fully resolved folder.
    const fs::path real = fs::canonical(t / "disk" / "Downloads");
    for (const fs::path& archive : {orx1, t / "a.zip"}) {
        for (const fs::path& dest : {t / "absolute", fs::path((t / "absolute").string() + "/"), t / "relative",
                                     t / "chained"}) {
            SCOPED_TRACE(archive.filename().string() + " into " + dest.string());
            // Refuse succeeds on every pass because each pass removes the tree it made.
            auto r = open_it(archive, dest, std::string(kFixturePassphrase), ConflictMode::Refuse);
            ASSERT_TRUE(r.has_value()) << r.error().message;
            // The reported path lies below the resolved folder, not below the link.
            EXPECT_EQ(r->paths, (std::vector<fs::path>{real / "tree"}));
            EXPECT_TRUE(fs::is_directory(real / "tree"));
            // Exactly one entry: nothing staged is left beside the tree.
            EXPECT_EQ(std::distance(fs::directory_iterator(real), fs::directory_iterator()), 1);
            EXPECT_EQ(fs::read_symlink(t / "absolute"), t / "disk" / "Downloads");
            EXPECT_EQ(fs::read_symlink(t / "relative"), "disk/Downloads");
            EXPECT_EQ(fs::read_symlink(t / "chained"), "absolute");
            EXPECT_TRUE(leftovers(t.path()).empty());
            fs::remove_all(real / "tree");
        }
    }
}

TEST(OpenCounting, ZipFromAPeerLeavesTheCounterAlone) {
    if (!have_tool("7zz")) GTEST_SKIP() << "7-Zip is not installed";
    TempDir t;
    write_file(t / "src" / "docs" / "a.txt", "alpha");
    write_file(t / "src" / "b.txt", "bravo!");
    ASSERT_TRUE(run_in(t / "src", "7zz a -tzip -pPW -mem=AES256 ../x.zip docs b.txt"));
    // Starting at 7 shows that the zip path leaves the counter untouched.
    std::atomic<std::uint64_t> counter{7};
    // b.txt is taken, so KeepBoth places the archive's copy as "b (2).txt" and keeps the old file.
    write_file(t / "out" / "b.txt", "taken");
    auto r = open_it(t / "x.zip", t / "out", "PW", ConflictMode::KeepBoth, &counter);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->paths, (std::vector<fs::path>{t / "out" / "b (2).txt", t / "out" / "docs"}));
    // 11 bytes: "alpha" (5) plus "bravo!" (6).
    EXPECT_EQ(r->bytes, 11u);
    EXPECT_EQ(counter.load(), 7u);
    EXPECT_EQ(read_file(t / "out" / "docs" / "a.txt"), "alpha");
    EXPECT_EQ(read_file(t / "out" / "b.txt"), "taken");

    // Refuse fails at the name already taken, b.txt, with Exists.
    auto refused = open_it(t / "x.zip", t / "out", "PW", ConflictMode::Refuse);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (Failure{FailureKind::Exists, (t / "out" / "b.txt").string() +
                                                                 " already exists. Choose another name or folder."}));
    EXPECT_TRUE(leftovers(t.path()).empty());

    // Replace overwrites b.txt with the archive's content.
    auto replaced = open_it(t / "x.zip", t / "out", "PW", ConflictMode::Replace);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
    EXPECT_EQ(read_file(t / "out" / "b.txt"), "bravo!");
}

TEST(OpenCounting, ZipTooBigForTheFreeSpaceIsRefusedBeforeWriting) {
    TempDir t;
    // A directory that claims 2^62 bytes: more than any disk here has free.
    std::string zip = crafted_zip({{"big.bin", "x"}});
    // Finds the central directory header by the zip signature; its fixed part is 46 bytes,
    // followed by the 7-byte name "big.bin".
    std::size_t central = zip.find("PK\1\2");
    std::uint64_t huge = 1ULL << 62;
    // Sizes of 0xFFFFFFFF in the central header, the real ones in a zip64 extra field.
    std::string cd = zip.substr(central, 46 + 7);
    // Zip64 extra field: header id 1, length 16, then the uncompressed size 2^62 and a compressed
    // size of 1, both little-endian.
    std::string extra = std::string("\1\0\x10\0", 4);
    for (int i = 0; i < 8; ++i) extra += static_cast<char>((huge >> (8 * i)) & 0xff);
    for (int i = 0; i < 8; ++i) extra += static_cast<char>(i == 0 ? 1 : 0);
    // Bytes 20 to 27 of the central header hold the compressed and uncompressed sizes; all 0xFF
    // sends readers to the zip64 field.
    for (int i = 20; i < 28; ++i) cd[i] = '\xff';
    // Byte 30 is the low byte of the extra field length.
    cd[30] = static_cast<char>(extra.size());
    cd += extra;
    std::string local = zip.substr(0, central);
    std::string end = zip.substr(central + 46 + 7);
    auto cd_size = static_cast<std::uint32_t>(cd.size());
    // Offset 12 of the end record is the central directory size, rewritten for the longer header.
    for (int i = 0; i < 4; ++i) end[12 + i] = static_cast<char>((cd_size >> (8 * i)) & 0xff);
    write_file(t / "big.zip", local + cd + end);
    auto r = open_it(t / "big.zip", t / "out", "");
    ASSERT_FALSE(r.has_value());
    const std::string& m = r.error().message;
    EXPECT_EQ(r.error().kind, FailureKind::Other);
    // The room asked for is the claimed size plus 16777216 bytes.
    EXPECT_TRUE(m.starts_with("There is not enough room to extract this. It needs " + size_text(huge + 16777216) +
                              " and "))
        << m;
    EXPECT_TRUE(m.ends_with(" is free in " + (t / "out").string() + ". Nothing was written. Choose another folder."))
        << m;
    // The refusal comes before the destination is created.
    EXPECT_FALSE(fs::exists(t / "out"));
}

TEST(OpenCounting, ZipOfFoldersOnlyGetsNoRoomCheck) {
    TempDir t;
    // Entries that are only folders, with no file data.
    write_file(t / "folders.zip", crafted_zip({{"a/", ""}, {"a/b/", ""}}));
    auto r = open_it(t / "folders.zip", t / "out", "");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // Only the top folder a is reported; a/b is made below it.
    EXPECT_EQ(r->paths, (std::vector<fs::path>{t / "out" / "a"}));
    EXPECT_TRUE(fs::is_directory(t / "out" / "a" / "b"));
}

TEST(OpenCounting, PeerZipsOfEachEncryptionOpenWithTheRightPassphraseOnly) {
    TempDir t;
    write_file(t / "src" / "a.txt", "hello world, this is long enough\n");
    write_file(t / "src" / "b.txt", "short\n");
    write_file(t / "src" / "empty.txt", "");
    struct Case {
        const char* tool;
        const char* command;
    };
    const Case cases[] = {
        {"7zz", "7zz a -tzip -pPW -mem=AES128 ../x.zip a.txt b.txt empty.txt"},
        {"zip", "zip -P PW ../x.zip a.txt b.txt empty.txt"},
        {"bsdtar", "bsdtar --format zip --options zip:encryption=aes256 --passphrase PW -cf ../x.zip a.txt b.txt "
                   "empty.txt"},
    };
    int ran = 0;
    for (const Case& c : cases) {
        // A missing tool is skipped; ran tells whether any case ran at all.
        if (!have_tool(c.tool)) continue;
        ++ran;
        // Each tool starts from no archive and no output.
        fs::remove(t / "x.zip");
        fs::remove_all(t / "out");
        ASSERT_TRUE(run_in(t / "src", c.command)) << c.command;
        // The passphrases differ only in case; the wrong one must fail as WrongPassphrase and make
        // nothing.
        auto wrong = open_it(t / "x.zip", t / "out", "pw");
        ASSERT_FALSE(wrong.has_value()) << c.command;
        EXPECT_EQ(wrong.error().kind, FailureKind::WrongPassphrase) << c.command;
        EXPECT_FALSE(fs::exists(t / "out")) << c.command;
        auto r = open_it(t / "x.zip", t / "out", "PW");
        ASSERT_TRUE(r.has_value()) << c.command << ": " << r.error().message;
        EXPECT_EQ(r->paths, (std::vector<fs::path>{t / "out" / "a.txt", t / "out" / "b.txt", t / "out" / "empty.txt"}));
        // 39 bytes: 33 in a.txt, 6 in b.txt, 0 in empty.txt.
        EXPECT_EQ(r->bytes, 39u);
        EXPECT_EQ(read_file(t / "out" / "a.txt"), "hello world, this is long enough\n");
        EXPECT_TRUE(leftovers(t.path()).empty());
    }
    if (ran == 0) GTEST_SKIP() << "none of 7-Zip, Info-ZIP zip and bsdtar is installed";
}
