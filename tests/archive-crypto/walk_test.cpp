#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_EXCHANGE
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive-crypto/support/costly_derivation.hpp"
#include "archive-crypto/support/parallel_settings.hpp"
#include "archive-crypto/support/walk_probe.hpp"
#include "orx_archive_crypto/orx1_pack.hpp"
#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/path.hpp"
#include "orx_archive_crypto/walk.hpp"
#include "orx_archive_crypto/zip/write.hpp"
#include "support/fs_scratch.hpp"
#include "support/hang_guard.hpp"

namespace orx = orx_archive_crypto;
using orx::Error;
using orx::walk::Entry;
using orx_test::ScratchDir;
using orx_test::make_dir;
using orx_test::write_file;

namespace {

struct Seen {
    std::string name;
    std::uint64_t size;
};

orx::Result<std::vector<Seen>> walk_names(const std::vector<std::string>& inputs) {
    std::vector<Seen> seen;
    auto r = orx::walk::walk(inputs, [&](const Entry& e) -> orx::Result<void> {
        seen.push_back({e.name, e.size});
        return {};
    });
    if (!r) return orx::error::fail(std::move(r.error()));
    return seen;
}

std::vector<std::string> names_of(const std::vector<Seen>& seen) {
    std::vector<std::string> out;
    for (const Seen& s : seen) out.push_back(s.name);
    return out;
}

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// What a writer would see of a walk: every entry, each file with the bytes read from it
// ("name=content"), and how the walk ended.
struct WalkRun {
    std::vector<std::string> seen;
    std::string error;  // empty: it succeeded
    bool operator==(const WalkRun&) const = default;
};

// Walks like a writer, reading each file through `open_input_file` as it is visited.
// `after` runs after each entry has been read.
WalkRun run_walk(const std::vector<std::string>& inputs, const std::function<void(const Entry&)>& after = {}) {
    WalkRun run;
    auto r = orx::walk::walk(inputs, [&](const Entry& e) -> orx::Result<void> {
        std::string line = e.name;
        if (!e.is_dir()) {
            auto fd = orx::walk::open_input_file(e);
            if (!fd) return orx::error::fail(std::move(fd.error()));
            // Ready to read: O_NONBLOCK is off again.
            EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0) << e.name;
            line += "=" + read_all(fd->get());
        }
        run.seen.push_back(line);
        if (after) after(e);
        return {};
    });
    if (!r) run.error = r.error().display();
    return run;
}

}  // namespace

TEST(Path, ComponentRules) {
    struct Case { const char* p; std::optional<std::string> name; std::optional<std::string> parent; };
    const Case cases[] = {
        {"photos/", "photos", ""},  {"a/.", "a", ""},       {"./a", "a", "."},   {"a//b", "b", "a"},
        {".", {}, ""},              {"..", {}, ""},         {"/", {}, {}},       {"", {}, {}},
        {"/x/y/..", {}, "/x/y"},    {"/a", "a", "/"},       {"a/./b/.", "b", "a"},
    };
    for (const Case& c : cases) {
        auto n = orx::path::file_name(c.p);
        EXPECT_EQ(n ? std::optional<std::string>(std::string(*n)) : std::nullopt, c.name) << c.p;
        EXPECT_EQ(orx::path::parent(c.p), c.parent) << c.p;
    }
    EXPECT_EQ(orx::path::strip_trailing("link/"), "link");
    EXPECT_EQ(orx::path::strip_trailing("dir/./"), "dir");
    EXPECT_EQ(orx::path::strip_trailing("/."), "/");
    EXPECT_EQ(orx::path::strip_trailing("/"), "/");
    EXPECT_EQ(orx::path::strip_trailing("a/.."), "a/..");
}

