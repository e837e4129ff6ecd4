/*
 * Checks the naming helpers against fixed tables: how size_text picks a unit and rounds, how
 * unused_path numbers a free name, and how default_archive_path picks the folder, base name and
 * extension, and when it refuses. The path tests build files, folders and links in a TempDir.
 * Where relative inputs matter they run through inside, which switches the working folder for one
 * body and switches it back afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <unistd.h>

#include "archive/names.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace brevane_lib::archive;
using brevane_test::TempDir;
using brevane_test::write_file;

namespace {

// Runs `body` with the current folder set to `dir`.
template <typename F>
void inside(const fs::path& dir, F body) {
    fs::path old = fs::current_path();
    fs::current_path(dir);
    body();
    fs::current_path(old);
}

}  // namespace

TEST(SizeText, UnitBoundariesAndRounding) {
    struct Case {
        std::uint64_t n;
        const char* text;
    };
    // The unit is picked from n before rounding, and TiB is the largest. So 1048575 is 1023.999
    // KiB and prints as 1024.0 KiB, not 1.0 MiB, and UINT64_MAX is 2^64 / 2^40 = 16777216.0 TiB. 1
    // GiB plus 16 MiB is 1.015625 GiB, which rounds to 1.0.
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1280, "1.2 KiB"},  // 1.25: a tie goes to the even digit
        {1536, "1.5 KiB"},
        {1048575, "1024.0 KiB"},
        {1048576, "1.0 MiB"},
        {1073741824ULL + 16777216ULL, "1.0 GiB"},
        {1099511627776ULL, "1.0 TiB"},
        {1ULL << 50, "1024.0 TiB"},
        {(1ULL << 60) + 16777216ULL, "1048576.0 TiB"},
        {UINT64_MAX, "16777216.0 TiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(size_text(c.n), c.text) << c.n;
}

TEST(SizeText, IgnoresTheLocale) {
    // The locale is saved and put back before the check, so a failed expectation cannot leave the
    // German locale set. That locale writes a decimal comma, so 1536 would read 1,5 if size_text
    // followed it.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale installed";
    std::string text = size_text(1536);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, "1.5 KiB");
}

TEST(UnusedPath, FirstFreeName) {
    TempDir t;
    write_file(t / "report.pdf", "x");
    write_file(t / "report (2).pdf", "x");
    write_file(t / "a.tar.gz", "x");
    write_file(t / ".profile", "x");
    write_file(t / "notes.", "x");
    fs::create_directory(t / "photos");
    fs::create_symlink(t / "nowhere", t / "dangling");
    struct Case {
        const char* name;
        const char* free;
    };
    // The counter goes before the last extension only (a.tar.gz). A leading dot is not an
    // extension (.profile), and a trailing dot is an empty one (notes.). Since report (2) is
    // taken, the next is (3). A dangling link counts as taken, and a free name comes back
    // unchanged.
    const Case cases[] = {
        {"report.pdf", "report (3).pdf"}, {"a.tar.gz", "a.tar (2).gz"}, {".profile", ".profile (2)"},
        {"notes.", "notes (2)."},         {"photos", "photos (2)"},     {"dangling", "dangling (2)"},
        {"free.txt", "free.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(unused_path(t / c.name), t / c.free) << c.name;
    // A trailing slash names the same folder; the result is its sibling.
    EXPECT_EQ(unused_path(fs::path((t / "photos").string() + "/")), t / "photos (2)");
}

TEST(UnusedPath, RelativeBareName) {
    TempDir t;
    write_file(t / "x.txt", "x");
    // A relative name gives a relative result with no folder put in front.
    inside(t.path(), [] { EXPECT_EQ(unused_path("x.txt"), fs::path("x (2).txt")); });
}

TEST(DefaultArchivePath, NamedAfterTheFirstInput) {
    TempDir t;
    write_file(t / "report.pdf", "x");
    fs::create_directory(t / "photos");
    fs::create_directory(t / "release-1.2");
    write_file(t / "sub" / "report.pdf", "x");
    write_file(t / "sub" / "release-1.2", "x");
    write_file(t / "x" / "a.txt", "x");
    write_file(t / "y" / "b.txt", "x");
    fs::create_directory(t / "real");
    write_file(t / "real" / "a.txt", "x");
    fs::create_directory_symlink("real", t / "ln");
    fs::create_directory_symlink("photos", t / "photolink");
    struct Case {
        std::vector<fs::path> inputs;
        bool zip;
        const char* result;
    };
    inside(t.path(), [&] {
        // A bare input gets ./ as its folder. A folder keeps its whole name, but a file loses what
        // follows its last dot (sub/release-1.2 becomes sub/release-1). A link is named for
        // itself. With several inputs, the archive goes in the first input's folder and is named
        // after that folder, resolved through links: ln/a.txt gives ln/real.zip.
        const Case cases[] = {
            {{"report.pdf"}, false, "./report.orxz"},
            {{"report.pdf"}, true, "./report.zip"},
            {{"photos"}, false, "./photos.orxz"},
            {{"photos/"}, false, "./photos.orxz"},
            {{"release-1.2"}, false, "./release-1.2.orxz"},
            {{"sub/release-1.2"}, false, "sub/release-1.orxz"},
            {{"sub/report.pdf"}, false, "sub/report.orxz"},
            {{"photolink"}, false, "./photolink.orxz"},
            {{"x/a.txt", "y/b.txt"}, false, "x/x.orxz"},
            {{"ln/a.txt", "report.pdf"}, true, "ln/real.zip"},
        };
        for (const Case& c : cases) {
            auto r = default_archive_path(c.inputs, c.zip);
            ASSERT_TRUE(r.has_value()) << c.result << ": " << r.error().message;
            EXPECT_EQ(r->native(), c.result);
        }
        auto several = default_archive_path({"report.pdf", "photos"}, false);
        ASSERT_TRUE(several.has_value());
        EXPECT_EQ(*several, fs::path("./" + t.path().filename().string() + ".orxz"));
    });
    auto abs = default_archive_path({t / "report.pdf"}, false);
    ASSERT_TRUE(abs.has_value());
    EXPECT_EQ(*abs, t / "report.orxz");
}

TEST(DefaultArchivePath, Refusals) {
    TempDir t;
    const std::string no_name = "Name the archive: there is no file or folder name to name it after.";
    struct Case {
        std::vector<fs::path> inputs;
        std::string message;
    };
    // The root, .., and several inputs whose folder is the root or does not exist all leave no
    // name to use. The byte in the missing name that is not valid text is replaced in the message,
    // not copied.
    const Case cases[] = {
        {{}, "Choose at least one file or folder to encrypt."},
        {{t / "missing\xff.txt"}, (t / "missing").string() + "\xEF\xBF\xBD.txt does not exist."},
        {{"/"}, no_name},
        {{".."}, no_name},
        {{"/a", "/b"}, no_name},
        {{t / "nofolder" / "a", t / "b"}, no_name},
    };
    for (const Case& c : cases) {
        auto r = default_archive_path(c.inputs, false);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error(), (Failure{FailureKind::Other, c.message}));
    }
}
