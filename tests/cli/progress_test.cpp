/*
 * Tests that the command-line progress line draws its first update at once and then waits at least
 * 200 ms after the last line it drew, that it shows only the amount done when no total is set, and
 * that it writes nothing while disabled. It also tests that input_size adds up regular files
 * without following symbolic links. Each progress test writes into a Capture pipe and drains it
 * after every step, so each expectation sees only the output of the steps just before it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/input_size.hpp"
#include "cli/progress.hpp"

namespace cli = brevane_lib::cli;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Collects what the progress line writes.
class Capture {
public:
    // The pipe is non-blocking, so a take() with nothing written returns at once instead of
    // hanging the test.
    Capture() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Capture() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int fd() const { return fds_[1]; }
    std::string take() {
        std::string out(65536, '\0');
        // A single read of up to 64 KiB is enough for one progress line. A failed read (-1, such
        // as EAGAIN on an empty pipe) or a read of zero bytes both give an empty string.
        ssize_t n = ::read(fds_[0], out.data(), out.size());
        out.resize(n > 0 ? std::size_t(n) : 0);
        return out;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(Progress, DrawsFirstThenAtMostEvery200Milliseconds) {
    Capture cap;
    cli::Progress p;
    p.enabled = true;
    // 40 × 1024 × 1024 = 41943040 bytes, which is expected to print as "40.0 MiB".
    p.total = 40 * 1024 * 1024;
    p.fd = cap.fd();
    // Times are passed in through show_at rather than read from the clock, so the throttle can be
    // tested to the nanosecond from a fixed starting point.
    const auto t0 = cli::Progress::Clock::time_point{} + 1h;
    EXPECT_FALSE(p.drawn());
    p.show_at(512, t0);
    EXPECT_TRUE(p.drawn());
    EXPECT_EQ(cap.take(), "\r512 bytes of 40.0 MiB    ");
    p.show_at(1024, t0 + 199ms);
    // One nanosecond short of 200 ms is still too soon. The draw at exactly 200 ms shows that the
    // limit includes its bound.
    p.show_at(2048, t0 + 199999999ns);
    EXPECT_EQ(cap.take(), "");
    // 13107200 / 1048576 = 12.5, so this draws "12.5 MiB".
    p.show_at(13107200, t0 + 200ms);
    EXPECT_EQ(cap.take(), "\r12.5 MiB of 40.0 MiB    ");
    p.show_at(13107300, t0 + 300ms);  // measured from the last line drawn, not the first
    EXPECT_EQ(cap.take(), "");
    // One second is 800 ms after the last line drawn (at 200 ms), so this update is drawn again.
    p.show_at(13107400, t0 + 1s);
    EXPECT_EQ(cap.take(), "\r12.5 MiB of 40.0 MiB    ");
}

TEST(Progress, ShowsNoTotalWhenNoneIsKnownAndNothingWhenDisabled) {
    Capture cap;
    cli::Progress p;
    p.enabled = true;
    p.fd = cap.fd();
    // The callback takes a byte count. With no total set, 1536 bytes prints as 1536 / 1024 = "1.5
    // KiB" and has no "of" part.
    auto callback = cli::with_progress(p);
    callback(1536);
    EXPECT_EQ(cap.take(), "\r1.5 KiB    ");

    // enabled is left at its default here, and the test expects nothing to be drawn.
    cli::Progress off;
    off.fd = cap.fd();
    off.total = 10;
    off.show(5);
    EXPECT_EQ(cap.take(), "");
    EXPECT_FALSE(off.drawn());
}

TEST(InputSize, CountsRegularFilesWithoutFollowingLinks) {
    const fs::path root = fs::path(testing::TempDir()) / "input-size";
    // Removing the tree first keeps leftovers from an earlier run from changing the sums.
    fs::remove_all(root);
    fs::create_directories(root / "docs/deep");
    auto file = [](const fs::path& p, std::size_t n) { std::ofstream(p) << std::string(n, 'a'); };
    file(root / "a.txt", 100);
    file(root / "docs/b.txt", 20);
    file(root / "docs/deep/c.txt", 3);
    fs::create_symlink(root / "a.txt", root / "docs/link-to-file");
    fs::create_directory_symlink(root / "docs", root / "link-to-docs");

    struct Case { std::vector<std::string> inputs; std::uint64_t size; };
    // docs holds 20 + 3 = 23 bytes, and the link to a.txt inside it adds nothing. A link to a
    // folder counts 0 even with a trailing slash. A missing path adds nothing and does not stop
    // the other inputs from being counted. /dev/null is not a regular file, and an empty list
    // gives 0.
    const Case cases[] = {
        {{(root / "a.txt").string()}, 100},
        {{(root / "docs").string()}, 23},
        {{(root / "docs/").string()}, 23},
        {{(root / "a.txt").string(), (root / "docs").string()}, 123},
        {{(root / "link-to-docs").string()}, 0},
        {{(root / "link-to-docs/").string()}, 0},  // a trailing slash does not follow the link
        {{(root / "missing").string(), (root / "a.txt").string()}, 100},
        {{"/dev/null"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.inputs));
        EXPECT_EQ(brevane_lib::archive::input_size(c.inputs, nullptr), c.size);
    }
    fs::remove_all(root);
}

}  // namespace
