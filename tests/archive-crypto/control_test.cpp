/*
 * Tests the copy loop of orx::control: its progress reports and cancel flag in Control, the
 * ExactReader and ControlledReader wrappers, and errors carried through streams as IoError
 * payloads and back. It also tests the display and debug text of errors, and UTF-8 checking.
 * Readers and writers are built over in-memory vectors, except ScriptedReader, which replays
 * chosen results.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "orx_archive_crypto/control.hpp"

namespace orx = orx_archive_crypto;
using orx::Error;
using orx::IoError;
using orx::IoKind;
using orx::control::Control;
using orx::io::SpanReader;
using orx::io::VectorWriter;

namespace {

// Hands out scripted read results one at a time.
class ScriptedReader final : public orx::io::Reader {
public:
    // Each read takes the front result. An empty script reads as end of input (0).
    std::deque<orx::IoResult<std::size_t>> script;
    orx::IoResult<std::size_t> read(orx::io::Bytes buf) override {
        if (script.empty()) return 0;
        auto r = std::move(script.front());
        script.pop_front();
        // A successful count fills that many bytes with 7, so the writer receives that many bytes.
        if (r) std::fill_n(buf.begin(), *r, std::uint8_t{7});
        return r;
    }
};

TEST(Copy, MovesBlocksAndReportsEachOne) {
    struct Case { std::size_t size; std::vector<std::uint64_t> progress; };
    // Progress is cumulative, reported after each block of at most 65536 bytes. For example,
    // 100000 bytes report 65536, then 100000, and an empty input reports nothing.
    for (const Case& c : {Case{0, {}}, Case{100000, {65536, 100000}}, Case{65536, {65536}}}) {
        std::vector<std::uint8_t> in(c.size, 0x5a), out;
        SpanReader r(in);
        VectorWriter w(out);
        std::vector<std::uint64_t> seen;
        Control ctl;
        ctl.progress = [&](std::uint64_t d) { seen.push_back(d); };
        auto n = orx::control::copy(r, w, ctl);
        ASSERT_TRUE(n) << n.error().display();
        EXPECT_EQ(*n, c.size);
        EXPECT_EQ(out, in);
        EXPECT_EQ(seen, c.progress);
        // done ends at the total copied.
        EXPECT_EQ(ctl.done, c.size);
    }
}

TEST(Copy, CancelFromInsideProgressStopsAfterThatBlock) {
    std::vector<std::uint8_t> in(200000, 1), out;
    SpanReader r(in);
    VectorWriter w(out);
    std::atomic<bool> flag{false};
    Control ctl;
    ctl.cancel = &flag;
    int calls = 0;
    // The flag is set during the first report, and copy checks it before the next block. So
    // exactly one block of 65536 of the 200000 bytes reaches the writer.
    ctl.progress = [&](std::uint64_t) { ++calls; flag = true; };
    auto n = orx::control::copy(r, w, ctl);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().kind(), Error::Kind::Cancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out.size(), 65536u);
}

TEST(Copy, EmptyReaderFailsOnlyWhenAlreadyCancelled) {
    std::vector<std::uint8_t> out;
    SpanReader r({});
    VectorWriter w(out);
    std::atomic<bool> flag{true};
    Control ctl;
    ctl.cancel = &flag;
    // Even with nothing to read, a flag set beforehand makes copy fail as Cancelled. With the flag
    // clear, the size-0 case above succeeds.
    EXPECT_EQ(orx::control::copy(r, w, ctl).error().kind(), Error::Kind::Cancelled);
}

TEST(Copy, RetriesInterruptedReadsAndCarriesErrorsOut) {
    ScriptedReader r;
    // EINTR is retried without surfacing. The 10 bytes after it are written. The damaged error
    // then comes out of copy with its original text, though it travelled as an IoError.
    r.script.push_back(std::unexpected(IoError::from_errno(EINTR)));
    r.script.push_back(10);
    r.script.push_back(std::unexpected(Error::damaged("a chunk failed authentication").into_io()));
    std::vector<std::uint8_t> out;
    VectorWriter w(out);
    Control ctl;
    auto n = orx::control::copy(r, w, ctl);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().display(), "the file is damaged or incomplete: a chunk failed authentication");
    EXPECT_EQ(out.size(), 10u);
}

TEST(ExactReader, ShrinkAndGrowAreRefused) {
    struct Case { std::size_t actual; std::size_t measured; const char* error; };
    // ExactReader is given 100 as the measured size. Reading 90 bytes reports a shrink, and a
    // 101st byte reports a grow. In both cases the writer still gets min(actual, measured) bytes.
    for (const Case& c : {Case{90, 100, "invalid input: a file shrank while it was being archived"},
                          Case{101, 100, "invalid input: a file grew while it was being archived"},
                          Case{100, 100, nullptr}}) {
        std::vector<std::uint8_t> in(c.actual, 3), out;
        SpanReader inner(in);
        orx::control::ExactReader r(c.measured, inner);
        VectorWriter w(out);
        Control ctl;
        auto n = orx::control::copy(r, w, ctl);
        if (c.error) {
            ASSERT_FALSE(n);
            EXPECT_EQ(n.error().display(), c.error);
            EXPECT_EQ(n.error().kind(), Error::Kind::InvalidInput);
            EXPECT_EQ(out.size(), std::min(c.actual, c.measured));
        } else {
            ASSERT_TRUE(n);
            EXPECT_EQ(*n, 100u);
        }
    }
}

TEST(ControlledReader, AdvancesOnEveryReadAndCancels) {
    std::vector<std::uint8_t> in(10, 1), out(4);
    SpanReader inner(in);
    std::atomic<bool> flag{false};
    Control ctl;
    ctl.cancel = &flag;
    std::vector<std::uint64_t> seen;
    ctl.progress = [&](std::uint64_t d) { seen.push_back(d); };
    orx::control::ControlledReader r(ctl, inner);
    EXPECT_EQ(*r.read(out), 4u);
    EXPECT_EQ(*r.read(out), 4u);
    EXPECT_EQ(*r.read(out), 2u);
    EXPECT_EQ(*r.read(out), 0u);
    // The final zero-byte read is also reported, repeating the total 10.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{4, 8, 10, 10}));
    flag = true;
    // Once the flag is set, the next read fails. Error::from turns that I/O error back into
    // Cancelled.
    auto e = r.read(out);
    ASSERT_FALSE(e);
    EXPECT_EQ(Error::from(std::move(e.error())).kind(), Error::Kind::Cancelled);
}

TEST(ErrorTravel, RoundTripsThroughStreams) {
    Error d = Error::damaged("the final chunk is empty");
    // into_io followed by Error::from keeps both kind and message.
    Error back = Error::from(std::move(d).into_io());
    EXPECT_EQ(back.kind(), Error::Kind::Damaged);
    EXPECT_EQ(back.display(), "the file is damaged or incomplete: the final chunk is empty");

    Error io = Error::io(IoError::from_errno(ENOSPC));
    IoError raw = std::move(io).into_io();
    EXPECT_EQ(raw.os_errno(), ENOSPC);
    // An OS error carries no payload, so converting it back yields Kind::Io with the system's text
    // for the errno.
    EXPECT_EQ(raw.payload(), nullptr);
    Error again = Error::from(std::move(raw));
    EXPECT_EQ(again.kind(), Error::Kind::Io);
    EXPECT_EQ(again.display(), "i/o error: No space left on device (os error 28)");
}

// Wraps `e` as the payload of `levels` further I/O errors.
IoError nest(Error e, int levels) {
    // Each further level wraps the previous IoError as the payload of a new one of IoKind::Other.
    IoError io = std::move(e).into_io();  // level 0 holds the error as its payload
    for (int i = 0; i < levels; ++i)
        io = IoError::with_payload(IoKind::Other, std::make_shared<const IoError>(std::move(io)));
    return io;
}

// Error::from looks through at most eight wrappings. At nine it stops and reports a plain Io
// error.
TEST(ErrorTravel, CarriedErrorIsFoundToLevelEightOnly) {
    Error at8 = Error::from(nest(Error::unsupported("x"), 8));
    EXPECT_EQ(at8.kind(), Error::Kind::Unsupported);
    Error at9 = Error::from(nest(Error::unsupported("x"), 9));
    EXPECT_EQ(at9.kind(), Error::Kind::Io);
}

TEST(ErrorText, DisplayAndDebugForms) {
    struct Case { Error e; const char* display; const char* debug; };
    Case cases[] = {
        {Error::wrong_passphrase(), "the passphrase does not open this file", "WrongPassphrase"},
        {Error::damaged("cut"), "the file is damaged or incomplete: cut", "Damaged(\"cut\")"},
        {Error::wrong_passphrase_or_damaged(), "the passphrase is wrong, or the file is damaged",
         "WrongPassphraseOrDamaged"},
        {Error::unsupported("a \"b\""), "unsupported: a \"b\"", "Unsupported(\"a \\\"b\\\"\")"},
        {Error::invalid_input("x"), "invalid input: x", "InvalidInput(\"x\")"},
        {Error::cancelled(), "cancelled", "Cancelled"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.display(), c.display);
        EXPECT_EQ(c.e.debug(), c.debug);
        // A copy made by copy_of shows the same display text.
        EXPECT_EQ(c.e.copy_of().display(), c.display);
    }
}

TEST(Utf8, StrictValidationAndLossyText) {
    EXPECT_TRUE(orx::error::is_utf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(orx::error::is_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(orx::error::is_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(orx::error::is_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    // One replacement character per maximal ill-formed subpart.
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(orx::error::lossy_utf8("a\xFF" "b"), "a" + r + "b");
    EXPECT_EQ(orx::error::lossy_utf8("\xF0\x9F\x98"), r);
    EXPECT_EQ(orx::error::lossy_utf8("\xED\xA0\x80"), r + r + r);
    EXPECT_EQ(orx::error::lossy_utf8("\xC0\x80"), r + r);
}

}  // namespace
