// Archives made by the writer, read by real peer programs (7-Zip, bsdtar): listed,
// tested, and extracted byte for byte, also from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/parallel_settings.hpp"
#include "archive-crypto/support/zipw_peers.hpp"
#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/zip/write.hpp"

namespace orx = orx_archive_crypto;
using orx_test::ScratchDir;

namespace {

const std::string kPass = "Peer-check passphrase 7";

class ZipWritePeer : public ::testing::Test {
protected:
    void SetUp() override {
        // Both peers convert entry names to the locale's character set.
        ::setenv("LC_ALL", "C.UTF-8", 1);
        seven_ = zipw::seven_zip();
        bsdtar_ = zipw::find_program({"bsdtar"});
    }

    // Packs `inputs` into `archive` through the library's driver.
    static void pack(const std::vector<std::string>& inputs, const std::string& archive) {
        orx::io::UniqueFd fd(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        orx::io::FdWriter out(fd.get());
        orx::passphrase::Passphrase pw{std::string(kPass)};
        orx::Control control;
        auto r = orx::zip::pack_paths(inputs, out, pw, control);
        ASSERT_TRUE(r.has_value()) << r.error().display();
    }

    // Every way the peers read an archive; `check` compares each extraction.
    template <typename Check>
    void read_with_peers(const ScratchDir& t, const std::string& archive, Check check) {
        int n = 0;
        if (seven_) {
            auto tst = zipw::run({*seven_, "t", "-bd", "-p" + kPass, archive});
            EXPECT_EQ(tst.status, 0) << tst.output;
            EXPECT_NE(tst.output.find("Everything is Ok"), std::string::npos) << tst.output;
            auto bad = zipw::run({*seven_, "t", "-bd", "-pnot the passphrase", archive});
            EXPECT_NE(bad.status, 0) << bad.output;
            const std::string out = t / ("7z-out" + std::to_string(n++));
            auto x = zipw::run({*seven_, "x", "-bd", "-y", "-p" + kPass, "-o" + out, archive});
            ASSERT_EQ(x.status, 0) << x.output;
            check(out, "7-Zip");
        }
        if (bsdtar_) {
            const std::string out = t / ("bsdtar-out" + std::to_string(n++));
            orx_test::make_dir(out);
            auto x = zipw::run({*bsdtar_, "-x", "-f", archive, "--passphrase", kPass, "-C", out});
            ASSERT_EQ(x.status, 0) << x.output;
            check(out, "bsdtar");
            const std::string piped = t / ("bsdtar-pipe" + std::to_string(n++));
            orx_test::make_dir(piped);
            auto p = zipw::run({*bsdtar_, "-x", "-f", "-", "--passphrase", kPass, "-C", piped}, {}, archive);
            ASSERT_EQ(p.status, 0) << p.output;
            check(piped, "bsdtar from a pipe");
        }
    }

    std::optional<std::string> seven_, bsdtar_;
};

TEST_F(ZipWritePeer, TreeWithFoldersEmptyFilesAndNonAsciiNames) {
    if (!seven_ && !bsdtar_) GTEST_SKIP() << "neither 7-Zip nor bsdtar is installed";
    ScratchDir t;
    const std::string src = t / "src";
    orx_test::make_dir(src);
    for (const char* d : {"top", "top/empty folder", "top/日本語", "top/sub", "top/sub/deeper"})
        orx_test::make_dir(src + "/" + d);
    std::string text;
    for (int i = 0; i < 12000; ++i) text += "2026-12-13 10:00:" + std::to_string(i % 60) + " worker " + std::to_string(i % 7) + " did a thing\n";
    std::string noise(150000, '\0');
    std::mt19937 rng(11);
    for (char& c : noise) c = static_cast<char>(rng());
    orx_test::write_file(src + "/top/empty.txt", "");
    orx_test::write_file(src + "/top/log.txt", text);  // several 64 KiB blocks
    orx_test::write_file(src + "/top/noise.bin", noise);
    orx_test::write_file(src + "/top/Grüße.txt", "grüße\n");
    orx_test::write_file(src + "/top/日本語/файл.txt", "x");
    orx_test::write_file(src + "/top/sub/deeper/a.txt", "deep\n");
    orx_test::write_file(src + "/solo.txt", "alone\n");
    orx_test::set_mtime(src + "/top/log.txt", 1700000000);
    orx_test::set_mtime(src + "/top/Grüße.txt", 1600000001);
    orx_test::set_mtime(src + "/solo.txt", 1500000000);

    const std::string archive = t / "a.zip";
    pack({src + "/top", src + "/solo.txt"}, archive);

    // Records as the writer promises them, read independently.
    auto zip = zipw::read_bytes(archive);
    auto cd = zipw::central_directory(zip);
    std::vector<std::string> names;
    for (auto& e : cd.entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"top/", "top/Grüße.txt", "top/empty folder/", "top/empty.txt",
                                               "top/log.txt", "top/noise.bin", "top/sub/", "top/sub/deeper/",
                                               "top/sub/deeper/a.txt", "top/日本語/", "top/日本語/файл.txt",
                                               "solo.txt"}));
    EXPECT_FALSE(cd.zip64);

