/*
 * Exercises staged extraction on a real scratch folder. Staged reserves a hidden sibling folder
 * next to the destination, EntryMaker creates files and folders inside it, commit moves it to the
 * destination name, and dropping an uncommitted Staged deletes it. The tests check the temporary
 * name and which destinations are refused. They also check that commit never replaces something
 * that appeared meanwhile, that removal never follows symbolic links, and that remove_tree handles
 * deep trees with few descriptors.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "orx_archive_crypto/staging.hpp"
#include "support/fs_scratch.hpp"

namespace orx = orx_archive_crypto;
using orx::Error;
using orx::staging::EntryMaker;
using orx::staging::Staged;
using orx_test::ScratchDir;
using orx_test::list_names;
using orx_test::make_dir;
using orx_test::snapshot;
using orx_test::write_file;

namespace {
// Permission bits of the entry itself, read with lstat so a link is not followed.
mode_t mode_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}
}  // namespace

TEST(Staged, TempPathIsAHiddenSiblingWithSixteenHexDigits) {
    ScratchDir t;
    // A trailing slash or /. still names Photos.
    for (const std::string& dest : {t / "Photos", t / "Photos/", t / "Photos/."}) {
        auto p = Staged::temp_path(dest);
        ASSERT_TRUE(p) << dest;
        // Metacharacters in the scratch path are escaped so it matches literally, followed by
        // /.Photos.partial- and 16 hex digits.
        EXPECT_TRUE(std::regex_match(*p, std::regex(std::regex_replace(t.path(), std::regex("[.^$|()\\[\\]*+?{}\\\\]"),
                                                                       "\\$&") +
                                                    "/\\.Photos\\.partial-[0-9a-f]{16}")))
            << *p;
    }
    // Two calls for the same destination give different names.
    EXPECT_NE(*Staged::temp_path(t / "x"), *Staged::temp_path(t / "x"));
    // A relative destination gives a relative temporary name with no folder part.
    auto rel = Staged::temp_path("Photos-that-do-not-exist");
    ASSERT_TRUE(rel);
    EXPECT_TRUE(rel->starts_with(".Photos-that-do-not-exist.partial-"));
}

TEST(Staged, RefusesTakenOrNamelessDestinations) {
    ScratchDir t;
    ASSERT_EQ(::symlink("nowhere", (t / "dangling").c_str()), 0);
    write_file(t / "file", "");
    struct Case { std::string dest; std::string text; };
    // A dangling link counts as taken, and .. is no usable name. An invalid 0xff byte is shown in
    // the message as the replacement character.
    const Case cases[] = {
        {t / "dangling", t / "dangling already exists"},
        {t / "file", t / "file already exists"},
        {t / "missing/..", t / "missing/.. has no usable file name"},
        {t / "bad\xff", t / "bad\xef\xbf\xbd has no usable file name"},
    };
    for (const Case& c : cases) {
        auto s = Staged::dir(c.dest);
        ASSERT_FALSE(s) << c.dest;
        EXPECT_EQ(s.error().kind(), Error::Kind::InvalidInput);
        EXPECT_EQ(s.error().text(), c.text);
    }
    // Refusals create nothing.
    EXPECT_EQ(list_names(t.path()), (std::vector<std::string>{"dangling", "file"}));
}

TEST(Staged, CommitMovesTheFolderIntoPlace) {
    ScratchDir t;
    auto s = Staged::dir(t / "out");
    ASSERT_TRUE(s);
    // The staging folder is private to its owner.
    EXPECT_EQ(mode_of(s->path()), 0700u);
    {
        auto maker = EntryMaker::open(s->path());
        ASSERT_TRUE(maker);
        // The missing parent folders a, a/b and a/b/c are created on the way.
        auto fd = maker->create_file("a/b/c/deep.txt");
        ASSERT_TRUE(fd) << fd.error().display();
        ASSERT_EQ(::write(fd->get(), "hi", 2), 2);
        // A modification time one hour before the epoch must survive the commit.
        orx::staging::set_modified(fd->get(), -3600);
        // Closes the file before the commit.
        fd->reset();
        ASSERT_TRUE(maker->create_folder("a/b"));  // existing folder: fine
        ASSERT_TRUE(maker->create_folder("e/f"));
    }
    ASSERT_TRUE(std::move(*s).commit());
    EXPECT_EQ(snapshot(t / "out"), (decltype(snapshot("")){{"a/", ""},
                                                          {"a/b/", ""},
                                                          {"a/b/c/", ""},
                                                          {"a/b/c/deep.txt", "hi"},
                                                          {"e/", ""},
                                                          {"e/f/", ""}}));
    EXPECT_EQ(orx_test::mtime_of(t / "out/a/b/c/deep.txt"), -3600);
    // The temporary name is gone after the move.
    EXPECT_EQ(list_names(t.path()), std::vector<std::string>{"out"});
}

TEST(Staged, CommitNeverReplacesWhatAppearedAndLeavesNothing) {
    for (bool as_folder : {true, false}) {
        ScratchDir t;
        auto s = Staged::dir(t / "out");
        ASSERT_TRUE(s);
        // Both an empty folder and a file at the destination must stop the commit.
        ASSERT_TRUE(EntryMaker::open(s->path())->create_file("x"));
        // An empty folder is what a plain rename would silently swallow.
        if (as_folder)
            make_dir(t / "out");
        else
            write_file(t / "out", "theirs");
        auto r = std::move(*s).commit();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput);
        EXPECT_EQ(r.error().text(), t / "out appeared while the archive was being opened");
        // The failed commit removes the staging folder and leaves what appeared untouched.
        EXPECT_EQ(list_names(t.path()), std::vector<std::string>{"out"});
        if (as_folder)
            EXPECT_TRUE(list_names(t / "out").empty());
        else
            EXPECT_EQ(orx_test::read_file(t / "out"), "theirs");
    }
}

TEST(Staged, ReleaseRemovesEverythingWithoutFollowingLinks) {
    ScratchDir t;
    make_dir(t / "outside");
    write_file(t / "outside/keep", "keep");
    {
        auto s = Staged::dir(t / "out");
        ASSERT_TRUE(s);
        ASSERT_TRUE(EntryMaker::open(s->path())->create_file("d/f"));
        ASSERT_EQ(::symlink((t / "outside").c_str(), (s->path() + "/d/link").c_str()), 0);
        // At the end of this scope moved is destroyed and removes the staging tree; the link
        // inside it is removed, not followed.
        Staged moved = std::move(*s);  // the moved-from value must not remove anything
    }
    EXPECT_EQ(list_names(t.path()), std::vector<std::string>{"outside"});
    EXPECT_EQ(orx_test::read_file(t / "outside/keep"), "keep");
}

TEST(EntryMaker, RefusesRepeatsAndLinksPlacedThere) {
    ScratchDir t;
    make_dir(t / "root");
    make_dir(t / "elsewhere");
    const std::string root = t / "root";
    auto maker = EntryMaker::open(root);
    ASSERT_TRUE(maker);
    ASSERT_TRUE(maker->create_file("f"));
    ASSERT_TRUE(maker->create_folder("dir"));
    ASSERT_TRUE(maker->create_file("dir/g"));  // the folder "dir" is now held open
    ASSERT_EQ(::symlink((t / "target").c_str(), (root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((t / "elsewhere").c_str(), (root + "/to-folder").c_str()), 0);
    struct Case { const char* rel; Error::Kind kind; std::string text; };
    // A path already used, a link left in the tree, or a path running through an existing file is
    // Damaged. A path through a link to a folder fails as Io, and its text is not checked.
    const Case cases[] = {
        {"f", Error::Kind::Damaged, "the archive names the same file twice"},
        {"dir", Error::Kind::Damaged, "the archive names the same file twice"},
        {"dir/g", Error::Kind::Damaged, "the archive names the same file twice"},
        {"link", Error::Kind::Damaged, "the archive names the same file twice"},
        // A file stands where a folder is needed: the archive named that path as a file.
        {"f/under", Error::Kind::Damaged, "the archive names the same file twice"},
        {"f/under/deeper", Error::Kind::Damaged, "the archive names the same file twice"},
        {"to-folder/x", Error::Kind::Io, ""},  // a folder on the way is never a link
        {"to-folder/deeper/x", Error::Kind::Io, ""},
    };
    for (const Case& c : cases) {
        auto r = maker->create_file(c.rel);
        ASSERT_FALSE(r) << c.rel;
        EXPECT_EQ(r.error().kind(), c.kind) << c.rel;
        if (!c.text.empty()) {
            EXPECT_EQ(r.error().text(), c.text);
        }
    }
    EXPECT_FALSE(maker->create_folder("f"));
    EXPECT_FALSE(maker->create_folder("f/sub"));
    EXPECT_FALSE(maker->create_folder("to-folder/sub"));
    // The link target was never created.
    EXPECT_NE(::access((t / "target").c_str(), F_OK), 0);  // nothing created through a link
    EXPECT_TRUE(list_names(t / "elsewhere").empty());
}

TEST(RemoveTree, RemovesALinkNotWhatItPointsAt) {
    ScratchDir t;
    make_dir(t / "tree");
    write_file(t / "tree/keep", "keep");
    ASSERT_EQ(::symlink("tree", (t / "link").c_str()), 0);
    // Removing the link leaves the folder it points at.
    ASSERT_TRUE(orx::staging::remove_tree(t / "link"));
    EXPECT_EQ(list_names(t.path()), std::vector<std::string>{"tree"});
    // A trailing slash still removes the folder itself.
    ASSERT_TRUE(orx::staging::remove_tree(t / "tree/"));
    EXPECT_TRUE(list_names(t.path()).empty());
}

TEST(RemoveTree, DeepTreesNeedNoDescriptorPerLevel) {
    ScratchDir t;
    std::string p = t / "deep";
    make_dir(p);
    // Makes 301 levels below deep, with a file every 50 levels.
    for (int i = 0; i < 300; ++i) {
        p += "/d";
        make_dir(p);
        if (i % 50 == 0) write_file(p + "/f", "x");
    }
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = 64;  // far fewer than the tree is deep
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    auto r = orx::staging::remove_tree(t / "deep");
    // The limit is restored before the result is asserted, so a failing assertion cannot leave
    // later tests with only 64 descriptors.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(list_names(t.path()).empty());
}
