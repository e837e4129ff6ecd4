// Archives made at test time: by the peer tools (7-Zip, Info-ZIP zip, bsdtar) when they
// are installed, and tiny ZIPs written byte by byte for what no tool makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brevane_test {

// Whether `tool` is on the PATH.
bool have_tool(const std::string& tool);
// Runs `command` with /bin/sh inside `dir`, its output discarded; true when it exits 0.
bool run_in(const std::filesystem::path& dir, const std::string& command);

// The ORX1 vectors of the repository (tests/fixtures/orx1).
std::filesystem::path orx1_fixture(const std::string& name);
inline const std::string kFixturePassphrase = "correct horse battery staple";

// One stored entry of a crafted ZIP. Central and local headers agree; the CRC is 0
// unless given (enough for inspect and plans, which read the central directory only).
struct CraftedEntry {
    std::string name;
    std::string data;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
};
std::string crafted_zip(const std::vector<CraftedEntry>& entries);

}  // namespace brevane_test
