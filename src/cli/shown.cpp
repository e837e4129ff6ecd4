#include "cli/shown.hpp"

#include <cstdint>

#include "orx_archive_crypto/error.hpp"

namespace brevane_lib::cli {

namespace {

void escape(std::string& out, std::uint8_t code_point) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (code_point) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    out += "\\x";
    out += kHex[code_point >> 4];
    out += kHex[code_point & 15];
}

}  // namespace

std::string shown(std::string_view text) {
    const std::string valid = orx_archive_crypto::error::lossy_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(valid[i]);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            escape(out, byte);
        } else if (byte == 0xc2 && i + 1 < valid.size() && static_cast<std::uint8_t>(valid[i + 1]) < 0xa0) {
            // U+0080-U+009F: in valid UTF-8, 0xC2 followed by 0x80-0x9F.
            escape(out, static_cast<std::uint8_t>(valid[++i]));
        } else {
            out += valid[i];
        }
    }
    return out;
}

}  // namespace brevane_lib::cli
