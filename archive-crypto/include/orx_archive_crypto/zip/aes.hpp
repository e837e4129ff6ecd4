// WinZip AES encryption of one ZIP entry (AE-1 and AE-2): PBKDF2-HMAC-SHA-1 key
// derivation from the passphrase and the entry's salt, AES in counter mode with the
// WinZip little-endian counter, and the 10-byte truncated HMAC-SHA-1 over the ciphertext.
//
// Invariants: calls on one cipher run in stream order and continue the keystream exactly
// where the previous call stopped, also inside a 16-byte block; the HMAC sees the
// ciphertext only. A cipher serves one pass over one entry and is consumed by
// `auth_code` or `verify`; however it ends, its key schedule, counter and unused
// keystream are wiped. Knows nothing of ZIP headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::zip::aes {

// Declared in this order; the underlying value is the strength byte of the AES extra field.
enum class AesStrength : std::uint8_t { Aes128 = 1, Aes192 = 2, Aes256 = 3 };

// "Aes128", "Aes192", "Aes256".
std::string_view printed_name(AesStrength s);
// AES key length, which is also the HMAC-SHA-1 key length: 16, 24 or 32.
std::size_t key_length(AesStrength s);
// 8, 12 or 16.
std::size_t salt_length(AesStrength s);

inline constexpr std::size_t kVerifierLength = 2;
inline constexpr std::size_t kAuthCodeLength = 10;
// Salt length plus this is the smallest possible stored size of an AES entry.
inline constexpr std::size_t kOverhead = kVerifierLength + kAuthCodeLength;

using Verifier = std::array<std::uint8_t, kVerifierLength>;
using AuthCode = std::array<std::uint8_t, kAuthCodeLength>;

class EntryCipher;

// Keys a cipher for one pass over one entry: counter at 1, HMAC fresh. The salt length is
// the caller's business. Never fails (an OpenSSL failure here is an impossible state and
// ends the process).
EntryCipher derive(io::ConstBytes passphrase, io::ConstBytes salt, AesStrength strength);

class EntryCipher {
public:
    EntryCipher(EntryCipher&& o) noexcept;
    EntryCipher& operator=(EntryCipher&& o) noexcept;
    EntryCipher(const EntryCipher&) = delete;
    EntryCipher& operator=(const EntryCipher&) = delete;
    ~EntryCipher();

    // Keystream in place, then the ciphertext into the HMAC (writing).
    void encrypt(io::Bytes buf);
    // Ciphertext into the HMAC, then the keystream in place (reading, second pass).
    void decrypt(io::Bytes buf);
    // Ciphertext into the HMAC only; the keystream does not move (reading, first pass).
    void authenticate(io::ConstBytes buf);
    // Keystream only.
    void keystream(io::Bytes buf);

    // The first 10 bytes of the finished HMAC.
    AuthCode auth_code() &&;
    // Finishes the HMAC and compares its first 10 bytes with `stored` in constant time;
    // any length other than 10 gives false.
    bool verify(io::ConstBytes stored) &&;

    // A second cipher keyed as this one, for a second pass over the same entry without a
    // second key derivation. Only valid before any data passed through this one.
    EntryCipher twin() const;

    // The password verification value, in derived (= stored) order.
    const Verifier& verifier() const { return verifier_; }

    struct State;  // OpenSSL contexts; defined in the source

private:
    friend EntryCipher derive(io::ConstBytes, io::ConstBytes, AesStrength);
    EntryCipher() = default;
    void finish_mac(std::uint8_t (&mac)[20]);
    void wipe_counter();

    std::unique_ptr<State> state_;
    std::uint64_t lo_ = 1;  // the 128-bit little-endian counter of the next block
    std::uint64_t hi_ = 0;
    std::array<std::uint8_t, 16> rest_{};  // keystream bytes not yet used, at the block's end
    std::size_t rest_len_ = 0;
    Verifier verifier_{};
    io::SecureBuffer batch_;  // counter blocks, then keystream: allocated on first use
};

}  // namespace orx_archive_crypto::zip::aes
