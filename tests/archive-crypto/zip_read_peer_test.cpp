// Archives made at test time by other ZIP tools (7-Zip, bsdtar, Info-ZIP zip) are
// opened and unpacked to the very bytes that went in. Skipped where a
// tool is missing.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <optional>

#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/zipw_peers.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace orx = orx_archive_crypto;
namespace zr = orx::zip::read;
using orx_test::ScratchDir;
using Kind = zr::EntryEncryption::Kind;
using S = orx::zip::aes::AesStrength;
using V = zr::AeVersion;

namespace {

const std::string kPass = "peer passphrase for the reader";
constexpr std::int64_t kTime = 1600000000;  // 2020-09-13 12:26:40 UTC, an even second

// A small tree with what tends to go wrong: empty file and folder, nesting, a file
// of several copy blocks, incompressible bytes, a file under 20 bytes.
void make_tree(const std::string& root) {
    orx_test::make_dir(root);
    orx_test::make_dir(root + "/sub");
    orx_test::make_dir(root + "/sub/deeper");
    orx_test::make_dir(root + "/empty-folder");
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) text += "2024-05-0" + std::to_string(i % 9 + 1) + " request " + std::to_string(i) + " ok\n";
    orx_test::write_file(root + "/sub/log.txt", text);
    std::string noise(150000, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    orx_test::write_file(root + "/sub/deeper/noise.bin", noise);
    orx_test::write_file(root + "/tiny.txt", "short");
    orx_test::write_file(root + "/empty.txt", "");
    for (const char* f : {"/sub/log.txt", "/sub/deeper/noise.bin", "/tiny.txt", "/empty.txt"})
        orx_test::set_mtime(root + f, kTime);
}

orx::Result<zr::ZipArchive> open_path(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return orx::error::fail(orx::Error::io(orx::IoError::last_os_error()));
    return zr::ZipArchive::open(std::make_unique<zr::FileSource>(orx::io::UniqueFd(fd)));
}

orx::Result<std::uint64_t> unpack_path(const std::string& path, const std::string& dest, const std::string& pass) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return orx::error::fail(orx::Error::io(orx::IoError::last_os_error()));
    orx::control::Control control;
    orx::Passphrase p{std::string(pass)};
    return zr::unpack(std::make_unique<zr::FileSource>(orx::io::UniqueFd(fd)), dest, p, control);
}

struct Maker {
    const char* label;
    std::vector<std::string> tools;  // any of them
    std::vector<std::string> args;   // after the tool; "{zip}" and "{pw}" are replaced
    // Expected encryption of the big text file, when it must be a particular one.
    std::optional<zr::EntryEncryption> text_encryption;
    bool times_are_utc = false;  // the tool writes the extended timestamp
};

std::vector<std::string> expand(const std::string& tool, const Maker& m, const std::string& zip) {
    std::vector<std::string> argv{tool};
    for (std::string a : m.args) {
        if (a == "{zip}") a = zip;
        auto p = a.find("{pw}");
        if (p != std::string::npos) a.replace(p, 4, kPass);
        argv.push_back(a);
    }
    return argv;
}

}  // namespace

TEST(ZipReadPeers, ArchivesOfOtherToolsUnpackToTheSameBytes) {
    const std::vector<Maker> makers = {
        {"7-Zip AES-128", {"7zz", "7z"}, {"a", "-tzip", "-mem=AES128", "-p{pw}", "{zip}", "tree"},
         zr::EntryEncryption{Kind::Aes, V::Ae2, S::Aes128}},
        {"7-Zip AES-192", {"7zz", "7z"}, {"a", "-tzip", "-mem=AES192", "-p{pw}", "{zip}", "tree"},
         zr::EntryEncryption{Kind::Aes, V::Ae2, S::Aes192}},
        {"7-Zip AES-256", {"7zz", "7z"}, {"a", "-tzip", "-mem=AES256", "-p{pw}", "{zip}", "tree"},
         zr::EntryEncryption{Kind::Aes, V::Ae2, S::Aes256}},
        {"7-Zip AES-256 stored", {"7zz", "7z"}, {"a", "-tzip", "-mm=Copy", "-mem=AES256", "-p{pw}", "{zip}", "tree"},
         zr::EntryEncryption{Kind::Aes, V::Ae2, S::Aes256}},
        {"7-Zip ZipCrypto", {"7zz", "7z"}, {"a", "-tzip", "-mem=ZipCrypto", "-p{pw}", "{zip}", "tree"},
         zr::EntryEncryption{Kind::ZipCrypto}},
        {"bsdtar AES-256", {"bsdtar"},
         {"--format", "zip", "--options", "zip:encryption=aes256", "--passphrase", "{pw}", "-cf", "{zip}", "tree"},
         zr::EntryEncryption{Kind::Aes, V::Ae1, S::Aes256}, true},
        {"bsdtar AES-128", {"bsdtar"},
         {"--format", "zip", "--options", "zip:encryption=aes128", "--passphrase", "{pw}", "-cf", "{zip}", "tree"},
         zr::EntryEncryption{Kind::Aes, V::Ae1, S::Aes128}, true},
        {"bsdtar ZipCrypto", {"bsdtar"},
         {"--format", "zip", "--options", "zip:encryption=zipcrypt", "--passphrase", "{pw}", "-cf", "{zip}", "tree"},
         zr::EntryEncryption{Kind::ZipCrypto}, true},
        {"bsdtar plain", {"bsdtar"}, {"--format", "zip", "-cf", "{zip}", "tree"}, zr::EntryEncryption{Kind::None},
         true},
        {"Info-ZIP ZipCrypto", {"zip"}, {"-q", "-r", "-P", "{pw}", "{zip}", "tree"},
         zr::EntryEncryption{Kind::ZipCrypto}, true},
        {"Info-ZIP deflated", {"zip"}, {"-q", "-r", "{zip}", "tree"}, zr::EntryEncryption{Kind::None}, true},
        {"Info-ZIP stored", {"zip"}, {"-q", "-r", "-0", "{zip}", "tree"}, zr::EntryEncryption{Kind::None}, true},
        {"Info-ZIP forced zip64", {"zip"}, {"-q", "-r", "-fz", "{zip}", "tree"}, zr::EntryEncryption{Kind::None},
         true},
    };

    ScratchDir work;
    make_tree(work / "tree");
    const auto expected = orx_test::snapshot(work / "tree");
    int ran = 0;
    for (const Maker& m : makers) {
        std::optional<std::string> tool = zipw::find_program(m.tools);
        if (!tool) continue;
        ++ran;
        const std::string zip = work / (std::string("peer-") + std::to_string(ran) + ".zip");
        auto made = zipw::run(expand(*tool, m, zip), work.path());
        ASSERT_EQ(made.status, 0) << m.label << ": " << made.output;

        auto archive = open_path(zip);
        ASSERT_TRUE(archive) << m.label << ": " << archive.error().display();
        bool seen_text = false;
        for (const zr::ZipEntry& e : archive->entries()) {
            EXPECT_FALSE(archive->refusal(e)) << m.label << ": " << e.name;
            if (e.name == "tree/sub/log.txt" && m.text_encryption) {
                seen_text = true;
                EXPECT_EQ(e.encryption, *m.text_encryption) << m.label;
            }
        }
        EXPECT_TRUE(seen_text) << m.label;

        const std::string dest = work / (std::string("out-") + std::to_string(ran));
        auto n = unpack_path(zip, dest, kPass);
        ASSERT_TRUE(n) << m.label << ": " << n.error().display();
        EXPECT_EQ(orx_test::snapshot(dest + "/tree"), expected) << m.label;
        if (m.times_are_utc) {
            EXPECT_EQ(orx_test::mtime_of(dest + "/tree/sub/log.txt"), kTime) << m.label;
        }
    }
    if (ran == 0) GTEST_SKIP() << "no ZIP tool is installed";
}

