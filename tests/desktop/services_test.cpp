#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "archive-crypto/support/fs_scratch.hpp"
#include "desktop/services.hpp"

using namespace brevane_lib;
using orx_test::ScratchDir;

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
    EXPECT_EQ(commands::mailto::address("", ""), "mailto:?subject=&body=");
    EXPECT_EQ(commands::mailto::address("Hi & bye", "a=b"), "mailto:?subject=Hi%20%26%20bye&body=a%3Db");
}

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

// A PATH holding only a recording xdg-open: it writes its argument count and arguments.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        orx_test::write_file(bin / "xdg-open",
                             "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record + ".tmp\"; /bin/mv \"" + record +
                                 ".tmp\" \"" + record + "\"\n");
        chmod((bin / "xdg-open").c_str(), 0755);
        setenv("PATH", bin.path().c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        chdir("/");
    }
    // What the opener was started with, waiting for it to finish; "" when it never ran.
    std::string recorded(int tries = 500) {
        for (int i = 0; i < tries; ++i) {
            if (access(record.c_str(), F_OK) == 0) {
                std::string got = orx_test::read_file(record);
                unlink(record.c_str());
                return got;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    std::string saved_path;
    ScratchDir bin;
    ScratchDir work;
    std::string record = work / "opened";
};

}  // namespace

TEST_F(FakeOpener, ComposeEmailStartsTheOpenerWithTheAddressAlone) {
    ASSERT_TRUE(commands::compose_email("Passphrase for a&b.orxz", "x\r\n+1 %"));
    EXPECT_EQ(recorded(), "1|mailto:?subject=Passphrase%20for%20a%26b.orxz&body=x%0D%0A%2B1%20%25|");
    ASSERT_TRUE(commands::compose_email("", ""));
    EXPECT_EQ(recorded(), "1|mailto:?subject=&body=|");
}

TEST_F(FakeOpener, ShowInFolderOpensTheFolderFollowingLinks) {
    orx_test::make_dir(work / "dir");
    orx_test::make_dir(work / "-odd");
    orx_test::write_file(work / "dir/f.txt", "x");
    orx_test::write_file(work / "bare.txt", "x");
    ASSERT_EQ(symlink("dir", (work / "link").c_str()), 0);
    ASSERT_EQ(symlink("gone", (work / "dangling").c_str()), 0);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    struct Case {
        std::string path, opened;
    };
    const Case cases[] = {
        {work / "dir/f.txt", work / "dir"}, {work / "dir", work / "dir"}, {work / "link", work / "link"},
        {"bare.txt", "."},                  {"-odd", "./-odd"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(commands::show_in_folder(c.path)) << c.path;
        EXPECT_EQ(recorded(), "1|" + c.opened + "|") << c.path;
    }
    for (const std::string& gone : {work / "dangling", work / "missing"}) {
        auto shown = commands::show_in_folder(gone);
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error().json_text(), R"({"kind":"other","message":"That file or folder is no longer there."})");
    }
    EXPECT_EQ(recorded(50), "");  // nothing was started for them
}

TEST_F(FakeOpener, WithoutAnOpenerOnThePathBothRefuse) {
    orx_test::write_file(work / "f", "x");
    setenv("PATH", work.path().c_str(), 1);
    auto shown = commands::show_in_folder(work / "f");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().json_text(), R"({"kind":"other","message":"Could not open the file manager."})");
    auto mailed = commands::compose_email("s", "b");
    ASSERT_FALSE(mailed);
    EXPECT_EQ(mailed.error().json_text(), R"({"kind":"other","message":"Could not open your mail app."})");
}
