/*
 * Tests SHA-256 of files and open descriptors, how typed fingerprints are normalized, and how
 * check_fingerprint reports a match, a mismatch or an unreadable path. It also checks what
 * is_blank counts as white space. kEmpty and kAbc are the digests these tests expect for an empty
 * file and for "abc".
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "archive/fingerprint.hpp"
#include "archive/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace brevane_lib::archive;
using brevane_test::TempDir;
using brevane_test::write_file;

namespace {
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
}  // namespace

TEST(Sha256File, EmptySmallAndMultiBlockFiles) {
    TempDir t;
    write_file(t / "empty", "");
    write_file(t / "abc", "abc");
    // Several 64 KiB blocks and a partial one (digest computed independently).
    write_file(t / "big", std::string(200000, 'a'));
    EXPECT_EQ(sha256_file(t / "empty").value(), kEmpty);
    EXPECT_EQ(sha256_file(t / "abc").value(), kAbc);
    EXPECT_EQ(sha256_file(t / "big").value(), "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be");
    EXPECT_FALSE(sha256_file(t / "missing").has_value());
    // A folder gives no digest, the same as a missing file.
    EXPECT_FALSE(sha256_file(t.path()).has_value());
}

TEST(NormalizeFingerprint, AcceptsSpacingAndCaseOnly) {
    const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    std::string colons;
    for (std::size_t i = 0; i < upper.size(); i += 2) colons += (i ? ":" : "") + upper.substr(i, 2);
    struct Case {
        std::string text;
        bool ok;
    };
    // Accepted text may differ from the digest only by case, colons and white space, including the
    // Unicode spaces and line separator. A wrong length, a non-hex digit such as a full-width zero
    // or 'g', a byte that is not UTF-8, or empty text is refused.
    const Case cases[] = {
        {kAbc, true},
        {upper, true},
        {colons, true},
        {" \t" + kAbc.substr(0, 32) + "\r\n" + kAbc.substr(32) + "\n", true},
        {kAbc.substr(0, 20) + "\u00A0" + kAbc.substr(20, 20) + "\u2028" + kAbc.substr(40) + "\u3000", true},
        {kAbc.substr(0, 63), false},
        {kAbc + "0", false},
        {"\uFF10" + kAbc.substr(1), false},  // a full-width zero
        {kAbc.substr(0, 63) + "g", false},
        {kAbc.substr(0, 63) + "\xff", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto r = normalize_fingerprint(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        // Every accepted form must come back as the same 64 lowercase digits.
        if (c.ok && r) {
            EXPECT_EQ(*r, kAbc);
        }
    }
}

TEST(CheckFingerprint, MatchMismatchAndUnreadable) {
    TempDir t;
    write_file(t / "abc", "abc");
    EXPECT_TRUE(check_fingerprint(t / "abc", kAbc).has_value());
    const Failure wrong{FailureKind::WrongFile,
                        "This is not the file that was sent: its fingerprint does not match the one you entered. "
                        "Nothing was extracted. Ask the sender for the file again."};
    std::string upper = kAbc;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(check_fingerprint(t / "abc", kEmpty).error(), wrong);
    // check_fingerprint compares the entered text as given, so the uppercase form of the right
    // digest is still reported as the wrong file.
    EXPECT_EQ(check_fingerprint(t / "abc", upper).error(), wrong);
    EXPECT_EQ(check_fingerprint(t / "abc", "").error(), wrong);
    // A folder is reported with the same "does not exist" sentence as a missing path, under kind
    // Other.
    for (const fs::path& p : {t / "missing", t.path()})
        EXPECT_EQ(check_fingerprint(p, kAbc).error(), (Failure{FailureKind::Other, p.string() + " does not exist."}));
}

TEST(IsBlank, OnlyUnicodeWhiteSpace) {
    // A zero-width space is not white space, and a byte that is not UTF-8 makes the text not
    // blank; empty text counts as blank.
    const std::pair<std::string, bool> cases[] = {
        {"", true}, {" \t\r\n", true}, {"\u00A0\u3000\u2028", true}, {" a ", false}, {"\u200B", false}, {" \xff", false},
    };
    for (const auto& [text, blank] : cases) EXPECT_EQ(is_blank(text), blank) << text;
}

TEST(Sha256Fd, ReadsFromTheStartWhateverThePosition) {
    TempDir t;
    write_file(t / "abc", "abc");
    int fd = ::open((t / "abc").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    // The digest covers the whole file even though the offset is at byte 2, and the offset is back
    // at 2 afterwards.
    EXPECT_EQ(sha256_fd(fd).value(), kAbc);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2);
    EXPECT_TRUE(check_fingerprint(fd, t / "abc", kAbc).has_value());
    EXPECT_EQ(check_fingerprint(fd, t / "abc", kEmpty).error().kind, FailureKind::WrongFile);
    ::close(fd);
}