TEST(ZipReadPeers, WrongPassphraseOnPeerArchives) {
    ScratchDir work;
    make_tree(work / "tree");
    struct Case {
        std::vector<std::string> tools;
        std::vector<std::string> args;
        orx::Error::Kind kind;
    };
    const std::vector<Case> cases = {
        {{"7zz", "7z"}, {"a", "-tzip", "-mem=AES256", "-p{pw}", "{zip}", "tree"}, orx::Error::Kind::WrongPassphrase},
        {{"zip"}, {"-q", "-r", "-P", "{pw}", "{zip}", "tree"}, orx::Error::Kind::WrongPassphrase},
    };
    int ran = 0;
    for (const Case& c : cases) {
        auto tool = zipw::find_program(c.tools);
        if (!tool) continue;
        const std::string zip = work / ("w" + std::to_string(++ran) + ".zip");
        Maker m{"", c.tools, c.args, std::nullopt};
        // The tools salt every archive at random, and a wrong passphrase gets past the check
        // value by chance (one in 256 with ZipCrypto's check byte): it is then reported as
        // wrong-or-damaged, as it must be. A fresh archive draws again; three such draws in a row
        // would happen once in 16 million runs, and a reader that never tells a wrong passphrase
        // apart fails every time.
        std::optional<orx::Error> refused;
        for (int draw = 0; draw < 3; ++draw) {
            std::filesystem::remove(zip);
            ASSERT_EQ(zipw::run(expand(*tool, m, zip), work.path()).status, 0);
            auto n = unpack_path(zip, work / "out", "not the passphrase at all");
            ASSERT_FALSE(n);
            refused.emplace(std::move(n.error()));
            if (refused->kind() != orx::Error::Kind::WrongPassphraseOrDamaged) break;
        }
        EXPECT_EQ(refused->kind(), c.kind) << *tool << ": " << refused->display();
        EXPECT_EQ(orx_test::list_names(work.path()).size(), 1u + ran) << "tree and the archives only";
    }
    if (ran == 0) GTEST_SKIP() << "neither 7-Zip nor Info-ZIP zip is installed";
}

TEST(ZipReadPeers, RawUtf8NamesWithoutTheFlagAreCodePage437) {
    auto zip_tool = zipw::find_program({"zip"});
    if (!zip_tool) GTEST_SKIP() << "Info-ZIP zip is not installed";
    ScratchDir work;
    orx_test::write_file(work / "Gr\xC3\xBC\xC3\x9F" "e.txt", "hi");
    auto made = zipw::run({"env", "LC_ALL=C.UTF-8", *zip_tool, "-q", work / "n.zip", "Gr\xC3\xBC\xC3\x9F" "e.txt"},
                          work.path());
    ASSERT_EQ(made.status, 0) << made.output;
    auto archive = open_path(work / "n.zip");
    ASSERT_TRUE(archive) << archive.error().display();
    ASSERT_EQ(archive->entries().size(), 1u);
    const zr::ZipEntry& e = archive->entries()[0];
    // Info-ZIP sets the UTF-8 flag only under some locales; the name is read by what
    // the flag says, never guessed.
    EXPECT_EQ(e.name, (e.flags & 0x0800) ? "Gr\xC3\xBC\xC3\x9F" "e.txt" : "Gr├╝├ƒe.txt");
}
