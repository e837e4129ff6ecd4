// Protect: checks before writing, the temporary file, and the move into place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_EXCHANGE
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include "archive/inspect.hpp"
#include "archive/open.hpp"
#include "archive/protect.hpp"
#include "archive-crypto/support/parallel_settings.hpp"
#include "archive/support/peers.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace orx = orx_archive_crypto;
using namespace brevane_lib::archive;
using namespace brevane_test;

namespace {

const std::string kPassphrase = "a passphrase for the tests";

Outcome<Protected> protect_it(const std::vector<fs::path>& inputs, const fs::path& output, bool zip, bool force,
                              orx::Control& control) {
    orx::Passphrase p{std::string(kPassphrase)};
    return protect(inputs, output, p, zip, force, control);
}

Outcome<Protected> protect_it(const std::vector<fs::path>& inputs, const fs::path& output, bool zip = false,
                              bool force = false) {
    orx::Control control;
    return protect_it(inputs, output, zip, force, control);
}

fs::perms mode_of(const fs::path& p) { return fs::symlink_status(p).permissions(); }

}  // namespace

TEST(Protect, ChecksBeforeAnythingIsWritten) {
    TempDir t;
    write_file(t / "docs" / "a.txt", "alpha");
    write_file(t / "taken.orxz", "old");
    fs::create_directory(t / "folder.orxz");
    const std::string inside = "The archive cannot be saved inside a folder it encrypts. Choose another place.";
    struct Case {
        std::vector<fs::path> inputs;
        fs::path output;
        bool force;
        Failure failure;
    };
    const Case cases[] = {
        {{}, t / "x.orxz", false, {FailureKind::Other, "Choose at least one file or folder to encrypt."}},
        {{t / "docs", t / "gone"}, t / "x.orxz", false,
         {FailureKind::Other, (t / "gone").string() + " does not exist."}},
        {{t / "docs"}, t / "folder.orxz", true,
         {FailureKind::Other, (t / "folder.orxz").string() + " is a folder. Name the archive file instead."}},
        {{t / "docs"}, t / "taken.orxz", false,
         {FailureKind::Exists, (t / "taken.orxz").string() + " already exists. Choose another name or folder."}},
        {{t / "docs"}, t / "nowhere" / "x.orxz", false,
         {FailureKind::Other, "The folder " + (t / "nowhere").string() + " does not exist."}},
        {{t / "docs"}, t / "docs" / "x.orxz", false, {FailureKind::Other, inside}},
        {{t / "docs/"}, t / "docs" / "deeper" / ".." / "x.orxz", false, {FailureKind::Other, inside}},
        {{t / "docs" / "a.txt", t.path()}, t / "docs" / "x.orxz", false, {FailureKind::Other, inside}},
        {{t / "docs"}, "", false, {FailureKind::Other, "Name the archive file."}},
        // An output ending in "/" names a folder, never the file to write.
        {{t / "docs"}, t.path().string() + "/newdir/", true,
         {FailureKind::Other, "The folder " + t.path().string() + "/newdir/ does not exist."}},
        {{t / "docs"}, t.path().string() + "/taken.orxz/", true,
         {FailureKind::Other, t.path().string() + "/taken.orxz/ is a file, not a folder."}},
        {{t / "docs"}, t.path().string() + "/to-file/", false,
         {FailureKind::Other, t.path().string() + "/to-file/ is a file, not a folder."}},
        // A file, or a link to one, where the archive's folder should be.
        {{t / "docs"}, t / "taken.orxz" / "x.orxz", false,
         {FailureKind::Other, (t / "taken.orxz").string() + " is a file, not a folder."}},
        {{t / "docs"}, t / "to-file" / "x.orxz", true,
         {FailureKind::Other, (t / "to-file").string() + " is a file, not a folder."}},
        {{t / "docs"}, t.path().string() + "/to-file//sub/x.orxz", false,
         {FailureKind::Other, t.path().string() + "/to-file is a file, not a folder."}},
        {{t / "docs"}, t / "dangling" / "x.orxz", false,
         {FailureKind::Other, "The folder " + (t / "dangling").string() + " does not exist."}},
        {{t / "docs"}, t.path().string() + "/folder.orxz/.", false,
         {FailureKind::Other, t.path().string() + "/folder.orxz/. is a folder. Name the archive file instead."}},
    };
    fs::create_directory(t / "docs" / "deeper");
    fs::create_symlink(t / "taken.orxz", t / "to-file");
    fs::create_symlink(t / "nowhere", t / "dangling");
    for (const Case& c : cases) {
        auto r = protect_it(c.inputs, c.output, false, c.force);
        ASSERT_FALSE(r.has_value()) << c.failure.message;
        EXPECT_EQ(r.error(), c.failure) << r.error().message;
    }
    EXPECT_EQ(read_file(t / "taken.orxz"), "old");
    EXPECT_TRUE(leftovers(t.path()).empty());
    EXPECT_FALSE(fs::exists(t / "docs" / "x.orxz"));
    EXPECT_FALSE(fs::exists(t / "newdir"));
}

