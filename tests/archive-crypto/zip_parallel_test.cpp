// The ZIP writer and extractor on several worker threads: Deflate blocks joined into one
// stream, small files sealed ahead, keys derived ahead, and the same archive bytes
// whatever the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/parallel_settings.hpp"
#include "archive-crypto/support/zipw_peers.hpp"
#include "orx_archive_crypto/parallel.hpp"
#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/walk.hpp"
#include "orx_archive_crypto/zip/read.hpp"
#include "orx_archive_crypto/zip/write.hpp"

namespace orx = orx_archive_crypto;
namespace zr = orx::zip::read;
namespace zw = orx::zip::write;
using orx::Error;
using orx::control::Control;
using orx_test::ParallelSettings;
using zipw::ByteVec;

namespace {

const std::string kPass = "many hands make light work";
constexpr std::size_t kBlock = 64 * 1024;  // larger than the 32 KiB dictionary

// Salts 0, 1, 2, ... in the order they are drawn.
orx::zip::SaltSource counting_salts() {
    auto next = std::make_shared<std::uint64_t>(0);
    return [next](orx::io::Bytes salt) -> orx::Result<void> {
        std::fill(salt.begin(), salt.end(), std::uint8_t{0});
        const std::uint64_t v = (*next)++;
        std::memcpy(salt.data(), &v, std::min(salt.size(), sizeof v));
        return {};
    };
}

// Log-like text: repeats near and far, so matches reach back across block boundaries.
std::string text(std::size_t n, unsigned seed = 1) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i)
        s += "2026-12-13 10:" + std::to_string((i * 7 + seed) % 60) + " worker " + std::to_string((i * seed) % 13) +
             " moved block " + std::to_string(i % 997) + "\n";
    s.resize(n);
    return s;
}

struct Written {
    ByteVec zip;
    std::vector<std::uint64_t> progress;
};

Written write_one(const std::string& content, std::size_t threads, std::size_t block = kBlock) {
    ParallelSettings settings(threads, block);
    Written out;
    orx::io::VectorWriter sink(out.zip);
    auto w = zw::ZipWriter::create(sink, orx::io::as_bytes(kPass), true, counting_salts());
    EXPECT_TRUE(w.has_value());
    orx::io::SpanReader r(orx::io::as_bytes(content));
    Control c;
    c.progress = [&](std::uint64_t d) { out.progress.push_back(d); };
    auto n = w->add_file("f.txt", std::nullopt, r, c);
    EXPECT_TRUE(n.has_value());
    EXPECT_TRUE(std::move(*w).finish().has_value());
    return out;
}

std::string read_back(const ByteVec& zip, std::size_t index) {
    auto archive = zr::ZipArchive::open(std::make_unique<zr::MemorySource>(zip));
    EXPECT_TRUE(archive.has_value());
    if (!archive) return {};
    std::vector<std::uint8_t> out;
    orx::io::VectorWriter w(out);
    Control c;
    auto r = archive->extract(index, w, orx::Passphrase(std::string(kPass)), c);
    EXPECT_TRUE(r.has_value()) << r.error().display();
    return {out.begin(), out.end()};
}

// The archive of the folder `src` written by `pack_paths`.
ByteVec pack_tree(const std::string& src, Control& c, const orx::zip::SaltSource& salts = counting_salts()) {
    ByteVec zip;
    orx::io::VectorWriter sink(zip);
    const std::vector<std::string> inputs{src};
    auto r = orx::zip::pack_paths(inputs, sink, orx::Passphrase(std::string(kPass)), c, salts);
    EXPECT_TRUE(r.has_value()) << r.error().display();
    return zip;
}

void expect_monotonic_to(const std::vector<std::uint64_t>& progress, std::uint64_t total) {
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    if (total > 0) {
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), total);
    }
}

}  // namespace

TEST(ZipParallel, BlockBoundariesRoundTripAndMatchOneThread) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock, kBlock + 1, 9 * kBlock + 123, 40 * kBlock}) {
        SCOPED_TRACE(size);
        const std::string content = text(size);
        const Written one = write_one(content, 1);
        const Written many = write_one(content, 4);
        EXPECT_TRUE(one.zip == many.zip);
        EXPECT_TRUE(read_back(many.zip, 0) == content);
        EXPECT_EQ(one.progress, many.progress);
        expect_monotonic_to(many.progress, size);
    }
    // Blocks primed with what came before compress about as well as one stream: a
    // pattern of 24 KiB, repeated, is found again at the start of every block.
    std::string pattern;
    for (unsigned x = 1; pattern.size() < 24 * 1024; x = x * 1103515245u + 12345u)
        pattern += static_cast<char>('a' + (x >> 16) % 26);
    std::string big;
    while (big.size() < 64 * kBlock) big += pattern;
    const std::size_t blocks = write_one(big, 4, 4 * kBlock).zip.size();
    const std::size_t single = write_one(big, 1, big.size()).zip.size();
    EXPECT_LT(blocks, single + single / 100);
}

