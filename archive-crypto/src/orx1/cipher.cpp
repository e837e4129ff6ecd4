// AES-256-GCM for the chunk stream, on a context keyed once per file: each chunk only sets
// its nonce, so the key schedule is computed once.
#include <openssl/evp.h>

#include <climits>

#include "orx_archive_crypto/orx1.hpp"

namespace orx_archive_crypto::orx1 {

PayloadCipher& PayloadCipher::operator=(PayloadCipher&& o) noexcept {
    if (this != &o) {
        EVP_CIPHER_CTX_free(ctx_);
        ctx_ = o.ctx_;
        o.ctx_ = nullptr;
    }
    return *this;
}

// Freeing the context clears its key schedule and GCM state.
PayloadCipher::~PayloadCipher() { EVP_CIPHER_CTX_free(ctx_); }

bool PayloadCipher::seal(const Nonce& nonce, io::ConstBytes aad, io::ConstBytes in, std::uint8_t* out,
                         std::span<std::uint8_t, kTagBytes> tag) {
    if (ctx_ == nullptr || in.size() > INT_MAX || aad.size() > INT_MAX) return false;
    int n = 0;
    if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data(), 1) != 1) return false;
    if (EVP_EncryptUpdate(ctx_, nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) return false;
    if (!in.empty() && EVP_EncryptUpdate(ctx_, out, &n, in.data(), static_cast<int>(in.size())) != 1) return false;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx_, out + in.size(), &tail) != 1) return false;
    return EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1;
}

bool PayloadCipher::open(const Nonce& nonce, io::ConstBytes aad, io::ConstBytes in,
                         std::span<const std::uint8_t, kTagBytes> tag, std::uint8_t* out) {
    if (ctx_ == nullptr || in.size() > INT_MAX || aad.size() > INT_MAX) return false;
    int n = 0, tail = 0;
    // OpenSSL hands out plaintext before it has checked the tag; `out` is the caller's
    // private buffer and is wiped below unless the tag verifies.
    bool ok = EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data(), 0) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<std::uint8_t*>(tag.data())) == 1 &&
              EVP_DecryptUpdate(ctx_, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1 &&
              (in.empty() || EVP_DecryptUpdate(ctx_, out, &n, in.data(), static_cast<int>(in.size())) == 1) &&
              EVP_DecryptFinal_ex(ctx_, out + in.size(), &tail) == 1;
    if (!ok) io::wipe(out, in.size());
    return ok;
}

}  // namespace orx_archive_crypto::orx1
