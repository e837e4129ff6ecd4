// Traditional PKWARE ("ZipCrypto") decryption of one ZIP entry. The system only reads
// this weak encryption, never writes it.
//
// Invariants: the keys advance with every byte decrypted, so one `Keys` decrypts one
// entry front to back (12-byte header first); an empty passphrase leaves the initial
// keys; releasing a `Keys` overwrites the three keys with zeros.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::zip::zipcrypto {

inline constexpr std::size_t kHeaderLength = 12;

class Keys {
public:
    // The initial keys updated with every passphrase byte.
    explicit Keys(io::ConstBytes passphrase);
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys();

    // Decrypts in place and advances the keys.
    void decrypt(io::Bytes buf);

    // The three keys as they stand.
    const std::array<std::uint32_t, 3>& values() const { return k_; }

private:
    void update(std::uint8_t plain);
    std::array<std::uint32_t, 3> k_;
};

// The byte the 12th decrypted header byte must equal: the high byte of the DOS time when
// the entry has a data descriptor (flag bit 3), else the high byte of its CRC-32.
std::uint8_t check_byte(bool has_descriptor, std::uint16_t dos_time, std::uint32_t crc32);

// Decrypts the 12-byte encryption header with `keys` (which then stand at the data) and
// tells whether its check byte matches; a mismatch means a wrong passphrase.
bool open_header(Keys& keys, std::array<std::uint8_t, kHeaderLength>& header, std::uint8_t expected);

}  // namespace orx_archive_crypto::zip::zipcrypto
