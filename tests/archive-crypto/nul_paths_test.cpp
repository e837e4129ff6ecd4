// A path with a NUL byte would be cut short by the system and name another file: every
// function of the library that takes a path refuses it and touches nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/walk.hpp"
#include "support/fs_scratch.hpp"

namespace orx = orx_archive_crypto;
using orx_test::ScratchDir;

TEST(NulPaths, AreRefusedAndNothingIsTouched) {
    ScratchDir t;
    orx_test::write_file(t / "x", "x");
    orx_test::make_dir(t / "d");
    // Cut at the NUL, each names what exists: "{t}/x", or "{t}" holding x.
    const std::string file = t / "x" + std::string(1, '\0') + ".txt";
    const std::string in_folder = t.path() + std::string(1, '\0') + "/x";
    const std::string folder = t / "d" + std::string(1, '\0') + "/new";
    struct Case {
        const char* what;
        std::function<bool()> refused;
    };
    const std::vector<std::string> inputs{file};
    const Case cases[] = {
        {"walk", [&] { return !orx::walk::walk(inputs, [](const orx::walk::Entry&) -> orx::Result<void> { return {}; }); }},
        {"count", [&] { return !orx::walk::count(inputs); }},
        {"walk_lenient", [&] {
             bool visited = false;
             orx::walk::walk_lenient(inputs, [&](const orx::walk::Entry&) { visited = true; });
             return !visited;
         }},
        {"Staged::dir", [&] { return !orx::staging::Staged::dir(folder); }},
        {"remove_tree", [&] { return !orx::staging::remove_tree(in_folder); }},
        {"list_names", [&] { return !orx::io::list_names(in_folder); }},
        {"open_regular_file", [&] { return !orx::io::open_regular_file(file); }},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.refused()) << c.what;
    EXPECT_EQ(orx_test::list_names(t.path()), (std::vector<std::string>{"d", "x"}));
    EXPECT_TRUE(orx_test::list_names(t / "d").empty());
}