TEST(Protect, Orx1ArchiveReplacesWithForceAndOpensAgain) {
    TempDir t;
    write_file(t / "docs" / "a.txt", "alpha");
    write_file(t / "docs" / "sub" / "b.txt", "bravo");
    write_file(t / "docs2" / "out.orxz", "an old archive");
    ::chmod((t / "docs2" / "out.orxz").c_str(), 0644);
    // A sibling whose name starts like the input is not inside it.
    auto r = protect_it({t / "docs"}, t / "docs2" / "out.orxz", false, true);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->path, t / "docs2" / "out.orxz");
    EXPECT_EQ(r->bytes, fs::file_size(t / "docs2" / "out.orxz"));
    EXPECT_EQ(mode_of(t / "docs2" / "out.orxz"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(leftovers(t.path()).empty());

    orx::Passphrase p{std::string(kPassphrase)};
    orx::Control control;
    auto opened = open_counting(t / "docs2" / "out.orxz", t / "back", p, ConflictMode::Refuse, control);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(read_file(t / "back" / "docs" / "sub" / "b.txt"), "bravo");
}

// A cancel that came before the operation (while the inputs were totalled or planned) ends it
// before it examines a single input, in either format: it writes nothing, and what it would
// find wrong with the inputs (one missing) is not reported.
TEST(Protect, CancelledBeforeStartLeavesNothingAndExaminesNoInput) {
    TempDir t;
    write_file(t / "a.txt", "alpha");
    std::atomic<bool> cancel{true};
    orx::Control control;
    control.cancel = &cancel;
    const std::vector<std::vector<fs::path>> inputs = {{t / "a.txt"}, {t / "a.txt", t / "missing"}};
    for (const auto& given : inputs) {
        for (bool zip : {false, true}) {
            SCOPED_TRACE(std::to_string(given.size()) + (zip ? " inputs, zip" : " inputs, orx1"));
            auto r = protect_it(given, t / "a.orxz", zip, false, control);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().json_text(), R"({"kind":"cancelled","message":"Cancelled. Nothing was written."})");
            EXPECT_TRUE(leftovers(t.path()).empty());
        }
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(t.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

TEST(Protect, CancelledWhileWritingKeepsTheFileForceWouldReplace) {
    TempDir t;
    write_file(t / "a.txt", std::string(200000, 'a'));
    write_file(t / "a.orxz", "the old archive");
    std::atomic<bool> cancel{false};
    bool temp_seen = false;
    orx::Control control;
    control.cancel = &cancel;
    control.progress = [&](std::uint64_t) {
        temp_seen = !leftovers(t.path()).empty();
        cancel = true;
    };
    auto r = protect_it({t / "a.txt"}, t / "a.orxz", true, true, control);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, FailureKind::Cancelled);
    EXPECT_TRUE(temp_seen);
    EXPECT_EQ(read_file(t / "a.orxz"), "the old archive");
    EXPECT_TRUE(leftovers(t.path()).empty());
}

TEST(Protect, AnOutputThatAppearsWhileWritingIsNeverReplaced) {
    TempDir t;
    write_file(t / "a.txt", "alpha");
    orx::Control control;
    control.progress = [&](std::uint64_t) {
        if (!fs::exists(t / "a.orxz")) write_file(t / "a.orxz", "someone else's");
    };
    auto r = protect_it({t / "a.txt"}, t / "a.orxz", true, false, control);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (Failure{FailureKind::Exists,
                                  (t / "a.orxz").string() + " already exists. Choose another name or folder."}));
    EXPECT_EQ(read_file(t / "a.orxz"), "someone else's");
    EXPECT_TRUE(leftovers(t.path()).empty());
}

TEST(ProtectToFreeName, ANameTakenMeanwhileGivesTheNextFreeOneAndReplacesNothing) {
    // Whatever takes a name, and when: the archive lands under the first free name of the
    // wanted one's family, and everything that was there stays as it was.
    struct Case {
        const char* what;
        std::vector<std::string> there;        // taken before the call
        std::string output;                    // the name chosen from "a.orxz"
        std::vector<std::string> while_write;  // taken while the archive is written
        int taken_at_move;                     // how many names are taken just before their move
        std::vector<std::string> held;         // names also_taken counts as taken
        std::string want;
    };
    const Case cases[] = {
        {"free all along", {}, "a.orxz", {}, 0, {}, "a.orxz"},
        {"taken before the call", {"a.orxz"}, "a.orxz", {}, 0, {}, "a (2).orxz"},
        {"taken while writing", {}, "a.orxz", {"a.orxz"}, 0, {}, "a (2).orxz"},
        {"a folder appears there", {}, "a.orxz", {"a.orxz/"}, 0, {}, "a (2).orxz"},
        {"a numbered name taken", {"a.orxz"}, "a (2).orxz", {"a (2).orxz"}, 0, {}, "a (3).orxz"},
        {"a name another job holds", {}, "a.orxz", {"a.orxz"}, 0, {"a (2).orxz"}, "a (3).orxz"},
        {"names taken between choice and move", {}, "a.orxz", {}, 3, {}, "a (4).orxz"},
    };
    for (const Case& c : cases) {
        TempDir t;
        write_file(t / "in" / "x.txt", "the payload");
        auto take = [&](const std::string& name) {
            if (name.ends_with('/')) fs::create_directory(t / name);
            else write_file(t / name, "taken: " + name);
        };
        for (const auto& name : c.there) take(name);
        orx::Control control;
        control.progress = [&](std::uint64_t) {
            for (const auto& name : c.while_write)
                if (!fs::exists(t / name)) take(name);
        };
        int moves = 0;
        std::vector<std::string> taken_at_move;
        test_seam::before_archive_move = [&](const fs::path& target) {
            if (moves++ >= c.taken_at_move) return;
            taken_at_move.push_back(target.filename());
            take(target.filename());
        };
        auto held = [&](const fs::path& p) {
            return std::find(c.held.begin(), c.held.end(), p.filename().string()) != c.held.end();
        };
        orx::Passphrase p{std::string(kPassphrase)};
        auto r = protect_to_free_name({t / "in"}, t / c.output, t / "a.orxz", p, false, control, held);
        test_seam::before_archive_move = nullptr;
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
        ASSERT_EQ(r->path, t / c.want) << c.what;
        EXPECT_EQ(r->bytes, fs::file_size(t / c.want)) << c.what;
        std::vector<std::string> others = c.there;
        others.insert(others.end(), c.while_write.begin(), c.while_write.end());
        others.insert(others.end(), taken_at_move.begin(), taken_at_move.end());
        for (const auto& name : others) {
            if (name.ends_with('/')) EXPECT_TRUE(fs::is_empty(t / name)) << c.what << ": " << name;
            else EXPECT_EQ(read_file(t / name), "taken: " + name) << c.what << ": " << name;
        }
        EXPECT_TRUE(leftovers(t.path()).empty()) << c.what;
        orx::Control again;
        auto opened = open_counting(t / c.want, t / "back", p, ConflictMode::Refuse, again);
        ASSERT_TRUE(opened.has_value()) << c.what << ": " << opened.error().message;
        EXPECT_EQ(read_file(t / "back" / "in" / "x.txt"), "the payload") << c.what;
    }
}

// An archive name as long as the file system allows (255 bytes) is written in both formats,
// by both programs' calls: the hidden temporary file beside it, named after it, fits too.
// Its name keeps as much of the archive's as fits, cut between characters.
TEST(Protect, ArchiveNamesOfTheLongestLength) {
    const auto cjk = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\xE6\xBC\xA2";  // U+6F22, three bytes
        return s;
    };
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"short", "report.orxz"},
        {"CJK", cjk(83) + "a.orxz"},
        {"CJK, one byte off", "a" + cjk(83) + ".orxz"},
        {"ASCII", std::string(250, 'a') + ".orxz"},
        {"not UTF-8", std::string(250, '\xff') + ".orxz"},
    };
    enum class Call { Refuse, Force, FreeName };
    for (const Case& c : cases) {
        for (const bool zip : {false, true}) {
            for (const Call call : {Call::Refuse, Call::Force, Call::FreeName}) {
                SCOPED_TRACE(std::string(c.what) + (zip ? " zip" : " orx1") + " call " +
                             std::to_string(static_cast<int>(call)));
                TempDir t;
                write_file(t / "in" / "x.txt", "the payload");
                const fs::path output = t / c.name;
                ASSERT_LE(c.name.size(), 255u);
                std::vector<std::string> temps;
                test_seam::before_archive_move = [&](const fs::path&) {
                    for (const auto& e : fs::directory_iterator(t.path()))
                        if (e.path().filename().string().find(".partial") != std::string::npos)
                            temps.push_back(e.path().filename());
                };
                orx::Passphrase p{std::string(kPassphrase)};
                orx::Control control;
                auto r = call == Call::FreeName ? protect_to_free_name({t / "in"}, output, output, p, zip, control, {})
                                                : protect({t / "in"}, output, p, zip, call == Call::Force, control);
                test_seam::before_archive_move = nullptr;
                ASSERT_TRUE(r.has_value()) << r.error().message;
                EXPECT_EQ(r->path, output);
                EXPECT_EQ(r->bytes, fs::file_size(output));
                EXPECT_TRUE(leftovers(t.path()).empty());
                ASSERT_EQ(temps.size(), 1u);
                const std::string& temp = temps[0];
                EXPECT_LE(temp.size(), 255u) << temp;
                const std::string shown = orx::error::lossy_utf8(c.name);
                if (c.name.size() + 16 <= 255) {
                    EXPECT_TRUE(temp.starts_with("." + shown + ".")) << temp;
                    EXPECT_EQ(temp.size(), c.name.size() + 16) << temp;
                } else {
                    // Within one character (four bytes at most) of the longest name.
                    EXPECT_GT(temp.size(), 255u - 4) << temp;
                    const std::string kept = temp.substr(1, temp.size() - 16);
                    EXPECT_TRUE(shown.starts_with(kept)) << temp;
                }
                EXPECT_TRUE(temp.starts_with(".") && temp.ends_with(".partial")) << temp;
                EXPECT_TRUE(orx::error::is_utf8(temp)) << temp;
                EXPECT_EQ(inspect(output).has_value(), true);
            }
        }
    }
}

