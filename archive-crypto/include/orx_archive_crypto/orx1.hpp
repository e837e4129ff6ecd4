// The ORX1 container's header block, its key derivation and its chunked stream.
//
// An ORX1 file is a 79-byte header block (47 header bytes, then their HMAC-SHA-256) followed
// by the payload cut into chunks, each sealed with AES-256-GCM under the payload key, with
// the 79 stored bytes as associated data and a nonce made of the file's nonce prefix, the
// chunk number (big-endian) and a final flag. Keys come from the passphrase through Argon2id
// and HKDF-SHA-256 with the two labels below.
//
// Invariants: header costs are checked before any key is derived; a header whose MAC does
// not verify is reported as a wrong passphrase; the reader hands out a chunk's plaintext only
// after its tag has verified; keys, cipher state and plaintext buffers are overwritten with
// zeros when released.
#pragma once

#include <openssl/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orx_archive_crypto/control.hpp"
#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/passphrase.hpp"

namespace orx_archive_crypto::orx1 {

// The two HKDF labels that separate the payload key from the header MAC key. Files are
// readable only by builds that use these same two values.
inline constexpr std::string_view kLabelPayloadKey = "orx1 payload key";       // label A
inline constexpr std::string_view kLabelHeaderMacKey = "orx1 header mac key";  // label B
static_assert(kLabelPayloadKey.size() == 16 && kLabelHeaderMacKey.size() == 19);

inline constexpr std::array<std::uint8_t, 4> kMagic = {'O', 'R', 'X', 'Z'};
inline constexpr std::size_t kHeaderBytes = 47;       // bytes covered by the header MAC
inline constexpr std::size_t kMacBytes = 32;
inline constexpr std::size_t kHeaderBlockBytes = 79;  // header + MAC: also every chunk's associated data
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kNoncePrefixBytes = 7;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kKeyBytes = 32;

using Salt = std::array<std::uint8_t, kSaltBytes>;
using NoncePrefix = std::array<std::uint8_t, kNoncePrefixBytes>;
using Nonce = std::array<std::uint8_t, kNonceBytes>;
using HeaderBytes = std::array<std::uint8_t, kHeaderBytes>;
using HeaderBlock = std::array<std::uint8_t, kHeaderBlockBytes>;
using Mac = std::array<std::uint8_t, kMacBytes>;

// What the writer is asked to use; the defaults are what the system writes.
struct Orx1Settings {
    std::uint32_t memory_kib = 65536;
    std::uint32_t iterations = 3;
    std::uint32_t lanes = 4;
    std::uint32_t chunk_bytes = 1048576;
};

// The parsed header (its constant fields and its MAC are not kept).
struct Header {
    Salt salt{};
    std::uint32_t memory = 0;  // KiB
    std::uint32_t iterations = 0;
    std::uint32_t lanes = 0;
    std::uint32_t chunk = 0;  // plaintext bytes per chunk
    NoncePrefix nonce_prefix{};

    HeaderBytes encode() const;
    // Magic, version, identifiers and reserved byte, then `check_params`; every failure is
    // `Unsupported`.
    static Result<Header> decode(std::span<const std::uint8_t, kHeaderBytes> bytes);
};

// The limits every header must meet, tested in a fixed order; the text of the first
// failed limit. The reader reports it as `Unsupported`, the writer as `InvalidInput`.
std::optional<std::string> check_params(std::uint32_t memory, std::uint32_t iterations, std::uint32_t lanes,
                                        std::uint32_t chunk);
// The writer's stricter floor on the costs it is willing to write.
std::optional<std::string> check_write_floor(std::uint32_t memory, std::uint32_t iterations, std::uint32_t lanes);

// AES-256-GCM keyed once with the payload key. Only the cipher's key schedule is kept (the
// raw key is wiped after keying); it is cleared when released.
class PayloadCipher {
public:
    PayloadCipher() = default;
    explicit PayloadCipher(EVP_CIPHER_CTX* keyed) : ctx_(keyed) {}
    PayloadCipher(PayloadCipher&& o) noexcept : ctx_(o.ctx_) { o.ctx_ = nullptr; }
    PayloadCipher& operator=(PayloadCipher&& o) noexcept;
    PayloadCipher(const PayloadCipher&) = delete;
    PayloadCipher& operator=(const PayloadCipher&) = delete;
    ~PayloadCipher();

