// The worker pool in a child made by fork: the parent's workers do not exist there.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "archive-crypto/support/parallel_settings.hpp"
#include "support/hang_guard.hpp"

namespace parallel = orx_archive_crypto::parallel;
using orx_test::ParallelSettings;

namespace {

// Runs `jobs` jobs on a group and waits for each; how many ran away from the caller.
int run_jobs(int jobs) {
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    parallel::Tasks tasks(parallel::threads());
    std::vector<std::uint64_t> tickets;
    for (int i = 0; i < jobs; ++i) {
        tickets.push_back(tasks.submit([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        }));
    }
    for (auto t : tickets) tasks.wait(t);
    return elsewhere.load();
}

}  // namespace

TEST(ParallelPool, AForkedChildRunsJobsOnWorkersOfItsOwn) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer cannot follow threads started after a fork";
#endif
    ParallelSettings settings(4);
    // The parent's workers are idle, waiting for jobs, when the fork comes.
    ASSERT_GT(run_jobs(16), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(brevane_test::kHangGuardSeconds);  // a job nobody takes fails the test instead of hanging it
        const int elsewhere = run_jobs(16);
        ::_exit(elsewhere > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "every job ran on the caller's thread";
}
