// A destination's folder renamed while an archive is being extracted into it, and a link
// put in its place: the extraction follows the folder to where it is now and never goes
// through the link; when it fails, no extracted byte is left anywhere.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "../../archive-crypto/src/tar.hpp"
#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/orx1_support.hpp"
#include "archive-crypto/support/zip_builder.hpp"
#include "orx_archive_crypto/orx1_pack.hpp"
#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/zip/read.hpp"

namespace orx = orx_archive_crypto;
namespace zb = zip_builder;
using orx::staging::EntryMaker;
using orx::staging::Staged;
using orx_test::ScratchDir;
using orx_test::list_names;
using orx_test::make_dir;
using orx_test::read_file;
using orx_test::snapshot;
using orx_test::write_file;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::string kPass = "a passphrase of some length";

// t/in is the folder the extraction goes into; t/target is someone else's, with a file
// of theirs. `move` renames t/in to t/moved and puts a link to t/target in its place.
struct Scene {
    ScratchDir t;
    Scene() {
        make_dir(t / "in");
        make_dir(t / "target");
        write_file(t / "target/theirs", "theirs");
    }
    void move() {
        ASSERT_EQ(::rename((t / "in").c_str(), (t / "moved").c_str()), 0);
        ASSERT_EQ(::symlink((t / "target").c_str(), (t / "in").c_str()), 0);
    }
    // Nothing went through the link, and the link is still there.
    void expect_target_untouched() {
        EXPECT_EQ(snapshot(t / "target"), (decltype(snapshot("")){{"theirs", "theirs"}}));
        EXPECT_EQ(snapshot(t / "in"), (decltype(snapshot("")){{"theirs", "theirs"}}));
    }
};

Bytes orx1_file(const std::vector<std::pair<std::string, std::string>>& files) {
    namespace tar = orx::tar;
    Bytes s;
    for (const auto& [name, data] : files) {
        auto h = tar::encode_header(name, 0644, data.size(), 0, '0');
        s.insert(s.end(), h.begin(), h.end());
        s.insert(s.end(), data.begin(), data.end());
        s.resize(s.size() + (512 - data.size() % 512) % 512, 0);
    }
    s.resize(s.size() + 1024, 0);
    return orx1_test::seal_file(kPass, orx1_test::cheap_header(4096), s);
}

}  // namespace

TEST(MovedDestination, AStagingFolderIsRemovedWhereverItWasMoved) {
    struct Case {
        const char* what;
        std::function<void(Scene&, const std::string& staging)> move;
        std::string holder;  // the folder that holds the staging folder by then, to be left empty
    };
    const Case cases[] = {
        {"its parent renamed and a link put in its place", [](Scene& s, const std::string&) { s.move(); }, "moved"},
        {"itself renamed into another folder",
         [](Scene& s, const std::string& staging) {
             make_dir(s.t / "in/sub");
             ASSERT_EQ(::rename(staging.c_str(), (s.t / "in/sub/renamed").c_str()), 0);
         },
         "in/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        {
            auto staged = Staged::dir(s.t / "in/out");
            ASSERT_TRUE(staged);
            auto maker = EntryMaker::open(staged->path());
            ASSERT_TRUE(maker);
            ASSERT_TRUE(maker->create_file("a/secret"));
            c.move(s, staged->path());
            ASSERT_TRUE(maker->create_file("a/b/later"));  // entries still go into the folder made
        }
        EXPECT_TRUE(list_names(s.t / c.holder).empty());
        EXPECT_EQ(snapshot(s.t / "target"), (decltype(snapshot("")){{"theirs", "theirs"}}));
    }
}

TEST(MovedDestination, ExtractionFollowsTheFolderAndLeavesNothingWhenItFails) {
    // Ten files of 100 KiB; the move comes as the third is announced.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 10; ++i) files.emplace_back("f" + std::to_string(i), std::string(100000, 'a' + i));
    auto zip = [&](bool damaged) {
        zb::Archive a;
        for (const auto& [name, data] : files) a.entries.push_back(zb::aes(name, data, kPass));
        if (damaged) a.entries.back().data.back() ^= 1;  // the last entry's authentication code
        return zb::build(a);
    };
    auto orx1 = [&](bool damaged) {
        Bytes b = orx1_file(files);
        if (damaged) b.push_back(0);  // found once every file has been written
        return b;
    };
    for (bool is_zip : {false, true}) {
        for (bool damaged : {false, true}) {
            SCOPED_TRACE(std::string(is_zip ? "zip" : "orx1") + (damaged ? ", damaged" : ", intact"));
            Scene s;
            orx::Control control;
            control.entry = [&](const orx::control::EntryNotice& n) {
                if (n.index == 2) s.move();
            };
            orx::Passphrase p{std::string(kPass)};
            const Bytes bytes = is_zip ? zip(damaged) : orx1(damaged);
            orx::io::SpanReader in(bytes);
            auto r = is_zip ? orx::zip::read::unpack(std::make_unique<orx::zip::read::MemorySource>(bytes),
                                                      s.t / "in/out", p, control)
                            : orx::orx1::unpack(in, s.t / "in/out", p, control);
            s.expect_target_untouched();
            if (damaged) {
                EXPECT_FALSE(r);
                if (!r) {
                    EXPECT_EQ(r.error().kind(), orx::Error::Kind::Damaged) << r.error().display();
                }
                EXPECT_TRUE(list_names(s.t / "moved").empty());
            } else {
                // Committed where the folder is now, not through the link.
                EXPECT_TRUE(r) << r.error().display();
                EXPECT_EQ(list_names(s.t / "moved"), std::vector<std::string>{"out"});
                if (r) {
                    EXPECT_EQ(read_file(s.t / "moved/out/f9"), files.back().second);
                }
            }
        }
    }
}
