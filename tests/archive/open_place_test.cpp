// Placing unpacked items into the destination under each collision rule.
#include <gtest/gtest.h>

#include "archive/open.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace brevane_lib::archive;
using brevane_test::read_file;
using brevane_test::TempDir;
using brevane_test::write_file;

namespace {

// An unpack root holding the folder "a" (with a/inner.txt) and the file "b.txt".
struct Unpacked {
    // Each fixture owns its TempDir, so every test starts with a fresh unpack root and an empty
    // destination.
    TempDir t;
    fs::path root = t / "staging" / "open";
    fs::path dest = t / "dest";
    Unpacked() {
        write_file(root / "b.txt", "new b");
        write_file(root / "a" / "inner.txt", "new inner");
        fs::create_directories(dest);
    }
};

// before_place is a shared hook that is called with each target path before that item is placed.
// The guard clears it when the test ends, so later tests run without it.
struct HookGuard {
    explicit HookGuard(std::function<void(const fs::path&)> f) { test_seam::before_place = std::move(f); }
    ~HookGuard() { test_seam::before_place = nullptr; }
};

}  // namespace

TEST(OpenInto, PlacesInByteOrder) {
    Unpacked u;
    write_file(u.root / "B", "upper");
    // Items are placed in byte order, so upper-case B (0x42) comes before a (0x61). Every placed
    // item leaves the unpack root, which ends up empty.
    auto r = open_into(u.root, u.dest, ConflictMode::Refuse);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, (std::vector<fs::path>{u.dest / "B", u.dest / "a", u.dest / "b.txt"}));
    EXPECT_EQ(read_file(u.dest / "a" / "inner.txt"), "new inner");
    EXPECT_TRUE(fs::is_empty(u.root));
}

TEST(OpenInto, RefuseMovesNothingWhenTheLastNameIsTaken) {
    Unpacked u;
    write_file(u.dest / "b.txt", "old b");
    // Refuse checks every name before moving any. The clash is on b.txt, the last item, yet a is
    // not placed either and the old b.txt is untouched.
    auto r = open_into(u.root, u.dest, ConflictMode::Refuse);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (Failure{FailureKind::Exists,
                                  (u.dest / "b.txt").string() + " already exists. Choose another name or folder."}));
    EXPECT_FALSE(fs::exists(u.dest / "a"));
    EXPECT_EQ(read_file(u.dest / "b.txt"), "old b");
}

TEST(OpenInto, RefuseNeverDeletesANameTakenAfterTheCheck) {
    Unpacked u;
    // The hook makes b.txt appear after the up-front check found it free. Refuse then fails
    // without deleting it, leaves a where it was placed, and names the destination in the message.
    HookGuard hook([&](const fs::path& target) {
        if (target.filename() == "b.txt") write_file(target, "appeared");
    });
    auto r = open_into(u.root, u.dest, ConflictMode::Refuse);
    ASSERT_FALSE(r.has_value());
    // What was placed before the clash stays, and the failure says so.
    EXPECT_EQ(r.error(), (Failure{FailureKind::Exists, "Only part of the archive was extracted, into " +
                                                           u.dest.string() + ": b.txt could not be placed. " +
                                                           (u.dest / "b.txt").string() +
                                                           " already exists. Choose another name or folder."}))
        << r.error().message;
    EXPECT_EQ(read_file(u.dest / "b.txt"), "appeared");
    EXPECT_EQ(read_file(u.dest / "a" / "inner.txt"), "new inner");
}

// A failure at the first item has nothing placed to tell of: the cause alone.
TEST(OpenInto, AFailureAtTheFirstItemIsTheCauseAlone) {
    Unpacked u;
    // Here the name taken late is a, the first item, so the failure is the plain already_exists
    // sentence and a stays in the unpack root.
    HookGuard hook([&](const fs::path& target) {
        if (target.filename() == "a") write_file(target, "appeared");
    });
    auto r = open_into(u.root, u.dest, ConflictMode::Refuse);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), already_exists((u.dest / "a").native())) << r.error().message;
    EXPECT_TRUE(fs::is_directory(u.root / "a"));
}

TEST(OpenInto, KeepBothTakesTheFirstFreeNameAndTheNextOneOnARace) {
    Unpacked u;
    write_file(u.dest / "a", "a file named a");
    bool raced = false;
    // a is taken from the start and gets a (2). b.txt is taken only by the race, once, and moves
    // on to b (2).txt.
    HookGuard hook([&](const fs::path& target) {
        if (target.filename() == "b.txt" && !raced) {
            raced = true;
            write_file(target, "appeared");
        }
    });
    auto r = open_into(u.root, u.dest, ConflictMode::KeepBoth);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, (std::vector<fs::path>{u.dest / "a (2)", u.dest / "b (2).txt"}));
    EXPECT_EQ(read_file(u.dest / "a"), "a file named a");
    EXPECT_EQ(read_file(u.dest / "b.txt"), "appeared");
    EXPECT_EQ(read_file(u.dest / "b (2).txt"), "new b");
    EXPECT_EQ(read_file(u.dest / "a (2)" / "inner.txt"), "new inner");
}

TEST(OpenInto, ReplaceSwapsOutFoldersFilesAndLinksWithoutFollowingThem) {
    Unpacked u;
    // "a" is a link to a folder outside: the link goes, the folder it points at stays whole.
    write_file(u.t / "elsewhere" / "keep.txt", "keep");
    // Replace removes the link itself, and keep.txt surviving shows the folder it pointed to was
    // not emptied. Afterwards staging holds only open, so nothing set aside for removal is left
    // there.
    fs::create_directory_symlink(u.t / "elsewhere", u.dest / "a");
    write_file(u.dest / "b.txt", "old b");
    auto r = open_into(u.root, u.dest, ConflictMode::Replace);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, (std::vector<fs::path>{u.dest / "a", u.dest / "b.txt"}));
    EXPECT_FALSE(fs::is_symlink(u.dest / "a"));
    EXPECT_EQ(read_file(u.dest / "a" / "inner.txt"), "new inner");
    EXPECT_EQ(read_file(u.dest / "b.txt"), "new b");
    EXPECT_EQ(read_file(u.t / "elsewhere" / "keep.txt"), "keep");
    EXPECT_TRUE(fs::is_empty(u.t / "staging" / "open"));
    EXPECT_EQ(std::distance(fs::directory_iterator(u.t / "staging"), fs::directory_iterator()), 1);
}

TEST(OpenInto, ReplaceRemovesAFolderWithItsContents) {
    Unpacked u;
    // The old folder is removed, not merged: old/deep.txt does not survive next to the new
    // inner.txt.
    write_file(u.dest / "a" / "old" / "deep.txt", "old");
    write_file(u.dest / "a" / "inner.txt", "old inner");
    auto r = open_into(u.root, u.dest, ConflictMode::Replace);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_FALSE(fs::exists(u.dest / "a" / "old"));
    EXPECT_EQ(read_file(u.dest / "a" / "inner.txt"), "new inner");
}

TEST(OpenInto, ReplaceOverANameThatAppearsAfterTheCheck) {
    Unpacked u;
    HookGuard hook([&](const fs::path& target) {
        // The hook writes only while b.txt is missing, so it fires once, after the check. Replace
        // still puts the new file in place.
        if (target.filename() == "b.txt" && !fs::exists(target)) write_file(target, "appeared");
    });
    auto r = open_into(u.root, u.dest, ConflictMode::Replace);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(read_file(u.dest / "b.txt"), "new b");
}
