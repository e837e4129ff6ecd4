#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/held_aim.hpp"

using brevane_lib::shell::GestureAim;
using brevane_lib::shell::Pointing;
using brevane_lib::shell::Shift;
using brevane_lib::shell::Shown;
using Kind = Pointing::Kind;

namespace {

// One held event, and the page's answer if it is asked.
struct Step {
    Pointing event;
    std::optional<Shift> answer;
};

Step press(unsigned button, Shown shown, std::optional<Shift> answer = std::nullopt) {
    return {{Kind::Press, button, shown}, answer};
}
Step release(unsigned button, Shown shown = Shown::Live) { return {{Kind::Release, button, shown}, std::nullopt}; }
Step motion(Shown shown = Shown::Live) { return {{Kind::Motion, 0, shown}, std::nullopt}; }
Step touch(Kind kind, Shown shown, std::optional<Shift> answer = std::nullopt) { return {{kind, 0, shown}, answer}; }
Step other(Shown shown) { return {{Kind::Other, 0, shown}, std::nullopt}; }

// What becomes of each event, in order: "ask" marks an event the page is asked about; then
// "drop" or the shift it is handed on with.
std::vector<std::string> run(const std::vector<Step>& steps) {
    GestureAim aim;
    std::vector<std::string> out;
    for (const Step& step : steps) {
        std::string said = aim.asks(step.event) ? "ask " : "";
        auto shift = aim.steer(step.event, step.answer);
        out.push_back(said + (shift ? std::to_string(static_cast<int>(shift->dx)) + "," +
                                          std::to_string(static_cast<int>(shift->dy))
                                    : "drop"));
    }
    return out;
}

using Out = std::vector<std::string>;
const Shift down{0, 136};

}  // namespace

TEST(GestureAim, APressHeldFromBeforeLiveMovesItsWholeGestureAsThePageSays) {
    // A click, a drag and a double click (GDK's plain second press already taken out by the queue).
    EXPECT_EQ(run({press(1, Shown::Built, down), release(1, Shown::Built)}), (Out{"ask 0,136", "0,136"}));
    EXPECT_EQ(run({motion(Shown::Built), press(1, Shown::Built, down), motion(Shown::Built), motion(Shown::Live),
                   release(1, Shown::Live), motion(Shown::Live)}),
              (Out{"0,0", "ask 0,136", "0,136", "0,136", "0,136", "0,0"}));
    EXPECT_EQ(run({press(1, Shown::TakingOver, Shift{}), release(1, Shown::TakingOver),
                   press(1, Shown::TakingOver, Shift{}), release(1, Shown::TakingOver)}),
              (Out{"ask 0,0", "0,0", "ask 0,0", "0,0"}));
}

TEST(GestureAim, APressThePageCannotPlaceIsDroppedWithItsGesture) {
    EXPECT_EQ(run({press(1, Shown::Built), motion(Shown::Built), release(1, Shown::Live), press(1, Shown::Live),
                   release(1, Shown::Live)}),
              (Out{"ask drop", "drop", "drop", "0,0", "0,0"}));
    // A second button pressed during a dropped gesture goes with it, asked nothing.
    EXPECT_EQ(run({press(1, Shown::Built), press(3, Shown::Built, down), release(1), release(3), release(3)}),
              (Out{"ask drop", "drop", "drop", "drop", "0,0"}));
}

TEST(GestureAim, WhatTheLivePageIsGivenAndWhatIsNotAGestureGoAsGiven) {
    EXPECT_EQ(run({press(1, Shown::Live, down), release(1), other(Shown::Built), motion(Shown::Built),
                   release(2, Shown::Built)}),
              (Out{"0,0", "0,0", "0,0", "0,0", "0,0"}));
}

TEST(GestureAim, ATouchHeldFromBeforeLiveIsAimedLikeAPress) {
    EXPECT_EQ(run({touch(Kind::TouchBegin, Shown::Built, down), touch(Kind::TouchBegin, Shown::Built),
                   motion(Shown::Built), touch(Kind::TouchEnd, Shown::Live), touch(Kind::TouchEnd, Shown::Live),
                   touch(Kind::TouchBegin, Shown::Built)}),
              (Out{"ask 0,136", "0,136", "0,136", "0,136", "0,136", "ask drop"}));
}