TEST(SafeRelativePath, RuleTable) {
    struct Case { std::string name; std::optional<std::string> result; };
    const Case cases[] = {
        {"a", "a"},
        {"a/", "a"},
        {"a//", {}},
        {"/a", {}},
        {"", {}},
        {"/", {}},
        {"a/./b", {}},
        {"a/../b", {}},
        {"..", {}},
        {"a//b", {}},
        {"dir/sub/file.txt", "dir/sub/file.txt"},
        {"con.txt", {}},
        {"CON", {}},
        {"Aux.tar.gz", {}},
        {"com7", {}},
        {"nul ", {}},
        {"lpt0", {}},
        {"x/prn/y", {}},
        {"nul\xe3\x80\x80.x", {}},    // ideographic space trimmed from the stem
        {"con\xc2\xa0", {}},          // no-break space
        {"COM10", "COM10"},
        {"COM", "COM"},
        {"console", "console"},
        {" con", " con"},
        {"com\xc2\xb9", "com\xc2\xb9"},  // superscript one is not an ASCII digit
        {"10:30 notes.txt", {}},
        {"a\\b", {}},
        {std::string("a\0b", 3), {}},
        {"caf\xc3\xa9/r\xc3\xa9sum\xc3\xa9.txt", "caf\xc3\xa9/r\xc3\xa9sum\xc3\xa9.txt"},
        {".hidden", ".hidden"},
        {"...", "..."},
    };
    for (const Case& c : cases) {
        auto r = orx::walk::safe_relative_path(c.name);
        if (c.result) {
            ASSERT_TRUE(r) << c.name;
            EXPECT_EQ(*r, *c.result);
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().kind(), Error::Kind::Damaged);
            EXPECT_EQ(r.error().text(), "an entry name is unsafe to write to disk");
        }
    }
}

TEST(Utf8Name, FailuresNameWhatWasWrong) {
    struct Case { std::string path; std::string text; };
    const Case cases[] = {
        {"", " has no file name"},
        {".", ". has no file name"},
        {"/", "/ has no file name"},
        {"x/..", "x/.. has no file name"},
        {"d/bad\xff", "d/bad\xef\xbf\xbd is not a UTF-8 name"},
        {"d/aux.c", "aux.c cannot be stored safely"},
        {"10:30 notes.txt", "10:30 notes.txt cannot be stored safely"},
    };
    for (const Case& c : cases) {
        auto r = orx::walk::utf8_name(c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput);
        EXPECT_EQ(r.error().text(), c.text);
    }
    EXPECT_EQ(orx::walk::utf8_name("photos/").value(), "photos");
    EXPECT_EQ(orx::walk::utf8_name("a/b/.").value(), "b");
}

TEST(Walk, OrderIsPreOrderByBytesAndInputsKeepTheirOrder) {
    ScratchDir t;
    make_dir(t / "b");
    make_dir(t / "a");
    write_file(t / "b/b.txt", "bb");
    write_file(t / "b/a", "a");
    write_file(t / "b/A", "AAA");
    make_dir(t / "b/a.d");
    write_file(t / "b/a.d/z", "");
    make_dir(t / "b/empty");
    write_file(t / "b/\xc3\xa9", "e");  // non-ASCII sorts after every ASCII name
    write_file(t / "a/x", "xxxx");
    auto seen = walk_names({t / "b", t / "a"});
    ASSERT_TRUE(seen) << seen.error().display();
    const std::vector<std::string> want = {"b/", "b/A", "b/a", "b/a.d/", "b/a.d/z", "b/b.txt", "b/empty/",
                                           "b/\xc3\xa9", "a/", "a/x"};
    EXPECT_EQ(names_of(*seen), want);
    EXPECT_EQ((*seen)[1].size, 3u);
    EXPECT_EQ((*seen)[0].size, 0u);
    EXPECT_EQ(run_walk({t / "b", t / "a"}).seen[1], "b/A=AAA");

    auto totals = orx::walk::count(std::vector<std::string>{t / "b", t / "a"});
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->entries, 10u);
    EXPECT_EQ(totals->bytes, 2u + 1 + 3 + 0 + 1 + 4);
}

