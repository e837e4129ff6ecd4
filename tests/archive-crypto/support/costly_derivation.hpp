// For tests that stop a key derivation while it runs: an ORX1 file that asks for the
// costliest derivation the format allows, and how far the process's memory has grown (the
// derivation is under way once it has).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "archive-crypto/support/fs_scratch.hpp"

namespace orx_test {

// This process's resident memory in KiB.
inline std::size_t resident_kib() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

// Rewrites the header costs of the ORX1 file at `path` to 1 GiB, 64 passes and 16 lanes:
// tens of seconds of derivation before its header MAC can even be checked.
inline void ask_costliest_derivation(const std::string& path) {
    std::string data = read_file(path);
    const std::uint32_t costs[] = {1u << 20, 64, 16};  // memory (KiB), passes, lanes at offset 8
    for (std::size_t i = 0; i < 12; ++i) data[8 + i] = static_cast<char>(costs[i / 4] >> (8 * (i % 4)));
    write_file(path, data);
}

}  // namespace orx_test
