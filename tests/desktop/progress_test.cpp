/*
 * Tests job progress reporting. A Tracker turns a byte count into a progress event, whose JSON
 * carries a fraction, file counts, the current file name and a phase. Done and failed events are
 * also checked as exact JSON text. A Throttle, driven by an injected clock, passes at most one
 * message per 100 ms. run_with_progress runs an operation with a Control: advance reports go out
 * through a send callback, and cancelled reads a shared flag.
 */
#include <gtest/gtest.h>

#include <vector>

#include "desktop/job_runner.hpp"
#include "desktop/progress.hpp"

using namespace brevane_lib;
using commands::JobEvent;
using commands::Tracker;

namespace {

// Wraps a start value in a shared atomic, the form Tracker takes for a count of archive bytes
// read; the tests fix it in advance instead of updating it during a run.
std::shared_ptr<std::atomic<std::uint64_t>> counter(std::uint64_t value) {
    return std::make_shared<std::atomic<std::uint64_t>>(value);
}

// Builds a Plan directly from names and cumulative end offsets, so a test can place empty files:
// in {0, 5, 5, 9}, "a" ends at 0 and "c" ends where "b" does, so both are empty.
archive::Plan plan_of(std::vector<std::string> names, std::vector<std::uint64_t> ends) {
    return archive::Plan{std::move(names), std::move(ends)};
}

}  // namespace

TEST(Tracker, ProgressMessagesAsTheyAreSent) {
    const auto ab = archive::Plan::from_sizes({{"a", 4}, {"b", 6}});
    const auto abcd = plan_of({"a", "b", "c", "d"}, {0, 5, 5, 9});
    struct Case {
        const char* what;
        Tracker tracker;
        std::uint64_t bytes;
        const char* json;
    };
    // Phase is "checking" at 0 bytes, "working" in between and "finishing" once the fraction
    // reaches 1. The fraction is capped at 1.0, so 1500 of 1000 gives 1.0. With no total, it falls
    // back to the archive counter over archive size: 512/2048 = 0.25, 4096/2048 caps at 1.0, and
    // size 0 gives null. filesDone counts files whose end is at or below the bytes. At 5 in abcd,
    // "b" and "c" (both end 5) join "a", giving 3, and current is "d".
    const Case cases[] = {
        {"first message", Tracker(10, ab), 0,
         R"({"kind":"progress","bytes":0,"total":10,"fraction":0.0,"filesDone":0,"filesTotal":2,"current":"a","phase":"checking"})"},
        {"total 0", Tracker(0, {}), 0,
         R"({"kind":"progress","bytes":0,"total":0,"fraction":1.0,"filesDone":null,"filesTotal":null,"current":null,"phase":"checking"})"},
        {"a quarter", Tracker(1000, {}), 250,
         R"({"kind":"progress","bytes":250,"total":1000,"fraction":0.25,"filesDone":null,"filesTotal":null,"current":null,"phase":"working"})"},
        {"all", Tracker(1000, {}), 1000,
         R"({"kind":"progress","bytes":1000,"total":1000,"fraction":1.0,"filesDone":null,"filesTotal":null,"current":null,"phase":"finishing"})"},
        {"more than planned", Tracker(1000, {}), 1500,
         R"({"kind":"progress","bytes":1500,"total":1000,"fraction":1.0,"filesDone":null,"filesTotal":null,"current":null,"phase":"finishing"})"},
        {"a third", Tracker(3, {}), 1,
         R"({"kind":"progress","bytes":1,"total":3,"fraction":0.3333333333333333,"filesDone":null,"filesTotal":null,"current":null,"phase":"working"})"},
        {"archive bytes read", Tracker(std::nullopt, {}, counter(512), 2048), 7,
         R"({"kind":"progress","bytes":7,"total":null,"fraction":0.25,"filesDone":null,"filesTotal":null,"current":null,"phase":"working"})"},
        {"whole archive read", Tracker(std::nullopt, {}, counter(4096), 2048), 9,
         R"({"kind":"progress","bytes":9,"total":null,"fraction":1.0,"filesDone":null,"filesTotal":null,"current":null,"phase":"finishing"})"},
        {"archive size unknown", Tracker(std::nullopt, {}, counter(512), 0), 5,
         R"({"kind":"progress","bytes":5,"total":null,"fraction":null,"filesDone":null,"filesTotal":null,"current":null,"phase":"working"})"},
        {"nothing known", Tracker(std::nullopt, {}), 0,
         R"({"kind":"progress","bytes":0,"total":null,"fraction":null,"filesDone":null,"filesTotal":null,"current":null,"phase":"checking"})"},
        {"empty first file counts as done", Tracker(9, abcd), 0,
         R"({"kind":"progress","bytes":0,"total":9,"fraction":0.0,"filesDone":1,"filesTotal":4,"current":"b","phase":"checking"})"},
        {"inside b", Tracker(9, abcd), 3,
         R"({"kind":"progress","bytes":3,"total":9,"fraction":0.3333333333333333,"filesDone":1,"filesTotal":4,"current":"b","phase":"working"})"},
        {"b and empty c done", Tracker(9, abcd), 5,
         R"({"kind":"progress","bytes":5,"total":9,"fraction":0.5555555555555556,"filesDone":3,"filesTotal":4,"current":"d","phase":"working"})"},
        {"every file done", Tracker(9, abcd), 9,
         R"({"kind":"progress","bytes":9,"total":9,"fraction":1.0,"filesDone":4,"filesTotal":4,"current":null,"phase":"finishing"})"},
    };
    // The case name is streamed on failure so a mismatch shows which row broke.
    for (const Case& c : cases) EXPECT_EQ(commands::json_text(c.tracker.event(c.bytes)), c.json) << c.what;
}

