// The library's Argon2id against the reference implementation, key derivation in a
// process that may start few threads or none at all, and cancellation of the costliest
// derivation a header may ask for.
#include <argon2.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../archive-crypto/src/orx1/argon2id.hpp"
#include "archive-crypto/support/costly_derivation.hpp"
#include "archive-crypto/support/parallel_settings.hpp"
#include "orx_archive_crypto/orx1.hpp"
#include "support/hang_guard.hpp"

namespace orx = orx_archive_crypto;
namespace orx1 = orx_archive_crypto::orx1;
using orx_test::ParallelSettings;
using orx_test::blocks_filled;

namespace {

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + 31 * i);
    return v;
}

std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& password, const std::vector<std::uint8_t>& salt,
                                    const orx1::Argon2Costs& c, std::size_t out_bytes) {
    std::vector<std::uint8_t> out(out_bytes);
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<std::uint32_t>(out.size());
    ctx.pwd = const_cast<std::uint8_t*>(password.data());
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.t_cost = c.passes;
    ctx.m_cost = c.memory_kib;
    ctx.lanes = c.lanes;
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    EXPECT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
    return out;
}

}  // namespace

TEST(Argon2id, SameBytesAsTheReferenceWhateverTheThreads) {
    struct Case {
        orx1::Argon2Costs costs;
        std::size_t password, salt, out;
    };
    const Case cases[] = {
        {{8, 1, 1}, 0, 8, 4},        // every minimum, an empty password
        {{67, 2, 2}, 128, 16, 64},   // memory not a multiple of 4 x lanes; a password of one BLAKE2b block
        {{96, 3, 3}, 129, 16, 65},   // one byte past a block; a tag one byte past one hash
        {{128, 2, 16}, 7, 16, 32},   // sixteen lanes of 8 KiB
        {{1040, 1, 1}, 29, 16, 32},  // segments of 260 blocks: three blocks of addresses each
        {{2080, 2, 2}, 16, 31, 100}, // the same on two lanes, over two passes
        {{4096, 3, 4}, 40, 16, 1024},
    };
    for (const Case& c : cases) {
        const auto password = pattern(c.password, 1);
        const auto salt = pattern(c.salt, 2);
        const auto expected = reference(password, salt, c.costs, c.out);
        for (std::size_t threads : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << c.costs.memory_kib << " KiB, " << c.costs.passes << " passes, "
                                            << c.costs.lanes << " lanes, " << threads << " threads");
            ParallelSettings settings(threads);
            std::vector<std::uint8_t> out(c.out);
            auto r = orx1::argon2id(password, salt, c.costs, out);
            ASSERT_TRUE(r) << std::string(r.error().text());
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(Argon2id, RefusesWhatTheAlgorithmCannotTake) {
    struct Case {
        orx1::Argon2Costs costs;
        std::size_t salt, out;
        const char* text;
    };
    const Case cases[] = {
        {{64, 1, 0}, 16, 32, "Argon2id parameters: lanes must be 1 to 16777215, not 0"},
        {{0xFFFFFFFFu, 1, 16777216}, 16, 32, "Argon2id parameters: lanes must be 1 to 16777215, not 16777216"},
        {{64, 0, 1}, 16, 32, "Argon2id parameters: passes must be at least 1"},
        {{31, 1, 4}, 16, 32, "Argon2id parameters: memory must be at least 8 KiB per lane, not 31"},
        {{64, 1, 1}, 16, 3, "Argon2id parameters: output must be 4 bytes or more, not 3"},
        {{64, 1, 1}, 7, 32, "Argon2id parameters: salt must be 8 bytes or more, not 7"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> salt(c.salt), out(c.out);
        auto r = orx1::argon2id({}, salt, c.costs, out);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind(), orx::Error::Kind::Unsupported);
        EXPECT_EQ(std::string(r.error().text()), c.text);
    }
}

namespace {

struct ChildReport {
    int status = 0;
    std::string text;  // the header MAC key, or why there is none
    bool thread_refused = false;
};

// Derives the keys of `header` in a forked child that acts as a user id of its own (so
// that no other process counts against its limit) and may run `nproc` threads in all,
// its own included.
ChildReport derive_under_process_limit(const orx1::Header& header, const orx::Passphrase& passphrase,
                                       rlim_t nproc, std::size_t threads) {
    const uid_t user = 0x40000000u + static_cast<uid_t>(::getpid());
    int fds[2];
    if (::pipe(fds) != 0) return {-1, "no pipe", false};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(brevane_test::kHangGuardSeconds);  // a derivation that never ends fails the case, not the run
        const rlimit limit{nproc, nproc};
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
            ::setresuid(user, user, user) != 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0)
            ::_exit(2);
        // Whether the limit holds: with one task allowed, not even one more thread.
        char refused = '0';
        if (nproc == 1) {
            pthread_t t;
            const int rc = ::pthread_create(&t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
            if (rc == 0)
                ::pthread_join(t, nullptr);
            else
                refused = rc == EAGAIN ? '1' : '0';
        }
        orx::parallel::set_threads(threads);
        auto keys = orx1::derive_keys(passphrase, header);
        std::string out(1, refused);
        if (keys)
            out.append(reinterpret_cast<const char*>(keys->mac_key().data()), keys->mac_key().size());
        else
            out += keys.error().display();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    }
    ::close(fds[0]);
    ChildReport report;
    while (::waitpid(child, &report.status, 0) < 0 && errno == EINTR) {
    }
    if (!got.empty()) {
        report.thread_refused = got[0] == '1';
        report.text = got.substr(1);
    }
    return report;
}

}  // namespace

// A process limit (ulimit -u, a container's pid limit) may refuse every thread, or some
// of them part-way through a derivation: the keys come out the same, on fewer threads.
TEST(Argon2id, KeysComeOutTheSameWhenThreadsCannotBeStarted) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer cannot follow threads started after a fork";
#endif
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    orx1::Header header;
    header.memory = 512;
    header.iterations = 2;
    header.lanes = 4;
    header.chunk = 1 << 20;
    header.salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const orx::Passphrase passphrase(std::string("a passphrase under a process limit"));
    auto keys = orx1::derive_keys(passphrase, header);
    ASSERT_TRUE(keys);
    const std::string expected(reinterpret_cast<const char*>(keys->mac_key().data()), keys->mac_key().size());

    for (rlim_t nproc : {1, 2, 3, 4, 5, 6}) {
        for (std::size_t threads : {4, 16}) {
            SCOPED_TRACE(testing::Message() << "at most " << nproc << " tasks, " << threads << " threads asked for");
            ChildReport r = derive_under_process_limit(header, passphrase, nproc, threads);
            ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status);
            ASSERT_NE(WEXITSTATUS(r.status), 2) << "could not act as another user";
            EXPECT_EQ(r.text, expected);
            if (nproc == 1) {
                EXPECT_TRUE(r.thread_refused) << "the limit did not hold: the case proves nothing";
            }
        }
    }
}

