// Small pieces shared by the ZIP reader's two source files.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "orx_archive_crypto/io.hpp"

namespace orx_archive_crypto::zip::read::detail {

inline std::uint16_t le16(io::ConstBytes b, std::size_t off) {
    return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}

inline std::uint32_t le32(io::ConstBytes b, std::size_t off) {
    return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
           (static_cast<std::uint32_t>(b[off + 2]) << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}

// The ZIP CRC-32, continued from `crc`; zlib takes lengths as uInt, so feed it in pieces.
inline std::uint32_t crc32(std::uint32_t crc, io::ConstBytes data) {
    uLong c = crc;
    while (!data.empty()) {
        std::size_t n = std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max());
        c = ::crc32(c, data.data(), static_cast<uInt>(n));
        data = data.subspan(n);
    }
    return static_cast<std::uint32_t>(c);
}

// At most `limit` bytes of `inner`.
class BoundedReader final : public io::Reader {
public:
    BoundedReader(io::Reader& inner, std::uint64_t limit) : inner_(inner), remaining_(limit) {}
    IoResult<std::size_t> read(io::Bytes buf) override {
        if (remaining_ == 0 || buf.empty()) return 0;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), remaining_));
        auto n = inner_.read(buf.first(want));
        if (n) remaining_ -= *n;
        return n;
    }
    std::uint64_t remaining() const { return remaining_; }

private:
    io::Reader& inner_;
    std::uint64_t remaining_;
};

}  // namespace orx_archive_crypto::zip::read::detail