// The output's folder is the one its path led to when the operation started: a link on
// the way pointed elsewhere, or the folder moved, while the archive is written changes
// neither where the archive goes nor the truth of the path given back, which is the one
// asked for while that names the archive, else the folder's own path.
TEST(Protect, TheArchiveIsWhereThePathGivenBackSays) {
    enum class Change { None, Link, Move };
    struct Case {
        const char* what;
        const char* output;  // below the scratch folder
        Change change;
        const char* lands;  // where the archive is, below the scratch folder
        bool as_asked;      // the path given back is `output` itself
    };
    const Case cases[] = {
        {"through a link left alone", "link/x.orxz", Change::None, "real/x.orxz", true},
        {"through a link pointed elsewhere", "link/x.orxz", Change::Link, "real/x.orxz", false},
        {"in a folder moved meanwhile", "real/x.orxz", Change::Move, "moved/x.orxz", false},
    };
    enum class Call { Refuse, Force, FreeName };
    // Both formats once; the ways of calling with the quicker one.
    const std::pair<Call, bool> calls[] = {
        {Call::Refuse, false}, {Call::Refuse, true}, {Call::Force, true}, {Call::FreeName, true}};
    for (const Case& c : cases) {
        for (const auto& [call, zip] : calls) {
            SCOPED_TRACE(std::string(c.what) + " call " + std::to_string(static_cast<int>(call)) +
                         (zip ? " zip" : " orx1"));
            TempDir t;
            write_file(t / "in.txt", "the payload");
            fs::create_directories(t / "real");
            fs::create_directories(t / "other");
            fs::create_directory_symlink(t / "real", t / "link");
            test_seam::before_archive_move = [&](const fs::path&) {
                if (c.change == Change::Link) {
                    fs::remove(t / "link");
                    fs::create_directory_symlink(t / "other", t / "link");
                } else if (c.change == Change::Move) {
                    fs::rename(t / "real", t / "moved");
                }
            };
            orx::Passphrase p{std::string(kPassphrase)};
            orx::Control control;
            auto r = call == Call::FreeName
                         ? protect_to_free_name({t / "in.txt"}, t / c.output, t / c.output, p, zip, control, {})
                         : protect({t / "in.txt"}, t / c.output, p, zip, call == Call::Force, control);
            test_seam::before_archive_move = nullptr;
            ASSERT_TRUE(r.has_value()) << r.error().message;
            EXPECT_EQ(r->path, c.as_asked ? t / c.output : fs::canonical(t / c.lands));
            EXPECT_EQ(fs::canonical(r->path), fs::canonical(t / c.lands));
            EXPECT_EQ(r->bytes, fs::file_size(t / c.lands));
            EXPECT_TRUE(fs::is_empty(t / "other"));
            EXPECT_TRUE(leftovers(t.path()).empty());
        }
    }
}

