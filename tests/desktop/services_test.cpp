#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "archive-crypto/support/fs_scratch.hpp"
#include "desktop/services.hpp"
#include "support/hang_guard.hpp"
#include "support/opener_stand_in.hpp"

using namespace brevane_lib;
using orx_test::ScratchDir;

// Only letters, digits and -._~ are kept. Every other byte becomes %XX with uppercase hex, one
// byte at a time, so UTF-8 é yields two escapes and a space is %20, never +.
TEST(Mailto, EncodesEveryByteOutsideTheUnreservedSet) {
    struct Case {
        std::string text, encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a&to=x@y", "a%26to%3Dx%40y"},
        {"1+1 = 2, 5%", "1%2B1%20%3D%202%2C%205%25"},
        {"line\r\nnext\n", "line%0D%0Anext%0A"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"/?#", "%2F%3F%23"},
        {std::string("\0\xFF", 2), "%00%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::mailto::encode(c.text), c.encoded) << c.text;
    // Subject and body keys are always present, even when both are empty.
    EXPECT_EQ(commands::mailto::address("", ""), "mailto:?subject=&body=");
    EXPECT_EQ(commands::mailto::address("Hi & bye", "a=b"), "mailto:?subject=Hi%20%26%20bye&body=a%3Db");
}

// A folder is its own target and a file gives its parent. A bare file name gives ".", and "/f"
// gives "/". A target starting with '-' gets "./" in front so the opener cannot read it as an
// option.
TEST(ShowInFolder, TargetIsTheFolderOrTheParentNeverAnOption) {
    struct Case {
        std::string path;
        bool folder;
        std::string target;
    };
    const Case cases[] = {
        {"/d/f.txt", false, "/d"}, {"/d/sub", true, "/d/sub"}, {"f.txt", false, "."},
        {"-x", true, "./-x"},      {"-x/f", false, "./-x"},   {"./-x", true, "./-x"},
        {"/f", false, "/"},        {".", true, "."},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::folder_target(c.path, c.folder), c.target) << c.path;
}

namespace {

using brevane_test::Answered;
using brevane_test::process_exists;

// No file manager answers here (the session bus is a path where nothing listens): a file
// falls back to the opener on its folder.
class FakeOpener : public brevane_test::OpenerStandIn {
protected:
    void SetUp() override {
        OpenerStandIn::SetUp();
        // Sets the bus address to a socket path in the scratch directory that is never created, so
        // any file manager call fails to connect.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + work / "no-bus").c_str(), 1);
    }
};

// The opener is expected to get /dev/null on all three standard streams.
const std::vector<std::string> all_null = {"/dev/null", "/dev/null", "/dev/null"};

// Patience beyond anything a stand-in takes on a busy machine.
constexpr commands::Waits kPatient{brevane_test::kHangGuard, brevane_test::kHangGuard};

}  // namespace

TEST_F(FakeOpener, ComposeEmailHandsTheAddressAloneToAnOpenerThatCannotPrintIt) {
    Answered answered;
    commands::compose_email("Passphrase for a&b.orxz", "x\r\n+1 %", answered.take());
    // Right after the call nothing has been answered: the answer only comes once the opener has
    // been waited for.
    EXPECT_FALSE(answered.text) << "answered before the loop ran: it waited for the opener";
    EXPECT_EQ(answered.wait(), "null");
    Run run = recorded();
    // The recorded arguments show that the opener received the encoded mailto address alone, with
    // CR, LF, + and % all escaped.
    EXPECT_EQ(run.args, "1|mailto:?subject=Passphrase%20for%20a%26b.orxz&body=x%0D%0A%2B1%20%25|");
    EXPECT_EQ(run.fds, all_null);
    Answered empty;
    commands::compose_email("", "", empty.take());
    EXPECT_EQ(empty.wait(), "null");
    EXPECT_EQ(recorded().args, "1|mailto:?subject=&body=|");
}

TEST_F(FakeOpener, AnOpenerThatFailsAtOnceIsAFailureOneThatKeepsRunningIsNot) {
    orx_test::make_dir(work / "dir");
    const std::string mail_failed = R"({"kind":"other","message":"Could not open your mail app."})";
    const std::string folder_failed = R"({"kind":"other","message":"Could not open the file manager."})";
    // An opener that ends is waited for as long as a hang guard would; one that holds is
    // still running whenever the patience runs out.
    const commands::Waits patient{kPatient}, impatient{std::chrono::milliseconds(300), std::chrono::milliseconds(300)};
    struct Case {
        const char* ends;
        commands::Waits waits;
        std::string mail, folder;
    };
    const Case cases[] = {
        {"exit 0", patient, "null", "null"},
        {"exit 3", patient, mail_failed, folder_failed},
        {"exit 4", patient, mail_failed, folder_failed},
        {"hold", impatient, "null", "null"},  // still running when patience runs out
    };
    for (const Case& c : cases) {
        setenv("OPENER_ENDS", c.ends, 1);
        unlink(release.c_str());
        Answered mail, folder;
        commands::compose_email("s", "b", mail.take(), c.waits);
        EXPECT_EQ(mail.wait(), c.mail) << c.ends;
        Run mail_run = recorded();
        commands::show_in_folder(work / "dir", folder.take(), c.waits);
        EXPECT_EQ(folder.wait(), c.folder) << c.ends;
        Run folder_run = recorded();
        EXPECT_EQ(folder_run.args, "1|" + work / "dir" + "|") << c.ends;
        EXPECT_EQ(folder_run.fds, all_null) << c.ends;
        // Reaped once it ends, answered before or not: no zombie is left.
        orx_test::write_file(release, "");
        // Both runs must disappear once released, including the ones already answered while still
        // running.
        brevane_test::spin_until([&] { return !process_exists(mail_run.pid) && !process_exists(folder_run.pid); });
        EXPECT_FALSE(process_exists(mail_run.pid)) << c.ends;
        EXPECT_FALSE(process_exists(folder_run.pid)) << c.ends;
    }
}

TEST_F(FakeOpener, AnOpenerKilledBeforeItEndsIsAFailure) {
    setenv("OPENER_ENDS", "hold", 1);
    Answered answered;
    commands::compose_email("s", "b", answered.take(), kPatient);  // killed long before its patience runs out
    Run run = recorded();
    // Checks for a real pid before kill, since kill with 0 or a negative pid would signal a whole
    // process group.
    ASSERT_GT(run.pid, 0);
    EXPECT_FALSE(answered.text);
    // Killing the held opener ends it before its long patience runs out, and that early end must
    // be reported as a failure.
    kill(run.pid, SIGKILL);
    EXPECT_EQ(answered.wait(), R"({"kind":"other","message":"Could not open your mail app."})");
}

TEST_F(FakeOpener, ShowInFolderOpensTheFolderFollowingLinks) {
    orx_test::make_dir(work / "dir");
    orx_test::make_dir(work / "-odd");
    orx_test::write_file(work / "dir/f.txt", "x");
    orx_test::write_file(work / "bare.txt", "x");
    ASSERT_EQ(symlink("dir", (work / "link").c_str()), 0);
    ASSERT_EQ(symlink("gone", (work / "dangling").c_str()), 0);
    // Moves into the scratch directory so the relative cases "bare.txt" and "-odd" resolve there.
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    struct Case {
        std::string path, opened;
    };
    // The link to a directory is opened under the link's own path, not its target. "-odd" gets
    // "./" so it is not taken as an option.
    const Case cases[] = {
        {work / "dir/f.txt", work / "dir"}, {work / "dir", work / "dir"}, {work / "link", work / "link"},
        {"bare.txt", "."},                  {"-odd", "./-odd"},
    };
    for (const auto& c : cases) {
        Answered answered;
        commands::show_in_folder(c.path, answered.take());
        EXPECT_EQ(answered.wait(), "null") << c.path;
        EXPECT_EQ(recorded().args, "1|" + c.opened + "|") << c.path;
    }
    // A dangling link and a missing path both fail the existence check before any opener starts.
    for (const std::string& gone : {work / "dangling", work / "missing"}) {
        Answered answered;
        commands::show_in_folder(gone, answered.take());
        EXPECT_EQ(answered.wait(), R"({"kind":"other","message":"That file or folder is no longer there."})");
    }
    EXPECT_EQ(recorded(50).args, "");  // nothing was started for them
}

TEST_F(FakeOpener, WithoutAnOpenerOnThePathBothRefuse) {
    orx_test::write_file(work / "f", "x");
    // PATH now holds only the scratch directory, whose one entry "f" is a plain file, so neither
    // service can find an opener to start.
    setenv("PATH", work.path().c_str(), 1);
    Answered shown, mailed;
    commands::show_in_folder(work / "f", shown.take());
    EXPECT_EQ(shown.wait(), R"({"kind":"other","message":"Could not open the file manager."})");
    commands::compose_email("s", "b", mailed.take());
    EXPECT_EQ(mailed.wait(), R"({"kind":"other","message":"Could not open your mail app."})");
}
