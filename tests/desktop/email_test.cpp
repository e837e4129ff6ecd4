/*
 * Tests the mail helpers: how attachment names are cleaned, how the passphrase mail is parsed, the
 * JSON an EmailFill gives, and EmailStore::read over real files. The helpers below build whole
 * messages as strings. The EmailRead fixture writes them into one scratch folder and reads them
 * through a store rooted in a second one. The read tests check what the store leaves in that root:
 * folder names, permissions, how many folders are kept, and how forget clears them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive-crypto/support/fs_scratch.hpp"
#include "desktop/email.hpp"

using namespace brevane_lib::email;
using orx_test::ScratchDir;

namespace {

const std::string passphrase = "correct horse battery staple tide ember quartz";
// Exactly 64 lower-case hex digits, the length passphrase_in accepts. The "63 digits" case below
// shows that one fewer is refused.
const std::string fingerprint = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Expected to carry both passphrase and fingerprint, as the golden case asserts.
std::string golden_body() { return orx_test::read_file(BREVANE_FIXTURES_DIR "/mail/passphrase-mail-body.txt"); }

// Puts a CR before every LF without checking what precedes it, so "a\nb" becomes "a\r\nb" and an
// existing "\r\n" would become "\r\r\n".
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A single-part text/plain message; the blank line after the headers starts the body.
std::string text_mail(const std::string& body) {
    return "From: a@example.org\nSubject: Passphrase for report.orxz\nMIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n" +
           body + "\n";
}

// A message with a text body and one base64 attachment per name ("ORX1" decoded, then the name).
std::string archive_mail(const std::vector<std::string>& names, const std::string& body = "The file is attached.") {
    // The text part always comes first under boundary "b1", so any attachment follows a part that
    // is not one.
    std::string out =
        "From: a@example.org\nSubject: Encrypted file\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain; charset=utf-8\n\n" +
        body + "\n";
    // Every attachment carries the same content whatever its name; the closing delimiter "--b1--"
    // ends the message.
    for (const auto& name : names)
        out += "--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"" + name +
               "\"\nContent-Transfer-Encoding: base64\n\nT1JYMQ==\n";
    return out + "--b1--\n";
}

// Used to count the brevane-mail- folders a store keeps under its root.
std::vector<std::string> entries(const std::string& dir) { return orx_test::list_names(dir); }

}  // namespace

TEST(SafeName, KeepsOnlyWhatCommonFileSystemsAccept) {
    struct Case {
        std::string stem, safe;
    };
    // Reserved device names are matched case-insensitively, also with trailing spaces or an
    // extension, but only as exact words, so COM10 and CONSOLE stay. Forbidden characters are
    // stripped before the 100-character cut, and a lone invalid byte becomes the replacement
    // character.
    const Case cases[] = {
        {"report", "report"},
        {"a<b>", "ab"},
        {"x:\"|?*\x01\x7F\xC2\x85y", "xy"},
        {"..", "archive"},
        {" . report . ", "report"},
        {"", "archive"},
        {"CON", "archive"},
        {"con ", "archive"},
        {"nul.txt", "archive"},
        {"Aux.tar", "archive"},
        {"com1", "archive"},
        {"LPT9", "archive"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"COM\xC2\xB9", "COM\xC2\xB9"},
        {std::string(150, 'r'), std::string(100, 'r')},
        {std::string(50, '?') + std::string(120, 'q'), std::string(100, 'q')},
        {"caf\xE9", "caf\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_name(c.stem), c.safe) << c.stem;
    // 150 four-byte characters make 600 bytes; keeping 100 characters means keeping 400 bytes.
    std::string emoji;
    for (int i = 0; i < 150; ++i) emoji += "\xF0\x9F\x94\x92";
    EXPECT_EQ(safe_name(emoji), emoji.substr(0, 400));  // 100 characters, not 100 bytes
}

TEST(SavedName, OnlyArchivesUnderTheirCleanedLeaf) {
    struct Case {
        std::string name;
        std::optional<std::string> saved;
    };
    // Only .zip and .orxz are accepted, with the extension lower-cased. The leaf is taken after
    // either slash kind, then its stem goes through safe_name. "...zip" leaves stem "..", which
    // becomes "archive", while ".zip", a trailing dot or a trailing slash gives nothing.
    const Case cases[] = {
        {"report.ZIP", "report.zip"},
        {"photos.tar.orxz", "photos.tar.orxz"},
        {"../../evil.Orxz", "evil.orxz"},
        {"C:\\Users\\x\\CON.zip", "archive.zip"},
        {"com1.zip", "archive.zip"},
        {"nul.txt.zip", "archive.zip"},
        {"COM10.zip", "COM10.zip"},
        {"a<b>.zip", "ab.zip"},
        {"...zip", "archive.zip"},
        {".zip", std::nullopt},
        {"report.", std::nullopt},
        {"report", std::nullopt},
        {"report.7z", std::nullopt},
        {"dir.zip/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(saved_name(c.name), c.saved) << c.name;
}

TEST(PassphraseIn, ReadsThePassphraseMailThePageWrites) {
    PassphraseFound both{passphrase, fingerprint};
    PassphraseFound alone{passphrase, std::nullopt};
    const std::string golden = golden_body();
    std::string short_digits = golden;
    // Overwrites the 64 digits with their last 63, so the fingerprint is refused while the
    // passphrase is still found.
    short_digits.replace(short_digits.find(fingerprint), 64, fingerprint.substr(1));
    struct Case {
        const char* label;
        std::string body;
        std::optional<PassphraseFound> found;
    };
    // The passphrase is the first non-blank line after a case-sensitive "Passphrase for ...:"
    // header and keeps its surrounding tabs. Only the first fingerprint header is tried, and only
    // if it follows the passphrase; upper-case digits are returned as given.
    const Case cases[] = {
        {"golden", golden, both},
        {"golden with CRLF", crlf(golden), both},
        {"indented, no blank lines, upper case digits",
         "  Passphrase for x.orxz :  \n\t" + passphrase + "\t\n \xE2\x80\x83SHA-256 fingerprint of x:\n  " +
             std::string(64, 'F') + "  \n",
         PassphraseFound{"\t" + passphrase + "\t", std::string(64, 'F')}},
        {"63 digits", short_digits, alone},
        {"second fingerprint header not tried",
         "Passphrase for a:\n\np\nSHA-256 fingerprint of a:\nnot hex\nSHA-256 fingerprint of b:\n" + fingerprint,
         PassphraseFound{"p", std::nullopt}},
        {"fingerprint header before the passphrase",
         "SHA-256 fingerprint of a:\n" + fingerprint + "\nPassphrase for a:\np\n", PassphraseFound{"p", std::nullopt}},
        {"nothing after the header", "Passphrase for a:\n \n\r\n", std::nullopt},
        {"no colon", "Passphrase for a\np\n", std::nullopt},
        {"letter case", "passphrase for a:\np\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(passphrase_in(c.body), c.found) << c.label;
}

TEST(EmailFill, JsonHasThreeKeysInOrder) {
    // Keys come out in alphabetical order, each null when unset.
    EXPECT_EQ(EmailFill{}.body().dump(), R"({"archive":null,"passphrase":null,"sha256":null})");
    EXPECT_EQ((EmailFill{"/t/a.zip", "p w", std::nullopt}.body().dump()),
              R"({"archive":"/t/a.zip","passphrase":"p w","sha256":null})");
}

class EmailRead : public ::testing::Test {
protected:
    ScratchDir mails;
    ScratchDir temp;
    // Declared after temp, so temp is constructed first and temp.path() is valid here; it is also
    // destroyed after the store.
    EmailStore store{temp.path()};

    std::string mail(const std::string& name, const std::string& content) {
        orx_test::write_file(mails / name, content);
        return mails / name;
    }
};

TEST_F(EmailRead, BothMailsInEitherOrderFillAllThree) {
    std::string archive = mail("a.eml", archive_mail({"notes.txt", "Report.ZIP", "second.orxz"}));
    std::string pass = mail("p.eml", text_mail(golden_body()));
    // The same two files in both orders must give the same fill.
    for (const auto& order : {std::vector{archive, pass}, std::vector{pass, archive}}) {
        auto fill = store.read(order);
        ASSERT_TRUE(fill) << fill.error().display();
        ASSERT_TRUE(fill->archive);
        EXPECT_EQ(fill->passphrase, passphrase);
        EXPECT_EQ(fill->sha256, fingerprint);
        std::filesystem::path saved(*fill->archive);
        // notes.txt is skipped for its extension, and the first archive wins; its name keeps the
        // stem's case but lower-cases the extension.
        EXPECT_EQ(saved.filename(), "Report.zip");
        EXPECT_EQ(orx_test::read_file(saved), "ORX1");
        std::string folder = saved.parent_path();
        // 14 is the length of "/brevane-mail-", and the total length leaves six characters after
        // it.
        EXPECT_EQ(folder.substr(0, temp.path().size() + 14), temp.path() + "/brevane-mail-");
        EXPECT_EQ(folder.size(), temp.path().size() + 20);
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        // The folder is private to the owner (0700) and the saved file is owner read-write (0600).
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(stat(saved.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(entries(folder).size(), 1u);
        // Each read that saves an attachment deletes the folder of the one before.
        EXPECT_EQ(entries(temp.path()).size(), 1u);
    }
    store.forget();
    EXPECT_TRUE(entries(temp.path()).empty());
}

TEST_F(EmailRead, APassphraseIsAlwaysText) {
    // Without a Content-Type the parser hands over the body's bytes unconverted.
    auto fill = store.read({mail("bad.eml", "Subject: x\n\nPassphrase for a:\n\ntide \xA0\xFF ember\n")});
    ASSERT_TRUE(fill);
    // Each invalid byte, 0xA0 and 0xFF, becomes one replacement character, so the JSON dump sees
    // valid UTF-8.
    EXPECT_EQ(fill->passphrase, "tide \xEF\xBF\xBD\xEF\xBF\xBD ember");
    EXPECT_NO_THROW((void)fill->body().dump());
}

TEST_F(EmailRead, TheFirstPassphraseAndArchiveWin) {
    std::string first = mail("1.eml", text_mail("Passphrase for a:\n\nfirst\n"));
    // This archive mail also carries the golden passphrase, yet the first mail's passphrase is
    // kept.
    std::string second = mail("2.eml", archive_mail({"x.zip"}, golden_body()));
    std::string third = mail("3.eml", archive_mail({"y.zip"}));
    auto fill = store.read({first, second, third});
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->passphrase, "first");
    EXPECT_EQ(fill->sha256, std::nullopt);  // only ever from the passphrase's own mail
    // y.zip from the third mail is never saved because x.zip came first.
    EXPECT_EQ(std::filesystem::path(*fill->archive).filename(), "x.zip");
}

TEST_F(EmailRead, SkipsWhatIsNotAMessageOrNotARegularFile) {
    std::string garbage = mail("garbage.eml", std::string("\0\x01\x02", 3));
    std::string fifo = mails / "fifo.eml";
    // A read that opened the FIFO without a writer would block, so skipping it keeps the test from
    // hanging.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto fill = store.read({garbage, fifo, mails.path(), "/dev/null"});
    ASSERT_TRUE(fill) << fill.error().display();
    EXPECT_EQ(*fill, EmailFill{});
    // An empty list is not an error: it gives the all-null fill.
    EXPECT_EQ(store.read({})->body().dump(), R"({"archive":null,"passphrase":null,"sha256":null})");
    EXPECT_TRUE(entries(temp.path()).empty());
}

TEST_F(EmailRead, AnUnreadableFileFailsTheReadWithTheSystemText) {
    std::string archive = mail("a.eml", archive_mail({"kept.zip"}));
    auto fill = store.read({archive, mails / "missing.eml", mail("p.eml", text_mail(golden_body()))});
    ASSERT_FALSE(fill);
    // The error text is the system's message for the errno, followed by "(os error N)".
    EXPECT_EQ(fill.error().display(), "No such file or directory (os error 2)");
    // What the failed read saved before stays held until forgotten.
    EXPECT_EQ(entries(temp.path()).size(), 1u);
    store.forget();
    EXPECT_TRUE(entries(temp.path()).empty());
}

TEST_F(EmailRead, ExactlyTheLimitIsReadOneByteMoreIsRefused) {
    std::string at_limit = mails / "limit.eml";
    orx_test::write_file(at_limit, text_mail(golden_body()));
    // truncate sets the size to exactly email_limit; the passphrase still parses, so the mail's
    // text survives the resize.
    ASSERT_EQ(truncate(at_limit.c_str(), static_cast<off_t>(email_limit)), 0);
    auto fill = store.read({at_limit});
    ASSERT_TRUE(fill) << fill.error().display();
    EXPECT_EQ(fill->passphrase, passphrase);

    // One byte over the limit is refused with a fixed message instead of being read.
    ASSERT_EQ(truncate(at_limit.c_str(), static_cast<off_t>(email_limit + 1)), 0);
    auto refused = store.read({at_limit});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "The email is too large to read.");
}

TEST_F(EmailRead, ANameTooLongForTheFileSystemFailsAndLeavesNoFolder) {
    std::string base;
    // 100 four-byte characters give 400 bytes, which safe_name keeps whole; with ".zip" that is
    // 404 bytes, over the 255-byte name limit of common Linux file systems, hence error 36.
    for (int i = 0; i < 100; ++i) base += "\xF0\x9F\x94\x92";
    auto fill = store.read({mail("long.eml", archive_mail({base + ".zip"}))});
    ASSERT_FALSE(fill);
    EXPECT_EQ(fill.error().display(), "File name too long (os error 36)");
    EXPECT_TRUE(entries(temp.path()).empty());
}

TEST_F(EmailRead, TwoReadsAtOnceLeaveExactlyOneSavedFolder) {
    std::string a = mail("a.eml", archive_mail({"a.zip"}));
    std::string b = mail("b.eml", archive_mail({"b.orxz"}));
    for (int round = 0; round < 20; ++round) {
        std::expected<EmailFill, orx_archive_crypto::IoError> first, second;
        // Both reads run on the same store at once, one on this thread and one on another.
        std::thread other([&] { second = store.read({b}); });
        first = store.read({a});
        other.join();
        ASSERT_TRUE(first && second);
        auto kept = entries(temp.path());
        ASSERT_EQ(kept.size(), 1u) << round;
        // The folder kept is one of the two answered, and it still holds its attachment.
        std::string folder = temp.path() + "/" + kept[0];
        bool is_first = std::filesystem::path(*first->archive).parent_path() == folder;
        bool is_second = std::filesystem::path(*second->archive).parent_path() == folder;
        // Exactly one of the two answers points into the kept folder, never both and never
        // neither.
        EXPECT_TRUE(is_first != is_second) << round;
        EXPECT_TRUE(std::filesystem::exists(is_first ? *first->archive : *second->archive));
    }
}
