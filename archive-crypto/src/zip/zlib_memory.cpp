#include "zip/zlib_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::zip::detail {

// Each block carries its size in front of it, for the wipe.
void* wiping_alloc(void*, uInt items, uInt size) {
    const std::size_t n = static_cast<std::size_t>(items) * size;
    auto* p = static_cast<std::uint8_t*>(std::malloc(n + 16));
    if (p == nullptr) return nullptr;
    std::memcpy(p, &n, sizeof n);
    return p + 16;
}

void wiping_free(void*, void* q) {
    if (q == nullptr) return;
    auto* p = static_cast<std::uint8_t*>(q) - 16;
    std::size_t n = 0;
    std::memcpy(&n, p, sizeof n);
    io::wipe(q, n);
    std::free(p);
}

}  // namespace orx_archive_crypto::zip::detail
