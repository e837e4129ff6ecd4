#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>

#include "archive/input_size.hpp"
#include "archive/plans.hpp"
#include "archive-crypto/support/walk_probe.hpp"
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

// The walks of the inputs before an encryption, the command line's total for its progress
// line and the desktop's plan, stop within the one folder listing under way once the
// cancel flag is set, however many are left: the total fails as a cancelled operation
// does, the plan is cut short. Judged by the folders listed and the entries measured after
// the flag was set.
TEST(PlanProtect, TheWalksBeforeEncryptingStopWithinOneListingOfACancel) {
#ifndef BREVANE_TEST_HOOKS
    GTEST_SKIP() << "needs the seams of a test build (BREVANE_TEST_HOOKS)";
#else
    TempDir t;
    constexpr int kFolders = 30;  // of two files each
    orx_test::make_wide_tree((t / "tree").string(), kFolders);
    struct Case {
        const char* what;
        std::function<std::string(const std::atomic<bool>*)> run;  // what it gave
        std::string cancelled;  // what it gives once cancelled
    };
    const Case cases[] = {
        {"input_size",
         [&](const std::atomic<bool>* flag) {
             auto total = input_size(std::vector<std::string>{(t / "tree").string()}, flag);
             return total ? std::to_string(*total) + " bytes" : total.error().json_text();
         },
         R"({"kind":"cancelled","message":"Cancelled. Nothing was written."})"},
        {"plan_protect",
         [&](const std::atomic<bool>* flag) {
             return std::to_string(plan_protect({t / "tree"}, flag).names.size()) + " files";
         },
         "16 files"},  // those of the 8 folders listed whole before the flag was set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> flag{false};
        orx_test::WalkProbe probe(10, [&] { flag.store(true); });
        const std::string gave = c.run(&flag);
        ASSERT_TRUE(probe.acted()) << "the walk listed only " << probe.listings() << " folders";
        EXPECT_LE(probe.listed_after(), 1) << "folders listed once the flag was set";
        EXPECT_EQ(probe.measured_after(), 0) << "entries measured once the flag was set";
        EXPECT_EQ(gave, c.cancelled);
    }
#endif
}
