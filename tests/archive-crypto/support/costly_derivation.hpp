// For tests that stop a key derivation while it runs: an ORX1 file that asks for the
// costliest derivation the format allows, how many blocks the derivations of this process
// have filled (one is under way once the count grows), and how many a cancel may let through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "../../../archive-crypto/src/orx1/argon2id.hpp"
#include "archive-crypto/support/fs_scratch.hpp"

namespace orx_test {

// Argon2id blocks filled so far by every derivation of this process.
inline std::uint64_t blocks_filled() { return orx_archive_crypto::orx1::test_seam::blocks_filled.load(); }

// What a cancel promises, as the README states it: once the flag is set, each lane fills at
// most 256 more blocks (256 KiB). A number of its own, not the library's stride, so that a
// library that looks at the flag less often fails the tests.
inline constexpr std::uint64_t kBlocksPerLaneAfterCancel = 256;

// Rewrites the header costs of the ORX1 file at `path` to 1 GiB, 64 passes and 16 lanes:
// tens of seconds of derivation before its header MAC can even be checked.
inline void ask_costliest_derivation(const std::string& path) {
    std::string data = read_file(path);
    const std::uint32_t costs[] = {1u << 20, 64, 16};  // memory (KiB), passes, lanes at offset 8
    for (std::size_t i = 0; i < 12; ++i) data[8 + i] = static_cast<char>(costs[i / 4] >> (8 * (i % 4)));
    write_file(path, data);
}

}  // namespace orx_test