    // Encrypts `in` into `out` (as long as `in`; may be the same memory) and writes the tag.
    bool seal(const Nonce& nonce, io::ConstBytes aad, io::ConstBytes in, std::uint8_t* out,
              std::span<std::uint8_t, kTagBytes> tag);
    // Decrypts `in` into `out`, which must not overlap it; true only when the tag verifies.
    // When it does not, `out` has been overwritten with zeros.
    bool open(const Nonce& nonce, io::ConstBytes aad, io::ConstBytes in, std::span<const std::uint8_t, kTagBytes> tag,
              std::uint8_t* out);

private:
    EVP_CIPHER_CTX* ctx_ = nullptr;
};

// The payload cipher and the header MAC key of one file; wiped when released.
class DerivedKeys {
public:
    DerivedKeys(PayloadCipher cipher, std::span<const std::uint8_t, kKeyBytes> mac_key);
    DerivedKeys(DerivedKeys&& o) noexcept;
    DerivedKeys& operator=(DerivedKeys&& o) noexcept;
    DerivedKeys(const DerivedKeys&) = delete;
    DerivedKeys& operator=(const DerivedKeys&) = delete;
    ~DerivedKeys();

    std::span<const std::uint8_t, kKeyBytes> mac_key() const { return mac_key_; }
    PayloadCipher& cipher() { return cipher_; }

private:
    PayloadCipher cipher_;
    std::array<std::uint8_t, kKeyBytes> mac_key_{};
};

// Argon2id (version 0x13) over the passphrase's bytes as stored, then HKDF-SHA-256 with no
// salt, expanded once with each label. The header's costs may ask for a minute of work: a
// set `cancel` flag stops it within a fraction of a second, as `Cancelled`.
Result<DerivedKeys> derive_keys(const Passphrase& passphrase, const Header& header,
                                const std::atomic<bool>* cancel = nullptr);

// An HMAC-SHA-256 computation keyed with the header MAC key, ready to take data.
class HeaderMac {
public:
    explicit HeaderMac(EVP_MAC_CTX* ctx) : ctx_(ctx) {}
    HeaderMac(HeaderMac&& o) noexcept : ctx_(o.ctx_), ok_(o.ok_) { o.ctx_ = nullptr; }
    HeaderMac(const HeaderMac&) = delete;
    HeaderMac& operator=(const HeaderMac&) = delete;
    HeaderMac& operator=(HeaderMac&&) = delete;
    ~HeaderMac();

    void update(io::ConstBytes data);
    Result<Mac> finish() &&;

private:
    EVP_MAC_CTX* ctx_;
    bool ok_ = true;
};
Result<HeaderMac> header_mac(std::span<const std::uint8_t, kKeyBytes> key);

// The header bytes followed by their MAC, and the keys they were made with.
struct SealedHeader {
    HeaderBlock block{};
    std::uint32_t chunk = 0;
    DerivedKeys keys;
};
// Derives the keys for `header` (`cancel` as for `derive_keys`) and appends the MAC to its
// encoding. No policy check: the limits and the writer's floor are for the caller
// (`begin_write` applies them).
Result<SealedHeader> seal_header(const Passphrase& passphrase, const Header& header,
                                 const std::atomic<bool>* cancel = nullptr);
// Compares the stored MAC (bytes 47..78) with the one recomputed over bytes 0..46, in
// constant time. A mismatch is `WrongPassphrase`.
Result<void> verify_header_mac(const HeaderBlock& block, const DerivedKeys& keys);

// Bytes 0..6 the prefix, 7..10 the counter big-endian, 11 the final flag.
Nonce chunk_nonce(const NoncePrefix& prefix, std::uint32_t counter, bool final);

// Seals whatever is written to it into chunks of `chunk` bytes. A full chunk is sealed only
// when a further byte arrives, so the owner's one `seal(true)` after the last write always
// has the last bytes (it is empty only when nothing was written). After a failed seal every
// later seal fails with "an earlier write failed"; after the final seal nothing more is
// accepted ("the final chunk is already sealed"), so no nonce is ever used twice.
class Orx1Writer final : public io::Writer {
public:
    // `out` must outlive the writer; `header_block` is the 79 bytes already written before it.
    Orx1Writer(io::Writer& out, DerivedKeys keys, const HeaderBlock& header_block, std::uint32_t chunk);
    Orx1Writer(Orx1Writer&&) noexcept = default;
    Orx1Writer& operator=(Orx1Writer&&) noexcept = default;

