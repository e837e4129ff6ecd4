#include "cli/shown.hpp"

#include <cstdint>

#include "orx_archive_crypto/error.hpp"

namespace brevane_lib::cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// A control character (U+0000-U+001F, U+007F-U+009F).
void escape_control(std::string& out, char32_t code_point) {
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

// The characters that, though printable by the terminal's rules, reorder or split the line:
// the bidirectional marks, embeddings, overrides and isolates (one left open reverses the
// rest of a line on a terminal that honours them), Arabic's letter mark among them, and the
// line and paragraph separators (a line break to readers that honour them, Python's
// splitlines for one). Line ends below U+00A0 are controls already.
bool reorders_or_splits(char32_t c) {
    return c == 0x061c || c == 0x200e || c == 0x200f || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

void escape_unicode(std::string& out, char32_t code_point) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code_point >> shift) & 15];
}

// The length of the UTF-8 sequence that `lead` begins, in text known to be valid UTF-8.
std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xe0) return 2;
    if (lead < 0xf0) return 3;
    return 4;
}

char32_t decode(std::string_view sequence) {
    const auto lead = static_cast<std::uint8_t>(sequence[0]);
    if (sequence.size() == 1) return lead;
    char32_t c = lead & (0x7f >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i) c = (c << 6) | (static_cast<std::uint8_t>(sequence[i]) & 0x3f);
    return c;
}

}  // namespace

std::string shown(std::string_view text) {
    const std::string valid = orx_archive_crypto::error::lossy_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const std::string_view sequence =
            std::string_view(valid).substr(i, sequence_length(static_cast<std::uint8_t>(valid[i])));
        i += sequence.size();
        const char32_t c = decode(sequence);
        if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            escape_control(out, c);
        else if (reorders_or_splits(c))
            escape_unicode(out, c);
        else
            out += sequence;
    }
    return out;
}

}  // namespace brevane_lib::cli
