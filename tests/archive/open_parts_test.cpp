// The small parts of open: sniffing, free space and the counting reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "archive/open.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace brevane_lib::archive;
using brevane_test::TempDir;
using brevane_test::write_file;

TEST(Sniff, MagicBytesAndPositionBack) {
    TempDir t;
    const Failure unsupported{FailureKind::Unsupported,
                              "This is not an archive this app can open (it is neither a .orxz file nor a zip)."};
    struct Case {
        std::string bytes;
        std::optional<bool> zip;
    };
    const Case cases[] = {
        {std::string("PK\3\4rest", 8), true}, {std::string("PK\5\6", 4), true}, {std::string("PK\7\x08", 4), true},
        {"ORXZ\1", false},                    {"PK\3", std::nullopt},           {"", std::nullopt},
        {"PKxx", std::nullopt},               {"ORXY", std::nullopt},           {"orxz", std::nullopt},
    };
    // Each case rewrites f and opens it afresh. sniff must leave the position at 0, whatever it
    // finds, so the caller reads from the start. The three PK signatures count as zip and ORXZ as
    // the other format. Fewer than four bytes, other bytes, or a lower-case orxz are unsupported.
    for (const Case& c : cases) {
        write_file(t / "f", c.bytes);
        int fd = ::open((t / "f").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        auto r = sniff(fd);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
        ::close(fd);
        if (c.zip) {
            ASSERT_TRUE(r.has_value()) << c.bytes;
            EXPECT_EQ(*r, *c.zip);
        } else {
            ASSERT_FALSE(r.has_value()) << c.bytes;
            EXPECT_EQ(r.error(), unsupported);
        }
    }
}

TEST(FreeSpaceAt, NearestExistingFolderUpwards) {
    TempDir t;
    write_file(t / "file", "x");
    auto here = free_space_at(t.path());
    ASSERT_TRUE(here.has_value());
    EXPECT_GT(*here, 0u);
    EXPECT_TRUE(free_space_at(t / "missing" / "deeper").has_value());
    EXPECT_TRUE(free_space_at(t / "file").has_value());  // a file is skipped for its folder
    fs::path old = fs::current_path();
    fs::current_path(t.path());
    // free_space_at climbs to the nearest existing folder. A bare name like out has an empty
    // parent and fails, while ./out has . above it.
    EXPECT_FALSE(free_space_at("out").has_value());  // a bare new name has no folder above it
    EXPECT_TRUE(free_space_at("./out").has_value());
    fs::current_path(old);
}

TEST(CountingReader, CountsOnlySuccessfulReads) {
    std::vector<std::uint8_t> data(10000, 1);
    orx_archive_crypto::io::SpanReader inner(data);
    // The counter starts at 5 to show that reads add to it rather than reset it. 4096 + 4096 +
    // 1808 bytes come back, then a read of 0 ends the loop, giving 10005.
    std::atomic<std::uint64_t> counter{5};
    CountingReader reader(inner, counter);
    std::vector<std::uint8_t> buf(4096);
    std::uint64_t total = 0;
    for (;;) {
        auto n = reader.read(buf);
        ASSERT_TRUE(n.has_value());
        if (*n == 0) break;
        total += *n;
    }
    EXPECT_EQ(total, 10000u);
    EXPECT_EQ(counter.load(), 10005u);
}
