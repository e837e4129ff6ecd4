/*
 * Tests how command-line arguments become a launch request, how paths are read from standard
 * input, and how window drag events become JSON messages for the page. Standard input is simulated
 * with an in-memory file or a real pipe. The drop tests pass a Drops object first through
 * watch_drag_drop, which attaches a page's channel, and then through forward_drop. They record
 * what a RecordingSink receives.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "desktop/launch.hpp"
#include "support/recording.hpp"

using namespace brevane_lib::commands;

namespace {

// A descriptor whose reads give `bytes`.
int input_of(const std::string& bytes) {
    // An in-memory file stands in for standard input, so a test controls every byte without
    // touching the disk.
    int fd = memfd_create("stdin", 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The write leaves the offset at the end, so without this rewind every read would see
    // end-of-file at once.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Runs piped_paths on the given input and closes the descriptor itself once piped_paths returns.
std::vector<std::string> piped(std::vector<std::string> args, const std::string& input) {
    int fd = input_of(input);
    auto out = piped_paths(std::move(args), fd);
    close(fd);
    return out;
}

using V = std::vector<std::string>;

}  // namespace

// Each case pairs arguments with the exact compact JSON of the request. A verb needs at least one
// path, or the action is null. Verbs match only in lower case, so "Encrypt" becomes a path. A
// single archive path opens whatever the case of its extension, even with a trailing slash. Two
// archives, a bare ".zip" and "a.zip.txt" all protect. A byte that is not valid UTF-8 is replaced
// in the JSON rather than dropping the path.
TEST(LaunchRequest, VerbsPathsAndArchiveExtensions) {
    struct Case {
        V args;
        const char* json;
    };
    const Case cases[] = {
        {{}, R"({"action":null,"paths":[],"classic":false})"},
        {{"encrypt-zip", "/d"}, R"({"action":"protect","paths":["/d"],"classic":true})"},
        {{"encrypt-zip"}, R"({"action":null,"paths":[],"classic":false})"},
        {{"encrypt", "/a", "/b"}, R"({"action":"protect","paths":["/a","/b"],"classic":false})"},
        {{"extract", "/a.zip", "/b.orxz"}, R"({"action":"open","paths":["/a.zip","/b.orxz"],"classic":false})"},
        {{"extract"}, R"({"action":null,"paths":[],"classic":false})"},
        {{"Encrypt", "/a"}, R"({"action":"protect","paths":["Encrypt","/a"],"classic":false})"},
        {{"/x/Backup.ORXZ"}, R"({"action":"open","paths":["/x/Backup.ORXZ"],"classic":false})"},
        {{"/x/Report.ZIP"}, R"({"action":"open","paths":["/x/Report.ZIP"],"classic":false})"},
        {{"a.tar.orxz"}, R"({"action":"open","paths":["a.tar.orxz"],"classic":false})"},
        {{"/x/a.zip/"}, R"({"action":"open","paths":["/x/a.zip/"],"classic":false})"},
        {{"/x/a.ORXZ", "/x/b.orxz"}, R"({"action":"protect","paths":["/x/a.ORXZ","/x/b.orxz"],"classic":false})"},
        {{".zip"}, R"({"action":"protect","paths":[".zip"],"classic":false})"},
        {{"/x/.zip"}, R"({"action":"protect","paths":["/x/.zip"],"classic":false})"},
        {{"zip"}, R"({"action":"protect","paths":["zip"],"classic":false})"},
        {{"dir/"}, R"({"action":"protect","paths":["dir/"],"classic":false})"},
        {{"a.zip.txt"}, R"({"action":"protect","paths":["a.zip.txt"],"classic":false})"},
        {{"/x/caf\xE9.zip"}, "{\"action\":\"open\",\"paths\":[\"/x/caf\xEF\xBF\xBD.zip\"],\"classic\":false}"},
    };
    // Comparing dumped text also checks the key order and that null, empty arrays and false are
    // written out.
    for (const auto& c : cases) EXPECT_EQ(to_json(launch_request(c.args)).dump(), c.json) << c.json;
}

// Input is read only for exactly a verb followed by the flag, and the flag matches only in lower
// case. Lines split on line feeds, and one carriage return before a line feed is dropped, so
// "a\r\r\n" keeps one. Empty lines are skipped, and spaces are kept. A final line without a line
// feed is kept, trailing carriage return and all. A line that is not valid UTF-8 ends the reading,
// so "c" is lost.
TEST(PipedPaths, LinesFromStandardInputOnlyInTheTwoArgumentForm) {
    struct Case {
        V args;
        std::string input;
        V expected;
    };
    const Case cases[] = {
        {{"encrypt", "--paths-from-stdin"}, "a\n\nb\r\n c d \n", {"encrypt", "a", "b", " c d "}},
        {{"encrypt", "--paths-from-stdin"}, "", {"encrypt"}},
        {{"encrypt", "--paths-from-stdin"}, "last without newline", {"encrypt", "last without newline"}},
        {{"encrypt", "--paths-from-stdin"}, "a\r\r\n", {"encrypt", "a\r"}},
        {{"encrypt", "--paths-from-stdin"}, "a\r\nlast\r", {"encrypt", "a", "last\r"}},
        {{"extract", "--paths-from-stdin"}, "a\nb\n\xFF\xFE\nc\n", {"extract", "a", "b"}},
        {{"encrypt", "--paths-from-stdin", "x"}, "a\n", {"encrypt", "--paths-from-stdin", "x"}},
        {{"--paths-from-stdin", "encrypt"}, "a\n", {"--paths-from-stdin", "encrypt"}},
        {{"encrypt", "--Paths-From-Stdin"}, "a\n", {"encrypt", "--Paths-From-Stdin"}},
    };
    for (const auto& c : cases) EXPECT_EQ(piped(c.args, c.input), c.expected) << c.input;
}

TEST(PipedPaths, LeavesStandardInputUnreadInOtherForms) {
    int fd = input_of("a\n");
    piped_paths({"encrypt", "x"}, fd);
    // An offset still at 0 shows that not a single byte was consumed.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    close(fd);
}

TEST(PipedPaths, StopsAfterSixteenMebibytesUsingTheCutLine) {
    // Lines of 1 MiB - 1 bytes with their line feeds: the limit cuts 16 bytes off the 17th.
    std::string line(1024 * 1024 - 2, 'x');
    std::string input;
    for (int i = 0; i < 17; ++i) input += line + "\n";
    auto out = piped({"encrypt", "--paths-from-stdin"}, input);
    // The verb, sixteen whole lines and the 16-byte piece make 18 entries. The cut piece is kept
    // as a path, not dropped: 16 lines of 1048575 bytes use 16777200 of the 16777216 allowed.
    ASSERT_EQ(out.size(), 18u);
    EXPECT_EQ(out[16], line);
    EXPECT_EQ(out[17], std::string(16, 'x'));
}

TEST(PipedPaths, ReadsAPipeToItsEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The writer must run on its own thread. The read only sees end-of-file once this thread
    // closes its end, so piped_paths has to keep reading across partial chunks until then.
    std::thread writer([w = fds[1]] {
        for (int i = 0; i < 3000; ++i) {
            std::string l = "/p/" + std::to_string(i) + "\n";
            (void)!write(w, l.data(), l.size());
        }
        close(w);
    });
    auto out = piped_paths({"encrypt", "--paths-from-stdin"}, fds[0]);
    writer.join();
    close(fds[0]);
    // The verb and 3000 lines make 3001 entries.
    ASSERT_EQ(out.size(), 3001u);
    EXPECT_EQ(out[1], "/p/0");
    EXPECT_EQ(out[3000], "/p/2999");
}

TEST(DropEvent, KindsAndPathsAsCompactJson) {
    using Kind = brevane_lib::shell::WindowEvent::Kind;
    struct Case {
        brevane_lib::shell::WindowEvent event;
        std::string json;  // "" when nothing is sent
    };
    // Enter sends no paths even when it carries some. Over and close send nothing. A drop lists
    // every path, relative ones too, with invalid UTF-8 bytes replaced.
    const Case cases[] = {
        {{Kind::DragEnter, {"/ignored"}}, R"({"kind":"enter"})"},
        {{Kind::DragOver, {}}, ""},
        {{Kind::DragLeave, {}}, R"({"kind":"leave"})"},
        {{Kind::DragDrop, {"/a b/\xC3\xA9.txt", "/x/caf\xE9", "rel"}},
         "{\"kind\":\"drop\",\"paths\":[\"/a b/\xC3\xA9.txt\",\"/x/caf\xEF\xBF\xBD\",\"rel\"]}"},
        {{Kind::DragDrop, {}}, R"({"kind":"drop","paths":[]})"},
        {{Kind::CloseRequested, {}}, ""},
    };
    for (const auto& c : cases) {
        auto message = drop_event(c.event);
        // An empty string stands for no message, matching the empty json field.
        EXPECT_EQ(message ? brevane_lib::shell::dump(*message) : "", c.json) << c.json;
    }
}

// Only the most recently watched channel receives messages, and it receives them in order. Events
// sent before any channel is watched are not queued. Over is never sent. The old channel gets
// nothing after the new one is watched.
TEST(ForwardDrop, OnlyTheLatestChannelGetsMessagesInOrder) {
    using Kind = brevane_lib::shell::WindowEvent::Kind;
    using brevane_lib::shell::Channel;
    using brevane_lib::shell::WindowEvent;
    auto sink = std::make_shared<brevane_test::RecordingSink>();
    Drops drops;
    forward_drop(drops, WindowEvent{Kind::DragEnter, {}});  // before any channel: lost
    watch_drag_drop(drops, Channel(sink, 1, 7, "old"));
    forward_drop(drops, WindowEvent{Kind::DragEnter, {}});
    forward_drop(drops, WindowEvent{Kind::DragOver, {}});
    watch_drag_drop(drops, Channel(sink, 2, 3, "new"));  // a reloaded page
    forward_drop(drops, WindowEvent{Kind::DragOver, {}});
    forward_drop(drops, WindowEvent{Kind::DragDrop, {"/f"}});
    forward_drop(drops, WindowEvent{Kind::DragLeave, {}});
    std::vector<std::string> seen;
    for (const auto& m : sink->messages()) seen.push_back(m.page + ":" + std::to_string(m.id) + " " + m.text);
    EXPECT_EQ(seen, (V{R"(old:7 {"kind":"enter"})", R"(new:3 {"kind":"drop","paths":["/f"]})",
                       R"(new:3 {"kind":"leave"})"}));
}

// What the window tells a drop's drag source rests on this: a drop no page was given is refused.
TEST(ForwardDrop, SaysWhetherThePageWasGivenTheMessage) {
    using Kind = brevane_lib::shell::WindowEvent::Kind;
    using brevane_lib::shell::WindowEvent;
    auto sink = std::make_shared<brevane_test::RecordingSink>();
    Drops drops;
    EXPECT_FALSE(forward_drop(drops, WindowEvent{Kind::DragDrop, {"/f"}}));  // no page watches yet
    watch_drag_drop(drops, brevane_lib::shell::Channel(sink, 1, 7, "page"));
    EXPECT_TRUE(forward_drop(drops, WindowEvent{Kind::DragDrop, {"/f"}}));
    EXPECT_TRUE(forward_drop(drops, WindowEvent{Kind::DragEnter, {}}));
    EXPECT_FALSE(forward_drop(drops, WindowEvent{Kind::DragOver, {}}));  // hovering sends nothing
    // Only the drop and the enter reached the page.
    EXPECT_EQ(sink->messages().size(), 2u);
}
