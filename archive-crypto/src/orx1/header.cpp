// The 79-byte header block: encoding, limits, MAC, and the two ways into a chunk stream.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "orx_archive_crypto/orx1.hpp"

namespace orx_archive_crypto::orx1 {

namespace {

// The header's fixed identifier bytes: `decode` refuses any other value in bytes 4 to 6, and byte
// 7 must be zero.
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kKdfArgon2id = 1;
constexpr std::uint8_t kCipherAes256Gcm = 1;

// Header fields are little-endian, so a header reads the same on every host; `get_u32le` below is
// the exact inverse.
void put_u32le(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

// Layout: magic at the start, version, KDF and cipher identifiers at bytes 4 to 6, a zero byte at
// 7, then memory, iterations, lanes and chunk as LE32 at 8, 12, 16 and 20, the salt from 24 and
// the nonce prefix from 40. `b{}` leaves any byte not written here zero.
HeaderBytes Header::encode() const {
    HeaderBytes b{};
    std::copy(kMagic.begin(), kMagic.end(), b.begin());
    b[4] = kVersion;
    b[5] = kKdfArgon2id;
    b[6] = kCipherAes256Gcm;
    b[7] = 0;
    put_u32le(&b[8], memory);
    put_u32le(&b[12], iterations);
    put_u32le(&b[16], lanes);
    put_u32le(&b[20], chunk);
    std::copy(salt.begin(), salt.end(), b.begin() + 24);
    std::copy(nonce_prefix.begin(), nonce_prefix.end(), b.begin() + 40);
    return b;
}

// Checks run cheapest first, and the costs are bounded by `check_params` before anyone can pass
// them to `derive_keys`, so a header cannot make the reader allocate more than the limit there.
Result<Header> Header::decode(std::span<const std::uint8_t, kHeaderBytes> b) {
    if (!std::equal(kMagic.begin(), kMagic.end(), b.begin())) return error::fail(Error::unsupported("not a ORX1 file"));
    if (b[4] != kVersion)
        return error::fail(Error::unsupported("ORX1 version " + std::to_string(b[4]) + " (this app reads version 1)"));
    if (b[5] != kKdfArgon2id || b[6] != kCipherAes256Gcm || b[7] != 0)
        return error::fail(Error::unsupported("the file uses an ORX1 algorithm identifier this library does not know"));
    Header h;
    h.memory = get_u32le(&b[8]);
    h.iterations = get_u32le(&b[12]);
    h.lanes = get_u32le(&b[16]);
    h.chunk = get_u32le(&b[20]);
    if (auto why = check_params(h.memory, h.iterations, h.lanes, h.chunk)) return error::fail(Error::unsupported(*why));
    std::copy_n(b.begin() + 24, kSaltBytes, h.salt.begin());
    std::copy_n(b.begin() + 40, kNoncePrefixBytes, h.nonce_prefix.begin());
    return h;
}

// Lanes are checked first, so the memory bound below uses a lane count already known to be 1 to
// 16. The floor of 8 KiB per lane is the one `argon2id` itself demands; the ceiling of 1048576 KiB
// caps the block memory at 1 GiB.
std::optional<std::string> check_params(std::uint32_t memory, std::uint32_t iterations, std::uint32_t lanes,
                                        std::uint32_t chunk) {
    if (lanes < 1 || lanes > 16) return "Argon2id lanes must be 1 to 16, not " + std::to_string(lanes);
    if (iterations < 1 || iterations > 64) return "Argon2id iterations must be 1 to 64, not " + std::to_string(iterations);
    // The product is taken in 64 bits, so it cannot wrap before the comparison.
    if (memory < 8ull * lanes || memory > 1048576)
        return "Argon2id memory must be 8 x lanes to 1048576 KiB, not " + std::to_string(memory);
    if (chunk < 16 || chunk > 16777216) return "chunk size must be 16 to 16777216 bytes, not " + std::to_string(chunk);
    return std::nullopt;
}

// Only new files must meet this floor: `decode` applies `check_params` alone, so a file written
// with lower costs still opens. The lanes argument is accepted but not used.
std::optional<std::string> check_write_floor(std::uint32_t memory, std::uint32_t iterations, std::uint32_t /*lanes*/) {
    if (memory < 65536 || iterations < 3)
        return "Argon2id costs are below the writer's floor of 65536 KiB and 3 passes (got " + std::to_string(memory) +
               " KiB, " + std::to_string(iterations) + " passes)";
    return std::nullopt;
}

// The counter is stored big-endian in bytes 7 to 10, unlike the header's little-endian fields:
// counter 0x01020304 gives n[7..10] = 01 02 03 04. Byte 11 marks the final chunk, so the same
// counter yields a different nonce when it ends the stream.
Nonce chunk_nonce(const NoncePrefix& prefix, std::uint32_t counter, bool final) {
    Nonce n{};
    std::copy(prefix.begin(), prefix.end(), n.begin());
    n[7] = static_cast<std::uint8_t>(counter >> 24);
    n[8] = static_cast<std::uint8_t>(counter >> 16);
    n[9] = static_cast<std::uint8_t>(counter >> 8);
    n[10] = static_cast<std::uint8_t>(counter);
    n[11] = final ? 1 : 0;
    return n;
}

namespace {

// `finish` can only be called on an rvalue, hence the move; a failure to set up or finish HMAC is
// passed through as it came.
Result<Mac> mac_over(const DerivedKeys& keys, io::ConstBytes header) {
    auto mac = header_mac(keys.mac_key());
    if (!mac) return error::fail(std::move(mac.error()));
    mac->update(header);
    return std::move(*mac).finish();
}

}  // namespace

// The block is the encoded header followed by its MAC; the derived keys travel with it so the
// caller does not pay for a second Argon2id run.
Result<SealedHeader> seal_header(const Passphrase& passphrase, const Header& header,
                                 const std::atomic<bool>* cancel) {
    auto keys = derive_keys(passphrase, header, cancel);
    if (!keys) return error::fail(std::move(keys.error()));
    HeaderBytes bytes = header.encode();
    auto mac = mac_over(*keys, bytes);
    if (!mac) return error::fail(std::move(mac.error()));
    SealedHeader sealed{{}, header.chunk, std::move(*keys)};
    std::copy(bytes.begin(), bytes.end(), sealed.block.begin());
    std::copy(mac->begin(), mac->end(), sealed.block.begin() + kHeaderBytes);
    return sealed;
}

Result<void> verify_header_mac(const HeaderBlock& block, const DerivedKeys& keys) {
    auto mac = mac_over(keys, io::ConstBytes(block).first(kHeaderBytes));
    if (!mac) return error::fail(std::move(mac.error()));
    // The comparison takes the same time wherever the bytes differ. A mismatch from another
    // passphrase or from altered header bytes looks the same here, and both report as a wrong
    // passphrase.
    if (CRYPTO_memcmp(mac->data(), block.data() + kHeaderBytes, kMacBytes) != 0)
        return error::fail(Error::wrong_passphrase());
    return {};
}

Result<Orx1Writer> begin_write(io::Writer& out, const Passphrase& passphrase, const Orx1Settings& settings,
                               const Salt& salt, const NoncePrefix& nonce_prefix, const Control& control) {
    const Orx1Settings& s = settings;
    // Bad settings on the write side are the caller's input, so they fail as `invalid_input`; the
    // same limits on read fail as `unsupported`.
    if (auto why = check_params(s.memory_kib, s.iterations, s.lanes, s.chunk_bytes))
        return error::fail(Error::invalid_input(*why));
    if (auto why = check_write_floor(s.memory_kib, s.iterations, s.lanes)) return error::fail(Error::invalid_input(*why));
    if (passphrase.empty()) return error::fail(Error::invalid_input("the passphrase is empty"));

    Header header{salt, s.memory_kib, s.iterations, s.lanes, s.chunk_bytes, nonce_prefix};
    auto sealed = seal_header(passphrase, header, control.cancel);
    if (!sealed) return error::fail(std::move(sealed.error()));
    // The flag may have been set after the derivation's last look at it.
    if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
    // Nothing reaches `out` until derivation, sealing and the cancel check have all succeeded, so
    // a failed or cancelled start writes no bytes.
    if (auto w = out.write_all(sealed->block); !w) return error::fail(Error::from(std::move(w.error())));
    return Orx1Writer(out, std::move(sealed->keys), sealed->block, sealed->chunk);
}

Result<Orx1Reader> begin_read(io::Reader& in, const Passphrase& passphrase, const Control& control) {
    HeaderBlock block{};
    auto n = control::read_full(in, block);
    if (!n) return error::fail(Error::from(std::move(n.error())));
    // The magic is tested before the length, so a short file that is not ORX1 at all reports as
    // such rather than as a damaged header.
    if (*n < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), block.begin()))
        return error::fail(Error::unsupported("not a ORX1 file"));
    if (*n < kHeaderBlockBytes) return error::fail(Error::damaged("the header is cut short"));

    auto header = Header::decode(std::span<const std::uint8_t, kHeaderBytes>(block.data(), kHeaderBytes));
    if (!header) return error::fail(std::move(header.error()));
    // Keys are derived before the MAC can be checked; only after it verifies is a reader handed
    // the stream.
    auto keys = derive_keys(passphrase, *header, control.cancel);
    if (!keys) return error::fail(std::move(keys.error()));
    if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
    if (auto v = verify_header_mac(block, *keys); !v) return error::fail(std::move(v.error()));
    return Orx1Reader(in, std::move(*keys), block, header->chunk);
}

}  // namespace orx_archive_crypto::orx1