TEST(JobEventJson, DoneAndFailed) {
    commands::DoneEvent done{{"/home/u/report \"final\".orxz", "/tmp/é"}, 10, 2, std::string(64, 'a'), 1234};
    EXPECT_EQ(commands::json_text(done),
              "{\"kind\":\"done\",\"paths\":[\"/home/u/report \\\"final\\\".orxz\",\"/tmp/é\"],\"bytes\":10,\"files\":2,"
              "\"sha256\":\"" + std::string(64, 'a') + "\",\"archiveBytes\":1234}");
    // Absent sha256 and archive size print as null, and an empty path list as [], so readers
    // always see every key.
    EXPECT_EQ(commands::json_text(commands::DoneEvent{{}, 0, 0, std::nullopt, std::nullopt}),
              R"({"kind":"done","paths":[],"bytes":0,"files":0,"sha256":null,"archiveBytes":null})");
    // The failure kind is written in lowercase inside a nested failure object next to its message.
    commands::FailedEvent failed{{archive::FailureKind::Cancelled, "Cancelled. Nothing was written."}};
    EXPECT_EQ(commands::json_text(failed),
              R"({"kind":"failed","failure":{"kind":"cancelled","message":"Cancelled. Nothing was written."}})");
}

TEST(Throttle, OneMessagePerHundredMilliseconds) {
    using std::chrono::milliseconds;
    std::chrono::steady_clock::time_point start{}, now{};
    // The clock is a lambda returning the local now, so each step sets the time exactly instead of
    // sleeping.
    commands::Throttle throttle([&] { return now; });
    struct Step {
        int at_ms;
        bool sends;
    };
    // Callbacks 30 ms apart: one in four passes; 99 ms after the last sent is held back,
    // 100 ms is not.
    const Step steps[] = {{0, true},    {30, false},  {60, false},  {90, false}, {120, true},
                          {150, false}, {180, false}, {210, false}, {240, true}, {339, false},
                          {340, true},  {1000, true}, {1001, false}};
    // After the send at 340, 1000 is far past the window and passes; 1001 is only 1 ms later and
    // is held back.
    for (const Step& s : steps) {
        now = start + milliseconds(s.at_ms);
        EXPECT_EQ(throttle.pass(), s.sends) << "at " << s.at_ms << " ms";
    }
}

// The plan has one 100-byte file, so a successful run ends at 100 bytes: three advances of 20 and
// one of 40.
TEST(RunWithProgress, FirstCallbackAlwaysSendsAndOnlySuccessSendsTheFinalCount) {
    const auto plan = archive::Plan::from_sizes({{"a", 100}});
    Tracker tracker(100, plan);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Runs a success and then a failure with a fresh record of what was sent each time.
    for (bool succeed : {true, false}) {
        std::vector<std::uint64_t> sent;
        // std::get throws if the event is not a ProgressEvent, so only progress events are
        // expected through send during the run.
        commands::SendEvent send = [&](const JobEvent& e) { sent.push_back(std::get<commands::ProgressEvent>(e).bytes); };
        auto result = commands::run_with_progress<int>(flag, tracker, send, [&](orx_archive_crypto::Control& control)
                                                       -> archive::Outcome<int> {
            // Reports come at once, right after the first message: the first still passes.
            for (int i = 0; i < 3; ++i) (void)control.advance(20);
            // Returning a failure after 60 bytes must not produce a final 100: the throttled
            // reports are simply dropped.
            if (!succeed) return archive::fail(archive::FailureKind::Damaged, "broken");
            (void)control.advance(40);
            return 7;
        });
        // On success the Outcome holds 7; on failure it holds the Damaged error instead of a
        // value.
        EXPECT_EQ(result.has_value(), succeed);
        // 0 is the first message and 20 the first report, which still passes. The next reports
        // come too soon after it and are held back. Only success adds the final 100.
        std::vector<std::uint64_t> want = succeed ? std::vector<std::uint64_t>{0, 20, 100} : std::vector<std::uint64_t>{0, 20};
        EXPECT_EQ(sent, want) << (succeed ? "success" : "failure");
    }
}

TEST(RunWithProgress, TheJobsFlagCancelsTheOperation) {
    // The flag is already set before the run starts, so the first look at control.cancelled must
    // see it.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    bool seen = false;
    auto result = commands::run_with_progress<int>(flag, Tracker(), [](const JobEvent&) {},
                                                   [&](orx_archive_crypto::Control& control) -> archive::Outcome<int> {
                                                       seen = control.cancelled();
                                                       return 0;
                                                   });
    EXPECT_TRUE(seen);
}
