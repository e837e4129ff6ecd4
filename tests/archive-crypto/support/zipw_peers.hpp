// Test helpers for the ZIP writer and cipher tests: running peer programs and a minimal
// reading of ZIP records that is independent of the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zipw {

using ByteVec = std::vector<std::uint8_t>;

// The first of `names` found on PATH.
std::optional<std::string> find_program(const std::vector<std::string>& names);
inline std::optional<std::string> seven_zip() { return find_program({"7zz", "7z"}); }

struct RunResult {
    int status = -1;      // exit status, -1 when it did not exit normally
    std::string output;   // stdout and stderr together
};
// Runs argv (no shell) in `cwd`; standard input from `stdin_file` (or /dev/null).
RunResult run(const std::vector<std::string>& argv, const std::string& cwd = {}, const std::string& stdin_file = {});

// A whole file's bytes (through the shared scratch helpers).
ByteVec read_bytes(const std::string& p);
void write_bytes(const std::string& p, const ByteVec& bytes);

std::uint16_t get16(const ByteVec& b, std::uint64_t at);
std::uint32_t get32(const ByteVec& b, std::uint64_t at);
std::uint64_t get64(const ByteVec& b, std::uint64_t at);

struct CentralEntry {
    std::string name;
    std::uint16_t made_by = 0, version_needed = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, external = 0;
    std::uint32_t csize32 = 0, usize32 = 0, offset32 = 0;  // as stored
    std::uint64_t csize = 0, usize = 0, offset = 0;        // after the zip64 field
    ByteVec extra;
};

struct CentralDirectory {
    std::vector<CentralEntry> entries;
    std::uint64_t start = 0, size = 0, count = 0;
    std::uint64_t end_record = 0;       // offset of the 22-byte end record
    bool zip64 = false;                 // zip64 end record and locator present
};

// Reads the end records and central directory; fails the test on malformed input.
CentralDirectory central_directory(const ByteVec& zip);
// The offset of an entry's data, from its local header.
std::uint64_t data_offset(const ByteVec& zip, const CentralEntry& e);
// The extra field area of an entry's local header.
ByteVec local_extra(const ByteVec& zip, const CentralEntry& e);
// Extra fields as (id, data) in stored order.
std::vector<std::pair<std::uint16_t, ByteVec>> extras(const ByteVec& area);

ByteVec inflate_raw(const std::uint8_t* p, std::size_t n);
std::uint32_t crc32_of(const ByteVec& b);

}  // namespace zipw
