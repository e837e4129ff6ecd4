// Assembles small ZIP archives record by record, so that tests can state exactly
// which field is wrong instead of carrying binary fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip_builder {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::string name;                 // raw name bytes, central header
    std::optional<std::string> local_name;  // the local header's, when it should differ
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0x0021;  // 1980-01-01
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::optional<std::uint32_t> local_offset;  // default: where the local header was put
    Bytes central_extra;
    Bytes local_extra;
    Bytes data;  // what follows the local header
    bool write_local = true;
};

struct Archive {
    Bytes prefix;  // junk before the first local header
    std::vector<Entry> entries;
    std::string comment;
    // Overrides of the end record's fields.
    std::optional<std::uint16_t> disk, cd_disk, count;
    std::optional<std::uint32_t> cd_size, cd_offset;
    // zip64 end record and locator before the end record.
    bool zip64 = false;
    std::optional<std::uint64_t> zip64_count, zip64_cd_size, zip64_cd_offset, locator_offset;
    bool zip64_bad_signature = false;
};

Bytes build(const Archive& a);

void put16(Bytes& b, std::uint16_t v);
void put32(Bytes& b, std::uint32_t v);
void put64(Bytes& b, std::uint64_t v);

std::uint32_t crc32(const Bytes& data);
std::uint32_t crc32(const std::string& data);
Bytes bytes(const std::string& s);
Bytes raw_deflate(const Bytes& data);

// One extra field: ID, size, data.
Bytes extra(std::uint16_t id, const Bytes& data);
Bytes aes_extra(std::uint16_t vendor_version, std::uint8_t strength, std::uint16_t method);
Bytes unicode_path_extra(const std::string& raw_name, const std::string& unicode, std::optional<std::uint32_t> crc = {});
Bytes unix_time_extra(std::uint32_t t);

// Plain entries with correct CRC-32 and sizes.
Entry stored(const std::string& name, const std::string& content);
Entry deflated(const std::string& name, const std::string& content);
Entry folder(const std::string& name);

// Encrypted entries. AES uses the library's entry cipher; strength 1, 2 or 3;
// `trailing_junk` bytes are encrypted after the Deflate stream's end.
Entry aes(const std::string& name, const std::string& content, const std::string& passphrase, std::uint8_t strength = 3,
          std::uint16_t vendor_version = 2, bool deflate = true, std::size_t trailing_junk = 0);
// Traditional PKWARE encryption (the library only decrypts it); the check byte
// follows flag bit 3 (`descriptor_flag`): high byte of the DOS time, else of the CRC.
Entry zipcrypto(const std::string& name, const std::string& content, const std::string& passphrase,
                bool deflate = true, bool descriptor_flag = false);

}  // namespace zip_builder
