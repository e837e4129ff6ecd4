// What an ordinary user meets and root does not: folders that may be written into but
// not listed, and old items that cannot be deleted. Each case runs as the user nobody.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "archive/open.hpp"
#include "archive/protect.hpp"
#include "archive/support/as_nobody.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace orx = orx_archive_crypto;
using namespace brevane_lib::archive;
using namespace brevane_test;

namespace {

const std::string kPassphrase = "a passphrase for the tests, long enough";

std::string message_of(const Failure& f) { return f.message; }

// A scratch folder that nobody may enter, with `in.txt` and `in.zip` (holding in.txt)
// that nobody may read.
struct Scratch {
    TempDir t;
    Scratch() {
        ::chmod(t.path().c_str(), 0755);
        write_file(t / "in.txt", "for the drop box");
        orx::Passphrase p{std::string(kPassphrase)};
        orx::Control control;
        if (auto r = protect({t / "in.txt"}, t / "in.zip", p, true, false, control); !r)
            ADD_FAILURE() << r.error().message;
        ::chmod((t / "in.zip").c_str(), 0644);
    }
};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(AsAUser, EncryptAndExtractIntoFoldersThatMayNotBeListed) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer cannot follow threads started after a fork";
#endif
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        bool encrypt;
    };
    const Case cases[] = {
        {"encrypt into 0733", 0733, 0, true},
        {"encrypt into 0300 of its own", 0300, kNobody, true},
        {"extract into 0733", 0733, 0, false},
        {"extract into 0300 of its own", 0300, kNobody, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        const fs::path box = s.t / "box";
        fs::create_directory(box);
        ASSERT_EQ(::chown(box.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(box.c_str(), c.mode), 0);
        auto result = as_nobody([&]() -> std::string {
            orx::Passphrase p{std::string(kPassphrase)};
            orx::Control control;
            if (c.encrypt) {
                auto r = protect({s.t / "in.txt"}, box / "out.zip", p, true, false, control);
                return r ? "" : message_of(r.error());
            }
            auto r = open_counting(s.t / "in.zip", box, p, ConflictMode::Refuse, control);
            return r ? "" : message_of(r.error());
        });
        if (!result) GTEST_SKIP() << "acting as another user needs root";
        EXPECT_EQ(*result, "");
        if (c.encrypt) {
            EXPECT_EQ(names_in(box), std::vector<std::string>{"out.zip"});
        } else {
            EXPECT_EQ(names_in(box), std::vector<std::string>{"in.txt"});
            EXPECT_EQ(read_file(box / "in.txt"), "for the drop box");
        }
    }
}

TEST(AsAUser, ReplacingWhatCannotBeDeletedCompletelySaysWhereItsRemainsAre) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer cannot follow threads started after a fork";
#endif
    Scratch s;
    const fs::path dest = s.t / "dest";
    write_file(dest / "in.txt" / "locked" / "old.txt", "old");
    for (const fs::path& p : {dest, dest / "in.txt", dest / "in.txt" / "locked", dest / "in.txt" / "locked" / "old.txt"})
        ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod((dest / "in.txt" / "locked").c_str(), 0555), 0);
    auto result = as_nobody([&]() -> std::string {
        orx::Passphrase p{std::string(kPassphrase)};
        orx::Control control;
        auto r = open_counting(s.t / "in.zip", dest, p, ConflictMode::Replace, control);
        if (!r) return "failed: " + r.error().message;
        if (r->paths != std::vector<fs::path>{dest / "in.txt"}) return "placed elsewhere";
        return r->remains ? r->remains->string() : "no remains named";
    });
    if (!result) GTEST_SKIP() << "acting as another user needs root";
    // The new item is in place; the old one's remains are in the folder named, the only
    // other thing in the destination.
    EXPECT_EQ(read_file(dest / "in.txt"), "for the drop box");
    const fs::path remains = *result;
    ASSERT_EQ(remains.parent_path(), dest) << *result;
    EXPECT_EQ(names_in(dest), (std::vector<std::string>{remains.filename().string(), "in.txt"}));
    bool found = false;
    for (const auto& e : fs::recursive_directory_iterator(remains))
        found = found || (e.path().filename() == "old.txt" && read_file(e.path()) == "old");
    EXPECT_TRUE(found);
    EXPECT_EQ(remains_sentence(remains),
              "What was replaced could not be deleted completely. What is left of it is in " + remains.string() + ".");
}

// A move into place that fails once an item is placed: a folder that cannot be replaced
// (an existing read-only folder of the user's own), or a destination that may no longer
// be written into. The placed item stays, and the failure says that only part of the
// archive is there, where, and what stopped the rest, with the kind of its cause.
TEST(AsAUser, AFailureAfterTheFirstItemIsPlacedSaysOnlyPartWasExtracted) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer cannot follow threads started after a fork";
#endif
    struct Case {
        const char* what;
        ConflictMode mode;
        bool read_only_item;  // else the destination turns read-only once "a" is placed
    };
    const Case cases[] = {
        {"replacing a read-only folder", ConflictMode::Replace, true},
        {"refused after the first", ConflictMode::Refuse, false},
        {"keeping both after the first", ConflictMode::KeepBoth, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        ::chmod(t.path().c_str(), 0755);
        const fs::path root = t / "staging" / "open", dest = t / "dest";
        write_file(root / "a" / "inner.txt", "new inner");
        write_file(root / "b.txt", "new b");
        fs::create_directories(dest);
        if (c.read_only_item) fs::create_directories(dest / "b.txt");
        for (const auto& e : fs::recursive_directory_iterator(t.path())) {
            ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
        }
        if (c.read_only_item) {
            ASSERT_EQ(::chmod((dest / "b.txt").c_str(), 0555), 0);
        }
        int places = 0;
        test_seam::before_place = [&](const fs::path&) {
            if (++places == 2 && !c.read_only_item) (void)::chmod(dest.c_str(), 0555);
        };
        auto result = as_nobody([&]() -> std::string {
            auto r = open_into(root, dest, c.mode);
            return r ? "placed everything" : std::to_string(static_cast<int>(r.error().kind)) + " " + r.error().message;
        });
        test_seam::before_place = nullptr;
        if (!result) GTEST_SKIP() << "acting as another user needs root";
        EXPECT_EQ(*result, std::to_string(static_cast<int>(FailureKind::Other)) +
                               " Only part of the archive was extracted, into " + dest.string() +
                               ": b.txt could not be placed. A file could not be read or written: Permission denied "
                               "(os error 13).");
        EXPECT_EQ(read_file(dest / "a" / "inner.txt"), "new inner");
        EXPECT_EQ(read_file(root / "b.txt"), "new b");
        ::chmod(dest.c_str(), 0755);
        ::chmod((dest / "b.txt").c_str(), 0755);
    }
}
