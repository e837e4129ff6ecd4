/*
 * Drives the command dispatcher directly on a headless app and compares each command's answer
 * envelope as exact text. Every test sends its calls through the fixture, which registers the
 * commands with launch arguments, wraps the arguments in an Invocation with a recording reply and
 * sink, and dispatches it. The tests then read the state the commands share through the app: the
 * jobs registry, the close guard, the email store and the drop channel. Argument-reader refusals,
 * ok/value answers and Failure objects are each pinned down, as is the order in which a command
 * reads its keys.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "desktop/close.hpp"
#include "desktop/commands.hpp"
#include "desktop/email.hpp"
#include "desktop/jobs.hpp"
#include "desktop/launch.hpp"
#include "desktop/shell/app.hpp"
#include "support/bridge_contract.hpp"
#include "support/recording.hpp"

using namespace brevane_lib;
using brevane_test::RecordingReply;
using brevane_test::RecordingSink;
using shell::Json;

namespace {

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        shell::Builder builder;
        // These launch arguments become the stored request that launch answers: protect of /d,
        // with classic set.
        commands::register_(builder, {"encrypt-zip", "/d"});
        app = std::move(builder).build_headless(shell::Context{});
    }

    // Dispatches `command` with `args`; gives whether it was known and the envelope.
    std::pair<bool, std::string> send(const std::string& command, const std::string& args) {
        auto reply = std::make_shared<RecordingReply>();
        shell::Invocation call(command, Json::parse(args), reply, sink, 1, app.get());
        bool known = commands::dispatch(call);
        // An unknown name must leave the reply silent; any answer turns into a text that fails the
        // caller's comparison.
        if (!known) return {false, reply->all().empty() ? "" : "answered though unknown"};
        { shell::Invocation done = std::move(call); }  // as the shell drops it
        // The wait comes after the invocation has been dropped, as the shell would drop it, so an
        // answer can still arrive from a worker after dispatch has returned.
        return {true, reply->wait()};
    }

    std::unique_ptr<shell::App> app;
    // Collects channel messages, each with its channel id and text; the drag-and-drop test reads
    // them.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

}  // namespace

// Whether a name is known does not depend on its arguments: every listed command is known even
// with "{}". A near miss by case or trailing space, an empty name, a plugin-style name and "close"
// are all unknown.
TEST_F(Dispatch, KnowsExactlyTheEighteenNames) {
    for (const auto& name : brevane_test::contract_command_names()) EXPECT_TRUE(send(name, "{}").first) << name;
    for (const char* name : {"Launch", "list-roots", "launch ", "", "plugin:dialog|open", "close"})
        EXPECT_EQ(send(name, "{}"), std::make_pair(false, std::string())) << name;
}

// Extra keys are ignored, and answering does not use the request up: the second call gets the same
// value.
TEST_F(Dispatch, LaunchAnswersTheSameStoredRequestEveryTime) {
    const std::string expected = R"({"ok":true,"value":{"action":"protect","paths":["/d"],"classic":true}})";
    EXPECT_EQ(send("launch", R"({"ignored":1})").second, expected);
    EXPECT_EQ(send("launch", "{}").second, expected);
}

// The job id must be a number: the string "1" is refused by the reader and cancels nothing. Id 7
// was never started, so it answers false. Id 1 answers true and sets its flag, and once finished
// it is gone and answers false again.
TEST_F(Dispatch, CancelJobAnswersWhetherTheJobWasRegistered) {
    auto& jobs = *app->state<std::shared_ptr<commands::Jobs>>();
    auto [id, flag] = jobs.start();
    EXPECT_EQ(send("cancel_job", R"({"job":"1"})").second,
              R"({"ok":false,"error":"invalid args `job` for command `cancel_job`: invalid type: a string, expected u64"})");
    EXPECT_FALSE(flag->load());
    EXPECT_EQ(send("cancel_job", R"({"job":7})").second, R"({"ok":true,"value":false})");
    EXPECT_EQ(send("cancel_job", R"({"job":1})").second, R"({"ok":true,"value":true})");
    EXPECT_TRUE(flag->load());
    jobs.finish(id);
    EXPECT_EQ(send("cancel_job", R"({"job":1})").second, R"({"ok":true,"value":false})");
}

// A refused call keeps the last stored value: the flag stays true after the missing-key error,
// then follows the next call that reads.
TEST_F(Dispatch, HoldPassphraseStoresTheFlagOnlyWhenItReads) {
    auto& guard = app->state<close::CloseGuard>();
    EXPECT_EQ(send("hold_passphrase", R"({"unsaved":true})").second, R"({"ok":true,"value":null})");
    EXPECT_TRUE(guard.unsaved.load());
    EXPECT_EQ(send("hold_passphrase", "{}").second,
              R"({"ok":false,"error":"command hold_passphrase missing required key unsaved"})");
    EXPECT_TRUE(guard.unsaved.load());
    EXPECT_EQ(send("hold_passphrase", R"({"unsaved":false})").second, R"({"ok":true,"value":null})");
    EXPECT_FALSE(guard.unsaved.load());
}

// With nothing held the command still answers null; with a folder held it deletes that folder and
// its contents.
TEST_F(Dispatch, ForgetEmailsDeletesTheHeldFolder) {
    EXPECT_EQ(send("forget_emails", "{}").second, R"({"ok":true,"value":null})");  // nothing held
    auto folder = std::filesystem::temp_directory_path() / ("brevane-mail-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.zip") << "x";
    app->state<email::EmailStore>().hold(folder);
    EXPECT_EQ(send("forget_emails", "{}").second, R"({"ok":true,"value":null})");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Events forwarded before any channel is watched are dropped. Each watch replaces the channel, so
// everything goes to channel 2, and a null onEvent is refused without clearing it.
TEST_F(Dispatch, WatchDragDropForwardsDropsToTheLatestChannelInOrder) {
    shell::WindowEvent enter{shell::WindowEvent::Kind::DragEnter, {}};
    commands::forward_drop(app->state<commands::Drops>(), enter);  // no channel yet: lost
    EXPECT_EQ(send("watch_drag_drop", R"({"onEvent":{"__channel":1,"page":"p"}})").second, R"({"ok":true,"value":null})");
    EXPECT_EQ(send("watch_drag_drop", R"({"onEvent":{"__channel":2,"page":"p"}})").second, R"({"ok":true,"value":null})");
    EXPECT_EQ(send("watch_drag_drop", R"({"onEvent":null})").second,
              R"({"ok":false,"error":"invalid args `onEvent` for command `watch_drag_drop`: invalid type: null, expected a channel"})");
    auto& drops = app->state<commands::Drops>();
    shell::WindowEvent over{shell::WindowEvent::Kind::DragOver, {}};
    shell::WindowEvent drop{shell::WindowEvent::Kind::DragDrop, {"/a b/é.txt", "/x/\xFF.orxz"}};
    shell::WindowEvent leave{shell::WindowEvent::Kind::DragLeave, {}};
    // Four events go in and three messages come out, because the drag-over is not forwarded.
    for (auto* e : {&enter, &over, &drop, &leave}) commands::forward_drop(drops, *e);
    auto got = sink->messages();
    ASSERT_EQ(got.size(), 3u);
    for (const auto& m : got) EXPECT_EQ(m.id, 2u);
    EXPECT_EQ(got[0].text, R"({"kind":"enter"})");
    // A path byte that is not valid UTF-8 reaches the page as U+FFFD.
    EXPECT_EQ(got[1].text, "{\"kind\":\"drop\",\"paths\":[\"/a b/é.txt\",\"/x/\xEF\xBF\xBD.orxz\"]}");
    EXPECT_EQ(got[2].text, R"({"kind":"leave"})");
}

// Each refusal comes before any job is registered. The third call lacks onEvent too, yet it fails
// on its format, so request is read before onEvent. A missing nested field is named inside the
// invalid-args text for request.
TEST_F(Dispatch, RequestsAreReadBeforeAnythingStarts) {
    EXPECT_EQ(send("start_open", R"({"request":{"archive":"/a.zip"},"onEvent":{"__channel":1,"page":"p"}})").second,
              R"({"ok":false,"error":"invalid args `request` for command `start_open`: missing field `passphrase`"})");
    EXPECT_EQ(send("start_protect", R"({"onEvent":{"__channel":1,"page":"p"}})").second,
              R"({"ok":false,"error":"command start_protect missing required key request"})");
    EXPECT_EQ(send("start_protect", R"({"request":{"inputs":["/a"],"format":"zip"}})").second,
              R"({"ok":false,"error":"invalid args `request` for command `start_protect`: unknown variant `zip`, expected `default` or `compatible`"})");
    EXPECT_EQ(send("start_protect", R"({"request":{"inputs":["/a"],"format":"default"}})").second,
              R"({"ok":false,"error":"command start_protect missing required key onEvent"})");
    EXPECT_TRUE(app->state<std::shared_ptr<commands::Jobs>>()->is_idle());
}

// Reader refusals come back as plain text whatever the command; the worker's own failures take a
// different shape from command to command.
TEST_F(Dispatch, WorkerCommandsAnswerFromAWorker) {
    EXPECT_EQ(send("inspect_archive", "{}").second,
              R"({"ok":false,"error":"command inspect_archive missing required key archive"})");
    auto inspected = Json::parse(send("inspect_archive", R"({"archive":"/no/such/file"})").second);
    EXPECT_EQ(inspected["ok"], false);
    EXPECT_EQ(inspected["error"]["kind"], "other");  // a Failure object, not a text
    EXPECT_TRUE(inspected["error"]["message"].is_string());
    EXPECT_EQ(send("read_emails", R"({"paths":[1]})").second,
              R"({"ok":false,"error":"invalid args `paths` for command `read_emails`: invalid type: an integer, expected a string"})");
    // With no paths to read, the value has every field null.
    EXPECT_EQ(send("read_emails", R"({"paths":[]})").second,
              R"({"ok":true,"value":{"archive":null,"passphrase":null,"sha256":null}})");
    // Its rejection is the error's plain text, not a Failure.
    EXPECT_EQ(send("read_emails", R"({"paths":["/no/such/mail.eml"]})").second,
              R"x({"ok":false,"error":"No such file or directory (os error 2)"})x");
    EXPECT_EQ(send("pick_inputs", R"({"folder":"yes"})").second,
              R"({"ok":false,"error":"invalid args `folder` for command `pick_inputs`: invalid type: a string, expected a boolean"})");
}

TEST_F(Dispatch, PathArgumentsWithANulByteAreRefusedBeforeTheCommandRuns) {
    // Cut at the NUL, the archive's path names an existing ZIP.
    auto path = std::filesystem::temp_directory_path() / ("brevane-nul-" + std::to_string(getpid()) + ".zip");
    {
        // Binary mode, so the 22 bytes are written exactly as they are.
        std::ofstream out(path, std::ios::binary);
        const unsigned char eocd[22] = {0x50, 0x4b, 0x05, 0x06};
        out.write(reinterpret_cast<const char*>(eocd), sizeof eocd);
    }
    const std::string nul = path.string() + "\\u0000.txt";
    const std::string channel = R"("onEvent":{"__channel":1,"page":"p"})";
    struct Case {
        const char* command;
        std::string args;
        const char* key;
    };
    // Covers paths at the top level, inside an array and inside a request; the error names the
    // top-level key that holds them.
    const Case cases[] = {
        {"inspect_archive", R"({"archive":")" + nul + "\"}", "archive"},
        {"read_emails", R"({"paths":["/a.eml",")" + nul + "\"]}", "paths"},
        {"list_folder", R"({"path":")" + nul + "\"}", "path"},
        {"stat_path", R"({"path":")" + nul + "\"}", "path"},
        {"show_in_folder", R"({"path":")" + nul + "\"}", "path"},
        {"start_open", R"({"request":{"archive":")" + nul + R"(","passphrase":""},)" + channel + "}", "request"},
        {"start_protect", R"({"request":{"inputs":[")" + nul + R"("],"format":"default"},)" + channel + "}", "request"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.command, c.args).second,
                  std::string(R"({"ok":false,"error":"invalid args `)") + c.key + "` for command `" + c.command +
                      R"(`: invalid value: a path with a NUL byte, expected a path"})")
            << c.command;
    }
    // None of the refused calls started a job.
    EXPECT_TRUE(app->state<std::shared_ptr<commands::Jobs>>()->is_idle());
    std::filesystem::remove(path);
}

// A problem with the passphrase is an ok answer whose value is its text, and null means there is
// none. The same 12 characters pass the default format but not compatible, which is written as
// {"compatible":null}.
TEST_F(Dispatch, CheckPassphraseAnswersTheProblemOrNull) {
    EXPECT_EQ(send("check_passphrase", R"({"passphrase":"short","format":"default"})").second,
              R"({"ok":true,"value":"Use at least 12 characters."})");
    EXPECT_EQ(send("check_passphrase", R"({"passphrase":"abcdefghijkl","format":"default"})").second,
              R"({"ok":true,"value":null})");
    EXPECT_EQ(Json::parse(send("check_passphrase", R"({"passphrase":"abcdefghijkl","format":{"compatible":null}})").second)["value"]
                  .is_string(),
              true);  // 20 characters for a ZIP
    EXPECT_EQ(send("check_passphrase", R"({"passphrase":"abcdefghijkl","format":"zip"})").second,
              R"({"ok":false,"error":"invalid args `format` for command `check_passphrase`: unknown variant `zip`, expected `default` or `compatible`"})");
    EXPECT_EQ(send("check_passphrase", R"({"format":"default"})").second,
              R"({"ok":false,"error":"command check_passphrase missing required key passphrase"})");
}

TEST_F(Dispatch, InspectArchiveAnswersTheInspectionInKeyOrder) {
    auto path = std::filesystem::temp_directory_path() / ("brevane-inspect-" + std::to_string(getpid()) + ".zip");
    {
        // An empty ZIP: the end record alone.
        std::ofstream out(path, std::ios::binary);
        const unsigned char eocd[22] = {0x50, 0x4b, 0x05, 0x06};
        out.write(reinterpret_cast<const char*>(eocd), sizeof eocd);
    }
    // The envelope is compared as text, so the value's keys must come in this order: format,
    // detail, needsPassphrase, weakEncryption.
    EXPECT_EQ(send("inspect_archive", "{\"archive\":\"" + path.string() + "\"}").second,
              R"({"ok":true,"value":{"format":"Zip","detail":"0 files and 0 folders, not encrypted. This app opens it with no passphrase.","needsPassphrase":false,"weakEncryption":false}})");
    std::filesystem::remove(path);
}

TEST_F(Dispatch, CloseIsQuestionedOnlyWhileSomethingWouldBeLost) {
    // A close request is held back exactly when there is a question to ask.
    auto asks = [&] {
        auto& guard = app->state<close::CloseGuard>();
        auto& jobs = app->state<std::shared_ptr<commands::Jobs>>();
        return close::close_question(!jobs->is_idle(), guard.unsaved.load()).has_value();
    };
    EXPECT_FALSE(asks());
    send("hold_passphrase", R"({"unsaved":true})");
    EXPECT_TRUE(asks());
    send("hold_passphrase", R"({"unsaved":false})");
    // With unsaved cleared, a running job alone is enough to ask. Finishing it makes the registry
    // idle, and the question goes away.
    auto [id, flag] = app->state<std::shared_ptr<commands::Jobs>>()->start();
    EXPECT_TRUE(asks());
    app->state<std::shared_ptr<commands::Jobs>>()->finish(id);
    EXPECT_FALSE(asks());
}

TEST_F(Dispatch, BrowsingCommandsAnswerEntriesOrTheFailure) {
    // Only the first 76 characters are compared, ending inside the key that follows size, so path,
    // name, kind and size are checked and the rest is not.
    EXPECT_EQ(send("stat_path", R"({"path":"/"})").second.substr(0, 76),
              R"({"ok":true,"value":{"path":"/","name":"/","kind":"folder","size":null,"modif)");
    EXPECT_EQ(send("list_folder", R"({"path":"/no/such/folder"})").second,
              R"({"ok":false,"error":{"kind":"other","message":"Could not read that folder."}})");
    // A missing file answers the same failure text as an unreadable folder.
    EXPECT_EQ(send("stat_path", R"({"path":"/no/such/file"})").second,
              R"({"ok":false,"error":{"kind":"other","message":"Could not read that folder."}})");
    // list_roots ignores its arguments and answers an array.
    EXPECT_TRUE(Json::parse(send("list_roots", R"({"ignored":true})").second)["value"].is_array());
    // show_in_folder answers a text of its own for a path that is gone.
    EXPECT_EQ(send("show_in_folder", R"({"path":"/no/such/file"})").second,
              R"({"ok":false,"error":{"kind":"other","message":"That file or folder is no longer there."}})");
}

// With no display to show a chooser on, each chooser answers ok with a null value, for files and
// folders alike.
TEST_F(Dispatch, ChoosersWithoutADisplayAnswerNull) {
    for (const auto& [name, args] : {std::pair{"pick_inputs", R"({"folder":true})"}, {"pick_inputs", R"({"folder":false})"},
                                     {"pick_archive", "{}"}, {"pick_folder", "{}"}})
        EXPECT_EQ(send(name, args).second, R"({"ok":true,"value":null})") << name;
}
