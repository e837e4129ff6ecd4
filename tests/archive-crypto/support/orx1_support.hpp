// Small ORX1 streams for tests: cheap Argon2 costs (legal for readers, below the writer's
// floor), fixed salt and nonce prefix, and any payload sealed straight through the chunk writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orx_archive_crypto/orx1.hpp"

namespace orx1_test {

namespace orx = orx_archive_crypto;

std::vector<std::uint8_t> from_hex(std::string_view hex);
std::string to_hex(orx::io::ConstBytes bytes);
orx::Passphrase pass(std::string_view text);

// m = 8 KiB, t = 1, p = 1, salt 10..1f, nonce prefix a0..a6.
orx::orx1::Header cheap_header(std::uint32_t chunk);

// The whole file: header block, then `payload` sealed in chunks of the header's size.
std::vector<std::uint8_t> seal_file(std::string_view passphrase, const orx::orx1::Header& header,
                                    orx::io::ConstBytes payload);

struct Opened {
    std::vector<std::uint8_t> plaintext;
    std::optional<orx::Error> error;  // the first failure, if any
};
// Opens `file` and reads its chunk stream to the end in reads of `step` bytes, then `finish`es it.
Opened open_file(std::string_view passphrase, orx::io::ConstBytes file, std::size_t step = 4096);

// One record of a stream: where it starts (file offset) and how long it is.
struct Record {
    std::size_t offset;
    std::size_t length;
};
// The records of a well-formed stream of `payload_length` bytes in chunks of `chunk`.
std::vector<Record> records_of(std::size_t payload_length, std::size_t chunk);

}  // namespace orx1_test
