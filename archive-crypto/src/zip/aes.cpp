/*
 * Derives WinZip AES entry keys from a passphrase and salt with PBKDF2-HMAC-SHA-1, then encrypts
 * or decrypts entry data in AES counter mode built from ECB blocks, while keeping an HMAC-SHA-1
 * over the ciphertext. derive splits one PBKDF2 output into the AES key, the HMAC key and a
 * two-byte verifier, and returns an EntryCipher that owns both OpenSSL contexts. The MAC always
 * covers ciphertext, so encrypt runs the keystream before authenticating and decrypt runs it
 * after. keystream keeps the unused tail of a block between calls, so data may arrive in any chunk
 * sizes. auth_code and verify finish the MAC and consume the cipher, and twin copies the keyed
 * contexts for an independent pass.
 */
#include "orx_archive_crypto/zip/aes.hpp"

// The SHA-1 block functions are deprecated in OpenSSL 3 but stay available; they are
// what makes a PBKDF2 without a context copy per iteration possible (see pbkdf2_sha1).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orx_archive_crypto::zip::aes {

namespace {

// The AES block size in bytes. Each counter block is 16 bytes, and the leftover keystream in rest_
// is at most this long.
constexpr std::size_t kBlock = 16;
// 64 KiB of counter blocks per OpenSSL call: large enough that AES-NI runs at full speed,
// small enough for EVP_EncryptUpdate's int lengths.
constexpr std::size_t kBatchBlocks = 4096;
// PBKDF2 iteration count used by derive.
constexpr int kIterations = 1000;

// Used only for failures that valid inputs cannot cause, such as a missing algorithm or a failed
// allocation, so callers never see an error value from these paths.
[[noreturn]] void impossible(const char* what) {
    std::fprintf(stderr, "OpenSSL failed: %s\n", what);
    std::abort();
}

// Fetched once per process; OpenSSL picks the AES instructions at run time.
const EVP_CIPHER* ecb_cipher(AesStrength s) {
    // Indexed by the strength's numeric value minus one, so this relies on Aes128, Aes192 and
    // Aes256 converting to 1, 2 and 3.
    static EVP_CIPHER* const ciphers[3] = {
        EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr),
    };
    const EVP_CIPHER* c = ciphers[static_cast<int>(s) - 1];
    if (c == nullptr) impossible("AES is not available");
    return c;
}

// Fetched once on the first call. The same fetched algorithm is shared by every EntryCipher's MAC
// context.
EVP_MAC* hmac() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) impossible("HMAC is not available");
    return mac;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// Writes v least significant byte first on every platform. The loop gives the same bytes as the
// memcpy does on a little-endian host.
void put_le64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// XORs 8 bytes at a time through memcpy, so neither pointer needs any alignment. The tail loop
// handles the last n % 8 bytes; for example, n = 20 gives two words and then 4 single bytes.
void xor_into(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        a ^= b;
        std::memcpy(dst + i, &a, 8);
    }
    for (; i < n; ++i) dst[i] ^= src[i];
}

