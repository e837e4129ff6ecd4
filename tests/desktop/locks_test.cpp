/*
 * Checks that or_stop passes through the value its function returns. If the function throws, the
 * program exits with code 101, printing the fixed message, plus the exception text for a
 * std::exception. Also checks that a throwing page channel neither stops the forwarding of drag
 * events nor detaches that channel.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "desktop/fatal.hpp"
#include "desktop/launch.hpp"
#include "support/recording.hpp"

using namespace brevane_lib;

TEST(LockedSections, AThrowStopsTheProgramWithTheFixedMessage) {
    EXPECT_EXIT(lib::or_stop("the job list is never poisoned", []() -> int { throw std::runtime_error("no memory"); }),
                testing::ExitedWithCode(101), "^the job list is never poisoned: no memory\n$");
    // A thrown value that is not an exception adds nothing after the fixed message.
    EXPECT_EXIT(lib::or_stop("the drop channel is never poisoned", [] { throw 7; }), testing::ExitedWithCode(101),
                "^the drop channel is never poisoned\n$");
    EXPECT_EQ(lib::or_stop("unused", [] { return 5; }), 5);
}

namespace {
// A page that is reloading: its channel refuses one message, then works again.
class FlakySink final : public shell::ChannelSink {
public:
    // The first delivery throws, and later ones are recorded.
    void deliver(std::uint64_t, std::uint64_t, std::string, std::string text) override {
        if (fail_next) {
            fail_next = false;
            throw std::runtime_error("gone");
        }
        got.push_back(std::move(text));
    }
    bool fail_next = true;
    std::vector<std::string> got;
};
}  // namespace

// The enter is lost to the throw, yet forward_drop returns normally and the same channel still
// receives the leave.
TEST(LockedSections, AFailedSendOnTheDropChannelIsIgnored) {
    commands::Drops drops;
    auto sink = std::make_shared<FlakySink>();
    drops.watch(shell::Channel(sink, 0, 1, "p"));
    shell::WindowEvent enter{shell::WindowEvent::Kind::DragEnter, {}};
    shell::WindowEvent leave{shell::WindowEvent::Kind::DragLeave, {}};
    commands::forward_drop(drops, enter);
    commands::forward_drop(drops, leave);
    EXPECT_EQ(sink->got, std::vector<std::string>{R"({"kind":"leave"})"});
}