TEST(Walk, TrailingSlashAndDotAreNamedAfterTheFolder) {
    ScratchDir t;
    make_dir(t / "photos");
    write_file(t / "photos/p.jpg", "jpg");
    for (const std::string& in : {t / "photos/", t / "photos/.", t / "photos//"}) {
        auto seen = walk_names({in});
        ASSERT_TRUE(seen) << in;
        EXPECT_EQ(names_of(*seen), (std::vector<std::string>{"photos/", "photos/p.jpg"}));
    }
}

TEST(Walk, RefusalsEndTheWalkAndCountMeetsThemFirst) {
    ScratchDir t;
    make_dir(t / "x");
    make_dir(t / "y");
    write_file(t / "x/report", "1");
    write_file(t / "y/report", "2");
    make_dir(t / "real");
    write_file(t / "real/f", "f");
    ASSERT_EQ(::symlink("real", (t / "link").c_str()), 0);
    make_dir(t / "withlink");
    write_file(t / "withlink/a", "a");
    ASSERT_EQ(::symlink("../real", (t / "withlink/b").c_str()), 0);
    make_dir(t / "withfifo");
    ASSERT_EQ(::mkfifo((t / "withfifo/p").c_str(), 0600), 0);
    make_dir(t / "withcolon");
    write_file(t / "withcolon/10:30 notes.txt", "");
    make_dir(t / "withbad");
    write_file(t / "withbad/ok", "");
    write_file(t / "withbad/n\xff", "");

    struct Case {
        std::vector<std::string> inputs;
        Error::Kind kind;
        std::string text;
        std::vector<std::string> visited_before;
    };
    const Case cases[] = {
        {{t / "x/report", t / "y/report"}, Error::Kind::InvalidInput, "two inputs are both named report", {"report"}},
        {{t / "link"}, Error::Kind::Unsupported, "link is a symbolic link, which is not archived", {}},
        {{t / "link/"}, Error::Kind::Unsupported, "link is a symbolic link, which is not archived", {}},
        {{t / "link/."}, Error::Kind::Unsupported, "link is a symbolic link, which is not archived", {}},
        {{t / "withlink"}, Error::Kind::Unsupported, "withlink/b is a symbolic link, which is not archived",
         {"withlink/", "withlink/a"}},
        {{t / "withfifo"}, Error::Kind::Unsupported, "withfifo/p is not a regular file or folder", {"withfifo/"}},
        // A bad child name ends the walk while listing, before any child is visited.
        {{t / "withcolon"}, Error::Kind::InvalidInput, "10:30 notes.txt cannot be stored safely", {"withcolon/"}},
        {{t / "withbad"}, Error::Kind::InvalidInput, "is not a UTF-8 name", {"withbad/"}},
        {{t / "missing"}, Error::Kind::Io, "No such file or directory", {}},
    };
    for (const Case& c : cases) {
        auto counted = orx::walk::count(c.inputs);
        ASSERT_FALSE(counted) << c.text;
        EXPECT_EQ(counted.error().kind(), c.kind) << c.text;
        EXPECT_NE(counted.error().display().find(c.text), std::string::npos) << counted.error().display();

        std::vector<std::string> seen;
        auto r = orx::walk::walk(c.inputs, [&](const Entry& e) -> orx::Result<void> {
            seen.push_back(e.name);
            return {};
        });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), counted.error().display());
        EXPECT_EQ(seen, c.visited_before) << c.text;
    }
}