// A tree of small files (sealed ahead), a file of many blocks and folders: the same
// archive, callbacks and extraction on one thread and on many.
TEST(ZipParallel, PackedTreeIsTheSameOnOneAndManyThreads) {
    orx_test::ScratchDir t;
    const std::string src = t / "src";
    orx_test::make_dir(src);
    orx_test::make_dir(src + "/sub");
    orx_test::make_dir(src + "/sub/empty");
    for (int i = 0; i < 60; ++i)
        orx_test::write_file(src + (i % 3 ? "/sub/f" : "/f") + std::to_string(i), text((i * 977) % (kBlock + 2), i));
    orx_test::write_file(src + "/big.log", text(7 * kBlock + 5));
    orx_test::write_file(src + "/exact", text(kBlock, 3));

    struct Run {
        ByteVec zip;
        std::vector<std::string> notices;
        std::vector<std::uint64_t> progress;
    };
    auto pack = [&](std::size_t threads) {
        ParallelSettings settings(threads, kBlock);
        Run run;
        Control c;
        c.entry = [&](const orx::control::EntryNotice& n) { run.notices.push_back(n.name); };
        c.progress = [&](std::uint64_t d) { run.progress.push_back(d); };
        run.zip = pack_tree(src, c);
        return run;
    };
    const Run one = pack(1);
    const Run many = pack(4);
    EXPECT_TRUE(one.zip == many.zip);
    EXPECT_EQ(one.notices, many.notices);
    auto total = orx::walk::count(std::vector<std::string>{src});
    ASSERT_TRUE(total.has_value());
    expect_monotonic_to(many.progress, *total->bytes);

    for (std::size_t threads : {1u, 4u}) {
        ParallelSettings settings(threads, kBlock);
        const std::string dest = t / ("out" + std::to_string(threads));
        Control c;
        auto n = zr::unpack(std::make_unique<zr::MemorySource>(many.zip), dest, orx::Passphrase(std::string(kPass)), c);
        ASSERT_TRUE(n.has_value()) << n.error().display();
        EXPECT_EQ(orx_test::snapshot(dest + "/src"), orx_test::snapshot(src));
    }
}

