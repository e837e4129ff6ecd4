// Paths the operations refuse before they touch anything: pipes, devices and folders
// given as archives (refused at once, never waited on), and paths holding a NUL byte,
// which the system would cut short into another path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "archive/fingerprint.hpp"
#include "archive/input_size.hpp"
#include "archive/inspect.hpp"
#include "archive/names.hpp"
#include "archive/open.hpp"
#include "archive/plans.hpp"
#include "archive/protect.hpp"
#include "archive/support/temp_dir.hpp"
#include "archive-crypto/support/no_wait.hpp"

namespace fs = std::filesystem;
namespace orx = orx_archive_crypto;
using namespace brevane_lib::archive;
using namespace brevane_test;

namespace {

const std::string kPassphrase = "a passphrase for the tests";
const std::string kZeros(64, '0');

template <class T>
Failure failure_of(const Outcome<T>& r) {
    // A success becomes a Failure whose message matches no expected one, so EXPECT_EQ fails and
    // prints it.
    return r ? Failure{FailureKind::Other, "(it succeeded)"} : r.error();
}

// Refuse mode and a fresh Control, so no counter and no cancel flag.
Outcome<Opened> open_it(const fs::path& archive, const fs::path& dest) {
    orx::Passphrase p{std::string(kPassphrase)};
    orx::Control control;
    return open_counting(archive, dest, p, ConflictMode::Refuse, control);
}

// true and false are the zip and force flags: the archive is a zip and nothing is replaced.
Outcome<Protected> protect_it(const std::vector<fs::path>& inputs, const fs::path& output) {
    orx::Passphrase p{std::string(kPassphrase)};
    orx::Control control;
    return protect(inputs, output, p, true, false, control);
}

}  // namespace

TEST(ArchiveOpen, PipesDevicesAndFoldersAreRefusedAtOnce) {
    TempDir t;
    // A named pipe with a .zip name; opening it for reading would block until a writer came.
    ASSERT_EQ(::mkfifo((t / "pipe.zip").c_str(), 0600), 0);
    fs::create_directory(t / "folder.zip");
    // A pipe, a character device and a folder, all refused with one sentence.
    for (const fs::path& archive : {t / "pipe.zip", fs::path("/dev/null"), t / "folder.zip"}) {
        SCOPED_TRACE(archive);
        const Failure not_regular{FailureKind::Other, archive.string() + " is not a regular file."};
        // The pipe's path is handed to without_waiting_on for each call, in keeping with the rule
        // that the pipe is never waited on.
        const std::string fifo = t / "pipe.zip";
        EXPECT_EQ(orx_test::without_waiting_on(fifo, [&] { return failure_of(inspect(archive)); }), not_regular);
        EXPECT_EQ(orx_test::without_waiting_on(fifo, [&] { return failure_of(open_it(archive, t / "out")); }), not_regular);
        // The fingerprint check calls every problem reading the archive by one sentence.
        EXPECT_EQ(orx_test::without_waiting_on(fifo, [&] { return failure_of(check_fingerprint(archive, kZeros)); }),
                  (Failure{FailureKind::Other, archive.string() + " does not exist."}));
        // plan_open does not fail; for these archives it yields a plan with no names.
        EXPECT_TRUE(orx_test::without_waiting_on(fifo, [&] { return plan_open(archive); }).plan.names.empty());
    }
    EXPECT_FALSE(fs::exists(t / "out"));
}

TEST(PathsWithANulByte, AreRefusedByEveryOperation) {
    TempDir t;
    write_file(t / "in.txt", "in");
    // A real zip exists so that each path cut at its NUL leads to something.
    ASSERT_TRUE(protect_it({t / "in.txt"}, t / "a.zip").has_value());
    // Cut at the NUL, each of these names a file or folder that exists.
    const std::string nul(1, '\0');
    const fs::path archive = (t / "a.zip").string() + nul + ".txt";
    const fs::path input = (t / "in.txt").string() + nul + "/../a.zip";
    const fs::path folder = t.path().string() + nul + "/elsewhere";
    auto refused = [&](const fs::path& p) {
        std::string shown = p.string();
        // In the expected message the NUL is shown as a fixed three-byte sequence; the rest of the
        // path is as given.
        shown.replace(shown.find(nul), 1, "\xEF\xBF\xBD");
        return Failure{FailureKind::Other, shown + " is not a valid path: it contains a NUL byte."};
    };
    struct Case {
        const char* what;
        std::function<Failure()> run;
        fs::path path;
    };
    const Case cases[] = {
        {"inspect", [&] { return failure_of(inspect(archive)); }, archive},
        {"open: archive", [&] { return failure_of(open_it(archive, t / "out")); }, archive},
        {"open: destination", [&] { return failure_of(open_it(t / "a.zip", folder)); }, folder},
        {"check_fingerprint", [&] { return failure_of(check_fingerprint(archive, kZeros)); }, archive},
        {"protect: input", [&] { return failure_of(protect_it({input}, t / "x.zip")); }, input},
        {"protect: output", [&] { return failure_of(protect_it({t / "in.txt"}, folder)); }, folder},
        {"default_archive_path", [&] { return failure_of(default_archive_path({input}, true)); }, input},
    };
    // Every operation refuses the path holding the NUL with the same sentence.
    for (const Case& c : cases) EXPECT_EQ(c.run(), refused(c.path)) << c.what;

    // What never fails counts nothing at such a path.
    EXPECT_FALSE(sha256_file(archive).has_value());
    EXPECT_EQ(plan_open(archive).size, 0u);
    EXPECT_TRUE(plan_protect({input}).names.empty());
    EXPECT_EQ(input_size(std::vector<std::string>{input.string()}, nullptr), 0u);
    // unused_path gives such a path back unchanged rather than a numbered name.
    EXPECT_EQ(unused_path(input), input);
    EXPECT_FALSE(fs::exists(t / "out"));
    EXPECT_FALSE(fs::exists(t / "x.zip"));
    // None of the refused calls wrote anything.
    EXPECT_TRUE(leftovers(t.path()).empty());
}