// PBKDF2-HMAC-SHA-1 (RFC 8018). The HMAC's inner and outer states after the padded key
// are computed once and copied as plain structs for every iteration: about twice as
// fast as PKCS5_PBKDF2_HMAC, which copies a provider context per iteration. That is
// what extracting thousands of small AES entries spends its time on. Every working
// block is wiped, not only the output.
void pbkdf2_sha1(io::ConstBytes passphrase, io::ConstBytes salt, int iterations, std::uint8_t* out,
                 std::size_t out_len) {
    // HMAC key block: a passphrase longer than 64 bytes is replaced by its SHA-1 digest, and a
    // shorter one is zero-padded. An empty passphrase leaves all zeros.
    std::uint8_t key[SHA_CBLOCK] = {};
    if (passphrase.size() > SHA_CBLOCK)
        SHA1(passphrase.data(), passphrase.size(), key);
    else if (!passphrase.empty())
        std::memcpy(key, passphrase.data(), passphrase.size());
    std::uint8_t pad[SHA_CBLOCK];
    SHA_CTX inner, outer, c;
    for (std::size_t i = 0; i < SHA_CBLOCK; ++i) pad[i] = key[i] ^ 0x36;
    SHA1_Init(&inner);
    SHA1_Update(&inner, pad, SHA_CBLOCK);
    for (std::size_t i = 0; i < SHA_CBLOCK; ++i) pad[i] = key[i] ^ 0x5c;
    SHA1_Init(&outer);
    SHA1_Update(&outer, pad, SHA_CBLOCK);
    std::uint8_t u[SHA_DIGEST_LENGTH], t[SHA_DIGEST_LENGTH];
    std::size_t done = 0;
    // Each output block i is U1 ^ U2 ^ ... ^ Uc, where U1 = HMAC(salt || big-endian i). For
    // AES-256, derive asks for 66 bytes: blocks 1 to 3 give 20 bytes each and block 4 gives only
    // its first 6.
    for (std::uint32_t block = 1; done < out_len; ++block) {
        const std::uint8_t be[4] = {static_cast<std::uint8_t>(block >> 24), static_cast<std::uint8_t>(block >> 16),
                                    static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
        // c is reset from the saved padded-key states before every HMAC, so only the message bytes
        // are hashed in each iteration.
        c = inner;
        SHA1_Update(&c, salt.data(), salt.size());
        SHA1_Update(&c, be, sizeof be);
        SHA1_Final(u, &c);
        c = outer;
        SHA1_Update(&c, u, sizeof u);
        SHA1_Final(u, &c);
        std::memcpy(t, u, sizeof t);
        for (int j = 1; j < iterations; ++j) {
            c = inner;
            SHA1_Update(&c, u, sizeof u);
            SHA1_Final(u, &c);
            c = outer;
            SHA1_Update(&c, u, sizeof u);
            SHA1_Final(u, &c);
            for (std::size_t k = 0; k < sizeof t; ++k) t[k] ^= u[k];
        }
        const std::size_t n = std::min(out_len - done, sizeof t);
        std::memcpy(out + done, t, n);
        done += n;
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    OPENSSL_cleanse(&c, sizeof c);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
}

}  // namespace

// Owns the keyed AES-ECB and HMAC contexts. A moved-from EntryCipher holds a null state_, and the
// contexts are freed when the last owner goes.
struct EntryCipher::State {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> aes;  // freeing cleanses the key schedule
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> mac;
};

std::string_view printed_name(AesStrength s) {
    switch (s) {
        case AesStrength::Aes128: return "Aes128";
        case AesStrength::Aes192: return "Aes192";
        case AesStrength::Aes256: return "Aes256";
    }
    // Reached only for a value outside the three enumerators. Such a value reports as Aes256,
    // matching key_length.
    return "Aes256";
}

std::size_t key_length(AesStrength s) {
    switch (s) {
        case AesStrength::Aes128: return 16;
        case AesStrength::Aes192: return 24;
        case AesStrength::Aes256: return 32;
    }
    return 32;
}

// For example, 16, 24 or 32 key bytes give salts of 8, 12 or 16 bytes.
std::size_t salt_length(AesStrength s) { return key_length(s) / 2; }

EntryCipher derive(io::ConstBytes passphrase, io::ConstBytes salt, AesStrength strength) {
    const std::size_t k = key_length(strength);
    // Sized for the largest strength, AES-256: two 32-byte keys and the 2-byte verifier. Only the
    // first 2k + 2 bytes are filled.
    std::uint8_t derived[2 * 32 + 2];
    pbkdf2_sha1(passphrase, salt, kIterations, derived, 2 * k + 2);

    EntryCipher c;
    c.state_ = std::make_unique<EntryCipher::State>();
    c.state_->aes.reset(EVP_CIPHER_CTX_new());
    c.state_->mac.reset(EVP_MAC_CTX_new(hmac()));
    if (!c.state_->aes || !c.state_->mac) impossible("context allocation");
    // The first k derived bytes become the AES key. ECB without an IV is used because keystream
    // builds the counter blocks itself.
    if (EVP_EncryptInit_ex2(c.state_->aes.get(), ecb_cipher(strength), derived, nullptr, nullptr) != 1)
        impossible("AES key setup");
    // Padding is turned off because keystream always passes whole 16-byte blocks and checks that
    // exactly as many bytes come back.
    EVP_CIPHER_CTX_set_padding(c.state_->aes.get(), 0);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    // The next k bytes key the HMAC, and the two bytes after those become the verifier, which
    // callers compare against the stored value.
    if (EVP_MAC_init(c.state_->mac.get(), derived + k, k, params) != 1) impossible("HMAC key setup");
    c.verifier_ = {derived[2 * k], derived[2 * k + 1]};
    OPENSSL_cleanse(derived, sizeof derived);
    return c;
}

EntryCipher::EntryCipher(EntryCipher&& o) noexcept
    : state_(std::move(o.state_)),
      lo_(o.lo_),
      hi_(o.hi_),
      rest_(o.rest_),
      rest_len_(o.rest_len_),
      verifier_(o.verifier_),
      batch_(std::move(o.batch_)) {
    // The moved-from object keeps no counter, leftover keystream or verifier; its state_ is
    // already null after the move.
    o.wipe_counter();
}

EntryCipher& EntryCipher::operator=(EntryCipher&& o) noexcept {
    if (this != &o) {
        state_ = std::move(o.state_);
        lo_ = o.lo_;
        hi_ = o.hi_;
        rest_ = o.rest_;
        rest_len_ = o.rest_len_;
        verifier_ = o.verifier_;
        batch_ = std::move(o.batch_);
        o.wipe_counter();
    }
    return *this;
}

// The OpenSSL contexts are freed by State's deleters; this wipes the plain fields those deleters
// do not cover.
EntryCipher::~EntryCipher() { wipe_counter(); }

void EntryCipher::wipe_counter() {
    OPENSSL_cleanse(&lo_, sizeof lo_);
    OPENSSL_cleanse(&hi_, sizeof hi_);
    OPENSSL_cleanse(rest_.data(), rest_.size());
    OPENSSL_cleanse(verifier_.data(), verifier_.size());
    rest_len_ = 0;
}

// Works in three steps. It first spends the unused tail of the previous call's last block, then
// encrypts the counter in batches of up to 4096 blocks and XORs them in. If the final block is
// only partly used, it saves that block in rest_. For example, 20 bytes use two blocks and leave
// rest_len_ = 12. A following 12-byte call then reads rest_ from offset 4 and needs no new block.
void EntryCipher::keystream(io::Bytes buf) {
    std::uint8_t* p = buf.data();
    std::size_t left = buf.size();
    if (rest_len_ > 0 && left > 0) {
        std::size_t n = std::min(rest_len_, left);
        // The unused bytes are always the last rest_len_ bytes of the saved block, which is why
        // the read starts at kBlock - rest_len_.
        xor_into(p, rest_.data() + (kBlock - rest_len_), n);
        rest_len_ -= n;
        p += n;
        left -= n;
    }
    if (left == 0) return;
    // Small entries (the common case in a folder of many files) get a batch buffer of their
    // size, not the full 64 KiB.
    const std::size_t want = std::min(kBatchBlocks, (left + kBlock - 1) / kBlock) * kBlock;
    // The first allocation is only as large as the first request. Any later growth goes straight
    // to the full 64 KiB, so the buffer is reallocated at most twice.
    if (batch_.size() < want) batch_ = io::SecureBuffer(batch_.size() == 0 ? want : kBatchBlocks * kBlock);
    while (left > 0) {
        const std::size_t blocks = std::min(batch_.size() / kBlock, (left + kBlock - 1) / kBlock);
        std::uint8_t* b = batch_.data();
        for (std::size_t i = 0; i < blocks; ++i) {
            // The 128-bit counter is written little-endian, with lo_ in the first 8 bytes and hi_
            // in the last 8. A carry out of lo_ goes into hi_.
            put_le64(b + i * kBlock, lo_);
            put_le64(b + i * kBlock + 8, hi_);
            if (++lo_ == 0) ++hi_;
        }
        int outl = 0;
        const int len = static_cast<int>(blocks * kBlock);
        // Encrypts the counter blocks in place, turning the batch into keystream.
        if (EVP_EncryptUpdate(state_->aes.get(), b, &outl, b, len) != 1 || outl != len) impossible("AES");
        const std::size_t n = std::min(left, blocks * kBlock);
        xor_into(p, b, n);
        // Only the last batch of a call can be partly used, so rest_ always comes from that
        // batch's final block.
        if (n < blocks * kBlock) {
            rest_len_ = blocks * kBlock - n;
            std::memcpy(rest_.data(), b + (blocks - 1) * kBlock, kBlock);
        }
        p += n;
        left -= n;
    }
}

void EntryCipher::authenticate(io::ConstBytes buf) {
    if (buf.empty()) return;
    if (EVP_MAC_update(state_->mac.get(), buf.data(), buf.size()) != 1) impossible("HMAC");
}

// Encryption runs the keystream first, so the MAC sees ciphertext.
void EntryCipher::encrypt(io::Bytes buf) {
    keystream(buf);
    authenticate(buf);
}

// Decryption MACs the buffer before the keystream overwrites it, so the MAC again sees ciphertext.
void EntryCipher::decrypt(io::Bytes buf) {
    authenticate(buf);
    keystream(buf);
}

// HMAC-SHA-1 produces 20 bytes. Any other length, or a failure, aborts.
void EntryCipher::finish_mac(std::uint8_t (&mac)[20]) {
    std::size_t outl = 0;
    if (EVP_MAC_final(state_->mac.get(), mac, &outl, sizeof mac) != 1 || outl != sizeof mac) impossible("HMAC");
}

// Returns the first code.size() bytes of the MAC. Moving *this into gone wipes the counter and
// frees the contexts when the function returns.
AuthCode EntryCipher::auth_code() && {
    std::uint8_t mac[20];
    finish_mac(mac);
    AuthCode code;
    std::memcpy(code.data(), mac, code.size());
    OPENSSL_cleanse(mac, sizeof mac);
    EntryCipher gone(std::move(*this));
    return code;
}

bool EntryCipher::verify(io::ConstBytes stored) && {
    // The cipher is consumed before any check, so even the early false return on a wrong stored
    // length leaves nothing keyed behind.
    EntryCipher gone(std::move(*this));
    if (stored.size() != kAuthCodeLength) return false;
    std::uint8_t mac[20];
    gone.finish_mac(mac);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    const bool ok = CRYPTO_memcmp(mac, stored.data(), kAuthCodeLength) == 0;
    OPENSSL_cleanse(mac, sizeof mac);
    return ok;
}

// Copies the keyed AES and HMAC contexts, including any data the MAC has already taken in, and the
// verifier. The counter and leftover keystream are not copied; they keep the values a freshly
// constructed EntryCipher has.
EntryCipher EntryCipher::twin() const {
    EntryCipher c;
    c.state_ = std::make_unique<EntryCipher::State>();
    c.state_->aes.reset(EVP_CIPHER_CTX_new());
    if (!c.state_->aes || EVP_CIPHER_CTX_copy(c.state_->aes.get(), state_->aes.get()) != 1) impossible("AES copy");
    c.state_->mac.reset(EVP_MAC_CTX_dup(state_->mac.get()));
    if (!c.state_->mac) impossible("HMAC copy");
    c.verifier_ = verifier_;
    return c;
}

}  // namespace orx_archive_crypto::zip::aes
