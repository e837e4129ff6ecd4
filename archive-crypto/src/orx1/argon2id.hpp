// Argon2id, version 0x13, as the ORX1 key derivation uses it: a password and a salt, no
// secret key and no associated data.
//
// The lanes of one slice are independent of each other, so each slice runs its lanes at
// once: one on the caller's thread, the others as jobs on the library's worker pool. A job
// the pool cannot take (no thread can be had) runs on the caller's thread, so the result
// never depends on how many threads there are, and a process that may start no thread at
// all still derives its keys. The lanes, not the threads, define the output.
//
// A header may ask for a derivation of a minute or more, so every lane looks at the cancel
// flag as it works (every `kBlocksPerCancelCheck` blocks): once the flag is set, each lane
// leaves its segment, the slice ends, and the call fails with `Cancelled` with none of its
// jobs still running. A cancel therefore lets through at most that many blocks per lane.
//
// Invariant: the block memory that was written, the initial hash and the final block are
// overwritten with zeros before the call returns, on every path; memory no lane reached is
// left alone (wiping it would first map it in).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::orx1 {

// Blocks a lane fills between two looks at the cancel flag: well under a millisecond of
// work, and one relaxed load against hundreds of block compressions.
inline constexpr std::uint32_t kBlocksPerCancelCheck = 256;

namespace test_seam {
// Blocks filled by every derivation of this process so far, added by each lane as it looks
// at the cancel flag and as it leaves its segment, so tests can count how much work a
// cancel lets through. One relaxed add per few hundred blocks: nothing measurable.
inline std::atomic<std::uint64_t> blocks_filled{0};
}  // namespace test_seam

struct Argon2Costs {
    std::uint32_t memory_kib = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 0;
};

// Fills `out` (4 bytes or more) with the tag. Costs the algorithm cannot take fail as
// `Unsupported` "Argon2id parameters: ..."; memory that cannot be had as `Unsupported`
// "Argon2id: ..."; a set `cancel` flag (set before the call or during it) as `Cancelled`,
// with `out` left as it was.
Result<void> argon2id(io::ConstBytes password, io::ConstBytes salt, const Argon2Costs& costs,
                      std::span<std::uint8_t> out, const std::atomic<bool>* cancel = nullptr);

}  // namespace orx_archive_crypto::orx1