    if (seven_) {
        auto l = zipw::run({*seven_, "l", "-slt", "-p" + kPass, archive});
        EXPECT_EQ(l.status, 0) << l.output;
        EXPECT_NE(l.output.find("Method = AES-256 Deflate"), std::string::npos) << l.output;
        EXPECT_NE(l.output.find("Path = top/日本語/файл.txt"), std::string::npos) << l.output;
    }
    if (bsdtar_) {
        auto l = zipw::run({*bsdtar_, "-t", "-f", archive});
        EXPECT_EQ(l.status, 0) << l.output;
        EXPECT_NE(l.output.find("top/Grüße.txt"), std::string::npos) << l.output;
    }

    const auto want = orx_test::snapshot(src);
    read_with_peers(t, archive, [&](const std::string& out, const char* who) {
        SCOPED_TRACE(who);
        EXPECT_EQ(orx_test::snapshot(out), want);
        for (const char* f : {"/top/log.txt", "/top/Grüße.txt", "/solo.txt"})
            EXPECT_EQ(orx_test::mtime_of(out + f), orx_test::mtime_of(src + f)) << f;
    });
}

// Files deflated in many blocks on several threads, and many small files sealed ahead,
// read by the peers byte for byte.
TEST_F(ZipWritePeer, ManyBlocksAndSmallFilesOnSeveralThreads) {
    if (!seven_ && !bsdtar_) GTEST_SKIP() << "neither 7-Zip nor bsdtar is installed";
    orx_test::ParallelSettings settings(4, 64 * 1024);
    ScratchDir t;
    const std::string src = t / "src";
    orx_test::make_dir(src);
    std::string text;
    for (int i = 0; text.size() < 1'500'000; ++i)
        text += "2026-12-13 10:00:" + std::to_string(i % 60) + " worker " + std::to_string(i % 7) + " block " + std::to_string(i % 1999) + "\n";
    std::string noise(300'000, '\0');
    std::mt19937 rng(5);
    for (char& c : noise) c = static_cast<char>(rng());
    orx_test::write_file(src + "/log.txt", text);
    orx_test::write_file(src + "/exact.txt", text.substr(0, 64 * 1024));
    orx_test::write_file(src + "/noise.bin", noise);
    for (int i = 0; i < 40; ++i) orx_test::write_file(src + "/small" + std::to_string(i), text.substr(i * 977, i * 311));

    const std::string archive = t / "a.zip";
    pack({src}, archive);
    const auto want = orx_test::snapshot(src);
    read_with_peers(t, archive, [&](const std::string& out, const char* who) {
        SCOPED_TRACE(who);
        EXPECT_TRUE(orx_test::snapshot(out + "/src") == want);
    });
}

// Over 4 GiB from a sparse file: zip64 sizes in the descriptor and the central directory,
// and the zip64 field in the local header that streaming readers need. Deflating and
// reading back 4 GiB takes most of a minute, so it runs only when asked for
// (BREVANE_HUGE_TESTS=1), as the test command does.
TEST_F(ZipWritePeer, FileOver4GiB) {
    const char* huge = std::getenv("BREVANE_HUGE_TESTS");
    if (huge == nullptr || std::string(huge) != "1") GTEST_SKIP() << "set BREVANE_HUGE_TESTS=1 to run";
    if (std::getenv("BREVANE_SKIP_HUGE") != nullptr) GTEST_SKIP() << "BREVANE_SKIP_HUGE is set";
    if (!seven_ && !bsdtar_) GTEST_SKIP() << "neither 7-Zip nor bsdtar is installed";
    ScratchDir t;
    constexpr std::uint64_t kSize = 0x100000000ull + 4097;
    struct statvfs vfs {};
    // The input is sparse, the archive a few MB and the extractions go through pipes; keep a
    // margin for a file system that cannot store holes.
    if (::statvfs(t.path().c_str(), &vfs) != 0 || std::uint64_t(vfs.f_bavail) * vfs.f_frsize < kSize + (1ull << 30))
        GTEST_SKIP() << "not enough free disk space";

    const std::string src = t / "src";
    orx_test::make_dir(src);
    const std::string big = src + "/big.bin";
    {
        orx::io::UniqueFd fd(::open(big.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kSize)), 0);
        // Marks around the 4 GiB boundaries, so a wrapped size or offset shows.
        for (std::uint64_t at : std::initializer_list<std::uint64_t>{0, 0xFFFFFFFFull - 3, 0x100000000ull, kSize - 9}) {
            const char mark[] = "MARK-abc";
            ASSERT_EQ(::pwrite(fd.get(), mark, 8, static_cast<off_t>(at)), 8);
        }
    }
    orx_test::write_file(src + "/after.txt", "after the big one\n");
    const std::string archive = t / "big.zip";
    pack({big, src + "/after.txt"}, archive);

    auto zip = zipw::read_bytes(archive);
    auto cd = zipw::central_directory(zip);
    ASSERT_EQ(cd.entries.size(), 2u);
    EXPECT_EQ(cd.entries[0].usize, kSize);
    EXPECT_EQ(cd.entries[0].usize32, 0xFFFFFFFFu);
    EXPECT_EQ(cd.entries[0].csize32, cd.entries[0].csize);  // zeros compress far below 4 GiB
    // Local header: zip64 field first, both sizes zero.
    auto local = zipw::extras(zipw::local_extra(zip, cd.entries[0]));
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local[0].first, 0x0001);
    // The descriptor after the entry's data carries 8-byte sizes.
    const std::uint64_t desc = zipw::data_offset(zip, cd.entries[0]) + cd.entries[0].csize;
    EXPECT_EQ(zipw::get32(zip, desc), 0x08074B50u);
    EXPECT_EQ(zipw::get64(zip, desc + 16), kSize);
    EXPECT_EQ(desc + 24, cd.entries[1].offset);
    zip.clear();

    // Extracted through pipes straight into cmp: no 4 GiB copies on disk. Both entries in
    // order, so the reader must also find its way past the big entry's descriptor.
    const std::string after = src + "/after.txt";
    if (seven_) {
        auto tst = zipw::run({*seven_, "t", "-bd", "-p" + kPass, archive});
        EXPECT_EQ(tst.status, 0) << tst.output;
        auto x = zipw::run({"bash", "-c", "cmp <(\"$0\" x -so -p\"$1\" \"$2\" big.bin after.txt) <(cat \"$3\" \"$4\")",
                            *seven_, kPass, archive, big, after});
        EXPECT_EQ(x.status, 0) << "7-Zip: " << x.output;
    }
    if (bsdtar_) {
        auto x = zipw::run({"bash", "-c", "cmp <(\"$0\" -x -O -f - --passphrase \"$1\") <(cat \"$2\" \"$3\")",
                            *bsdtar_, kPass, big, after},
                           {}, archive);
        EXPECT_EQ(x.status, 0) << "bsdtar from a pipe: " << x.output;
    }
}

}  // namespace
