#include "orx_archive_crypto/zip/aes.hpp"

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

constexpr std::size_t kBlock = 16;
// 64 KiB of counter blocks per OpenSSL call: large enough that AES-NI runs at full speed,
// small enough for EVP_EncryptUpdate's int lengths.
constexpr std::size_t kBatchBlocks = 4096;
constexpr int kIterations = 1000;

[[noreturn]] void impossible(const char* what) {
    std::fprintf(stderr, "OpenSSL failed: %s\n", what);
    std::abort();
}

// Fetched once per process; OpenSSL picks the AES instructions at run time.
const EVP_CIPHER* ecb_cipher(AesStrength s) {
    static EVP_CIPHER* const ciphers[3] = {
        EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr),
    };
    const EVP_CIPHER* c = ciphers[static_cast<int>(s) - 1];
    if (c == nullptr) impossible("AES is not available");
    return c;
}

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

void put_le64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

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

}  // namespace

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

std::size_t salt_length(AesStrength s) { return key_length(s) / 2; }

EntryCipher derive(io::ConstBytes passphrase, io::ConstBytes salt, AesStrength strength) {
    const std::size_t k = key_length(strength);
    std::uint8_t derived[2 * 32 + 2];
    static const char kEmpty = 0;  // PBKDF2 wants a real pointer even for no bytes
    const char* pw = passphrase.empty() ? &kEmpty : reinterpret_cast<const char*>(passphrase.data());
    const unsigned char* sp = salt.empty() ? reinterpret_cast<const unsigned char*>(&kEmpty) : salt.data();
    if (PKCS5_PBKDF2_HMAC(pw, static_cast<int>(passphrase.size()), sp, static_cast<int>(salt.size()), kIterations,
                          EVP_sha1(), static_cast<int>(2 * k + 2), derived) != 1)
        impossible("PBKDF2");

    EntryCipher c;
    c.state_ = std::make_unique<EntryCipher::State>();
    c.state_->aes.reset(EVP_CIPHER_CTX_new());
    c.state_->mac.reset(EVP_MAC_CTX_new(hmac()));
    if (!c.state_->aes || !c.state_->mac) impossible("context allocation");
    if (EVP_EncryptInit_ex2(c.state_->aes.get(), ecb_cipher(strength), derived, nullptr, nullptr) != 1)
        impossible("AES key setup");
    EVP_CIPHER_CTX_set_padding(c.state_->aes.get(), 0);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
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

EntryCipher::~EntryCipher() { wipe_counter(); }

void EntryCipher::wipe_counter() {
    OPENSSL_cleanse(&lo_, sizeof lo_);
    OPENSSL_cleanse(&hi_, sizeof hi_);
    OPENSSL_cleanse(rest_.data(), rest_.size());
    OPENSSL_cleanse(verifier_.data(), verifier_.size());
    rest_len_ = 0;
}

void EntryCipher::keystream(io::Bytes buf) {
    std::uint8_t* p = buf.data();
    std::size_t left = buf.size();
    if (rest_len_ > 0 && left > 0) {
        std::size_t n = std::min(rest_len_, left);
        xor_into(p, rest_.data() + (kBlock - rest_len_), n);
        rest_len_ -= n;
        p += n;
        left -= n;
    }
    if (left == 0) return;
    // Small entries (the common case in a folder of many files) get a batch buffer of their
    // size, not the full 64 KiB.
    const std::size_t want = std::min(kBatchBlocks, (left + kBlock - 1) / kBlock) * kBlock;
    if (batch_.size() < want) batch_ = io::SecureBuffer(batch_.size() == 0 ? want : kBatchBlocks * kBlock);
    while (left > 0) {
        const std::size_t blocks = std::min(batch_.size() / kBlock, (left + kBlock - 1) / kBlock);
        std::uint8_t* b = batch_.data();
        for (std::size_t i = 0; i < blocks; ++i) {
            put_le64(b + i * kBlock, lo_);
            put_le64(b + i * kBlock + 8, hi_);
            if (++lo_ == 0) ++hi_;
        }
        int outl = 0;
        const int len = static_cast<int>(blocks * kBlock);
        if (EVP_EncryptUpdate(state_->aes.get(), b, &outl, b, len) != 1 || outl != len) impossible("AES");
        const std::size_t n = std::min(left, blocks * kBlock);
        xor_into(p, b, n);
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

void EntryCipher::encrypt(io::Bytes buf) {
    keystream(buf);
    authenticate(buf);
}

void EntryCipher::decrypt(io::Bytes buf) {
    authenticate(buf);
    keystream(buf);
}

void EntryCipher::finish_mac(std::uint8_t (&mac)[20]) {
    std::size_t outl = 0;
    if (EVP_MAC_final(state_->mac.get(), mac, &outl, sizeof mac) != 1 || outl != sizeof mac) impossible("HMAC");
}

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
    EntryCipher gone(std::move(*this));
    if (stored.size() != kAuthCodeLength) return false;
    std::uint8_t mac[20];
    gone.finish_mac(mac);
    const bool ok = CRYPTO_memcmp(mac, stored.data(), kAuthCodeLength) == 0;
    OPENSSL_cleanse(mac, sizeof mac);
    return ok;
}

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
