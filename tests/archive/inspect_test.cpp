/*
 * Tests inspect, which names an archive's format and describes its contents and encryption. It
 * runs against ORX1 fixtures, hand-built zips, and zips made by 7-Zip, Info-ZIP zip and bsdtar
 * when they are installed, and checks its refusals of cut, newer, mixed or unknown files. An
 * Inspection holds format, detail, needs_passphrase and weak_encryption in that order, as the JSON
 * test shows. plan_open lists a zip's file entries with running byte totals and the archive's
 * size, and returns an empty plan instead of failing.
 */
#include <gtest/gtest.h>

#include "archive/inspect.hpp"
#include "archive/plans.hpp"
#include "archive/support/peers.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace brevane_lib::archive;
using namespace brevane_test;

namespace {

// Every detail sentence for an archive that needs a passphrase ends with this text.
const std::string kOpensWithPassphrase = ". This app opens it with the passphrase.";

std::string bytes_of(const fs::path& p) { return read_file(p); }

// Small files for the peers to pack: a.txt and c.txt are 20 bytes or more, b.txt less.
void sample_files(const fs::path& dir) {
    write_file(dir / "a.txt", "hello world, this is long enough\n");
    write_file(dir / "b.txt", "short\n");
    write_file(dir / "c.txt", "another long file here.........\n");
    write_file(dir / "empty.txt", "");
}

}  // namespace

TEST(InspectOrx1, VectorsAndCutOrAlienHeaders) {
    TempDir t;
    for (const char* name : {"hello-default-settings.orxz", "tree-small-chunks.orxz", "empty-payload.orxz"}) {
        fs::path p = orx1_fixture(name);
        auto r = inspect(p);
        ASSERT_TRUE(r.has_value()) << name << ": " << r.error().message;
        // The detail names the file's size, so each fixture's expected sentence is built from its
        // size on disk.
        EXPECT_EQ(*r, (Inspection{"ORX1 version 1",
                                  "Argon2id and AES-256-GCM in authenticated chunks, " +
                                      std::to_string(fs::file_size(p)) +
                                      " bytes. This app opens it with the passphrase.",
                                  true, false}));
    }
    std::string header = bytes_of(orx1_fixture("hello-default-settings.orxz"));
    // Sixty bytes fall short of the header, and inspect reports this as damage rather than as an
    // unknown file.
    write_file(t / "cut.orxz", header.substr(0, 60));
    EXPECT_EQ(inspect(t / "cut.orxz").error(),
              (Failure{FailureKind::Damaged, "The file is damaged, incomplete or has been changed (the header is cut "
                                             "short). Ask the sender for a new copy."}));
    // 79 bytes are enough: nothing after the header block is looked at.
    write_file(t / "header-only.orxz", header.substr(0, 79));
    EXPECT_EQ(inspect(t / "header-only.orxz")->detail,
              "Argon2id and AES-256-GCM in authenticated chunks, 79 bytes. This app opens it with the passphrase.");
    std::string v2 = header;
    // Byte 4 holds the version the message reports, so setting it to 2 must be refused as
    // unsupported.
    v2[4] = 2;
    write_file(t / "v2.orxz", v2);
    EXPECT_EQ(inspect(t / "v2.orxz").error(),
              (Failure{FailureKind::Unsupported, "This is not something this app can encrypt or extract (ORX1 version "
                                                 "2 (this app reads version 1))."}));
}

