/*
 * Checks three pieces of desktop state on their own, with no app around them: the job registry's
 * ids and cancel flags, the email store's one held folder, and the main queue's ordering of tasks
 * posted from other threads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <glib.h>

#include "desktop/email.hpp"
#include "desktop/jobs.hpp"
#include "desktop/shell/main_queue.hpp"

using namespace brevane_lib;

// Ids count up from 1. Cancel answers false for an id never started (7) or already finished, and
// sets no flag. cancel_all sets the flags only of jobs still registered, so flag1 stays clear.
TEST(Jobs, IdsCancelFinishAndIdle) {
    commands::Jobs jobs;
    EXPECT_TRUE(jobs.is_idle());
    auto [first, flag1] = jobs.start();
    auto [second, flag2] = jobs.start();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_FALSE(jobs.is_idle());
    EXPECT_FALSE(jobs.cancel(7));
    EXPECT_FALSE(flag1->load());
    jobs.finish(first);
    jobs.finish(99);  // ignored
    EXPECT_FALSE(jobs.cancel(first));
    jobs.cancel_all();
    EXPECT_TRUE(flag2->load());
    EXPECT_FALSE(flag1->load());
    jobs.finish(second);
    EXPECT_TRUE(jobs.is_idle());
    EXPECT_EQ(jobs.start().first, 3u);  // never reused
}

// Holding a second folder deletes the first along with its file, and a second forget with nothing
// held changes nothing.
TEST(EmailStore, ANewFolderReplacesAndDeletesTheOldOne) {
    auto base = std::filesystem::temp_directory_path() / ("brevane-store-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(base / "one");
    std::filesystem::create_directories(base / "two");
    std::ofstream(base / "one" / "a.zip") << "x";
    email::EmailStore store;
    store.hold(base / "one");
    store.hold(base / "two");
    EXPECT_FALSE(std::filesystem::exists(base / "one"));
    EXPECT_TRUE(std::filesystem::exists(base / "two"));
    store.forget();
    store.forget();
    EXPECT_FALSE(std::filesystem::exists(base / "two"));
    std::filesystem::remove_all(base);
}

TEST(MainQueue, TasksFromOtherThreadsRunOnTheLoopInPostingOrder) {
    constexpr int per_thread = 2000;
    std::vector<int> seen_a, seen_b;
    std::thread a([&] {
        for (int i = 0; i < per_thread; ++i) shell::post_to_main([&seen_a, i] { seen_a.push_back(i); });
    });
    std::thread b([&] {
        for (int i = 0; i < per_thread; ++i) shell::post_to_main([&seen_b, i] { seen_b.push_back(i); });
    });
    a.join();
    b.join();
    while (seen_a.size() + seen_b.size() < 2 * per_thread) g_main_context_iteration(nullptr, TRUE);
    // Each thread's tasks must run in that thread's posting order, though the two threads' tasks
    // may interleave with each other.
    for (int i = 0; i < per_thread; ++i) {
        ASSERT_EQ(seen_a[i], i);
        ASSERT_EQ(seen_b[i], i);
    }
}
