#include "archive/support/peers.hpp"

#include <cstdlib>

namespace brevane_test {

namespace {

void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool have_tool(const std::string& tool) {
    return std::system(("command -v " + quoted(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

bool run_in(const std::filesystem::path& dir, const std::string& command) {
    std::string line = "cd " + quoted(dir.string()) + " && (" + command + ") >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

std::filesystem::path orx1_fixture(const std::string& name) {
    return std::filesystem::path(BREVANE_FIXTURES_DIR) / "orx1" / name;
}

std::string crafted_zip(const std::vector<CraftedEntry>& entries) {
    std::string out, central;
    for (const CraftedEntry& e : entries) {
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        auto sizes = static_cast<std::uint32_t>(e.data.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, e.crc);
        put32(out, sizes);
        put32(out, sizes);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, e.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, e.crc);
        put32(central, sizes);
        put32(central, sizes);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += e.name;
    }
    std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

}  // namespace brevane_test
