#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <glib.h>

#include "desktop/close.hpp"
#include "desktop/shell/main_queue.hpp"
#include "support/hang_guard.hpp"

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

// Runs the main loop until `done`. The limit only guards against a loop that never gets
// there: far longer than any wait on a busy machine, and no test passes or fails by it.
template <class Done>
bool spin(Done done) {
    const auto guard = Clock::now() + brevane_test::kHangGuard;
    while (!done()) {
        if (Clock::now() > guard) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A clock that moves only when the test moves it, and counts how often the closer looks.
struct TestClock {
    Clock::time_point at{};
    int reads = 0;
    close::CloseClock now() {
        return [this] {
            ++reads;
            return at;
        };
    }
};

// Runs the main loop until a timer of the closer's period has fired `ticks` times: long
// enough for a closer still waiting to have looked again.
void spin_ticks(int ticks) {
    int fired = 0;
    const guint source = g_timeout_add(static_cast<guint>(close::close_poll.count()), [](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
    }, &fired);
    EXPECT_TRUE(spin([&] { return fired >= ticks; }));
    g_source_remove(source);
}

}  // namespace

TEST(CloseGuard, AnIdleRegistryClosesAtOnce) {
    auto jobs = std::make_shared<commands::Jobs>();
    int destroyed = 0;
    close::wait_and_close(jobs, [&] { ++destroyed; });
    EXPECT_EQ(destroyed, 1);
}

// Time is counted in the closer's looks at the registry: it closes on the first look after
// the job has left, and never again.
TEST(CloseGuard, TheCloserWaitsOnTheLoopUntilTheJobHasLeft) {
    auto jobs = std::make_shared<commands::Jobs>();
    auto [id, flag] = jobs->start();
    TestClock clock;
    int destroyed = 0;
    close::wait_and_close(jobs, [&] { ++destroyed; }, close::close_wait, clock.now());
    EXPECT_EQ(destroyed, 0);
    // The loop stays free while the closer waits.
    bool ran = false;
    shell::post_to_main([&] { ran = true; });
    ASSERT_TRUE(spin([&] { return ran; }));
    // The closer looks again and again, and waits.
    ASSERT_TRUE(spin([&] { return clock.reads >= 5; }));
    EXPECT_EQ(destroyed, 0);
    jobs->finish(id);
    const int reads = clock.reads;
    ASSERT_TRUE(spin([&] { return destroyed > 0; }));
    EXPECT_EQ(clock.reads, reads) << "the closer found the job still running after it had left";
    spin_ticks(3);
    EXPECT_EQ(destroyed, 1);  // once only
    EXPECT_EQ(clock.reads, reads);
}

// The limit on the closer's own clock: not closed a moment before it, closed on the first
// look once it has passed, while the job still runs.
TEST(CloseGuard, AJobThatNeverEndsDelaysTheCloseOnlyUntilTheLimit) {
    auto jobs = std::make_shared<commands::Jobs>();
    jobs->start();
    TestClock clock;
    int destroyed = 0;
    close::wait_and_close(jobs, [&] { ++destroyed; }, std::chrono::milliseconds(300), clock.now());
    ASSERT_TRUE(spin([&] { return clock.reads >= 3; }));
    clock.at += std::chrono::milliseconds(299);
    int reads = clock.reads;
    ASSERT_TRUE(spin([&] { return clock.reads > reads; }));
    EXPECT_EQ(destroyed, 0);
    clock.at += std::chrono::milliseconds(1);
    reads = clock.reads;
    ASSERT_TRUE(spin([&] { return destroyed > 0; }));
    EXPECT_EQ(clock.reads, reads + 1);
    spin_ticks(3);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(jobs->is_idle());
}