    // A failed seal leaves as an I/O error carrying its `Error`.
    IoResult<void> write_all(io::ConstBytes data) override;
    // Flushes the output below; never seals a chunk.
    IoResult<void> flush() override;
    Result<void> seal(bool final);

private:
    Result<void> seal_chunk(io::ConstBytes plaintext, bool final);

    io::Writer* out_;
    PayloadCipher cipher_;
    io::SecureBuffer buf_;  // chunk bytes of plaintext, then room for the tag
    std::size_t fill_ = 0;
    std::uint32_t chunk_;
    std::uint32_t counter_ = 0;
    HeaderBlock aad_;
    NoncePrefix prefix_{};
    bool poisoned_ = false;
    bool sealed_final_ = false;
};

// Reads the chunk stream that follows the header block and serves the authenticated
// plaintext. Errors leave as I/O errors carrying a `Damaged` `Error` (or the input's own
// error); after one, every read fails with "an earlier chunk failed".
class Orx1Reader final : public io::Reader {
public:
    enum class State { Reading, FinalDelivered, Finished, Failed };

    // `in` is positioned just after the header block and must outlive the reader.
    Orx1Reader(io::Reader& in, DerivedKeys keys, const HeaderBlock& header_block, std::uint32_t chunk);
    Orx1Reader(Orx1Reader&&) noexcept = default;
    Orx1Reader& operator=(Orx1Reader&&) noexcept = default;

    IoResult<std::size_t> read(io::Bytes dst) override;
    // Reads, authenticates and discards the rest of the stream up to its final chunk.
    Result<void> finish() &&;
    State state() const { return state_; }

private:
    Result<void> fetch();
    void mark_failed();
    Error fail(const char* what);
    std::size_t serve(io::Bytes dst);

    io::Reader* in_;
    PayloadCipher cipher_;
    io::SecureBuffer record_;  // one record and the first byte of the next
    io::SecureBuffer plain_;   // the authenticated plaintext of the current chunk
    std::size_t start_ = 0, end_ = 0;
    std::uint32_t chunk_;
    std::uint32_t counter_ = 0;
    State state_ = State::Reading;
    std::optional<std::uint8_t> lookahead_;
    HeaderBlock aad_;
    NoncePrefix prefix_{};
};

// The writer's side of a new file, in this order: `check_params` and the writer's floor
// (`InvalidInput` with their texts), an empty passphrase (`InvalidInput` "the passphrase is
// empty"), key derivation (which the control's cancel flag stops), a cancellation check, then
// the 79 header bytes written to `out`.
// Returns the chunk writer over `out`.
Result<Orx1Writer> begin_write(io::Writer& out, const Passphrase& passphrase, const Orx1Settings& settings,
                               const Salt& salt, const NoncePrefix& nonce_prefix, const Control& control);

// The reader's side: reads up to 79 bytes from `in` (at the file's first byte); "not a ORX1
// file" (`Unsupported`) for fewer than 4 bytes or another magic, "the header is cut short"
// (`Damaged`) for fewer than 79; decodes the header, derives the keys (which the control's
// cancel flag stops, whatever the costs the header asks for), checks cancellation, verifies
// the MAC (`WrongPassphrase`). Returns the chunk reader over `in`.
Result<Orx1Reader> begin_read(io::Reader& in, const Passphrase& passphrase, const Control& control);

}  // namespace orx_archive_crypto::orx1