// Changes made while the walk is on its way, after the folder was listed: each entry is
// seen as it is when the walk reaches it, a link is never followed and a FIFO never
// blocks.
TEST(Walk, ChangesDuringTheWalkAreSeenAsTheyAre) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDir&)> change;  // to d/b, once d is listed
        std::vector<std::string> seen;
        std::string error;
    };
    const Case cases[] = {
        {"nothing", [](const ScratchDir&) {}, {"d/", "d/a=a", "d/b=bb", "d/c=c"}, ""},
        {"FIFO",
         [](const ScratchDir& t) { ASSERT_EQ(::unlink((t / "d/b").c_str()), 0); ASSERT_EQ(::mkfifo((t / "d/b").c_str(), 0600), 0); },
         {"d/", "d/a=a"},
         "unsupported: d/b is not a regular file or folder"},
        {"link",
         [](const ScratchDir& t) { ASSERT_EQ(::unlink((t / "d/b").c_str()), 0); ASSERT_EQ(::symlink("a", (t / "d/b").c_str()), 0); },
         {"d/", "d/a=a"},
         "unsupported: d/b is a symbolic link, which is not archived"},
        {"folder",
         [](const ScratchDir& t) {
             ASSERT_EQ(::unlink((t / "d/b").c_str()), 0);
             make_dir(t / "d/b");
             write_file(t / "d/b/x", "x");
         },
         {"d/", "d/a=a", "d/b/", "d/b/x=x", "d/c=c"},
         ""},
        {"another file",
         [](const ScratchDir& t) {
             write_file(t / "new", "new content");
             ASSERT_EQ(::rename((t / "new").c_str(), (t / "d/b").c_str()), 0);
         },
         {"d/", "d/a=a", "d/b=new content", "d/c=c"},
         ""},
        {"gone", [](const ScratchDir& t) { ASSERT_EQ(::unlink((t / "d/b").c_str()), 0); }, {"d/", "d/a=a"},
         "i/o error: No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        ScratchDir t;
        make_dir(t / "d");
        write_file(t / "d/a", "a");
        write_file(t / "d/b", "bb");
        write_file(t / "d/c", "c");
        WalkRun run = run_walk({t / "d"}, [&](const Entry& e) {
            if (e.name == "d/a") c.change(t);
        });
        EXPECT_EQ(run.seen, c.seen) << c.what;
        EXPECT_EQ(run.error, c.error) << c.what;
    }
}

// A folder swapped for a link between reading its metadata and listing it: what the link
// leads to is never listed.
TEST(Walk, AFolderSwappedForALinkIsNotListed) {
    ScratchDir t;
    make_dir(t / "in");
    make_dir(t / "in/d");
    write_file(t / "in/d/mine", "mine");
    make_dir(t / "other");
    write_file(t / "other/secret", "secret");
    WalkRun run = run_walk({t / "in"}, [&](const Entry& e) {
        if (e.name != "in/d/") return;
        ASSERT_EQ(::rename((t / "in/d").c_str(), (t / "in/d.moved").c_str()), 0);
        ASSERT_EQ(::symlink((t / "other").c_str(), (t / "in/d").c_str()), 0);
    });
    EXPECT_EQ(run.seen, (std::vector<std::string>{"in/", "in/d/"}));
    EXPECT_EQ(run.error, "invalid input: in/d was replaced while it was being archived");
}

// Below the folders the walk holds open, entries are reached from the deepest one held:
// a tree far deeper than the open-file limit is walked and read whole.
TEST(Walk, DeepTreesNeedNoDescriptorPerLevel) {
    ScratchDir t;
    std::string p = t / "deep";
    std::string name = "deep";
    make_dir(p);
    std::vector<std::string> want = {"deep/"};
    for (int i = 0; i < 100; ++i) {
        p += "/d";
        name += "/d";
        make_dir(p);
        want.push_back(name + "/");
        if (i % 30 == 29 || i == 99) {
            write_file(p + "/f", std::to_string(i));
            want.push_back(name + "/f=" + std::to_string(i));
        }
    }
    // The order is pre-order by bytes: "d/" sorts before "f".
    std::vector<std::string> ordered;
    std::vector<std::string> files;
    for (const std::string& w : want) (w.ends_with("/") ? ordered : files).push_back(w);
    for (auto it = files.rbegin(); it != files.rend(); ++it) ordered.push_back(*it);

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = 64;  // fewer than the tree is deep
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const WalkRun run = run_walk({t / "deep"});
    auto counted = orx::walk::count(std::vector<std::string>{t / "deep"});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.seen, ordered);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->entries, want.size());
}

