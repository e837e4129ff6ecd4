#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "orx_archive_crypto/path.hpp"
#include "orx_archive_crypto/walk.hpp"
#include "support/fs_scratch.hpp"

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

TEST(OpenInputFile, RefusesALinkOrAnotherFileSwappedIn) {
    ScratchDir t;
    write_file(t / "f", "data");
    write_file(t / "other", "other");
    std::vector<Entry> entries;
    ASSERT_TRUE(orx::walk::walk(std::vector<std::string>{t / "f"}, [&](const Entry& e) -> orx::Result<void> {
        entries.push_back(e);
        return {};
    }));
    ASSERT_EQ(entries.size(), 1u);
    {
        auto fd = orx::walk::open_input_file(entries[0]);
        ASSERT_TRUE(fd);
        char buf[8];
        EXPECT_EQ(::read(fd->get(), buf, sizeof buf), 4);
    }
    // Swapped for a link between the walk and the open: never followed.
    ASSERT_EQ(::rename((t / "f").c_str(), (t / "g").c_str()), 0);
    ASSERT_EQ(::symlink("g", (t / "f").c_str()), 0);
    auto link = orx::walk::open_input_file(entries[0]);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().kind(), Error::Kind::Io);
    // Swapped for another regular file.
    ASSERT_EQ(::unlink((t / "f").c_str()), 0);
    ASSERT_EQ(::rename((t / "other").c_str(), (t / "f").c_str()), 0);
    auto other = orx::walk::open_input_file(entries[0]);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().display(), "invalid input: f was replaced while it was being archived");
    // Swapped for a FIFO: refused without blocking.
    ASSERT_EQ(::unlink((t / "f").c_str()), 0);
    ASSERT_EQ(::mkfifo((t / "f").c_str(), 0600), 0);
    EXPECT_FALSE(orx::walk::open_input_file(entries[0]));
}