TEST(Protect, CompatibleZipOpensHereAndInPeers) {
    TempDir t;
    write_file(t / "in" / "docs" / "a.txt", "alpha");
    write_file(t / "in" / "b.txt", std::string(100000, 'b'));
    fs::create_directory(t / "in" / "docs" / "empty");
    auto r = protect_it({t / "in" / "docs", t / "in" / "b.txt"}, t / "out.zip", true);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->bytes, fs::file_size(t / "out.zip"));
    EXPECT_EQ(mode_of(t / "out.zip"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(inspect(t / "out.zip").value(),
              (Inspection{"Zip", "2 files and 2 folders, WinZip AES (Ae2 Aes256). This app opens it with the passphrase.",
                          true, false}));
    orx::Passphrase p{std::string(kPassphrase)};
    orx::Control control;
    auto opened = open_counting(t / "out.zip", t / "back", p, ConflictMode::Refuse, control);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(opened->paths, (std::vector<fs::path>{t / "back" / "b.txt", t / "back" / "docs"}));
    EXPECT_EQ(read_file(t / "back" / "docs" / "a.txt"), "alpha");
    EXPECT_TRUE(fs::is_directory(t / "back" / "docs" / "empty"));
    if (have_tool("7zz")) {
        EXPECT_TRUE(run_in(t.path(), "7zz x -p'" + kPassphrase + "' -opeer out.zip"));
        EXPECT_EQ(read_file(t / "peer" / "b.txt"), std::string(100000, 'b'));
    }
}

// A folder swapped for a link to a private folder (in one step, by exchanging the two
// names) while a large file in it is being read (as the command line's watcher of file
// opens would), at any depth and in both formats: the
// private folder's file never reaches the archive. The encryption either refuses or
// stores the file of the folder it listed.
TEST(Protect, AFolderSwappedForALinkWhileReadIsNeverReadThrough) {
    for (const int depth : {2, 31, 32, 40}) {
        for (const bool zip : {false, true}) {
            const std::string what = std::to_string(depth) + (zip ? " zip" : " orx1");
            TempDir t;
            fs::path folder = t / "top";
            for (int i = 1; i <= depth; ++i) folder /= "d" + std::to_string(i);
            // Larger than what is read ahead on the workers: read as the walk reaches it,
            // before the walk goes on to the next file.
            write_file(folder / "a_big.bin", std::string(1 << 20, 'a'));
            write_file(folder / "id_rsa", "decoy");
            write_file(t / "private" / "id_rsa", "secret");
            fs::create_directory_symlink(t / "private", t / "link");
            // Swapped once the large file, the first with data, is open and being read.
            bool swapped = false;
            orx::Control control;
            control.progress = [&](std::uint64_t) {
                if (swapped) return;
                swapped = true;
                ASSERT_EQ(::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, (t / "link").c_str(), RENAME_EXCHANGE), 0);
            };
            const fs::path archive = t / (zip ? "out.zip" : "out.orxz");
            auto r = protect_it({t / "top"}, archive, zip, false, control);
            ASSERT_TRUE(fs::is_symlink(folder)) << what;  // the swap happened
            if (!r) {
                EXPECT_FALSE(fs::exists(archive)) << what;
                EXPECT_NE(r.error().message.find("symbolic links"), std::string::npos) << r.error().message;
                continue;
            }
            orx::Passphrase p{std::string(kPassphrase)};
            orx::Control plain;
            auto opened = open_counting(archive, t / "back", p, ConflictMode::Refuse, plain);
            ASSERT_TRUE(opened.has_value()) << opened.error().message;
            fs::path back = t / "back";
            back /= folder.lexically_relative(t.path());
            EXPECT_EQ(read_file(back / "id_rsa"), "decoy") << what;
        }
    }
}