namespace {

// Watches the library wipe the block memory, lane by lane (regions larger than one block,
// each from the start of its lane): counts the lanes wiped and the blocks wiped, and the
// pages of each lane past the part wiped that are resident all the same, so written by the
// derivation and left as they were. Pages are counted in 2 MiB steps, whole huge pages,
// away from the wiped part.
struct LaneWipes {
    static constexpr std::uintptr_t kStep = 2 << 20;
    std::size_t lane_bytes;
    std::atomic<std::uint32_t> lanes{0};
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::size_t> left_resident{0};

    explicit LaneWipes(std::size_t lane) : lane_bytes(lane) {
        orx::io::test_seam::before_wipe = [this](const void* p, std::size_t n) {
            if (n <= 1024) return;  // a hash or a single block
            lanes.fetch_add(1);
            blocks.fetch_add(n / 1024);
            const auto start = reinterpret_cast<std::uintptr_t>(p);
            const std::uintptr_t from = (start + n + kStep - 1) / kStep * kStep;
            const std::uintptr_t to = (start + lane_bytes) / kStep * kStep;
            if (from >= to) return;
            const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            std::vector<unsigned char> resident((to - from) / page);
            if (::mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) {
                left_resident.fetch_add(resident.size());  // cannot tell: counted as left
                return;
            }
            for (unsigned char r : resident) left_resident.fetch_add(r & 1);
        };
    }
    ~LaneWipes() { orx::io::test_seam::before_wipe = nullptr; }
};

}  // namespace

