/*
 * Test helpers that probe for and run shell commands through std::system, build fixture paths
 * under BREVANE_FIXTURES_DIR, and assemble small ZIPs with zip_builder from CraftedEntry lists.
 */
#include "archive/support/peers.hpp"

#include <cstdlib>

#include "archive-crypto/support/zip_builder.hpp"

namespace brevane_test {

namespace {

std::string quoted(const std::string& s) {
    std::string out = "'";
    // Single-quotes for the shell: each quote inside becomes '\'' (close, escaped quote, reopen),
    // so it's gives 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool have_tool(const std::string& tool) {
    return std::system(("command -v " + quoted(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

bool run_in(const std::filesystem::path& dir, const std::string& command) {
    // The command runs in a subshell so the redirection silences all of it, and a failed cd skips
    // it.
    std::string line = "cd " + quoted(dir.string()) + " && (" + command + ") >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

std::filesystem::path orx1_fixture(const std::string& name) {
    return std::filesystem::path(BREVANE_FIXTURES_DIR) / "orx1" / name;
}

std::string crafted_zip(const std::vector<CraftedEntry>& entries) {
    zip_builder::Archive a;
    for (const CraftedEntry& e : entries) {
        zip_builder::Entry z;
        z.name = e.name;
        z.flags = e.flags;
        z.method = e.method;
        z.crc32 = e.crc;
        // Both sizes are the byte count of data, which is written as is.
        z.compressed_size = z.uncompressed_size = static_cast<std::uint32_t>(e.data.size());
        z.made_by = 20;
        z.data = zip_builder::bytes(e.data);
        a.entries.push_back(std::move(z));
    }
    zip_builder::Bytes out = zip_builder::build(a);
    return std::string(out.begin(), out.end());
}

}  // namespace brevane_test