// Errors and cancellation while entries are sealed ahead or keys derived ahead: the
// first failure in walk order is the one reported, nothing is left behind and no job
// is still running.
TEST(ZipParallel, FailuresWhileWorkingAheadStopEverything) {
    ParallelSettings settings(4, kBlock);
    orx_test::ScratchDir t;
    const std::string src = t / "src";
    orx_test::make_dir(src);
    for (int i = 0; i < 200; ++i) orx_test::write_file(src + "/f" + std::to_string(1000 + i), text(3000, i));
    const std::vector<std::string> inputs{src};

    {  // the output fails while later files are being sealed
        Control c;
        struct Full final : orx::io::Writer {
            std::size_t left = 100'000;
            orx::IoResult<void> write_all(orx::io::ConstBytes d) override {
                if (d.size() > left) return orx::error::fail_io(orx::IoError::from_errno(ENOSPC));
                left -= d.size();
                return {};
            }
        } full;
        auto r = orx::zip::pack_paths(inputs, full, orx::Passphrase(std::string(kPass)), c);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), Error::Kind::Io);
        EXPECT_EQ(orx::parallel::busy(), 0u);
    }
    ByteVec zip;
    {  // cancelled after some entries: the entries stop in walk order
        orx::io::VectorWriter sink(zip);
        std::atomic<bool> cancel{false};
        std::vector<std::string> notices;
        Control c;
        c.cancel = &cancel;
        c.entry = [&](const orx::control::EntryNotice& n) { notices.push_back(n.name); };
        c.progress = [&](std::uint64_t d) {
            if (d >= 30 * 3000) cancel = true;
        };
        auto r = orx::zip::pack_paths(inputs, sink, orx::Passphrase(std::string(kPass)), c);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), Error::Kind::Cancelled);
        EXPECT_EQ(notices.size(), 31u);  // the folder and the 30 files written
        EXPECT_EQ(orx::parallel::busy(), 0u);
    }

    zip.clear();
    orx::io::VectorWriter sink(zip);
    Control c;
    ASSERT_TRUE(orx::zip::pack_paths(inputs, sink, orx::Passphrase(std::string(kPass)), c).has_value());
    auto cd = zipw::central_directory(zip);
    ASSERT_EQ(cd.entries.size(), 201u);

    auto unpack = [&](const ByteVec& bytes, const std::string& dest, const std::atomic<bool>* cancel) {
        Control c;
        c.cancel = cancel;
        return zr::unpack(std::make_unique<zr::MemorySource>(bytes), dest, orx::Passphrase(std::string(kPass)), c);
    };
    {  // a damaged entry in the middle: its own error, and nothing extracted
        ByteVec bad = zip;
        const auto& e = cd.entries[120];
        bad[zipw::data_offset(bad, e) + 18] ^= 1;  // the first ciphertext byte
        auto r = unpack(bad, t / "damaged", nullptr);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), Error::Kind::Damaged);
        EXPECT_EQ(r.error().text(), "an entry failed authentication");
        EXPECT_FALSE(std::filesystem::exists(t / "damaged"));
        EXPECT_EQ(orx::parallel::busy(), 0u);
    }
    {  // a wrong passphrase
        Control c;
        auto r = zr::unpack(std::make_unique<zr::MemorySource>(zip), t / "wrong",
                            orx::Passphrase(std::string("not it")), c);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), Error::Kind::WrongPassphrase);
        EXPECT_EQ(orx::parallel::busy(), 0u);
    }
    {  // cancelled mid-way
        std::atomic<bool> cancel{false};
        Control c;
        c.cancel = &cancel;
        c.progress = [&](std::uint64_t d) {
            if (d >= 50 * 3000) cancel = true;
        };
        auto r = zr::unpack(std::make_unique<zr::MemorySource>(zip), t / "cancelled", orx::Passphrase(std::string(kPass)), c);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), Error::Kind::Cancelled);
        EXPECT_FALSE(std::filesystem::exists(t / "cancelled"));
        EXPECT_EQ(orx::parallel::busy(), 0u);
    }
    EXPECT_EQ(orx_test::list_names(t.path()), std::vector<std::string>{"src"});
}

// A cipher prepared ahead is used only for the salt it was derived from.
TEST(ZipParallel, PreparedKeysOfAnotherEntryAreNotUsed) {
    ByteVec zip;
    orx::io::VectorWriter sink(zip);
    auto w = zw::ZipWriter::create(sink, orx::io::as_bytes(kPass), true);
    ASSERT_TRUE(w.has_value());
    for (const char* name : {"a", "b"}) {
        const std::string content = std::string(name) + " content";
        orx::io::SpanReader r(orx::io::as_bytes(content));
        Control c;
        ASSERT_TRUE(w->add_file(name, std::nullopt, r, c).has_value());
    }
    ASSERT_TRUE(std::move(*w).finish().has_value());
    auto archive = zr::ZipArchive::open(std::make_unique<zr::MemorySource>(zip));
    ASSERT_TRUE(archive.has_value());
    const orx::Passphrase pass{std::string(kPass)};
    for (std::size_t from : {0u, 1u}) {
        auto prepared = archive->prepare(from, pass.bytes());
        ASSERT_TRUE(prepared.has_value());
        std::vector<std::uint8_t> out;
        orx::io::VectorWriter o(out);
        Control c;
        auto n = archive->extract(1, o, pass, c, std::move(prepared));
        ASSERT_TRUE(n.has_value()) << from << ": " << n.error().display();
        EXPECT_EQ(std::string(out.begin(), out.end()), "b content");
    }
}

