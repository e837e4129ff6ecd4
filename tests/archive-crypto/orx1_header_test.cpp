/*
 * Pins down the ORX1 header byte for byte and the order in which bad input is refused. A
 * known-answer file fixes the exact layout, and encode and decode must round-trip the four
 * parameters. check_params, Header::decode, check_write_floor and begin_write must each refuse bad
 * settings with a fixed text and error kind, checked in a fixed order. Later tests change single
 * bytes of a sealed file, cancel before derivation and vary passphrase bytes. Each must show the
 * expected error kind and output nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "orx_archive_crypto/orx1.hpp"
#include "archive-crypto/support/orx1_support.hpp"

namespace orx = orx_archive_crypto;
namespace orx1 = orx_archive_crypto::orx1;
using orx::Error;
using orx1_test::cheap_header;
using orx1_test::from_hex;
using orx1_test::pass;
using orx1_test::seal_file;
using orx1_test::to_hex;

namespace {

// Computed independently of this code: the two labels, HKDF with no salt, the header MAC,
// the big-endian counter and final flag, and the 79-byte associated data all shape it.
TEST(Orx1KnownAnswer, TwoChunksOfHelloWorld) {
    const std::string expected =
        "4f52585a0101010008000000010000000100000010000000101112131415161718191a1b1c1d1e1fa0a1a2a3a4a5a6"
        "6d1b17565db41d9234a30919b84f203296886feb18e8b2ae678e7820bd2ab254210dfed35ac634a1eeac51fae1d14cf9f8990d43867d1a9c"
        "92c64054601bba55b44f644e49f0bbd6dae808465ae64708ab2b";
    auto file = seal_file("pw", cheap_header(16), orx::io::as_bytes("hello world, orx1!"));
    // 18 bytes in chunks of 16 make two chunks with a 16-byte tag each, after the 79-byte header
    // block: 79 + 18 + 32 = 129.
    EXPECT_EQ(file.size(), 129u);
    EXPECT_EQ(to_hex(file), expected);

    // Opens the expected bytes rather than the freshly sealed ones, so the reader is checked
    // against the independent answer as well.
    auto opened = orx1_test::open_file("pw", from_hex(expected));
    ASSERT_FALSE(opened.error) << opened.error->display();
    EXPECT_EQ(std::string(opened.plaintext.begin(), opened.plaintext.end()), "hello world, orx1!");
}

TEST(Orx1Header, EncodeDecodeRoundTrip) {
    orx1::Header h = cheap_header(1000);
    h.memory = 1048576;
    h.iterations = 64;
    h.lanes = 16;
    auto bytes = h.encode();
    // The first 24 bytes are eight constant bytes, then memory, iterations, lanes and chunk as
    // 32-bit little-endian words; 1000, for instance, is e8 03 00 00. The 16-byte salt and 7-byte
    // prefix fill the rest of the 47.
    EXPECT_EQ(to_hex({bytes.data(), 24}), "4f52585a01010100" "00001000" "40000000" "10000000" "e8030000");
    auto back = orx1::Header::decode(bytes);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(back->salt, h.salt);
    EXPECT_EQ(back->nonce_prefix, h.nonce_prefix);
    EXPECT_EQ(back->memory, h.memory);
    EXPECT_EQ(back->iterations, h.iterations);
    EXPECT_EQ(back->lanes, h.lanes);
    EXPECT_EQ(back->chunk, h.chunk);
}

TEST(Orx1Header, ParameterLimitsInOrder) {
    struct Case {
        std::uint32_t memory, iterations, lanes, chunk;
        const char* failure;  // nullptr: accepted
    };
    // The checks run lanes, iterations, memory, chunk. Memory's lower bound scales with lanes, so
    // 128 passes with 16 lanes while 127 fails. The all-zero rows show which check is reached
    // first.
    const Case cases[] = {
        {8, 1, 1, 16, nullptr},
        {1048576, 64, 16, 16777216, nullptr},
        {128, 1, 16, 16, nullptr},
        {64, 1, 0, 16, "Argon2id lanes must be 1 to 16, not 0"},
        {64, 1, 17, 16, "Argon2id lanes must be 1 to 16, not 17"},
        {64, 0, 1, 16, "Argon2id iterations must be 1 to 64, not 0"},
        {64, 65, 1, 16, "Argon2id iterations must be 1 to 64, not 65"},
        {127, 1, 16, 16, "Argon2id memory must be 8 x lanes to 1048576 KiB, not 127"},
        {7, 1, 1, 16, "Argon2id memory must be 8 x lanes to 1048576 KiB, not 7"},
        {1048577, 1, 1, 16, "Argon2id memory must be 8 x lanes to 1048576 KiB, not 1048577"},
        {8, 1, 1, 15, "chunk size must be 16 to 16777216 bytes, not 15"},
        {8, 1, 1, 16777217, "chunk size must be 16 to 16777216 bytes, not 16777217"},
        // Several failures at once: the first row of the table wins.
        {0, 0, 0, 0, "Argon2id lanes must be 1 to 16, not 0"},
        {0, 0, 1, 0, "Argon2id iterations must be 1 to 64, not 0"},
        {0, 1, 1, 0, "Argon2id memory must be 8 x lanes to 1048576 KiB, not 0"},
        // 8 x lanes must not wrap or be skipped for the largest lane count.
        {4294967295u, 1, 16, 16, "Argon2id memory must be 8 x lanes to 1048576 KiB, not 4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.memory) + "/" + std::to_string(c.iterations) + "/" + std::to_string(c.lanes) + "/" +
                     std::to_string(c.chunk));
        auto why = orx1::check_params(c.memory, c.iterations, c.lanes, c.chunk);
        // value_or turns an accepted setting, which has no message, into the word "accepted", so
        // one comparison covers both outcomes.
        EXPECT_EQ(why.value_or("accepted"), c.failure ? c.failure : "accepted");

        // The reader reports the same text as Unsupported.
        orx1::Header h = cheap_header(c.chunk);
        h.memory = c.memory;
        h.iterations = c.iterations;
        h.lanes = c.lanes;
        // Decoding the same values must give check_params' exact message, with kind Unsupported.
        auto decoded = orx1::Header::decode(h.encode());
        if (c.failure) {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().kind(), Error::Kind::Unsupported);
            EXPECT_EQ(decoded.error().text(), c.failure);
        } else {
            EXPECT_TRUE(decoded);
        }
    }
}

TEST(Orx1Header, ConstantFieldsInOrder) {
    struct Case {
        std::size_t offset;
        std::uint8_t value;
        std::string text;
    };
    const std::string unknown_id = "the file uses an ORX1 algorithm identifier this library does not know";
    const Case cases[] = {
        {0, 'o', "not a ORX1 file"},
        {3, 'Y', "not a ORX1 file"},
        {4, 2, "ORX1 version 2 (this app reads version 1)"},
        {4, 0, "ORX1 version 0 (this app reads version 1)"},
        {5, 2, unknown_id},
        {6, 0, unknown_id},
        {7, 1, unknown_id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        auto bytes = cheap_header(16).encode();
        bytes[c.offset] = c.value;
        // Offset 20 is the low byte of the chunk field, so with cheap_header(16) this makes the
        // chunk 0. Decode must still name the altered constant field instead.
        bytes[20] = 0;  // also a chunk size of 0: the constant fields are checked first
        auto decoded = orx1::Header::decode(bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind(), Error::Kind::Unsupported);
        EXPECT_EQ(decoded.error().text(), c.text);
    }
    // A bad version and a bad identifier together: the version is reported.
    auto bytes = cheap_header(16).encode();
    bytes[4] = 9;
    bytes[6] = 9;
    // The version at offset 4 is checked before the identifier bytes at offsets 5 to 7.
    EXPECT_EQ(orx1::Header::decode(bytes).error().text(), "ORX1 version 9 (this app reads version 1)");
}

TEST(Orx1Header, WriterFloor) {
    // The floor is 65536 KiB and 3 passes. One KiB or one pass less is refused with both values
    // named, and an empty optional means accepted.
    EXPECT_FALSE(orx1::check_write_floor(65536, 3, 4));
    EXPECT_EQ(orx1::check_write_floor(65535, 3, 4).value_or(""),
              "Argon2id costs are below the writer's floor of 65536 KiB and 3 passes (got 65535 KiB, 3 passes)");
    EXPECT_EQ(orx1::check_write_floor(65536, 2, 4).value_or(""),
              "Argon2id costs are below the writer's floor of 65536 KiB and 3 passes (got 65536 KiB, 2 passes)");
}

// The writer refuses bad settings as InvalidInput before deriving anything or writing a byte.
TEST(Orx1Header, BeginWriteChecksInOrder) {
    struct Case {
        orx1::Orx1Settings settings;
        std::string passphrase;
        std::string text;
    };
    // Rows break the rules of several stages at once, so only the first stage's message may
    // appear. {8, 1, 1, 15} is also under the floor and has an empty passphrase, yet only the
    // chunk limit is named.
    const Case cases[] = {
        {{65536, 3, 0, 1048576}, "pw", "Argon2id lanes must be 1 to 16, not 0"},
        {{65536, 3, 4, 15}, "pw", "chunk size must be 16 to 16777216 bytes, not 15"},
        // The limits come before the floor, the floor before the empty passphrase.
        {{8, 1, 1, 15}, "", "chunk size must be 16 to 16777216 bytes, not 15"},
        {{65536, 2, 4, 1048576}, "", "Argon2id costs are below the writer's floor of 65536 KiB and 3 passes (got 65536 KiB, 2 passes)"},
        {{65535, 3, 4, 1048576}, "pw", "Argon2id costs are below the writer's floor of 65536 KiB and 3 passes (got 65535 KiB, 3 passes)"},
        {{65536, 3, 4, 1048576}, "", "the passphrase is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> out;
        orx::io::VectorWriter sink(out);
        orx::Control control;
        auto w = orx1::begin_write(sink, pass(c.passphrase), c.settings, {}, {}, control);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().kind(), Error::Kind::InvalidInput);
        EXPECT_EQ(w.error().text(), c.text);
        // The refusal must come before anything reaches the sink.
        EXPECT_TRUE(out.empty());
    }
}

TEST(Orx1Header, CancellationDuringDerivationStopsBeforeAnyOutput) {
    // The flag is set before either call, so begin_write and begin_read must both return
    // Cancelled, and the writer must leave the sink empty.
    std::atomic<bool> cancel{true};
    orx::Control control;
    control.cancel = &cancel;
    std::vector<std::uint8_t> out;
    orx::io::VectorWriter sink(out);
    auto w = orx1::begin_write(sink, pass("pw"), {65536, 3, 1, 16}, {}, {}, control);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind(), Error::Kind::Cancelled);
    EXPECT_TRUE(out.empty());

    // seal_file is called without this control, so the file is made normally and only the read
    // sees the cancellation.
    auto file = seal_file("pw", cheap_header(16), orx::io::as_bytes("x"));
    orx::io::SpanReader in(file);
    auto r = orx1::begin_read(in, pass("pw"), control);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Cancelled);
}

TEST(Orx1Header, KeysDependOnEveryPassphraseByte) {
    // "é" precomposed and decomposed: no normalisation, so different keys.
    const std::string composed = "caf\xc3\xa9", decomposed = "cafe\xcc\x81";
    auto a = seal_file(composed, cheap_header(16), orx::io::as_bytes("x"));
    auto b = seal_file(composed, cheap_header(16), orx::io::as_bytes("x"));
    auto c = seal_file(decomposed, cheap_header(16), orx::io::as_bytes("x"));
    // Sealing the same inputs twice gives equal files, so the difference found in bytes 47 to 78
    // between a and c comes from the passphrase alone.
    EXPECT_EQ(a, b);
    EXPECT_NE(std::vector(a.begin() + 47, a.begin() + 79), std::vector(c.begin() + 47, c.begin() + 79));
    auto opened = orx1_test::open_file(decomposed, a);
    ASSERT_TRUE(opened.error);
    EXPECT_EQ(opened.error->kind(), Error::Kind::WrongPassphrase);
}

TEST(Orx1Header, ShortOrForeignInput) {
    auto file = seal_file("pw", cheap_header(16), orx::io::as_bytes("payload"));
    struct Case {
        std::vector<std::uint8_t> bytes;
        Error::Kind kind;
        std::string text;
    };
    // Input without the full magic, including no input at all, is not ORX1. A prefix of a real
    // file that has the magic but stops before the 79-byte block ends is damage instead.
    std::vector<Case> cases = {
        {{}, Error::Kind::Unsupported, "not a ORX1 file"},
        {{'O', 'R', 'X'}, Error::Kind::Unsupported, "not a ORX1 file"},
        {{'P', 'K', 3, 4, 0, 0}, Error::Kind::Unsupported, "not a ORX1 file"},
        {{file.begin(), file.begin() + 4}, Error::Kind::Damaged, "the header is cut short"},
        {{file.begin(), file.begin() + 78}, Error::Kind::Damaged, "the header is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        auto opened = orx1_test::open_file("pw", c.bytes);
        ASSERT_TRUE(opened.error);
        EXPECT_EQ(opened.error->kind(), c.kind);
        EXPECT_EQ(opened.error->text(), c.text);
    }
}

// Changing any one byte of the 79: the constant fields and the limits are refused by name,
// every other change (salt, prefix, costs within limits, MAC) reads as a wrong passphrase.
TEST(Orx1Header, EveryHeaderByteIsProtected) {
    auto file = seal_file("pw", cheap_header(16), orx::io::as_bytes("some payload bytes"));
    struct Case {
        std::size_t offset;
        std::uint8_t value;
        Error::Kind kind;
    };
    // A parameter changed within the limits is caught only as a wrong passphrase. One changed past
    // a limit is refused by name as Unsupported.
    std::vector<Case> cases = {
        {8, 9, Error::Kind::WrongPassphrase},     // memory 9 KiB
        {11, 0x10, Error::Kind::Unsupported},     // memory over the limit
        {12, 2, Error::Kind::WrongPassphrase},    // 2 passes
        {13, 1, Error::Kind::Unsupported},        // 257 passes
        {16, 0, Error::Kind::Unsupported},        // no lanes
        {16, 2, Error::Kind::Unsupported},        // 2 lanes need 16 KiB
        {20, 17, Error::Kind::WrongPassphrase},   // chunk 17
        {23, 1, Error::Kind::Unsupported},        // chunk over the limit
    };
    // Flipping bit 0x20 in any of the eight constant bytes must read as Unsupported. Flipping the
    // lowest bit of each byte from 24 to the end of the block (salt, prefix, MAC) must read as
    // WrongPassphrase.
    for (std::size_t i = 0; i < 8; ++i) cases.push_back({i, static_cast<std::uint8_t>(file[i] ^ 0x20), Error::Kind::Unsupported});
    for (std::size_t i = 24; i < orx1::kHeaderBlockBytes; ++i)
        cases.push_back({i, static_cast<std::uint8_t>(file[i] ^ 0x01), Error::Kind::WrongPassphrase});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        auto damaged = file;
        damaged[c.offset] = c.value;
        auto opened = orx1_test::open_file("pw", damaged);
        ASSERT_TRUE(opened.error);
        EXPECT_EQ(opened.error->kind(), c.kind) << opened.error->display();
        // However a header byte is changed, no plaintext is released.
        EXPECT_TRUE(opened.plaintext.empty());
    }
    // An intact file opened with a passphrase one letter off gives the same kind as the altered
    // bytes above.
    auto opened = orx1_test::open_file("px", file);
    ASSERT_TRUE(opened.error);
    EXPECT_EQ(opened.error->kind(), Error::Kind::WrongPassphrase);
}

}  // namespace
