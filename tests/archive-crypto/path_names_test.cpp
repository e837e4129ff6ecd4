/*
 * Checks the pure path-name helpers: folder_of gives the parent folder or "." when there is none,
 * split_name splits at the last dot, and is_within compares whole components.
 */
#include <gtest/gtest.h>

#include "orx_archive_crypto/path.hpp"

namespace path = orx_archive_crypto::path;

TEST(PathNames, FolderOfABareNameIsHere) {
    EXPECT_EQ(path::folder_of("report.pdf"), ".");
    EXPECT_EQ(path::folder_of("photos/"), ".");
    EXPECT_EQ(path::folder_of("/"), ".");
    EXPECT_EQ(path::folder_of(""), ".");
    EXPECT_EQ(path::folder_of("./a"), ".");
    EXPECT_EQ(path::folder_of("sub/report.pdf"), "sub");
    EXPECT_EQ(path::folder_of("/report.pdf"), "/");
}

TEST(PathNames, StemAndExtension) {
    struct Case {
        const char* name;
        const char* stem;
        std::optional<std::string_view> ext;
    };
    // A leading dot alone starts no extension, and a trailing dot gives an empty extension,
    // distinct from none.
    const Case cases[] = {
        {"a.tar.gz", "a.tar", "gz"}, {".profile", ".profile", std::nullopt}, {"notes.", "notes", ""},
        {"photos", "photos", std::nullopt}, {"release-1.2", "release-1", "2"}, {"..x", ".", "x"},
    };
    for (const Case& c : cases) {
        auto s = path::split_name(c.name);
        EXPECT_EQ(s.stem, c.stem) << c.name;
        EXPECT_EQ(s.ext, c.ext) << c.name;
    }
}

TEST(PathNames, WithinComparesWholeComponents) {
    EXPECT_TRUE(path::is_within("/a/b", "/a/b"));
    EXPECT_TRUE(path::is_within("/a/b/c", "/a/b"));
    EXPECT_TRUE(path::is_within("/a/b/c", "/a/b/"));
    // /a/bc shares the text /a/b but not the component b.
    EXPECT_FALSE(path::is_within("/a/bc", "/a/b"));
    EXPECT_FALSE(path::is_within("/a", "/a/b"));
    EXPECT_TRUE(path::is_within("/x", "/"));
}