// The format's limits let a header ask for 1 GiB, 64 passes and 16 lanes: close to a minute
// of work on four CPUs, paid again at every passphrase attempt. A cancel flag set while the
// lanes fill the memory stops them all, whether they run on the pool or on the caller's
// thread, each within the 256 blocks a cancel may let through per lane; what they wrote
// is wiped, and nothing more, and the pool serves the next derivation as before. Work is
// counted in blocks filled, so a busy machine changes nothing.
TEST(Argon2id, ACancelStopsTheCostliestDerivationWithEveryLane) {
    struct Case {
        orx1::Argon2Costs costs;
        std::size_t threads;
        std::uint64_t cancel_at;  // blocks filled when the flag is set
    };
    const Case cases[] = {
        {{1048576, 64, 16}, 4, 64 << 10},    // sixteen lanes on four threads: lanes queued behind others
        {{1048576, 64, 16}, 1, 64 << 10},    // every lane on the caller's thread
        {{1048576, 64, 1}, 4, 64 << 10},     // one lane: segments of 64 Ki blocks
        {{1048576, 64, 16}, 4, 1000 << 10},  // the last slice of the first pass or later: all of it written
        {{1048576, 64, 16}, 4, 1100 << 10},  // the second pass: every block written, some twice
    };
    const auto password = pattern(28, 3);
    const auto salt = pattern(16, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.costs.lanes << " lanes, " << c.threads << " threads, cancelled after "
                                        << c.cancel_at << " blocks");
        const std::uint64_t lane_length = c.costs.memory_kib / c.costs.lanes;
        const std::uint64_t uncancelled = std::uint64_t{c.costs.passes} * c.costs.memory_kib - 2 * c.costs.lanes;
        ParallelSettings settings(c.threads);
        std::atomic<bool> cancel{false};
        std::atomic<bool> returned{false};
        const std::uint64_t start = blocks_filled();
        std::uint64_t at_cancel = 0;
        // Watches the lanes fill blocks (the derivation is then under way), then cancels.
        std::thread watcher([&] {
            while (!returned.load() && blocks_filled() - start < c.cancel_at)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cancel.store(true);
            // Read after the flag is set: whatever a lane adds from here on it filled
            // with the flag already set, or had not yet counted.
            at_cancel = blocks_filled() - start;
            // Only a guard against a derivation that never returns: the cancel is judged by
            // the blocks filled after it, below. One that ignores its cancel returns (and
            // fails there) or meets this guard first on a slow build.
            const auto guard = std::chrono::steady_clock::now() + brevane_test::kHangGuard;
            while (!returned.load()) {
                if (std::chrono::steady_clock::now() > guard) {
                    ADD_FAILURE() << "the derivation ran on " << brevane_test::kHangGuard.count()
                                  << " s after its cancel";
                    std::_Exit(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::uint8_t> out(32, 0xA5);
        LaneWipes wipes(lane_length * 1024);
        auto r = orx1::argon2id(password, salt, c.costs, out, &cancel);
        const std::uint64_t filled = blocks_filled() - start;
        returned.store(true);
        watcher.join();
        ASSERT_FALSE(r) << "the derivation ran to its end";
        EXPECT_EQ(r.error().kind(), orx::Error::Kind::Cancelled);
        EXPECT_EQ(out, std::vector<std::uint8_t>(32, 0xA5));
        EXPECT_GE(at_cancel, c.cancel_at);
        EXPECT_LE(filled - at_cancel, c.costs.lanes * orx_test::kBlocksPerLaneAfterCancel)
            << "blocks filled after the cancel";
        EXPECT_LT(filled, uncancelled / 8);
        // Every block written before the lanes stopped is among those wiped; none other
        // is: in the first pass the wipe covers the blocks filled and the two first blocks of
        // every lane, later the whole memory.
        EXPECT_EQ(wipes.lanes.load(), c.costs.lanes);
        EXPECT_EQ(wipes.left_resident.load(), 0u);
        EXPECT_EQ(wipes.blocks.load(), std::min<std::uint64_t>(filled + 2 * c.costs.lanes, c.costs.memory_kib))
            << "blocks wiped (" << filled << " filled)";
    }

    // A flag set before the call: nothing is derived.
    std::atomic<bool> cancel{true};
    std::vector<std::uint8_t> out(32);
    auto r = orx1::argon2id(password, salt, {1048576, 64, 16}, out, &cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), orx::Error::Kind::Cancelled);

    // The pool, with lanes cut short a moment ago, derives the same bytes as ever.
    ParallelSettings settings(4);
    const orx1::Argon2Costs costs{4096, 3, 4};
    std::vector<std::uint8_t> again(32);
    cancel.store(false);
    ASSERT_TRUE(orx1::argon2id(password, salt, costs, again, &cancel));
    EXPECT_EQ(again, reference(password, salt, costs, 32));
}