// A folder swapped for a link to another folder (in one step, by exchanging the two
// names) while the walk is inside it, at any depth: what the link leads to is never read.
// Either the walk goes on with the folder it listed or it refuses; the other folder's file
// never shows.
TEST(Walk, AFolderSwappedForALinkWhileInsideItIsNeverReadThrough) {
    for (const int depth : {1, 4, 5, 31, 32, 40}) {
        ScratchDir t;
        std::string p = t / "in";
        std::string name = "in";
        make_dir(p);
        for (int i = 1; i <= depth; ++i) {
            p += "/d" + std::to_string(i);
            name += "/d" + std::to_string(i);
            make_dir(p);
        }
        write_file(p + "/a", "a");
        write_file(p + "/id_rsa", "decoy");
        make_dir(t / "private");
        write_file(t / "private/id_rsa", "secret");
        ASSERT_EQ(::symlink((t / "private").c_str(), (t / "link").c_str()), 0);
        const WalkRun run = run_walk({t / "in"}, [&](const Entry& e) {
            if (e.name != name + "/a") return;
            ASSERT_EQ(::renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, (t / "link").c_str(), RENAME_EXCHANGE), 0);
        });
        ASSERT_GE(run.seen.size(), 2u) << depth;
        EXPECT_EQ(run.seen[run.seen.size() - (run.error.empty() ? 2 : 1)], name + "/a=a") << depth;
        if (run.error.empty())
            EXPECT_EQ(run.seen.back(), name + "/id_rsa=decoy") << depth;
        else
            EXPECT_EQ(run.error, "i/o error: Too many levels of symbolic links (os error 40)") << depth;
        for (const std::string& line : run.seen) EXPECT_EQ(line.find("secret"), std::string::npos) << depth;
    }
}

// Deep in a tree the walk holds only the folders nearest to it and climbs back to the
// others through "..": a folder moved out from under one it climbs to is refused, never
// taken for it. Moving the whole branch changes nothing: the walk stays in the folders it
// listed.
TEST(Walk, ClimbingBackLeadsToTheFoldersListedOrNowhere) {
    struct Case {
        const char* moved;  // below in, once the deepest file is read
        std::vector<std::string> tail;
        std::string error;
    };
    const Case cases[] = {
        {"d1", {"in/d1/d2/d3/d4/d5/d6/f=deep", "in/d1/z=mine", "in/z=top"}, ""},
        {"d1/d2", {"in/d1/d2/d3/d4/d5/d6/f=deep"}, "invalid input: in/d1/d2 was replaced while it was being archived"},
    };
    for (const Case& c : cases) {
        ScratchDir t;
        make_dir(t / "in");
        std::string p = t / "in";
        for (int i = 1; i <= 6; ++i) make_dir(p += "/d" + std::to_string(i));
        write_file(p + "/f", "deep");
        write_file(t / "in/d1/z", "mine");
        write_file(t / "in/z", "top");
        const WalkRun run = run_walk({t / "in"}, [&](const Entry& e) {
            if (e.name != "in/d1/d2/d3/d4/d5/d6/f") return;
            ASSERT_EQ(::rename((t / "in/" + c.moved).c_str(), (t / "in/moved").c_str()), 0);
        });
        ASSERT_GE(run.seen.size(), c.tail.size()) << c.moved;
        EXPECT_EQ(std::vector<std::string>(run.seen.end() - static_cast<std::ptrdiff_t>(c.tail.size()), run.seen.end()),
                  c.tail)
            << c.moved;
        EXPECT_EQ(run.error, c.error) << c.moved;
    }
}

