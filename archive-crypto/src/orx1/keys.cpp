// Key derivation: Argon2id stretches the passphrase, HKDF-SHA-256 splits the result into the
// payload key and the header MAC key, and HMAC-SHA-256 authenticates the header.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>

#include "orx_archive_crypto/orx1.hpp"
#include "orx1/argon2id.hpp"

namespace orx_archive_crypto::orx1 {

namespace {

// Secrets on the stack are wiped on every way out of the function that holds them.
template <std::size_t N>
struct StackSecret {
    // The destructor runs on every exit, including the early error returns in `derive_keys`, so
    // each stretched or derived secret is zeroed however the function ends.
    std::array<std::uint8_t, N> bytes{};
    ~StackSecret() { io::wipe(bytes.data(), bytes.size()); }
};

// One deleter type serves both OpenSSL handles through overloads, so both smart pointers below
// share it.
struct KdfDeleter {
    void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
    void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

// One HKDF step (extract only, or expand only) with SHA-256.
bool hkdf(int mode, io::ConstBytes key, std::string_view info, std::span<std::uint8_t> out) {
    // Fetching HKDF can fail if no loaded provider offers it; that is reported as false, like any
    // other failure here.
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return false;
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return false;
    // The OSSL_PARAM builder takes a non-const char pointer, so the digest name lives in a
    // writable array; length 0 lets OpenSSL measure the string.
    char digest[] = "SHA256";
    // Five slots: mode, digest, key, the optional info and the terminator.
    OSSL_PARAM params[5];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    // No salt parameter: HKDF's default salt of 32 zero bytes.
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()),
                                                    key.size());
    // Extract-only calls pass no info; the parameter is left out entirely rather than passed
    // empty.
    if (!info.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                                        info.size());
    params[n] = OSSL_PARAM_construct_end();
    // The span's size sets the output length: for extract-only the PRK size, for expand-only the
    // key asked for.
    return EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1;
}

}  // namespace

Result<DerivedKeys> derive_keys(const Passphrase& passphrase, const Header& header,
                                const std::atomic<bool>* cancel) {
    StackSecret<kKeyBytes> stretched, prk, payload_key, mac_key;

    const Argon2Costs costs{header.memory, header.iterations, header.lanes};
    if (auto stretch = argon2id(passphrase.bytes(), header.salt, costs, stretched.bytes, cancel); !stretch)
        return error::fail(std::move(stretch.error()));

    // One extract, then two expands with different labels from the same PRK, so the payload key
    // and the MAC key are independent outputs of one stretched secret.
    if (!hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, stretched.bytes, {}, prk.bytes) ||
        !hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk.bytes, kLabelPayloadKey, payload_key.bytes) ||
        !hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk.bytes, kLabelHeaderMacKey, mac_key.bytes))
        return error::fail(Error::invalid_input("HKDF output length"));

    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    // The context is keyed here with no nonce; each chunk later supplies only its nonce, and the
    // key schedule is kept.
    if (cipher == nullptr ||
        EVP_CipherInit_ex(cipher, EVP_aes_256_gcm(), nullptr, payload_key.bytes.data(), nullptr, 1) != 1) {
        EVP_CIPHER_CTX_free(cipher);
        return error::fail(Error::unsupported("AES-256-GCM is not available"));
    }
    // `PayloadCipher` takes ownership of the context; on the failure path above it is freed
    // directly instead.
    return DerivedKeys(PayloadCipher(cipher), mac_key.bytes);
}

DerivedKeys::DerivedKeys(PayloadCipher cipher, std::span<const std::uint8_t, kKeyBytes> mac_key)
    : cipher_(std::move(cipher)) {
    std::copy(mac_key.begin(), mac_key.end(), mac_key_.begin());
}

// The moved-from object's MAC key is zeroed, so only one object holds the secret at a time.
DerivedKeys::DerivedKeys(DerivedKeys&& o) noexcept : cipher_(std::move(o.cipher_)), mac_key_(o.mac_key_) {
    io::wipe(o.mac_key_.data(), o.mac_key_.size());
}

DerivedKeys& DerivedKeys::operator=(DerivedKeys&& o) noexcept {
    if (this != &o) {
        cipher_ = std::move(o.cipher_);
        mac_key_ = o.mac_key_;
        io::wipe(o.mac_key_.data(), o.mac_key_.size());
    }
    return *this;
}

DerivedKeys::~DerivedKeys() { io::wipe(mac_key_.data(), mac_key_.size()); }

Result<HeaderMac> header_mac(std::span<const std::uint8_t, kKeyBytes> key) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);  // the context keeps its own reference
    if (ctx == nullptr) return error::fail(Error::unsupported("HMAC-SHA-256 is not available"));
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(ctx, key.data(), key.size(), params) != 1) {
        EVP_MAC_CTX_free(ctx);
        return error::fail(Error::unsupported("HMAC-SHA-256 is not available"));
    }
    return HeaderMac(ctx);
}

HeaderMac::~HeaderMac() { EVP_MAC_CTX_free(ctx_); }

// Once an update fails, later ones are skipped and `finish` reports the failure.
void HeaderMac::update(io::ConstBytes data) {
    if (ok_ && EVP_MAC_update(ctx_, data.data(), data.size()) != 1) ok_ = false;
}

Result<Mac> HeaderMac::finish() && {
    Mac out{};
    std::size_t n = 0;
    // A short tag is treated as failure, so the caller always gets a full-length MAC.
    if (!ok_ || EVP_MAC_final(ctx_, out.data(), &n, out.size()) != 1 || n != out.size())
        return error::fail(Error::unsupported("HMAC-SHA-256 is not available"));
    return out;
}

}  // namespace orx_archive_crypto::orx1
