/*
 * Checks the lexical path helpers on fixed spellings, with nothing on disk created or read: taking
 * a path's last name and parent, joining and trimming, splitting stem from extension, and testing
 * containment. The cases pin where these part from std::filesystem, so a trailing slash still
 * yields the folder's name and a last "." or ".." has no name.
 */
#include <gtest/gtest.h>

#include "archive/paths.hpp"

namespace paths = brevane_lib::archive::paths;

TEST(Paths, LastNameAndParentDifferFromFilesystemWhereTheyMust) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
        std::optional<std::string> parent;
    };
    // A last "." is skipped, so "a/." names a, but a last ".." gives no name and leaves what
    // precedes it as parent; "/" has neither, and a leading "./" stays in the parent.
    const Case cases[] = {
        {"photos/", "photos", ""},
        {"photos", "photos", ""},
        {".", std::nullopt, ""},
        {"..", std::nullopt, ""},
        {"/", std::nullopt, std::nullopt},
        {"", std::nullopt, ""},
        {"a/.", "a", ""},
        {"./a", "a", "."},
        {"a//b", "b", "a"},
        {"/a", "a", "/"},
        {"/a/b/", "b", "/a"},
        {"a/../b", "b", "a/.."},
        {"a/..", std::nullopt, "a"},
        {"x/./y", "y", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths::last_name(c.path), c.name) << c.path;
        EXPECT_EQ(paths::parent(c.path), c.parent) << c.path;
    }
    // folder_of falls back to "." wherever the path has no folder of its own, the root included,
    // unlike parent, which gives nothing for "/".
    EXPECT_EQ(paths::folder_of("report.pdf"), ".");
    EXPECT_EQ(paths::folder_of("photos/"), ".");
    EXPECT_EQ(paths::folder_of("/"), ".");
    EXPECT_EQ(paths::folder_of("sub/report.pdf"), "sub");
}

TEST(Paths, JoinAndTrailing) {
    EXPECT_EQ(paths::join(".", "x"), "./x");
    EXPECT_EQ(paths::join("", "x"), "x");
    EXPECT_EQ(paths::join("a/", "x"), "a/x");
    EXPECT_EQ(paths::join("/", "x"), "/x");
    // A second part that is absolute replaces the first, as with std::filesystem's operator/.
    EXPECT_EQ(paths::join("a", "/x"), "/x");
    EXPECT_EQ(paths::without_trailing("link/"), "link");
    EXPECT_EQ(paths::without_trailing("a/./"), "a");
    EXPECT_EQ(paths::without_trailing("a//"), "a");
    EXPECT_EQ(paths::without_trailing("/"), "/");
    EXPECT_EQ(paths::without_trailing("."), ".");
}

TEST(Paths, StemAndExtension) {
    struct Case {
        const char* name;
        const char* stem;
        std::optional<std::string> ext;
    };
    // Only the last dot splits; a leading dot alone starts no extension, a trailing dot gives an
    // empty one, and "..x" keeps "." as its stem.
    const Case cases[] = {
        {"a.tar.gz", "a.tar", "gz"}, {".profile", ".profile", std::nullopt}, {"notes.", "notes", ""},
        {"photos", "photos", std::nullopt}, {"release-1.2", "release-1", "2"}, {"..x", ".", "x"},
    };
    for (const Case& c : cases) {
        auto s = paths::split_name(c.name);
        EXPECT_EQ(s.stem, c.stem) << c.name;
        EXPECT_EQ(s.ext, c.ext) << c.name;
    }
}

// Containment compares whole components: "/a/bc" is not within "/a/b", and a path is within
// itself.
TEST(Paths, WithinComparesWholeComponents) {
    EXPECT_TRUE(paths::is_within("/a/b", "/a/b"));
    EXPECT_TRUE(paths::is_within("/a/b/c", "/a/b"));
    EXPECT_FALSE(paths::is_within("/a/bc", "/a/b"));
    EXPECT_FALSE(paths::is_within("/a", "/a/b"));
    EXPECT_TRUE(paths::is_within("/x", "/"));
}
