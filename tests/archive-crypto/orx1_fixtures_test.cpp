// Archives written by an independent implementation (tests/fixtures/orx1/README.md): our
// reader must open them and our writer, given the same salt, prefix and payload, must
// reproduce them byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive-crypto/support/orx1_support.hpp"
#include "orx_archive_crypto/orx1.hpp"

namespace orx = orx_archive_crypto;
namespace orx1 = orx_archive_crypto::orx1;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char* kPassphrase = "correct horse battery staple";

// Reads a fixture from the source tree whole. A file that cannot be opened yields no bytes, and
// the size check in the test then fails on it.
Bytes load(const std::string& name) {
    std::ifstream f(std::string(BREVANE_SOURCE_DIR) + "/tests/fixtures/orx1/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

struct Fixture {
    const char* file;
    std::uint32_t memory, iterations, lanes, chunk;
    std::size_t payload;  // tar bytes, ending in two zero blocks (at least 1,024)
    std::string first_name;
};

TEST(Orx1Fixtures, OpenAndReproduce) {
    const Fixture fixtures[] = {
        {"empty-payload.orxz", 64, 1, 1, 64, 1024, ""},
        {"tree-small-chunks.orxz", 256, 2, 2, 1000, 14336, "tree/"},
        {"hello-default-settings.orxz", 65536, 3, 4, 1048576, 2048, "hello.txt"},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        const Bytes file = load(f.file);
        ASSERT_GT(file.size(), orx1::kHeaderBlockBytes);

        // Header::decode takes only the first 47 bytes of the header block. The salt and nonce
        // prefix checked below are the same fixed values in every fixture.
        auto header = orx1::Header::decode(std::span<const std::uint8_t, 47>(file.data(), 47));
        ASSERT_TRUE(header) << header.error().display();
        EXPECT_EQ(orx1_test::to_hex(header->salt), "000102030405060708090a0b0c0d0e0f");
        EXPECT_EQ(orx1_test::to_hex(header->nonce_prefix), "a0a1a2a3a4a5a6");
        EXPECT_EQ(header->memory, f.memory);
        EXPECT_EQ(header->iterations, f.iterations);
        EXPECT_EQ(header->lanes, f.lanes);
        EXPECT_EQ(header->chunk, f.chunk);

        auto opened = orx1_test::open_file(kPassphrase, file, 777);
        ASSERT_FALSE(opened.error) << opened.error->display();
        const Bytes& tar = opened.plaintext;
        ASSERT_EQ(tar.size(), f.payload);
        EXPECT_EQ(tar.size() % 512, 0u);
        EXPECT_TRUE(std::all_of(tar.end() - 1024, tar.end(), [](std::uint8_t b) { return b == 0; }));
        // A tar header begins with the entry's NUL-padded name, so reading the plaintext as a C
        // string gives the first name. The empty payload is all zero blocks and reads as "".
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tar.data())), f.first_name);
        // Each chunk carries a 16-byte tag, and an empty payload still counts as one chunk. For
        // tree-small-chunks, 14336 bytes in chunks of 1000 give 15 chunks, so the file is the
        // header block plus 14336 plus 240 bytes.
        const std::size_t chunks = tar.empty() ? 1 : (tar.size() + f.chunk - 1) / f.chunk;
        EXPECT_EQ(file.size(), orx1::kHeaderBlockBytes + tar.size() + 16 * chunks);

        // Sealing the opened payload again under the decoded header, which holds the same salt,
        // prefix and costs, must reproduce the fixture byte for byte.
        EXPECT_EQ(orx1_test::seal_file(kPassphrase, *header, tar), file);
    }
}

TEST(Orx1Fixtures, WrongPassphraseIsToldApartFromDamage) {
    const Bytes file = load("tree-small-chunks.orxz");
    // A passphrase that differs only by one appended byte must be reported as WrongPassphrase, not
    // as damage.
    auto wrong = orx1_test::open_file("correct horse battery stapler", file);
    ASSERT_TRUE(wrong.error);
    EXPECT_EQ(wrong.error->kind(), orx::Error::Kind::WrongPassphrase);

    Bytes damaged = file;
    // Each sealed chunk takes 1000 bytes plus a 16-byte tag. Chunks 0 to 4 therefore fill the
    // first 5080 bytes after the header block, and this flips the fourth byte of chunk 5.
    damaged[orx1::kHeaderBlockBytes + 5 * (1000 + 16) + 3] ^= 1;  // inside chunk 5
    auto opened = orx1_test::open_file(kPassphrase, damaged);
    ASSERT_TRUE(opened.error);
    EXPECT_EQ(opened.error->kind(), orx::Error::Kind::Damaged);
    EXPECT_EQ(opened.error->text(), "a chunk failed authentication");
    EXPECT_EQ(opened.plaintext.size(), 5000u);  // the five chunks before the damaged one
}

}  // namespace
