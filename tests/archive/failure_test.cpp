/*
 * Checks how Failure::from turns library errors into a kind and a user-facing sentence, and how
 * deep it looks through I/O errors carried inside other I/O errors. It also checks that OS error
 * text stays untranslated and how a Failure is written as JSON. The nested helper builds the
 * carried chains: level 0 is the error's own I/O form, and each further level wraps the previous
 * one as the payload of an IoKind::Other error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <memory>

#include "archive/failure.hpp"

namespace orx = orx_archive_crypto;
using brevane_lib::archive::Failure;
using brevane_lib::archive::FailureKind;
using orx::Error;
using orx::IoError;
using orx::IoKind;

namespace {

// `e` carried as the payload of the I/O error at `level`, the outermost I/O error being level 0.
IoError nested(Error e, int level) {
    IoError io = std::move(e).into_io();
    // Each pass copies the current error into a shared payload of a new outer error, so after
    // `level` passes the original sits `level` payloads deep.
    for (int i = 0; i < level; ++i) io = IoError::with_payload(IoKind::Other, std::make_shared<const IoError>(io));
    return io;
}

}  // namespace

TEST(FailureFrom, EveryLibraryVariantHasItsKindAndSentence) {
    struct Case {
        Error error;
        FailureKind kind;
        const char* message;
    };
    // Invalid input keeps its own text with a full stop added and falls under Other. I/O errors
    // get a fixed lead-in, and one built from errno ends with its number.
    Case cases[] = {
        {Error::wrong_passphrase(), FailureKind::WrongPassphrase,
         "The passphrase does not open this file. Check it and try again."},
        {Error::damaged("a chunk failed authentication"), FailureKind::Damaged,
         "The file is damaged, incomplete or has been changed (a chunk failed authentication). Ask the sender for a "
         "new copy."},
        {Error::wrong_passphrase_or_damaged(), FailureKind::WrongPassphrase,
         "The passphrase does not open this file, or the file is damaged. Check the passphrase first; if it is "
         "right, ask the sender for a new copy."},
        {Error::unsupported("ORX1 version 2 (this app reads version 1)"), FailureKind::Unsupported,
         "This is not something this app can encrypt or extract (ORX1 version 2 (this app reads version 1))."},
        {Error::invalid_input("the passphrase is empty"), FailureKind::Other, "the passphrase is empty."},
        {Error::cancelled(), FailureKind::Cancelled, "Cancelled. Nothing was written."},
        {Error::io(IoError::from_errno(ENOENT)), FailureKind::Other,
         "A file could not be read or written: No such file or directory (os error 2)."},
        {Error::io(IoError::custom(IoKind::Other, "unexpected end of file")), FailureKind::Other,
         "A file could not be read or written: unexpected end of file."},
    };
    for (const Case& c : cases) {
        Failure f = Failure::from(c.error);
        EXPECT_EQ(f.kind, c.kind) << c.message;
        EXPECT_EQ(f.message, c.message);
    }
}

TEST(FailureFrom, CarriedErrorsAreFoundDownToLevelEight) {
    // Levels 0, 1 and 8 cover the outermost error, one payload down, and the deepest level still
    // searched.
    for (int level : {0, 1, 8}) {
        Failure f = Failure::from(nested(Error::wrong_passphrase_or_damaged(), level));
        EXPECT_EQ(f.kind, FailureKind::WrongPassphrase) << level;
        // Wrapping the chain once more with Error::io must give the same result as the bare chain.
        Failure c = Failure::from(Error::io(nested(Error::cancelled(), level)));
        EXPECT_EQ(c, (Failure{FailureKind::Cancelled, "Cancelled. Nothing was written."})) << level;
    }
    // Nine levels down, the cancellation is no longer found, so the outermost I/O error's own text
    // is reported as a plain I/O failure.
    Failure deep = Failure::from(nested(Error::cancelled(), 9));
    EXPECT_EQ(deep, (Failure{FailureKind::Other, "A file could not be read or written: cancelled."}));
}

TEST(FailureFrom, OsErrorSentenceStaysEnglishUnderAnotherLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns may be overwritten by the next call, so it is copied before the
    // locale changes.
    std::string saved = old ? old : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale installed";
    Failure f = Failure::from(IoError::from_errno(EACCES));
    // The locale is restored before the check, so a failed expectation does not leave later tests
    // running under German.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(f.message, "A file could not be read or written: Permission denied (os error 13).");
}

TEST(FailureJson, KindFirstCompactAndEscaped) {
    EXPECT_EQ((Failure{FailureKind::Cancelled, "Cancelled. Nothing was written."}).json_text(),
              R"({"kind":"cancelled","message":"Cancelled. Nothing was written."})");
    struct Case {
        FailureKind kind;
        std::string message;
        const char* json;
    };
    Case cases[] = {
        {FailureKind::WrongPassphrase, "x", R"({"kind":"wrongPassphrase","message":"x"})"},
        {FailureKind::Damaged, "x", R"({"kind":"damaged","message":"x"})"},
        {FailureKind::Unsupported, "x", R"({"kind":"unsupported","message":"x"})"},
        {FailureKind::Exists, "\"q\" \\ \n\t\x01", R"({"kind":"exists","message":"\"q\" \\ \n\t\u0001"})"},
        {FailureKind::WrongFile, "Überblick ✓", R"({"kind":"wrongFile","message":"Überblick ✓"})"},
        {FailureKind::Other, "bad \xff byte", "{\"kind\":\"other\",\"message\":\"bad \xEF\xBF\xBD byte\"}"},
    };
    for (const Case& c : cases) {
        Failure f{c.kind, c.message};
        EXPECT_EQ(f.json_text(), c.json);
        // Both JSON paths must produce the same compact text, with kind before message.
        EXPECT_EQ(f.bridge_value().dump(), c.json);
    }
}
