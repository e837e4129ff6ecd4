/*
 * Tests the desktop browse code. It checks FileEntry's JSON shape and millisecond times, how
 * entry_for names a given path and finds its parent, and how list_folder handles links, odd names,
 * times before 1970 and paths it cannot list. It also checks that roots_for and roots put home
 * before "/". The file-system cases run inside ScratchDir folders. EntryFor changes the working
 * directory and sets it back to "/" at the end, and Roots changes HOME and restores it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "archive-crypto/support/fs_scratch.hpp"
#include "desktop/browse.hpp"
#include "desktop/services.hpp"

using namespace brevane_lib;
using browse::FileEntry;
using browse::Kind;
using orx_test::ScratchDir;

TEST(FileEntry, JsonHasAllSixKeysInOrderWithNulls) {
    // The modified time is in milliseconds since 1970, and missing values are written as JSON
    // null, not left out.
    FileEntry file{"/d/a.txt", "a.txt", Kind::File, 12, 1'700'000'000'123, "/d"};
    EXPECT_EQ(file.to_json().dump(),
              R"({"path":"/d/a.txt","name":"a.txt","kind":"file","size":12,"modified":1700000000123,"parent":"/d"})");
    FileEntry root{"/", "/", Kind::Folder, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(root.to_json().dump(),
              R"({"path":"/","name":"/","kind":"folder","size":null,"modified":null,"parent":null})");
}

TEST(FileEntry, ModifiedTimeInWholeMillisecondsFrom1970) {
    EXPECT_EQ(browse::unix_millis(0, 0), 0u);
    // 1 s + 999999999 ns is 1999.999 ms, which is cut down to 1999.
    EXPECT_EQ(browse::unix_millis(1, 999'999'999), 1999u);
    // Seconds before 1970 give no time, whatever the nanoseconds. INT64_MAX seconds cannot be held
    // in milliseconds, so it gives no time either.
    EXPECT_EQ(browse::unix_millis(-1, 500'000'000), std::nullopt);
    EXPECT_EQ(browse::unix_millis(INT64_MAX, 0), std::nullopt);
}

TEST(EntryFor, NamesAndParentsOfGivenPaths) {
    ScratchDir dir;
    orx_test::make_dir(dir / "sub");
    orx_test::write_file(dir / "sub/f.bin", "12345");
    // Relative paths in the cases resolve inside the scratch folder.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    struct Case {
        std::string path, name;
        std::optional<std::string> parent;
        Kind kind;
    };
    // A trailing "/" or "/." is dropped from the name. A parent is given only when the path has a
    // folder part, and "/" has none. "sub/.." has no last name, so the whole path is its name.
    const Case cases[] = {
        {"sub", "sub", std::nullopt, Kind::Folder},  // a bare name has no parent
        {"sub/", "sub", std::nullopt, Kind::Folder},
        {"sub/.", "sub", std::nullopt, Kind::Folder},
        {"sub/f.bin", "f.bin", "sub", Kind::File},
        {"./sub", "sub", ".", Kind::Folder},
        {"sub/..", "sub/..", "sub", Kind::Folder},  // no last name: the whole path
        {"/", "/", std::nullopt, Kind::Folder},
    };
    for (const auto& c : cases) {
        auto e = browse::entry_for(c.path);
        ASSERT_TRUE(e) << c.path;
        EXPECT_EQ(e->path, c.path);
        EXPECT_EQ(e->name, c.name) << c.path;
        EXPECT_EQ(e->parent, c.parent) << c.path;
        EXPECT_EQ(e->kind, c.kind) << c.path;
        // Only files carry a size.
        EXPECT_EQ(e->size.has_value(), c.kind == Kind::File) << c.path;
    }
    EXPECT_EQ(browse::entry_for("sub/f.bin")->size, 5u);
    EXPECT_FALSE(browse::entry_for("missing"));
    // A path with an embedded NUL byte is refused.
    EXPECT_FALSE(browse::entry_for(std::string("sub\0/f.bin", 10)));
    ASSERT_EQ(chdir("/"), 0);
}

TEST(ListFolder, FollowsLinksSkipsDanglingOnesAndKeepsOddNamesAndTimes) {
    ScratchDir dir;
    orx_test::make_dir(dir / "folder");
    orx_test::write_file(dir / "target.txt", "abcdefg");
    ASSERT_EQ(symlink("folder", (dir / "to-folder").c_str()), 0);
    ASSERT_EQ(symlink("target.txt", (dir / "to-file").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    orx_test::write_file(dir / "caf\xE9.txt", "");
    orx_test::write_file(dir / "old.txt", "x");
    // The time is set one day before 1970, so the entry is expected to have no modified time.
    orx_test::set_mtime(dir / "old.txt", -86400);

    auto listed = browse::list_folder(dir.path());
    ASSERT_TRUE(listed);
    std::map<std::string, FileEntry> by_name;
    for (auto& e : *listed) by_name.emplace(e.name, e);
    // The six entries are folder, target.txt, both working links, the oddly named file and
    // old.txt.
    ASSERT_EQ(by_name.size(), 6u);  // the dangling link is left out
    EXPECT_FALSE(by_name.contains("dangling"));

    const FileEntry& link_folder = by_name.at("to-folder");
    EXPECT_EQ(link_folder.kind, Kind::Folder);
    EXPECT_EQ(link_folder.path, dir / "to-folder");
    EXPECT_EQ(link_folder.size, std::nullopt);
    EXPECT_EQ(link_folder.parent, dir.path());
    EXPECT_EQ(by_name.at("to-file").kind, Kind::File);
    EXPECT_EQ(by_name.at("to-file").size, 7u);
    EXPECT_EQ(by_name.at("old.txt").modified, std::nullopt);
    EXPECT_TRUE(by_name.at("target.txt").modified.has_value());
    // The invalid 0xE9 byte in the name is replaced by U+FFFD in both the name and the path.
    const FileEntry& odd = by_name.at("caf\xEF\xBF\xBD.txt");
    EXPECT_EQ(odd.path, dir.path() + "/caf\xEF\xBF\xBD.txt");
}

TEST(ListFolder, RefusesWhatCannotBeListed) {
    ScratchDir dir;
    orx_test::write_file(dir / "file", "x");
    orx_test::make_dir(dir / "empty");
    auto empty = browse::list_folder(dir / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(browse::to_json(*empty).dump(), "[]");
    // A file, a missing path and an empty path all give the same error JSON.
    for (const std::string& p : {dir / "file", dir / "missing", std::string()}) {
        auto listed = browse::list_folder(p);
        ASSERT_FALSE(listed) << p;
        EXPECT_EQ(listed.error().json_text(), R"({"kind":"other","message":"Could not read that folder."})");
    }
    EXPECT_EQ(commands::stat_path(dir / "missing").error().message, "Could not read that folder.");
}

TEST(Roots, HomeFirstWhenItExistsThenTheRoot) {
    auto yes = [](const std::string&) { return true; };
    auto no = [](const std::string&) { return false; };
    using V = std::vector<std::string>;
    // Home comes first only when the check passes and it is non-empty. A home of "/" gives "/"
    // twice.
    EXPECT_EQ(browse::roots_for("/home/u", yes), (V{"/home/u", "/"}));
    EXPECT_EQ(browse::roots_for("/home/u", no), (V{"/"}));
    EXPECT_EQ(browse::roots_for("", yes), (V{"/"}));
    EXPECT_EQ(browse::roots_for(std::nullopt, yes), (V{"/"}));
    EXPECT_EQ(browse::roots_for("/", yes), (V{"/", "/"}));

    // HOME is saved so it can be restored after the test unsets and changes it.
    std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsetenv("HOME");
    // With HOME unset, "/" is the only root.
    EXPECT_EQ(browse::to_json(browse::roots()).dump().substr(0, 50), R"([{"path":"/","name":"/","kind":"folder","size":nul)");
    EXPECT_EQ(browse::roots().size(), 1u);
    setenv("HOME", "/", 1);
    EXPECT_EQ(browse::roots().size(), 2u);
    setenv("HOME", saved.c_str(), 1);
}
