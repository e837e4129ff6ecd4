/*
 * Tests the desktop shell bridge. The argument readers turn a call's JSON args into text, u64,
 * bool, a list of text, or a channel, and on failure give error text that names the command and
 * the key. An Invocation sends exactly one answer in an {"ok":…} envelope. parse_call reads the
 * raw call. permitted checks which window and page may run which command. served_policy adds
 * script hashes to a content-security policy, and with_root_attribute marks a document's root
 * element.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "desktop/shell/bridge.hpp"
#include "desktop/shell/embedded_files.hpp"
#include "support/recording.hpp"

using namespace brevane_lib::shell;
using brevane_test::RecordingReply;
using brevane_test::RecordingSink;

namespace {

// The fifth argument, 7, is the generation that channel messages built from this call carry. A
// RecordingReply is made when none is passed in.
Invocation call_with(std::string command, const std::string& args, std::shared_ptr<RecordingReply> reply = nullptr,
                     std::shared_ptr<RecordingSink> sink = nullptr) {
    if (!reply) reply = std::make_shared<RecordingReply>();
    return Invocation(std::move(command), Json::parse(args), reply, sink, 7);
}

// Turns a reader's result into a single string tagged with its type, so each case can be compared
// against one expected string.
template <class T>
std::string outcome(const std::expected<T, std::string>& r) {
    if (!r) return "error: " + r.error();
    if constexpr (std::is_same_v<T, std::string>) return "text: " + *r;
    else if constexpr (std::is_same_v<T, bool>) return *r ? "bool: true" : "bool: false";
    else return "u64: " + std::to_string(*r);
}

}  // namespace

TEST(ArgumentReader, ReadsEachTypeOrNamesCommandAndKey) {
    struct Case {
        const char* args;
        const char* expected;
    };
    // An empty string is accepted. A missing key, a key in a different case, and args that are not
    // an object all report the key as missing. null or a number is a type error instead.
    const Case text_cases[] = {
        {R"({"path":"/a b/é"})", "text: /a b/é"},
        {R"({"path":""})", "text: "},
        {R"({})", "error: command list_folder missing required key path"},
        {R"({"path":null})", "error: invalid args `path` for command `list_folder`: invalid type: null, expected a string"},
        {R"({"path":5})", "error: invalid args `path` for command `list_folder`: invalid type: an integer, expected a string"},
        {R"({"Path":"x"})", "error: command list_folder missing required key path"},
        {R"([])", "error: command list_folder missing required key path"},
    };
    for (const auto& c : text_cases)
        EXPECT_EQ(outcome(arg_text(call_with("list_folder", c.args), "path")), c.expected) << c.args;

    // 18446744073709551615 (2^64 − 1) fits. One more than that is parsed as a floating-point
    // number and refused, as is 1.0.
    const Case u64_cases[] = {
        {R"({"job":0})", "u64: 0"},
        {R"({"job":18446744073709551615})", "u64: 18446744073709551615"},
        {R"({"job":18446744073709551616})", "error: invalid args `job` for command `cancel_job`: invalid type: a floating-point number, expected u64"},
        {R"({"job":1.0})", "error: invalid args `job` for command `cancel_job`: invalid type: a floating-point number, expected u64"},
        {R"({"job":-1})", "error: invalid args `job` for command `cancel_job`: invalid type: a negative integer, expected u64"},
        {R"({"job":"1"})", "error: invalid args `job` for command `cancel_job`: invalid type: a string, expected u64"},
    };
    for (const auto& c : u64_cases)
        EXPECT_EQ(outcome(arg_u64(call_with("cancel_job", c.args), "job")), c.expected) << c.args;

    // No coercion happens: 0 and "true" are refused as booleans.
    const Case bool_cases[] = {
        {R"({"unsaved":true})", "bool: true"},
        {R"({"unsaved":false})", "bool: false"},
        {R"({"unsaved":0})", "error: invalid args `unsaved` for command `hold_passphrase`: invalid type: an integer, expected a boolean"},
        {R"({"unsaved":"true"})", "error: invalid args `unsaved` for command `hold_passphrase`: invalid type: a string, expected a boolean"},
    };
    for (const auto& c : bool_cases)
        EXPECT_EQ(outcome(arg_bool(call_with("hold_passphrase", c.args), "unsaved")), c.expected) << c.args;
}

TEST(ArgumentReader, ListOfTextRefusesAnyElementThatIsNotText) {
    auto ok = arg_texts(call_with("read_emails", R"({"paths":["a","b"]})"), "paths");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (std::vector<std::string>{"a", "b"}));
    // One element that is not text fails the whole list. A single string is not taken as a
    // one-element list.
    EXPECT_EQ(arg_texts(call_with("read_emails", R"({"paths":["a",1]})"), "paths").error(),
              "invalid args `paths` for command `read_emails`: invalid type: an integer, expected a string");
    EXPECT_EQ(arg_texts(call_with("read_emails", R"({"paths":"a"})"), "paths").error(),
              "invalid args `paths` for command `read_emails`: invalid type: a string, expected a sequence");
}

TEST(ArgumentReader, ChannelKeepsItsIdPageAndTheCallsDocument) {
    auto sink = std::make_shared<RecordingSink>();
    // A channel argument is an object holding a "__channel" id and a "page" token. The sink
    // records what is sent through it.
    auto call = call_with("watch_drag_drop", R"({"onEvent":{"__channel":3,"page":"tok"}})", nullptr, sink);
    auto channel = arg_channel(call, "onEvent");
    ASSERT_TRUE(channel);
    // Each send becomes one sink message carrying the call's generation, the channel id, the page
    // and the text, in the order sent.
    channel->send("first");
    channel->send("second");
    auto got = sink->messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].generation, 7u);
    EXPECT_EQ(got[0].id, 3u);
    EXPECT_EQ(got[0].page, "tok");
    EXPECT_EQ(got[0].text, "first");
    EXPECT_EQ(got[1].text, "second");

    // These are refused: a bare number, an id given as a string, no page, and a negative id.
    for (const char* bad : {R"({"onEvent":3})", R"({"onEvent":{"__channel":"3","page":"t"}})",
                            R"({"onEvent":{"__channel":3}})", R"({"onEvent":{"__channel":-1,"page":"t"}})"})
        EXPECT_FALSE(arg_channel(call_with("watch_drag_drop", bad), "onEvent")) << bad;
}

TEST(Invocation, AnswersExactlyOnceInTheEnvelope) {
    auto reply = std::make_shared<RecordingReply>();
    {
        // The reject is the first answer, so it is the only one recorded. The quote is escaped and
        // U+2028 is written as raw UTF-8.
        Invocation call("launch", Json::object(), reply);
        Json failure = Json::object();
        failure["kind"] = "other";
        failure["message"] = "Says \"no\".\u2028";
        call.reject(failure);
        call.resolve(true);  // a second answer is ignored
    }
    auto reply2 = std::make_shared<RecordingReply>();
    { Invocation call("launch", Json::object(), reply2); }  // never answered: null
    auto reply3 = std::make_shared<RecordingReply>();
    { Invocation call("launch", Json::object(), reply3); call.resolve(std::string("caf\xC3")); }

    EXPECT_EQ(reply->all(), (std::vector<std::string>{
                                R"({"ok":false,"error":{"kind":"other","message":"Says \"no\".)" "\u2028" R"("}})"}));
    EXPECT_EQ(reply2->all(), (std::vector<std::string>{R"({"ok":true,"value":null})"}));
    EXPECT_EQ(reply3->all(), (std::vector<std::string>{"{\"ok\":true,\"value\":\"caf\xEF\xBF\xBD\"}"}));
}

TEST(ParseCall, NeedsAnObjectWithACommandName) {
    // A call without "args" gets an empty object.
    auto ok = parse_call(R"({"command":"launch"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->command, "launch");
    EXPECT_EQ(ok->args, Json::object());
    auto with_args = parse_call(R"({"command":"cancel_job","args":{"job":2}})");
    ASSERT_TRUE(with_args);
    EXPECT_EQ(with_args->args["job"], 2);
    // These are refused: empty text, text that is not JSON, an array, an object with no command, a
    // command that is not a string, and cut-off JSON.
    for (const char* bad : {"", "launch", "[]", R"({"args":{}})", R"({"command":5})", "{\"command\":\"a\""})
        EXPECT_FALSE(parse_call(bad)) << bad;
}

TEST(Permission, OnlyTheListedCommandsFromTheMainWindowOnALocalPage) {
    const std::array<std::string_view, 2> commands = {"launch", "cancel_job"};
    // Arguments in order are: the command, the calling window, whether the page is local, the
    // allowed commands, and the main window's name. Command names must match exactly, with no
    // change of case and no padding.
    EXPECT_TRUE(permitted("launch", "main", true, commands, "main"));
    EXPECT_FALSE(permitted("Launch", "main", true, commands, "main"));
    EXPECT_FALSE(permitted("launch ", "main", true, commands, "main"));
    EXPECT_FALSE(permitted("launch", "other", true, commands, "main"));
    EXPECT_FALSE(permitted("launch", "main", false, commands, "main"));
    EXPECT_FALSE(permitted("", "main", true, commands, "main"));
    // The refusal text quotes the command as it was given.
    EXPECT_EQ(not_permitted_text("Launch", "main", true), "Launch not allowed on window main");
}

TEST(ServedPolicy, AddsHashSourcesToScriptSrcOrCreatesIt) {
    const std::array<std::string_view, 1> hashes = {"sha256-AbC="};
    // With no script-src present, one is appended as 'self' plus the hashes. An existing one gets
    // the hashes added at its end and keeps its place. An empty hash list still adds script-src
    // 'self'.
    EXPECT_EQ(served_policy("default-src 'self'; object-src 'none'", hashes),
              "default-src 'self'; object-src 'none'; script-src 'self' 'sha256-AbC='");
    EXPECT_EQ(served_policy("default-src 'self'; script-src 'self' blob: ; object-src 'none'", hashes),
              "default-src 'self'; script-src 'self' blob: 'sha256-AbC='; object-src 'none'");
    EXPECT_EQ(served_policy("default-src 'self'", {}), "default-src 'self'; script-src 'self'");
    // Only the directive's name counts, not a source that happens to contain it.
    EXPECT_EQ(served_policy("default-src 'self'; script-src-elem 'self'", hashes),
              "default-src 'self'; script-src-elem 'self'; script-src 'self' 'sha256-AbC='");
}

TEST(RootAttribute, MarksTheRootElementOfADocumentAndNothingElse) {
    struct Case {
        std::string_view html;
        std::string_view marked;
    };
    // Only the first <html tag followed by space or ">" is marked. Escaped text and later tags are
    // left alone, and a document with no root element is returned unchanged.
    const Case cases[] = {
        {"<!doctype html>\n<html lang=\"en\">\n<head></head></html>",
         "<!doctype html>\n<html data-x lang=\"en\">\n<head></head></html>"},
        {"<!doctype html><html><body></body></html>", "<!doctype html><html data-x><body></body></html>"},
        // Only the root element's own tag: not a longer name, and the first root tag only.
        {"<!doctype html><htmlx><html>", "<!doctype html><htmlx><html data-x>"},
        {"<html>\n<p>&lt;html&gt; <html></p>", "<html data-x>\n<p>&lt;html&gt; <html></p>"},
        // No root element to mark: the document is served as it is.
        {"<!doctype html><p>no root</p>", "<!doctype html><p>no root</p>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(with_root_attribute(c.html, "data-x"), c.marked) << c.html;
    // An empty attribute name leaves the document as it was.
    EXPECT_EQ(with_root_attribute("<html lang=\"en\">", ""), "<html lang=\"en\">");
}