// Changing the settings while an archive is written: the operation keeps what it started
// with (its bytes are those of an undisturbed run), the next one gets the new settings.
// The order of the files makes a stale block size overrun a small file's buffer.
TEST(ZipParallel, SettingsChangedMidwayApplyToTheNextOperation) {
    orx_test::ScratchDir t;
    const std::string src = t / "src";
    orx_test::make_dir(src);
    orx_test::write_file(src + "/a-big", text(2 << 20, 1));
    orx_test::write_file(src + "/b-big", text(2 << 20, 2));
    orx_test::write_file(src + "/c-small", text(400 << 10, 3));

    auto pack = [&](const std::function<void()>& on_progress) {
        Control c;
        c.progress = [&](std::uint64_t) { on_progress(); };
        return pack_tree(src, c);
    };
    ByteVec with_default_block, with_small_block, changed, after;
    {
        ParallelSettings settings(4, 0);
        with_default_block = pack([] {});
    }
    {
        ParallelSettings settings(1, kBlock);
        with_small_block = pack([] {});
    }
    ASSERT_FALSE(with_default_block == with_small_block);  // the block size shows in the bytes
    {
        ParallelSettings settings(4, 0);
        changed = pack([] {
            orx::parallel::set_block_size(kBlock);
            orx::parallel::set_threads(2);
        });
        EXPECT_TRUE(changed == with_default_block);
        EXPECT_EQ(orx::parallel::busy(), 0u);
        after = pack([] {});
        EXPECT_TRUE(after == with_small_block);
    }
    EXPECT_TRUE(read_back(changed, 3) == text(400 << 10, 3));
}

// However many threads are asked for, no more than four per usable CPU and never more than
// 256 are used: the states in flight grow with the count.
TEST(ZipParallel, ThreadCountIsCapped) {
    const std::size_t cpus = orx::parallel::available_cpus();
    const std::size_t cap = std::min<std::size_t>(4 * cpus, 256);
    const struct {
        std::size_t asked, used;
    } cases[] = {{0, std::min(cpus, cap)}, {1, 1},        {cap, cap},    {cap + 1, cap},
                 {4096, cap},              {100000, cap}, {SIZE_MAX, cap}};
    for (const auto& c : cases) {
        ParallelSettings settings(c.asked);
        ASSERT_EQ(orx::parallel::threads(), c.used) << c.asked;
    }

    // An archive written after asking for far too many: the pool stays within the cap.
    orx_test::ScratchDir t;
    const std::string src = t / "src";
    orx_test::make_dir(src);
    for (int i = 0; i < 40; ++i) orx_test::write_file(src + "/f" + std::to_string(i), text(2000, i));
    orx_test::write_file(src + "/g-big", text(3 * kBlock, 7));
    ParallelSettings settings(100000, kBlock);
    Control c;
    pack_tree(src, c);
    std::size_t process_threads = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++process_threads;
    EXPECT_LE(process_threads, cap + 2);  // the workers, this thread and a sanitizer's own
}

// A folder holds no data to prepare: the files after it are sealed ahead while the ones
// before it are still being written, and the archive stays that of one thread.
TEST(ZipParallel, FoldersDoNotStopTheWorkAhead) {
    orx_test::ScratchDir t;
    const std::string src = t / "src";
    orx_test::make_dir(src);
    for (int d = 0; d < 24; ++d) {
        const std::string dir = src + "/d" + std::to_string(10 + d);
        orx_test::make_dir(dir);
        if (d % 5 == 2) orx_test::make_dir(dir + "/empty");
        for (int f = 0; f < d % 4; ++f) orx_test::write_file(dir + "/f" + std::to_string(f), text(1500 + 700 * f, d));
    }

    struct Run {
        ByteVec zip;
        std::vector<std::string> notices;
        // Per folder: the files before it in walk order, and the salts drawn when it was announced.
        std::vector<std::pair<std::size_t, std::uint64_t>> at_folders;
        std::size_t files = 0;
    };
    auto pack = [&](std::size_t threads) {
        ParallelSettings settings(threads, kBlock);
        Run run;
        auto drawn = std::make_shared<std::uint64_t>(0);
        auto salts = [drawn, inner = counting_salts()](orx::io::Bytes salt) {
            ++*drawn;
            return inner(salt);
        };
        Control c;
        c.entry = [&](const orx::control::EntryNotice& n) {
            run.notices.push_back(n.name);
            if (n.is_dir)
                run.at_folders.emplace_back(run.files, *drawn);
            else
                ++run.files;
        };
        run.zip = pack_tree(src, c, salts);
        return run;
    };
    const Run one = pack(1);
    const Run many = pack(4);
    EXPECT_TRUE(one.zip == many.zip);
    EXPECT_EQ(one.notices, many.notices);
    for (const auto& [files_before, drawn] : many.at_folders) {
        if (files_before < many.files) {
            EXPECT_GT(drawn, files_before) << "a folder after " << files_before << " files";
        }
    }
}
