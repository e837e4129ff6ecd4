/*
 * Produces ZIP bytes for tests. Entry makers compute CRC-32, sizes and data through zlib, the
 * library's AES entry cipher or a local traditional PKWARE cipher. build lays out the local
 * headers, the central directory, an optional zip64 end record and locator, and the end record.
 * Every field is taken from an Entry or Archive, so any override is written exactly as given.
 */
#include "archive-crypto/support/zip_builder.hpp"

#include <zlib.h>

#include <array>
#include <cstring>
#include <random>
#include <stdexcept>

#include "orx_archive_crypto/zip/aes.hpp"

namespace zip_builder {

// Integers are written little-endian, low byte first, and put32 and put64 are built from the
// smaller writers; 0x04034B50 becomes 50 4B 03 04.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}
void put64(Bytes& b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}

static void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
static void append(Bytes& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::uint32_t crc32(const Bytes& d) {
    return static_cast<std::uint32_t>(::crc32(0, d.data(), static_cast<uInt>(d.size())));
}
std::uint32_t crc32(const std::string& d) { return crc32(bytes(d)); }

Bytes raw_deflate(const Bytes& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // The stream is raw Deflate at level 6, with negative window bits so there is no zlib header
    // or trailer. deflateBound plus slack makes the buffer large enough for one Z_FINISH call to
    // finish the stream, and the result is trimmed to total_out.
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<std::uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes extra(std::uint16_t id, const Bytes& data) {
    Bytes b;
    put16(b, id);
    put16(b, static_cast<std::uint16_t>(data.size()));
    append(b, data);
    return b;
}

// The data is the vendor version, the letters "AE", the strength byte and the real compression
// method, stored under ID 0x9901.
Bytes aes_extra(std::uint16_t vendor_version, std::uint8_t strength, std::uint16_t method) {
    Bytes d;
    put16(d, vendor_version);
    d.push_back('A');
    d.push_back('E');
    d.push_back(strength);
    put16(d, method);
    return extra(0x9901, d);
}

Bytes unicode_path_extra(const std::string& raw_name, const std::string& unicode, std::optional<std::uint32_t> crc) {
    // The leading 1 is the field's version byte. The CRC is of the raw name unless one is passed
    // in, which lets a test write a stale one.
    Bytes d{1};
    put32(d, crc.value_or(crc32(raw_name)));
    append(d, unicode);
    return extra(0x7075, d);
}

Bytes unix_time_extra(std::uint32_t t) {
    // Flag byte 1 says that only a modification time follows.
    Bytes d{1};
    put32(d, t);
    return extra(0x5455, d);
}

Entry stored(const std::string& name, const std::string& content) {
    Entry e;
    e.name = name;
    e.crc32 = crc32(content);
    e.compressed_size = e.uncompressed_size = static_cast<std::uint32_t>(content.size());
    e.data = bytes(content);
    return e;
}

Entry deflated(const std::string& name, const std::string& content) {
    // Starts from the stored entry so the CRC and uncompressed size describe the plain content,
    // then swaps in the Deflate stream and its size.
    Entry e = stored(name, content);
    e.method = 8;
    e.data = raw_deflate(bytes(content));
    e.compressed_size = static_cast<std::uint32_t>(e.data.size());
    return e;
}

Entry folder(const std::string& name) {
    Entry e;
    e.name = name;
    return e;
}

Entry aes(const std::string& name, const std::string& content, const std::string& passphrase, std::uint8_t strength,
          std::uint16_t vendor_version, bool deflate, std::size_t trailing_junk) {
    namespace aesns = orx_archive_crypto::zip::aes;
    Entry e;
    e.name = name;
    // Flag bit 0 marks the entry as encrypted, and method 99 sends readers to the AES extra field
    // for the real method.
    e.flags = 1;
    e.method = 99;
    e.uncompressed_size = static_cast<std::uint32_t>(content.size());
    // Only vendor version 1 keeps the CRC; for any other version the field is 0.
    e.crc32 = vendor_version == 1 ? crc32(content) : 0;
    Bytes payload = deflate ? raw_deflate(bytes(content)) : bytes(content);
    // The junk is appended before encryption, so it sits inside the ciphertext and is covered by
    // the authentication code.
    payload.insert(payload.end(), trailing_junk, 0xA5);
    // Strength 1 gives an 8-byte salt, 2 gives 12, and anything else 16.
    std::size_t salt_len = strength == 1 ? 8 : strength == 2 ? 12 : 16;
    Bytes salt(salt_len);
    for (std::size_t i = 0; i < salt_len; ++i) salt[i] = static_cast<std::uint8_t>(0x30 + i);
    auto st = strength == 1 ? aesns::AesStrength::Aes128 : strength == 2 ? aesns::AesStrength::Aes192
                                                                         : aesns::AesStrength::Aes256;
    auto cipher = aesns::derive(orx_archive_crypto::io::as_bytes(passphrase), salt, st);
    cipher.encrypt(payload);
    auto verifier = cipher.verifier();
    auto code = std::move(cipher).auth_code();
    // Entry data is the salt, then the verifier, the ciphertext and the authentication code, and
    // the compressed size counts all of them.
    e.data = salt;
    e.data.insert(e.data.end(), verifier.begin(), verifier.end());
    append(e.data, payload);
    e.data.insert(e.data.end(), code.begin(), code.end());
    e.compressed_size = static_cast<std::uint32_t>(e.data.size());
    e.central_extra = aes_extra(vendor_version, strength, deflate ? 8 : 0);
    e.local_extra = e.central_extra;
    return e;
}

namespace {
struct PkKeys {
    // Fixed starting keys. update mixes in each passphrase byte and, during encryption, each
    // plaintext byte.
    std::uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    static std::uint32_t crc_byte(std::uint32_t c, std::uint8_t b) {
        const z_crc_t* t = get_crc_table();
        return t[(c ^ b) & 0xff] ^ (c >> 8);
    }
    void update(std::uint8_t p) {
        k0 = crc_byte(k0, p);
        k1 = (k1 + (k0 & 0xff)) * 134775813u + 1;
        k2 = crc_byte(k2, static_cast<std::uint8_t>(k1 >> 24));
    }
    // The keystream byte depends on k2 alone. encrypt takes it before update, so each later byte's
    // key depends on the plaintext so far.
    std::uint8_t stream() const {
        std::uint32_t t = (k2 | 2) & 0xffff;
        return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
    }
    std::uint8_t encrypt(std::uint8_t p) {
        std::uint8_t c = p ^ stream();
        update(p);
        return c;
    }
};
}  // namespace

Entry zipcrypto(const std::string& name, const std::string& content, const std::string& passphrase, bool deflate,
                bool descriptor_flag) {
    Entry e;
    e.name = name;
    e.flags = static_cast<std::uint16_t>(1 | (descriptor_flag ? 8 : 0));
    e.method = deflate ? 8 : 0;
    e.dos_time = 0x7a31;
    e.crc32 = crc32(content);
    e.uncompressed_size = static_cast<std::uint32_t>(content.size());
    // Eleven filler bytes and one check byte form the encryption header in front of the data. With
    // descriptor_flag, the check byte is the high byte of dos_time 0x7a31, which is 0x7a;
    // otherwise it is the high byte of the CRC.
    Bytes plain(11, 0x5a);
    plain.push_back(descriptor_flag ? static_cast<std::uint8_t>(e.dos_time >> 8) : static_cast<std::uint8_t>(e.crc32 >> 24));
    append(plain, deflate ? raw_deflate(bytes(content)) : bytes(content));
    PkKeys k;
    for (char c : passphrase) k.update(static_cast<std::uint8_t>(c));
    for (auto& b : plain) b = k.encrypt(b);
    e.data = plain;
    // The compressed size includes the 12-byte encryption header, so it is the stored or deflated
    // length plus 12.
    e.compressed_size = static_cast<std::uint32_t>(e.data.size());
    return e;
}

Bytes build(const Archive& a) {
    Bytes out = a.prefix;
    std::vector<std::uint32_t> offsets;
    for (const Entry& e : a.entries) {
        // The offset is recorded even when no local header is written. Such an entry then points
        // at whatever comes next, unless local_offset overrides it.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        if (!e.write_local) continue;
        const std::string& ln = e.local_name ? *e.local_name : e.name;
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, e.dos_time);
        put16(out, e.dos_date);
        put32(out, e.crc32);
        put32(out, e.compressed_size);
        put32(out, e.uncompressed_size);
        put16(out, static_cast<std::uint16_t>(ln.size()));
        put16(out, static_cast<std::uint16_t>(e.local_extra.size()));
        append(out, ln);
        append(out, e.local_extra);
        append(out, e.data);
    }
    const std::uint64_t cd_start = out.size();
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const Entry& e = a.entries[i];
        put32(out, 0x02014B50);
        // Central headers give version made by 63 and version needed 20, and they use name, never
        // local_name.
        put16(out, 63);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, e.dos_time);
        put16(out, e.dos_date);
        put32(out, e.crc32);
        put32(out, e.compressed_size);
        put32(out, e.uncompressed_size);
        put16(out, static_cast<std::uint16_t>(e.name.size()));
        put16(out, static_cast<std::uint16_t>(e.central_extra.size()));
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, e.local_offset.value_or(offsets[i]));
        append(out, e.name);
        append(out, e.central_extra);
    }
    const std::uint64_t cd_size = out.size() - cd_start;
    if (a.zip64) {
        const std::uint64_t rec = out.size();
        put32(out, a.zip64_bad_signature ? 0x06064B51 : 0x06064B50);
        // 44 is the record's size, not counting its signature and this size field; both version
        // fields are 45.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, a.zip64_count.value_or(a.entries.size()));
        put64(out, a.zip64_count.value_or(a.entries.size()));
        put64(out, a.zip64_cd_size.value_or(cd_size));
        put64(out, a.zip64_cd_offset.value_or(cd_start));
        // The locator follows: signature, disk 0, the record's offset and a total of 1 disk.
        put32(out, 0x07064B50);
        put32(out, 0);
        put64(out, a.locator_offset.value_or(rec));
        put32(out, 1);
    }
    put32(out, 0x06054B50);
    put16(out, a.disk.value_or(0));
    put16(out, a.cd_disk.value_or(0));
    // Counts over 0xFFFF are clamped because the end record holds only 16 bits; the same value
    // fills both count fields.
    std::uint16_t count = a.count.value_or(static_cast<std::uint16_t>(std::min<std::size_t>(a.entries.size(), 0xFFFF)));
    put16(out, count);
    put16(out, count);
    put32(out, a.cd_size.value_or(static_cast<std::uint32_t>(cd_size)));
    put32(out, a.cd_offset.value_or(static_cast<std::uint32_t>(cd_start)));
    put16(out, static_cast<std::uint16_t>(a.comment.size()));
    append(out, a.comment);
    return out;
}

}  // namespace zip_builder