TEST(InspectZip, CraftedArchives) {
    TempDir t;
    struct Case {
        const char* name;
        std::vector<CraftedEntry> entries;
        std::optional<Inspection> inspection;
        std::string refusal;
    };
    // An entry whose name ends in '/' counts as a folder and every other entry as a file. In the
    // strong case both files carry bit 0, but only the one that also has bit 6 counts as using an
    // encryption this app does not open, giving "1 of its 2".
    const Case cases[] = {
        {"empty", {}, Inspection{"Zip", "0 files and 0 folders, not encrypted. This app opens it with no passphrase.",
                                 false, false}, ""},
        {"plain",
         {{"docs/", ""}, {"docs/a.txt", "abc"}, {"b.bin", ""}},
         Inspection{"Zip", "2 files and 1 folders, not encrypted. This app opens it with no passphrase.", false,
                    false},
         ""},
        // Flag bits 0 and 6: strong encryption, which nothing here reads.
        {"strong",
         {{"a.txt", "xxxxxxxxxxxxxxxx", 0x41}, {"b.txt", "xxxxxxxxxxxxxxxx", 0x01}},
         std::nullopt,
         "This is not something this app can encrypt or extract (1 of its 2 files use an encryption this app does "
         "not open)."},
    };
    for (const Case& c : cases) {
        fs::path p = t / (std::string(c.name) + ".zip");
        write_file(p, crafted_zip(c.entries));
        auto r = inspect(p);
        if (c.inspection) {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message;
            EXPECT_EQ(*r, *c.inspection) << c.name;
        } else {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error(), (Failure{FailureKind::Unsupported, c.refusal})) << c.name;
        }
    }
}

TEST(InspectZip, PeerArchivesOfEveryEncryption) {
    TempDir t;
    sample_files(t.path());
    struct Case {
        const char* tool;
        const char* command;
        std::string detail;  // empty: refused with `refusal`
        bool weak;
        std::string refusal;
    };
    // The case that mixes three tools puts AE-1, AE-2 and ZipCrypto entries in one archive, and
    // weak_encryption is set once any entry uses ZipCrypto. The last case adds an unencrypted file
    // to an encrypted archive, which is refused.
    const Case cases[] = {
        {"7zz", "7zz a -tzip -pPW -mem=AES256 x.zip a.txt b.txt c.txt",
         "3 files and 0 folders, WinZip AES (Ae2 Aes256)" + kOpensWithPassphrase, false, ""},
        {"7zz", "7zz a -tzip -pPW -mem=AES192 x.zip a.txt", "1 files and 0 folders, WinZip AES (Ae2 Aes192)" +
                                                                 kOpensWithPassphrase, false, ""},
        {"7zz", "7zz a -tzip -pPW -mem=ZipCrypto x.zip a.txt b.txt",
         "2 files and 0 folders, ZipCrypto (weak encryption)" + kOpensWithPassphrase, true, ""},
        {"zip", "mkdir d && cp a.txt b.txt d/ && zip -r -P PW x.zip d",
         "2 files and 1 folders, ZipCrypto (weak encryption)" + kOpensWithPassphrase, true, ""},
        {"zip", "mkdir d && cp a.txt b.txt d/ && zip -r x.zip d",
         "2 files and 1 folders, not encrypted. This app opens it with no passphrase.", false, ""},
        // bsdtar: AE-1 for files of 20 bytes or more, AE-2 below, empty files unencrypted.
        {"bsdtar",
         "bsdtar --format zip --options zip:encryption=aes128 --passphrase PW -cf x.zip a.txt b.txt empty.txt",
         "3 files and 0 folders, WinZip AES (Ae1 Aes128, Ae2 Aes128)" + kOpensWithPassphrase, false, ""},
        {"bsdtar", "bsdtar --format zip --options zip:encryption=aes128 --passphrase PW -cf x.zip a.txt && "
                   "7zz a -tzip -pPW -mem=AES256 x.zip b.txt && 7zz a -tzip -pPW -mem=ZipCrypto x.zip c.txt",
         "3 files and 0 folders, WinZip AES (Ae1 Aes128, Ae2 Aes256) and ZipCrypto (weak encryption)" +
             kOpensWithPassphrase,
         true, ""},
        {"7zz", "7zz a -tzip -pPW -mem=AES256 x.zip a.txt b.txt c.txt empty.txt && 7zz a -tzip x.zip d.txt",
         "", false,
         "This is not something this app can encrypt or extract (1 of its 5 files are not encrypted and the others "
         "are)."},
    };
    write_file(t / "d.txt", "plain and not empty");
    int ran = 0;
    for (const Case& c : cases) {
        // A case is skipped when its own tool is missing, and also when its command chains a 7zz
        // step that cannot run.
        if (!have_tool(c.tool) || (std::string(c.command).find("7zz") != std::string::npos && !have_tool("7zz"))) {
            std::cout << "skipped without " << c.tool << ": " << c.command << "\n";
            continue;
        }
        ++ran;
        // Both 7zz a and zip add to an existing archive, so the previous case's archive and folder
        // are removed first.
        fs::remove(t / "x.zip");
        fs::remove_all(t / "d");
        ASSERT_TRUE(run_in(t.path(), c.command)) << c.command;
        auto r = inspect(t / "x.zip");
        if (!c.detail.empty()) {
            ASSERT_TRUE(r.has_value()) << c.command << ": " << r.error().message;
            EXPECT_EQ(r->format, "Zip");
            EXPECT_EQ(r->detail, c.detail) << c.command;
            EXPECT_EQ(r->weak_encryption, c.weak) << c.command;
            // A passphrase is needed exactly when the detail does not say the archive is
            // unencrypted.
            EXPECT_EQ(r->needs_passphrase, c.detail.find("not encrypted") == std::string::npos) << c.command;
        } else {
            ASSERT_FALSE(r.has_value()) << c.command;
            EXPECT_EQ(r.error(), (Failure{FailureKind::Unsupported, c.refusal})) << c.command;
        }
    }
    // The test counts as skipped, not passed, when no case could run.
    if (ran == 0) GTEST_SKIP() << "none of 7-Zip, Info-ZIP zip and bsdtar is installed";
}