// However many threads read and write ahead, an open-file limit that leaves room for a
// few descriptors beyond those already open only makes encrypting and extracting slower:
// 200 folders of 6 files, more than the groups read or written ahead hold, in both formats.
TEST(Protect, ManyThreadsUnderALowOpenFileLimit) {
    orx_test::ParallelSettings many(256);
    TempDir t;
    auto file = [](int i) { return fs::path("wide") / std::to_string(1000 + i / 6) / std::to_string(i % 6); };
    for (int i = 0; i < 1200; ++i) write_file(t.path() / file(i), std::to_string(i));
    const auto open_now = static_cast<rlim_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    for (const bool zip : {false, true}) {
        const fs::path archive = t / (zip ? "out.zip" : "out.orxz");
        const fs::path back = t / (zip ? "back-zip" : "back-orx1");
        struct rlimit low = old;
        low.rlim_cur = open_now + 16;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        auto r = protect_it({t / "wide"}, archive, zip);
        orx::Passphrase p{std::string(kPassphrase)};
        orx::Control control;
        auto opened = r ? open_counting(archive, back, p, ConflictMode::Refuse, control) : fail(r.error());
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
        ASSERT_TRUE(r.has_value()) << r.error().message << (zip ? " zip" : " orx1");
        ASSERT_TRUE(opened.has_value()) << opened.error().message << (zip ? " zip" : " orx1");
        for (int i = 0; i < 1200; ++i) ASSERT_EQ(read_file(back / file(i)), std::to_string(i)) << zip;
    }
}