TEST(Walk, VisitorFailureStopsTheWalk) {
    ScratchDir t;
    make_dir(t / "d");
    write_file(t / "d/a", "");
    write_file(t / "d/b", "");
    int calls = 0;
    auto r = orx::walk::walk(std::vector<std::string>{t / "d"}, [&](const Entry& e) -> orx::Result<void> {
        ++calls;
        if (e.name == "d/a") return orx::error::fail(Error::cancelled());
        return {};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Cancelled);
    EXPECT_EQ(calls, 2);
}

TEST(Walk, ReportsModificationTimesIncludingBefore1970) {
    ScratchDir t;
    write_file(t / "old", "");
    orx_test::set_mtime(t / "old", -86400);
    std::optional<std::chrono::system_clock::time_point> seen;
    ASSERT_TRUE(orx::walk::walk(std::vector<std::string>{t / "old"}, [&](const Entry& e) -> orx::Result<void> {
        seen = e.modified;
        return {};
    }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(seen->time_since_epoch()).count(), -86400);
}

TEST(WalkLenient, SkipsWhatCannotBeArchivedAndNamesLossily) {
    ScratchDir t;
    make_dir(t / "a");
    write_file(t / "a/y.txt", "12345");
    write_file(t / "a/X.txt", "12");
    write_file(t / "a/n\xff", "1");
    write_file(t / "a/10:30", "1");
    ASSERT_EQ(::symlink("y.txt", (t / "a/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((t / "a/fifo").c_str(), 0600), 0);
    write_file(t / "b.txt", "123");
    std::vector<Seen> seen;
    orx::walk::walk_lenient(std::vector<std::string>{t / "b.txt", t / "a", t / "missing", t / "a/link"},
                            [&](const Entry& e) { seen.push_back({e.name, e.size}); });
    EXPECT_EQ(names_of(seen),
              (std::vector<std::string>{"b.txt", "a/", "a/10:30", "a/X.txt", "a/n\xef\xbf\xbd", "a/y.txt"}));
}

// Every walk over the inputs, the writers' included (the count before writing, which the
// ORX1 writer runs beside its key derivation, and the walk that writes), stops within the
// one folder listing under way once the cancel flag is set, however many are left: judged
// by the folders listed and the entries measured after the flag was set.
TEST(Walk, EveryWalkStopsWithinOneListingOfACancel) {
#ifndef BREVANE_TEST_HOOKS
    GTEST_SKIP() << "needs the seams of a test build (BREVANE_TEST_HOOKS)";
#else
    ScratchDir t;
    constexpr int kFolders = 30;
    constexpr int kListings = 1 + kFolders;  // of one walk of the tree
    orx_test::make_wide_tree(t / "tree", kFolders);
    const std::vector<std::string> inputs{t / "tree"};
    // The count runs beside the derivation on a worker of its own.
    orx_test::ParallelSettings threads(4);
    const orx::orx1::Orx1Settings settings{65536, 3, 1, 1048576};
    const std::uint64_t derivation_blocks = 3 * 65536 - 2;  // all but each lane's first two

    using Run = std::function<orx::Result<void>(orx::Control&)>;
    auto zip = [&](orx::Control& control) {
        std::vector<std::uint8_t> out;
        orx::io::VectorWriter sink(out);
        return orx::zip::pack_paths(inputs, sink, orx::Passphrase(std::string("pw")), control);
    };
    auto orx1 = [&](orx::Control& control) {
        std::vector<std::uint8_t> out;
        orx::io::VectorWriter sink(out);
        return orx::orx1::pack_paths(inputs, sink, orx::Passphrase(std::string("pw")), settings, control);
    };
    struct Case {
        const char* what;
        int at;  // the listing the flag is set at
        Run run;
        bool after_derivation = false;  // the flag is set once the key derivation is done
    };
    const Case cases[] = {
        {"count", 10,
         [&](orx::Control& c) -> orx::Result<void> {
             auto r = orx::walk::count(inputs, c.cancel);
             if (!r) return orx::error::fail(std::move(r.error()));
             return {};
         }},
        {"walk", 10,
         [&](orx::Control& c) {
             return orx::walk::walk(inputs, [](const Entry&) -> orx::Result<void> { return {}; }, {}, c.cancel);
         }},
        {"walk_lenient", 10, [&](orx::Control& c) { return orx::walk::walk_lenient(inputs, [](const Entry&) {}, c.cancel); }},
        {"ZIP: the count before writing", 10, zip},
        {"ZIP: the walk that writes", kListings + 10, zip},
        {"ORX1: the count beside the key derivation", 10, orx1, true},
        {"ORX1: the walk that writes", kListings + 10, orx1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> flag{false};
        const std::uint64_t start = orx_test::blocks_filled();
        orx_test::WalkProbe probe(c.at, [&] {
            const auto deadline = std::chrono::steady_clock::now() + brevane_test::kHangGuard;
            while (c.after_derivation && orx_test::blocks_filled() - start < derivation_blocks &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_GE(orx_test::blocks_filled() - start, c.after_derivation ? derivation_blocks : 0);
            flag.store(true);
        });
        orx::Control control;
        control.cancel = &flag;
        auto r = c.run(control);
        ASSERT_TRUE(probe.acted()) << "the walks listed only " << probe.listings() << " folders";
        EXPECT_LE(probe.listed_after(), 1) << "folders listed once the flag was set";
        EXPECT_EQ(probe.measured_after(), 0) << "entries measured once the flag was set";
        EXPECT_EQ(r ? "success" : r.error().display(), "cancelled");
    }
#endif
}

TEST(OpenInputFile, RefusesALinkOrAnotherFileSwappedIn) {
    // An input file itself (opened by its path), and a file inside an input folder
    // (opened relative to the folder the walk holds).
    for (const std::string where : {"", "in/"}) {
        ScratchDir t;
        if (!where.empty()) make_dir(t / "in");
        const std::string f = t / (where + "f");
        write_file(f, "data");
        write_file(t / "other", "other");
        std::vector<Entry> entries;
        ASSERT_TRUE(orx::walk::walk(std::vector<std::string>{where.empty() ? f : t / "in"},
                                    [&](const Entry& e) -> orx::Result<void> {
                                        if (!e.is_dir()) entries.push_back(e);
                                        return {};
                                    }));
        ASSERT_EQ(entries.size(), 1u);
        {
            auto fd = orx::walk::open_input_file(entries[0]);
            ASSERT_TRUE(fd);
            EXPECT_EQ(read_all(fd->get()), "data");
            EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
        }
        // Swapped for a link between the walk and the open: never followed.
        ASSERT_EQ(::rename(f.c_str(), (t / "g").c_str()), 0);
        ASSERT_EQ(::symlink((t / "g").c_str(), f.c_str()), 0);
        auto link = orx::walk::open_input_file(entries[0]);
        ASSERT_FALSE(link) << where;
        EXPECT_EQ(link.error().kind(), Error::Kind::Io);
        // Swapped for another regular file.
        ASSERT_EQ(::unlink(f.c_str()), 0);
        ASSERT_EQ(::rename((t / "other").c_str(), f.c_str()), 0);
        auto other = orx::walk::open_input_file(entries[0]);
        ASSERT_FALSE(other) << where;
        EXPECT_EQ(other.error().display(), "invalid input: " + where + "f was replaced while it was being archived");
        // Swapped for a FIFO: refused without blocking.
        ASSERT_EQ(::unlink(f.c_str()), 0);
        ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
        EXPECT_FALSE(orx::walk::open_input_file(entries[0])) << where;
    }
}

// Once the walk is inside a folder, the folder's files are read from it even if it is
// renamed and a link to somewhere else takes its name.
TEST(OpenInputFile, ReadsFromTheFolderTheWalkWasIn) {
    ScratchDir t;
    make_dir(t / "in");
    write_file(t / "in/f", "mine");
    make_dir(t / "other");
    write_file(t / "other/f", "other");
    std::vector<Entry> entries;
    ASSERT_TRUE(orx::walk::walk(std::vector<std::string>{t / "in"}, [&](const Entry& e) -> orx::Result<void> {
        if (!e.is_dir()) entries.push_back(e);
        return {};
    }));
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(::rename((t / "in").c_str(), (t / "moved").c_str()), 0);
    ASSERT_EQ(::symlink((t / "other").c_str(), (t / "in").c_str()), 0);
    auto fd = orx::walk::open_input_file(entries[0]);
    ASSERT_TRUE(fd) << fd.error().display();
    EXPECT_EQ(read_all(fd->get()), "mine");
}
