/*
 * Tests the ZIP AES cipher from aes.hpp against fixed answers, against a separate OpenSSL
 * computation and against archives written by outside tools. derive turns a passphrase, a salt and
 * a strength into a cipher object. The tests use its verifier, keystream, encrypt, decrypt and
 * authenticate, and then finish with auth_code or verify. Both of those are called on an rvalue,
 * so each cipher ends with one of them and is not used again. The tests check that splitting data
 * across calls, or moving the cipher, keeps the counter stream and the MAC continuous. They also
 * check that verify rejects any code that is altered or has the wrong length.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <numeric>
#include <string>
#include <vector>

#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/zipw_peers.hpp"
#include "orx_archive_crypto/zip/aes.hpp"

namespace orx = orx_archive_crypto;
namespace aes = orx::zip::aes;
using aes::AesStrength;

namespace {

// Parses two hex digits at a time, so {"256b"} gives {0x25, 0x6b}. A trailing odd digit is dropped
// because the loop needs i + 1 < size, and an empty string gives an empty vector; std::stoi throws
// on a pair that is not hex.
std::vector<std::uint8_t> unhex(std::string_view h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// Lowercase hex with the high nibble first: bytes {0x25, 0x6b} become "256b", the same form as the
// expected strings in the tests.
std::string hex(orx::io::ConstBytes b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Returns 0, 1, ..., n-1 as bytes, wrapping past 255 because iota increments a uint8_t. The tests
// use it as a deterministic salt of 8, 12 or 16 bytes.
std::vector<std::uint8_t> seq(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

orx::io::ConstBytes text(std::string_view s) { return orx::io::as_bytes(s); }

// AES-ECB of one block with an independent OpenSSL call, for checking derived keys.
std::vector<std::uint8_t> ecb_block(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& block) {
    // The key length picks the cipher: 16 bytes selects AES-128, 24 selects AES-192, and any other
    // length falls to AES-256.
    const EVP_CIPHER* c = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The output gets room for a full extra block so EncryptUpdate cannot overrun it; it is cut to
    // the one 16-byte block afterwards.
    std::vector<std::uint8_t> out(32);
    int n = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), nullptr), 1);
    // With padding off, the single update yields exactly the AES of the input block, so no
    // EncryptFinal call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), 16), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(16);
    return out;
}

TEST(ZipAes, Aes256KnownAnswer) {
    auto salt = seq(16);
    auto c = aes::derive(text("password"), salt, AesStrength::Aes256);
    EXPECT_EQ(hex(c.verifier()), "256b");
    std::string msg = "The quick brown fox!";  // counter blocks 1 and 2, the second used for 4 bytes
    std::vector<std::uint8_t> buf(msg.begin(), msg.end());
    c.encrypt(buf);
    EXPECT_EQ(hex(buf), "dfbcaf7ba944fec02667f6f2d4d256664b0889e8");
    // auth_code consumes the cipher. The expected code has 20 hex digits, which is 10 bytes.
    auto code = std::move(c).auth_code();
    EXPECT_EQ(hex(code), "c61adeda8e93535f38ee");
}

// The derived AES key shows in the first keystream block (AES of counter 1, little-endian);
// the HMAC key in the code over no data.
TEST(ZipAes, DerivedKeysPerStrength) {
    struct Case {
        AesStrength s;
        // The salt length that salt_length must report for this strength; seq of this length is
        // also the salt passed to derive.
        std::size_t salt;
        const char* passphrase;
        const char* aes_key;
        const char* hmac_key;  // empty: not checked
        const char* verifier;
    };
    const std::string hundred_a(100, 'a');
    const Case cases[] = {
        {AesStrength::Aes128, 8, "password", "b0bbdb6c37772ceae8ae7a5a2ce543af", "e974701704c827143606d8ccdb776444", "b51c"},
        {AesStrength::Aes192, 12, "password", "9d6e5eab9c27bcb07d5d8158195d79325a135929c2018dca", "", "c58d"},
        {AesStrength::Aes256, 16, "password", "0304aef3fd11c4e11b4d47a327add982e513f762a8bd809db5bdf4642cb79b14",
         "e78b0eb3d9243415743b2fe4f5e67c6689bd2c3e512d0fda622dd7d1b0565b83", "256b"},
        {AesStrength::Aes256, 16, "", "", "", "3bc9"},
        {AesStrength::Aes256, 16, hundred_a.c_str(), "", "", "4e71"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(aes::printed_name(k.s)) + " '" + k.passphrase + "'");
        auto salt = seq(k.salt);
        EXPECT_EQ(aes::salt_length(k.s), k.salt);
        auto c = aes::derive(text(k.passphrase), salt, k.s);
        EXPECT_EQ(hex(c.verifier()), k.verifier);
        std::vector<std::uint8_t> block(16, 0);
        // Running the keystream over zeros leaves the raw keystream in the block, so its first 16
        // bytes can be compared with AES-ECB of counter 1.
        c.keystream(block);
        if (*k.aes_key) {
            // Counter 1 in little-endian order: byte 0 is 1 and the other 15 bytes are 0.
            std::vector<std::uint8_t> one(16, 0);
            one[0] = 1;
            EXPECT_EQ(hex(block), hex(ecb_block(unhex(k.aes_key), one)));
        }
        if (*k.hmac_key) {
            auto key = unhex(k.hmac_key);
            unsigned char mac[20];
            unsigned int len = 0;
            // HMAC-SHA1 over zero bytes of data. The cipher has processed no data through its MAC,
            // only keystream, so its code must equal the first 10 bytes of this MAC.
            HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), nullptr, 0, mac, &len);
            EXPECT_EQ(hex(std::move(c).auth_code()), hex({mac, 10}));
        }
    }
}

TEST(ZipAes, PrintedNamesAndSizes) {
    EXPECT_EQ(aes::printed_name(AesStrength::Aes128), "Aes128");
    EXPECT_EQ(aes::printed_name(AesStrength::Aes192), "Aes192");
    EXPECT_EQ(aes::printed_name(AesStrength::Aes256), "Aes256");
    EXPECT_EQ(aes::key_length(AesStrength::Aes192), 24u);
}

// Any split of the data gives the same ciphertext and code as one call: catches a dropped
// keystream tail, a restarted counter and a batch boundary off by one.
TEST(ZipAes, SplitsDoNotChangeTheResult) {
    // 300000 bytes span many 16-byte blocks and several 65536-byte pieces. The index-based formula
    // keeps the data from repeating with a short period.
    std::vector<std::uint8_t> data(300000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    auto salt = seq(16);

    auto whole = data;
    auto c0 = aes::derive(text("pw"), salt, AesStrength::Aes256);
    c0.encrypt(whole);
    auto code0 = std::move(c0).auth_code();

    // Splits of 15 and 17 bytes straddle block boundaries, 16 stays aligned, and 1 byte is the
    // smallest step. The mixed pattern adds a zero-length call and pieces on either side of 65536.
    const std::vector<std::vector<std::size_t>> patterns = {{1}, {15}, {16}, {17}, {65536}, {0, 3, 65533, 65537, 7}};
    for (const auto& pat : patterns) {
        SCOPED_TRACE(pat.size() == 1 ? std::to_string(pat[0]) : "mixed");
        auto buf = data;
        auto c = aes::derive(text("pw"), salt, AesStrength::Aes256);
        std::size_t pos = 0, i = 0;
        while (pos < buf.size()) {
            // The pattern repeats cyclically, and the last piece is clipped to the bytes that
            // remain.
            std::size_t n = std::min(pat[i++ % pat.size()], buf.size() - pos);
            c.encrypt({buf.data() + pos, n});
            pos += n;
        }
        EXPECT_TRUE(buf == whole);
        EXPECT_EQ(std::move(c).auth_code(), code0);
    }

    // Reading back: MAC-only pass, then a decrypting pass in odd pieces.
    auto a = aes::derive(text("pw"), salt, AesStrength::Aes256);
    // authenticate only feeds the MAC and leaves whole unchanged, so it checks the ciphertext
    // without decrypting it.
    a.authenticate(whole);
    EXPECT_TRUE(std::move(a).verify(code0));
    auto d = aes::derive(text("pw"), salt, AesStrength::Aes256);
    auto back = whole;
    // 4099 is not a multiple of 16, so every call after the first starts partway through a
    // keystream block.
    for (std::size_t pos = 0; pos < back.size(); pos += 4099) d.decrypt({back.data() + pos, std::min<std::size_t>(4099, back.size() - pos)});
    EXPECT_TRUE(back == data);
    EXPECT_TRUE(std::move(d).verify(code0));
}

TEST(ZipAes, VerifyRejectsAnyAlteredOrMisSizedCode) {
    auto salt = seq(16);
    std::vector<std::uint8_t> ct(100, 0x42);
    // Each call returns a fresh cipher that has already MACed ct. A new one is needed for every
    // check because verify and auth_code consume the cipher.
    auto make = [&] {
        auto c = aes::derive(text("password"), salt, AesStrength::Aes256);
        c.authenticate(ct);
        return c;
    };
    auto code = make().auth_code();
    std::vector<std::uint8_t> good(code.begin(), code.end());
    EXPECT_TRUE(make().verify(good));
    // Flips the low bit of one code byte at a time, so every position of the 10-byte code is
    // tested.
    for (std::size_t i = 0; i < good.size(); ++i) {
        auto bad = good;
        bad[i] ^= 0x01;
        EXPECT_FALSE(make().verify(bad)) << "byte " << i;
    }
    // A code one byte short (9 bytes) and one a byte long (11 bytes) must both be rejected, even
    // though their common bytes match.
    EXPECT_FALSE(make().verify({good.data(), 9}));
    auto longer = good;
    longer.push_back(0);
    EXPECT_FALSE(make().verify(longer));
    // A flipped ciphertext byte fails as well.
    auto c = aes::derive(text("password"), salt, AesStrength::Aes256);
    // The altered ciphertext is MACed by a new cipher and compared with the code of the unaltered
    // data.
    ct[50] ^= 0x80;
    c.authenticate(ct);
    EXPECT_FALSE(std::move(c).verify(good));
}

TEST(ZipAes, MovedCipherContinuesTheStream) {
    auto salt = seq(16);
    std::vector<std::uint8_t> a(40, 0), b(40, 0);
    auto c1 = aes::derive(text("x"), salt, AesStrength::Aes128);
    // 7 bytes leave the stream partway into its first block. The moved-to cipher must continue
    // from byte 7, so the two pieces total the same 40 bytes that c3 produces in one call.
    c1.keystream({a.data(), 7});
    auto c2 = std::move(c1);
    c2.keystream({a.data() + 7, 33});
    auto c3 = aes::derive(text("x"), salt, AesStrength::Aes128);
    c3.keystream(b);
    EXPECT_EQ(a, b);
}

// Entries that 7-Zip (AE-2) and bsdtar (AE-1) write at each strength they offer decrypt
// and authenticate here.
TEST(ZipAes, OpensPeerEntriesAtEveryStrength) {
    auto sz = zipw::seven_zip();
    auto bsdtar = zipw::find_program({"bsdtar"});
    // The test is skipped only when both tools are missing; if one is present, its archives are
    // still checked.
    if (!sz && !bsdtar) GTEST_SKIP() << "neither 7-Zip nor bsdtar is installed";
    orx_test::ScratchDir t;
    std::string body;
    // Writes 2000 numbered lines, enough text for the tools to compress.
    for (int i = 0; i < 2000; ++i) body += "entry line " + std::to_string(i * 7) + "\n";
    orx_test::write_file(t / "f.txt", body);
    const std::string pw = "peer pass";
    struct Maker {
        std::optional<std::string> program;
        std::vector<std::string> args;
        AesStrength strength;
    };
    std::vector<Maker> makers;
    // One 7-Zip command per strength; the -mem= value selects the AES strength.
    for (auto [m, s] : {std::pair{"AES128", AesStrength::Aes128}, {"AES192", AesStrength::Aes192}, {"AES256", AesStrength::Aes256}})
        makers.push_back({sz, {"a", "-bd", "-tzip", std::string("-mem=") + m, "-p" + pw, std::string(m) + ".zip", "f.txt"}, s});
    // bsdtar is asked for AES-128 and AES-256 only.
    for (auto [m, s] : {std::pair{"aes128", AesStrength::Aes128}, {"aes256", AesStrength::Aes256}})
        makers.push_back({bsdtar, {"--format", "zip", "--options", std::string("zip:encryption=") + m, "--passphrase", pw,
                                   "-cf", std::string("b") + m + ".zip", "f.txt"}, s});
    for (const auto& m : makers) {
        // Makers whose program was not found are skipped one by one.
        if (!m.program) continue;
        // For both tools' argument layouts, the archive name is the second-to-last argument.
        const std::string archive = m.args[m.args.size() - 2];
        SCOPED_TRACE(archive);
        std::vector<std::string> argv{*m.program};
        argv.insert(argv.end(), m.args.begin(), m.args.end());
        auto r = zipw::run(argv, t.path());
        ASSERT_EQ(r.status, 0) << r.output;
        auto zip = zipw::read_bytes(t / archive);
        auto cd = zipw::central_directory(zip);
        ASSERT_EQ(cd.entries.size(), 1u);
        const auto& e = cd.entries[0];
        // The entry must use method 99. Its real compression method is read from the extra field
        // below.
        ASSERT_EQ(e.method, 99);
        std::uint16_t actual = 0;
        // In the extra field with id 0x9901, byte 4 must equal the strength's enum value and bytes
        // 5-6 hold the real method. If that field is absent, actual stays 0.
        for (auto& [id, d] : zipw::extras(e.extra))
            if (id == 0x9901) {
                EXPECT_EQ(d[4], static_cast<std::uint8_t>(m.strength));
                actual = zipw::get16(d, 5);
            }
        // The entry data is laid out as the salt of s bytes, a 2-byte verifier, n bytes of
        // ciphertext and then the code. kOverhead covers the verifier and the code, so subtracting
        // it and s leaves n.
        const std::size_t s = aes::salt_length(m.strength);
        std::uint64_t at = zipw::data_offset(zip, e);
        const std::uint8_t* p = zip.data() + at;
        const std::size_t n = e.csize - s - aes::kOverhead;
        auto c = aes::derive(text(pw), {p, s}, m.strength);
        EXPECT_EQ(c.verifier()[0], p[s]);
        EXPECT_EQ(c.verifier()[1], p[s + 1]);
        // The wrong passphrase differs only in the case of its last letter. Its MAC over the same
        // ciphertext must not verify against the stored code.
        auto wrong = aes::derive(text("peer pasS"), {p, s}, m.strength);
        wrong.authenticate({p + s + 2, n});
        EXPECT_FALSE(std::move(wrong).verify({p + s + 2 + n, aes::kAuthCodeLength}));
        std::vector<std::uint8_t> data(p + s + 2, p + s + 2 + n);
        c.decrypt(data);
        EXPECT_TRUE(std::move(c).verify({p + s + 2 + n, aes::kAuthCodeLength}));
        // Real method 8 means the plaintext is raw Deflate and must be inflated; any other value
        // is compared as stored bytes.
        auto plain = actual == 8 ? zipw::inflate_raw(data.data(), data.size()) : data;
        EXPECT_EQ(std::string(plain.begin(), plain.end()), body);
    }
}

}  // namespace
