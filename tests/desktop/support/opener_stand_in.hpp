// A stand-in for the desktop's opener `xdg-open` and the main loop the hand-offs answer on.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive-crypto/support/fs_scratch.hpp"
#include "desktop/services.hpp"
#include "support/hang_guard.hpp"

namespace brevane_test {

// Runs the default main loop until `done` gives true. `limit` only guards against a hang:
// when it passes first, the test fails.
void spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangGuard);

// What a hand-off answered, once the loop has delivered it.
struct Answered {
    std::optional<std::string> text;  // "null" or the failure's JSON
    brevane_lib::commands::Answer take();
    // The answer, running the loop until it came; "(no answer)" when the hang guard ran out.
    std::string wait();
};

// Whether process `pid` still exists, zombie or not.
bool process_exists(int pid);

// A PATH holding only a stand-in xdg-open: it records its argument count and arguments,
// its process id and where its standard streams lead, prints its argument on both output
// streams (as a failing opener does), and then ends as OPENER_ENDS says: "exit N", or
// "hold" (runs until the file `release` appears, then ends with status 0).
class OpenerStandIn : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    struct Run {
        std::string args;              // "1|<argument>|"; empty when the opener never ran
        int pid = 0;
        std::vector<std::string> fds;  // where its standard input, output and error led
    };
    // How the opener was last started, waiting up to `tries` × 10 ms for it: by default as
    // long as a hang guard, for one that must have started; briefly, for one that must not.
    Run recorded(int tries = kHangGuard / std::chrono::milliseconds(10));

    std::string saved_path;
    orx_test::ScratchDir bin;
    orx_test::ScratchDir work;
    std::string record = work / "opened";
    std::string release = work / "release";
};

}  // namespace brevane_test
