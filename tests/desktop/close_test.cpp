#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <glib.h>

#include "desktop/close.hpp"
#include "desktop/shell/main_queue.hpp"

using namespace brevane_lib;
using Clock = std::chrono::steady_clock;

TEST(CloseGuard, TheQuestionForWhatWouldBeLost) {
    struct Case {
        bool job, unsaved;
        const char* text;  // nullptr: the window closes without a question
    };
    const Case cases[] = {
        {false, false, nullptr},
        {false, true,
         "The passphrase on screen is shown only here. Without it the archive cannot be opened. Close only if you have "
         "saved it."},
        {true, false, "A job is still running. Closing cancels it."},
        {true, true, "A job is still running, and closing cancels it. The passphrase on screen is shown only here."},
    };
    for (const Case& c : cases) {
        auto q = close::close_question(c.job, c.unsaved);
        EXPECT_EQ(q.value_or("(closes)"), c.text ? c.text : "(closes)") << c.job << c.unsaved;
    }
}

namespace {

// Runs the main loop until `done` or `limit`; how long it ran.
template <class Done>
Clock::duration spin(Done done, std::chrono::milliseconds limit) {
    auto start = Clock::now();
    while (!done() && Clock::now() - start < limit) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Clock::now() - start;
}

}  // namespace

TEST(CloseGuard, AnIdleRegistryClosesAtOnce) {
    auto jobs = std::make_shared<commands::Jobs>();
    int destroyed = 0;
    close::wait_and_close(jobs, [&] { ++destroyed; });
    EXPECT_EQ(destroyed, 1);
}

TEST(CloseGuard, TheCloserWaitsOnTheLoopUntilTheJobHasLeft) {
    auto jobs = std::make_shared<commands::Jobs>();
    auto [id, flag] = jobs->start();
    int destroyed = 0;
    close::wait_and_close(jobs, [&] { ++destroyed; });
    EXPECT_EQ(destroyed, 0);
    // The loop stays free while the closer waits.
    bool ran = false;
    shell::post_to_main([&] { ran = true; });
    spin([&] { return ran; }, std::chrono::milliseconds(2000));
    EXPECT_TRUE(ran);
    EXPECT_EQ(destroyed, 0);
    std::thread finisher([&, id = id] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        jobs->finish(id);
    });
    auto took = spin([&] { return destroyed > 0; }, std::chrono::milliseconds(5000));
    finisher.join();
    EXPECT_EQ(destroyed, 1);
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    spin([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(destroyed, 1);  // once only
}

TEST(CloseGuard, AJobThatNeverEndsDelaysTheCloseOnlyUntilTheLimit) {
    auto jobs = std::make_shared<commands::Jobs>();
    jobs->start();
    int destroyed = 0;
    close::wait_and_close(jobs, [&] { ++destroyed; }, std::chrono::milliseconds(300));
    auto took = spin([&] { return destroyed > 0; }, std::chrono::milliseconds(5000));
    EXPECT_EQ(destroyed, 1);
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_FALSE(jobs->is_idle());
}
