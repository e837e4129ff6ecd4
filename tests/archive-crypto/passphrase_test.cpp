/*
 * Checks the passphrase module: the exact content of the built-in word list, the generator's count
 * limits and output shapes, the random byte source, and the Passphrase value that takes over a
 * string. Kind 1 passphrases are counted in characters from kCharacterAlphabet. Every other kind
 * tried here is counted in list words joined by hyphens, which is_word_passphrase parses back.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../../archive-crypto/src/passphrase/wordlist.hpp"
#include "orx_archive_crypto/passphrase.hpp"

namespace orx = orx_archive_crypto;
using orx::Error;
using orx::Passphrase;
using orx::passphrase::generate_passphrase;
using orx::passphrase::detail::kWords;

namespace {

// Pins the list by its size, first and last word, allowed characters, and the SHA-256 of all words
// each followed by a newline, so changing any word or their order fails.
TEST(WordList, IsTheEffLargeList) {
    ASSERT_EQ(kWords.size(), 7776u);
    EXPECT_EQ(kWords.front(), "abacus");
    EXPECT_EQ(kWords.back(), "zoom");
    std::string joined;
    for (auto w : kWords) {
        joined += w;
        joined += '\n';
        EXPECT_TRUE(w.size() >= 3 && w.size() <= 9) << w;
        EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; })) << w;
    }
    EXPECT_EQ(joined.size(), 62144u);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    std::string hex;
    // Lower-case hex, high nibble first.
    for (unsigned char b : digest) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex, "6d557f0693958fb5e650b68b5bee585eb82cf4da32965505c789e924743bc522");
}

// True when `text` is exactly `count` list words joined by "-" (some words hold a hyphen of
// their own, so a plain split would not do).
bool is_word_passphrase(std::string_view text, unsigned count) {
    // Built once and shared by every recursive call.
    static const std::set<std::string_view> words(kWords.begin(), kWords.end());
    if (count == 0) return text.empty();
    // Every prefix that is a list word and is followed by a hyphen is tried, so a word containing
    // its own hyphen is still matched whole.
    for (std::size_t end = 1; end <= text.size(); ++end) {
        if (!words.count(text.substr(0, end))) continue;
        if (count == 1 && end == text.size()) return true;
        // The end < text.size() test keeps text[end] in range.
        if (end < text.size() && text[end] == '-' && is_word_passphrase(text.substr(end + 1), count - 1)) return true;
    }
    return false;
}

TEST(Generator, CountLimits) {
    struct Case {
        unsigned kind, count;
        const char* failure;
    };
    // Kinds 0 and 2 take 5 to 64 words and kind 1 takes 13 to 256 characters. Kind 7 with count 7
    // is accepted and checked as seven words, while kind 1 with 7 is refused.
    const Case cases[] = {
        {0, 4, "a generated passphrase has 5 to 64 words, not 4"},
        {0, 65, "a generated passphrase has 5 to 64 words, not 65"},
        {2, 4, "a generated passphrase has 5 to 64 words, not 4"},
        {1, 12, "a generated passphrase has 13 to 256 characters, not 12"},
        {1, 257, "a generated passphrase has 13 to 256 characters, not 257"},
        {1, 7, "a generated passphrase has 13 to 256 characters, not 7"},
        {0, 5, nullptr},
        {0, 64, nullptr},
        {7, 7, nullptr},
        {1, 13, nullptr},
        {1, 256, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.count));
        auto p = generate_passphrase(c.kind, c.count);
        if (c.failure) {
            ASSERT_FALSE(p);
            EXPECT_EQ(p.error().kind(), Error::Kind::InvalidInput);
            EXPECT_EQ(p.error().text(), c.failure);
            continue;
        }
        ASSERT_TRUE(p) << p.error().display();
        if (c.kind == 1) {
            EXPECT_EQ(p->size(), c.count);
        } else {
            EXPECT_TRUE(is_word_passphrase(p->text(), c.count)) << p->text();
        }
    }
}

TEST(Generator, WordsAreListWordsJoinedByHyphens) {
    for (int i = 0; i < 200; ++i) {
        auto p = generate_passphrase(0, 7);
        ASSERT_TRUE(p);
        ASSERT_TRUE(is_word_passphrase(p->text(), 7)) << p->text();
        // Seven words need six joining hyphens; words that hold their own hyphen add more.
        EXPECT_GE(std::count(p->text().begin(), p->text().end(), '-'), 6);
    }
}

// Every symbol of the alphabet turns up and nothing else does (no l, o, 0 or 1).
TEST(Generator, CharactersUseTheWholeAlphabetOnly) {
    // 100 passphrases of 256 characters give 25600 draws, enough to expect every symbol.
    std::set<char> seen;
    for (int i = 0; i < 100; ++i) {
        auto p = generate_passphrase(1, 256);
        ASSERT_TRUE(p);
        seen.insert(p->text().begin(), p->text().end());
    }
    const std::string_view alphabet = orx::passphrase::kCharacterAlphabet;
    EXPECT_EQ(seen, std::set<char>(alphabet.begin(), alphabet.end()));
    for (char bad : {'l', 'o', '0', '1'}) EXPECT_FALSE(seen.count(bad));
}

TEST(RandomSource, FillsBuffers) {
    // Filling an empty buffer succeeds.
    EXPECT_TRUE(orx::passphrase::fill_random({}));
    std::vector<std::uint8_t> a(64), b(64);
    ASSERT_TRUE(orx::passphrase::fill_random(a));
    ASSERT_TRUE(orx::passphrase::fill_random(b));
    // The two fills are compared with each other and with all zeros.
    EXPECT_NE(a, b);
    EXPECT_NE(a, std::vector<std::uint8_t>(64));
}

// The text's bytes are kept exactly, and the string they came from keeps no copy of them.
TEST(PassphraseValue, TakesTheTextAndWipesItsSource) {
    // A short text with spaces and a newline, and a 202-byte one ending in non-ASCII bytes; both
    // must come through unchanged.
    for (std::string original : {std::string(" pw \n"), std::string(200, 'k') + "\xc3\xa9"}) {
        std::string source = original;
        const char* old = source.data();
        const std::size_t capacity = source.capacity();
        Passphrase p(std::move(source));
        EXPECT_EQ(p.text(), original);
        ASSERT_EQ(source.data(), old);  // the source still owns its buffer, now cleared
        EXPECT_TRUE(source.empty());
        // Every byte of the old capacity is zero, not only the former length.
        EXPECT_TRUE(std::all_of(old, old + capacity, [](char c) { return c == 0; }));

        Passphrase moved(std::move(p));
        EXPECT_EQ(moved.text(), original);
        // A moved-from Passphrase reports empty.
        EXPECT_TRUE(p.empty());
    }
}

}  // namespace
