#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "archive/plans.hpp"
#include "archive/support/as_nobody.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace brevane_lib::archive;
using brevane_test::as_nobody;
using brevane_test::TempDir;
using brevane_test::write_file;

TEST(Plan, EndsAreRunningSums) {
    Plan p = Plan::from_sizes({{"a", 3}, {"b", 0}, {"c", 7}});
    EXPECT_EQ(p.names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(p.ends, (std::vector<std::uint64_t>{3, 3, 10}));
    EXPECT_EQ(p.total(), 10u);
    EXPECT_EQ(Plan::from_sizes({}).total(), 0u);
    EXPECT_EQ(Plan::from_sizes({{"x", UINT64_MAX}, {"y", 2}}).ends.back(), UINT64_MAX);
}

TEST(PlanProtect, InputsInOrderChildrenByBytesDepthFirst) {
    TempDir t;
    write_file(t / "b.txt", "abc");
    write_file(t / "a" / "y.txt", "12345");
    write_file(t / "a" / "X.txt", "12");
    write_file(t / "a" / "b" / "c.txt", "1");
    write_file(t / "a" / "b-c.txt", "1");  // the child "a/b" is a prefix of "a/b-c.txt", so it comes first
    fs::create_directory(t / "a" / "empty");
    fs::create_symlink(t / "b.txt", t / "a" / "link");
    fs::create_symlink(t / "b.txt", t / "toplink");
    ::mkfifo((t / "a" / "fifo").c_str(), 0600);
    Plan p = plan_protect({t / "b.txt", t / "a", t / "toplink", t / "missing"});
    EXPECT_EQ(p.names, (std::vector<std::string>{"b.txt", "a/X.txt", "a/b/c.txt", "a/b-c.txt", "a/y.txt"}));
    EXPECT_EQ(p.ends, (std::vector<std::uint64_t>{3, 5, 6, 7, 12}));
    EXPECT_EQ(count_files({t / "a", t / "b.txt", t / "toplink"}), 5u);
    EXPECT_EQ(count_files({t / "b.txt"}), 1u);
    EXPECT_EQ(count_files({t / "missing"}), 0u);
}

TEST(PlanProtect, TrailingSlashAndUnreadableFolder) {
    TempDir t;
    ::chmod(t.path().c_str(), 0755);  // open to nobody, who plans the second half
    write_file(t / "docs" / "a.txt", "1234");
    write_file(t / "locked" / "secret.txt", "1");
    const fs::path docs_slash = (t / "docs").string() + "/";
    Plan p = plan_protect({docs_slash});
    EXPECT_EQ(p.names, (std::vector<std::string>{"docs/a.txt"}));
    EXPECT_EQ(p.ends, (std::vector<std::uint64_t>{4}));

    // A folder that cannot be listed is left out. Root lists any folder, so as root the
    // plan is made by nobody.
    ::chmod((t / "locked").c_str(), 0);
    const auto plan_text = [&]() -> std::string {
        Plan q = plan_protect({docs_slash, t / "locked"});
        std::string text;
        for (std::size_t i = 0; i < q.names.size(); ++i) text += q.names[i] + " " + std::to_string(q.ends[i]) + "\n";
        return text;
    };
    const std::optional<std::string> planned = ::geteuid() == 0 ? as_nobody(plan_text) : plan_text();
    ::chmod((t / "locked").c_str(), 0700);
    ASSERT_TRUE(planned) << "root could not act as nobody";
    EXPECT_EQ(*planned, "docs/a.txt 4\n");
}
