// Sets the library's worker-thread count and Deflate block size for one test and
// restores the defaults afterwards.
#pragma once

#include <cstddef>

#include "orx_archive_crypto/parallel.hpp"

namespace orx_test {

class ParallelSettings {
public:
    ParallelSettings(std::size_t threads, std::size_t block = 0) { set(threads, block); }
    ~ParallelSettings() { set(0, 0); }
    ParallelSettings(const ParallelSettings&) = delete;
    ParallelSettings& operator=(const ParallelSettings&) = delete;

    static void set(std::size_t threads, std::size_t block = 0) {
        orx_archive_crypto::parallel::set_threads(threads);
        orx_archive_crypto::parallel::set_block_size(block);
    }
};

}  // namespace orx_test
