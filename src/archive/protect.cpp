#include "archive/protect.hpp"

#include <set>

namespace brevane_lib::archive {

namespace {

// The characters of UTF-8 text: each lead byte starts one.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            out.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return out;
}

}  // namespace

std::string_view format_name(Format format) { return format == Format::Compatible ? "compatible" : "default"; }

std::expected<Format, std::string> format_from_json(const nlohmann::ordered_json& value) {
    auto by_name = [](const std::string& name) -> std::expected<Format, std::string> {
        if (name == "default") return Format::Default;
        if (name == "compatible") return Format::Compatible;
        return std::unexpected("unknown variant `" + orx_archive_crypto::error::lossy_utf8(name) +
                               "`, expected `default` or `compatible`");
    };
    if (value.is_string()) return by_name(value.get<std::string>());
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return by_name(value.begin().key());
    return std::unexpected(std::string("invalid type: ") + value.type_name() +
                           ", expected the format \"default\" or \"compatible\"");
}

std::optional<std::string> passphrase_problem(std::string_view passphrase, bool zip) {
    std::vector<std::string_view> chars = characters(passphrase);
    std::size_t minimum = zip ? 20 : 12;
    if (chars.size() < minimum) {
        std::string s = "Use at least " + std::to_string(minimum) + " characters.";
        if (zip) s += " A .zip leaves a short passphrase much easier to guess.";
        return s;
    }
    if (std::set<std::string_view>(chars.begin(), chars.end()).size() < 6) return "Use at least 6 different characters.";
    return std::nullopt;
}

}  // namespace brevane_lib::archive