TEST(Inspect, NotAnArchiveMissingOrAFolder) {
    TempDir t;
    write_file(t / "notes.txt", "just text");
    write_file(t / "pk", "PKxyz");
    const Failure not_archive{FailureKind::Unsupported,
                              "This is not an archive this app can open (it is neither a .orxz file nor a zip)."};
    EXPECT_EQ(inspect(t / "notes.txt").error(), not_archive);
    // A file that starts with the zip signature letters but holds nothing more is still not an
    // archive.
    EXPECT_EQ(inspect(t / "pk").error(), not_archive);
    EXPECT_EQ(inspect(t / "missing.zip").error(),
              (Failure{FailureKind::Other, (t / "missing.zip").string() + " does not exist."}));
    // Unlike check_fingerprint, inspect tells a folder apart from a missing path.
    EXPECT_EQ(inspect(t.path()).error(), (Failure{FailureKind::Other, t.path().string() + " is not a regular file."}));
}

TEST(InspectionJson, KeysInOrderCompact) {
    Inspection i{"Zip", "1 files and 0 folders, \"x\".", true, false};
    // Keys come in a fixed order with no spaces, and quotes inside the detail are escaped.
    EXPECT_EQ(i.json_text(),
              R"({"format":"Zip","detail":"1 files and 0 folders, \"x\".","needsPassphrase":true,"weakEncryption":false})");
}

TEST(PlanOpen, ZipFileEntriesOnly) {
    TempDir t;
    write_file(t / "x.zip", crafted_zip({{"docs/", ""}, {"docs/a.txt", std::string(100, 'a')}, {"b.bin", ""}}));
    OpenPlan p = plan_open(t / "x.zip");
    EXPECT_EQ(p.plan.names, (std::vector<std::string>{"docs/a.txt", "b.bin"}));
    // ends holds running totals of file sizes: 100 after docs/a.txt, and still 100 after the empty
    // b.bin. The folder entry gets no slot.
    EXPECT_EQ(p.plan.ends, (std::vector<std::uint64_t>{100, 100}));
    EXPECT_EQ(p.size, fs::file_size(t / "x.zip"));

    OpenPlan orx = plan_open(orx1_fixture("tree-small-chunks.orxz"));
    // An ORX1 file gives no names, only its size.
    EXPECT_TRUE(orx.plan.names.empty());
    EXPECT_EQ(orx.size, fs::file_size(orx1_fixture("tree-small-chunks.orxz")));

    fs::create_symlink(t / "x.zip", t / "link.zip");
    // The size is the target's, so the link is followed.
    EXPECT_EQ(plan_open(t / "link.zip").size, fs::file_size(t / "x.zip"));

    OpenPlan missing = plan_open(t / "missing.zip");
    EXPECT_TRUE(missing.plan.names.empty());
    // A path that cannot be read gives an empty plan of size 0 rather than a failure.
    EXPECT_EQ(missing.size, 0u);
}
