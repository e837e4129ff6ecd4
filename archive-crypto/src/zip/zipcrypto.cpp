/*
 * Decrypts ZIP entry data with a three-word key state: the constructor seeds it from the
 * passphrase bytes, decrypt derives each keystream byte from the third word and feeds the
 * recovered byte back, and open_header applies this to the encryption header and compares its last
 * byte with the value check_byte chooses.
 */
#include "orx_archive_crypto/zip/zipcrypto.hpp"

#include <openssl/crypto.h>
#include <zlib.h>

namespace orx_archive_crypto::zip::zipcrypto {

namespace {

// zlib's table is the ZIP CRC-32 table (reflected polynomial 0xEDB88320).
inline std::uint32_t crc_step(std::uint32_t c, std::uint8_t b) {
    static const z_crc_t* const table = get_crc_table();
    return static_cast<std::uint32_t>(table[(c ^ b) & 0xffu]) ^ (c >> 8);
}

}  // namespace

Keys::Keys(io::ConstBytes passphrase) : k_{0x12345678u, 0x23456789u, 0x34567890u} {
    for (std::uint8_t b : passphrase) update(b);
}

Keys::~Keys() { OPENSSL_cleanse(k_.data(), sizeof k_); }

void Keys::update(std::uint8_t plain) {
    k_[0] = crc_step(k_[0], plain);
    k_[1] = (k_[1] + (k_[0] & 0xffu)) * 134775813u + 1u;
    k_[2] = crc_step(k_[2], static_cast<std::uint8_t>(k_[1] >> 24));
}

void Keys::decrypt(io::Bytes buf) {
    for (std::uint8_t& c : buf) {
        // Unsigned throughout: t * (t ^ 1) overflows an int.
        const std::uint32_t t = (k_[2] | 2u) & 0xffffu;
        const auto s = static_cast<std::uint8_t>((t * (t ^ 1u)) >> 8);
        c = static_cast<std::uint8_t>(c ^ s);
        // The key state advances on the plain byte, not the ciphertext, so the bytes must be
        // decrypted in order, each exactly once.
        update(c);
    }
}

// With a data descriptor the check uses the high byte of the DOS time; otherwise it uses the CRC's
// top byte.
std::uint8_t check_byte(bool has_descriptor, std::uint16_t dos_time, std::uint32_t crc32) {
    return has_descriptor ? static_cast<std::uint8_t>(dos_time >> 8) : static_cast<std::uint8_t>(crc32 >> 24);
}

bool open_header(Keys& keys, std::array<std::uint8_t, kHeaderLength>& header, std::uint8_t expected) {
    keys.decrypt(header);
    return header[kHeaderLength - 1] == expected;
}

}  // namespace orx_archive_crypto::zip::zipcrypto
