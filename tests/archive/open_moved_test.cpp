// The destination folder renamed while an archive is being opened into it, and a link put
// in its place: the operation fails with a sentence that says so, nothing extracted stays
// anywhere, and nothing goes through the link.
#include <gtest/gtest.h>

#include <functional>

#include "archive-crypto/support/zip_builder.hpp"
#include "archive/open.hpp"
#include "archive/support/peers.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace orx = orx_archive_crypto;
namespace zb = zip_builder;
using namespace brevane_lib::archive;
using namespace brevane_test;

namespace {

struct HookGuard {
    explicit HookGuard(std::function<void(const fs::path&)> f) { test_seam::before_place = std::move(f); }
    ~HookGuard() { test_seam::before_place = nullptr; }
};

// Every path below `root` with file contents, or sizes for long ones (links listed, not
// followed).
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        std::string content = e.is_regular_file() && !e.is_symlink() ? read_file(e.path()) : "";
        if (content.size() > 64) content = std::to_string(content.size()) + " bytes";
        out.emplace_back(rel, content);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(OpenMoved, ADestinationRenamedWhileOpeningFailsAndKeepsNothing) {
    TempDir t;
    zb::Archive a;
    for (int i = 0; i < 5; ++i)
        a.entries.push_back(zb::aes("tree/f" + std::to_string(i), std::string(50000, 'a' + i), kFixturePassphrase));
    a.entries.push_back(zb::aes("top.txt", "placed before the tree", kFixturePassphrase));
    const zb::Bytes zip = zb::build(a);
    write_file(t / "a.zip", std::string(zip.begin(), zip.end()));
    const fs::path orx1 = orx1_fixture("tree-small-chunks.orxz"), zipped = t / "a.zip";
    // When the move comes: as the first entry is announced, as the first top-level item
    // is about to be placed, or as the second is (the zip's "tree", after "top.txt").
    enum class When { Unpacking, Placing, PlacingSecond };
    const std::pair<fs::path, When> runs[] = {
        {orx1, When::Unpacking}, {orx1, When::Placing}, {zipped, When::Unpacking},
        {zipped, When::Placing}, {zipped, When::PlacingSecond},
    };
    for (const auto& [archive, when] : runs) {
        for (ConflictMode mode : {ConflictMode::Refuse, ConflictMode::Replace, ConflictMode::KeepBoth}) {
            SCOPED_TRACE(archive.filename().string() + " moment " + std::to_string(static_cast<int>(when)) + " mode " +
                         std::to_string(static_cast<int>(mode)));
            const fs::path dest = t / "dest", moved = t / "dest.moved", target = t / "target";
            fs::create_directories(dest);
            write_file(target / "theirs", "theirs");
            if (mode == ConflictMode::Replace) write_file(target / "tree", "a name the archive also has");
            const auto before = tree_of(target);
            bool done = false;
            auto move = [&] {
                if (done) return;
                done = true;
                fs::rename(dest, moved);
                fs::create_directory_symlink(target, dest);
            };
            orx::Control control;
            if (when == When::Unpacking) control.entry = [&](const orx::control::EntryNotice&) { move(); };
            int places = 0;
            HookGuard hook([&](const fs::path&) {
                ++places;
                if ((when == When::Placing && places == 1) || (when == When::PlacingSecond && places == 2)) move();
            });
            orx::Passphrase p{std::string(kFixturePassphrase)};
            auto r = open_counting(archive, dest, p, mode, control);
            ASSERT_TRUE(done);
            EXPECT_FALSE(r.has_value());
            const bool part = when == When::PlacingSecond;
            if (!r.has_value()) {
                EXPECT_EQ(r.error().kind, FailureKind::Other);
                // What was placed is named where it is now, not at the link.
                EXPECT_EQ(r.error().message, dest.string() + " was moved or replaced while the archive was being "
                                                             "extracted. " +
                                                 (part ? "Only part of the archive was extracted, into " +
                                                             fs::canonical(moved).string() + "."
                                                       : "Nothing was extracted into it."));
            }
            // What was placed before the move stays in the folder it went into; nothing else.
            if (part)
                EXPECT_EQ(tree_of(moved), (decltype(tree_of(moved)){{"top.txt", "placed before the tree"}}));
            else
                EXPECT_TRUE(fs::is_empty(moved));
            EXPECT_EQ(tree_of(target), before);
            EXPECT_TRUE(fs::is_symlink(dest));
            fs::remove(dest);
            fs::remove_all(moved);
            fs::remove_all(target);
        }
    }
}

// A destination the operation created, renamed while the archive is being opened and
// another empty folder made in its place: on failure the other folder is not the
// operation's to remove, and stays.
TEST(OpenMoved, AFolderPutInPlaceOfACreatedDestinationIsNotRemoved) {
    TempDir t;
    const fs::path dest = t / "made", moved = t / "made.moved";
    bool done = false;
    orx::Control control;
    control.entry = [&](const orx::control::EntryNotice&) {
        if (done) return;
        done = true;
        fs::rename(dest, moved);
        fs::create_directory(dest);
    };
    orx::Passphrase p{std::string(kFixturePassphrase)};
    auto r = open_counting(orx1_fixture("tree-small-chunks.orxz"), dest, p, ConflictMode::Refuse, control);
    ASSERT_TRUE(done);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(fs::is_directory(dest));
    EXPECT_TRUE(fs::is_empty(moved));
}

// A destination the user names through a link is followed once, when the operation
// starts: the link pointed elsewhere meanwhile changes nothing, and the folder it led to,
// renamed and replaced by a link meanwhile, fails the extraction as any destination does.
TEST(OpenMoved, ALinkNamedAsTheDestinationIsFollowedOnlyAtTheStart) {
    TempDir t;
    zb::Archive a;
    for (int i = 0; i < 3; ++i) a.entries.push_back(zb::aes("tree/f" + std::to_string(i), "zipped", kFixturePassphrase));
    const zb::Bytes zip = zb::build(a);
    write_file(t / "a.zip", std::string(zip.begin(), zip.end()));
    for (const fs::path& archive : {orx1_fixture("tree-small-chunks.orxz"), t / "a.zip"}) {
        for (const bool retarget : {true, false}) {
            SCOPED_TRACE(archive.filename().string() + (retarget ? " link pointed elsewhere" : " folder replaced"));
            const fs::path real = t / "disk" / "real", moved = t / "disk" / "real.moved", other = t / "other",
                           link = t / "out";
            fs::create_directories(real);
            write_file(other / "theirs", "theirs");
            fs::create_directory_symlink(real, link);
            const fs::path held = fs::canonical(real);
            bool done = false;
            orx::Control control;
            control.entry = [&](const orx::control::EntryNotice&) {
                if (done) return;
                done = true;
                if (retarget) {
                    fs::remove(link);
                    fs::create_directory_symlink(other, link);
                } else {
                    fs::rename(real, moved);
                    fs::create_directory_symlink(other, real);
                }
            };
            orx::Passphrase p{std::string(kFixturePassphrase)};
            auto r = open_counting(archive, link, p, ConflictMode::Refuse, control);
            ASSERT_TRUE(done);
            EXPECT_EQ(tree_of(other), (decltype(tree_of(other)){{"theirs", "theirs"}}));
            if (retarget) {
                ASSERT_TRUE(r.has_value()) << r.error().message;
                EXPECT_EQ(r->paths, (std::vector<fs::path>{held / "tree"}));
                EXPECT_TRUE(fs::is_directory(real / "tree"));
            } else {
                ASSERT_FALSE(r.has_value());
                EXPECT_EQ(r.error(), (Failure{FailureKind::Other, held.string() + " was moved or replaced while the "
                                                                                  "archive was being extracted. Nothing "
                                                                                  "was extracted into it."}));
                EXPECT_TRUE(fs::is_empty(moved));
            }
            fs::remove(link);
            fs::remove_all(t / "disk");
            fs::remove_all(other);
        }
    }
}

// The destination renamed and deleted, with what was placed in it, while items are being
// placed: there is no folder left to name.
TEST(OpenMoved, ADestinationDeletedWhilePlacingIsNotNamedAnywhere) {
    TempDir t;
    zb::Archive a;
    a.entries.push_back(zb::aes("a.txt", "first", kFixturePassphrase));
    a.entries.push_back(zb::aes("b.txt", "second", kFixturePassphrase));
    const zb::Bytes zip = zb::build(a);
    write_file(t / "a.zip", std::string(zip.begin(), zip.end()));
    const fs::path dest = t / "dest";
    fs::create_directory(dest);
    int places = 0;
    HookGuard hook([&](const fs::path&) {
        if (++places != 2) return;
        fs::rename(dest, t / "gone");
        fs::remove_all(t / "gone");
    });
    orx::Control control;
    orx::Passphrase p{std::string(kFixturePassphrase)};
    auto r = open_counting(t / "a.zip", dest, p, ConflictMode::KeepBoth, control);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, dest.string() + " was moved or replaced while the archive was being extracted. Only "
                                                 "part of the archive was extracted, into the folder that had that "
                                                 "name.");
    EXPECT_EQ(tree_of(t.path()), (decltype(tree_of(t.path())){{"a.zip", std::to_string(zip.size()) + " bytes"}}));
}
