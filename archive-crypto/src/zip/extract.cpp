// Reading one entry's data: local header, decompression with size and CRC-32
// checks, and the two ciphers. WinZip AES entries are authenticated in a first pass
// over their encrypted data and only then decrypted and written in a second.
#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "orx_archive_crypto/zip/read.hpp"
#include "orx_archive_crypto/zip/zipcrypto.hpp"
#include "zip/read_detail.hpp"
#include "zip/zlib_memory.hpp"

namespace orx_archive_crypto::zip::read {

namespace {

// Signature that must be the first four bytes of every local header, read little-endian.
constexpr std::uint32_t kLocalSig = 0x04034B50;
// Fixed part of a local header. The file name length sits at offset 26 and the extra field length
// at 28; both follow these 30 bytes.
constexpr std::size_t kLocalSize = 30;
// Largest compressed-input buffer an InflateReader allocates.
constexpr std::size_t kInflateInput = 32 * 1024;
// Chunk size for the AES authentication pass and for draining the ciphertext left after a Deflate
// stream ends.
constexpr std::size_t kAuthBlock = 64 * 1024;
// Length of the stored authentication code that follows an AES entry's encrypted data.
constexpr std::size_t kAuthCode = 10;

IoError unexpected_end() { return IoError::custom(IoKind::Other, "unexpected end of file"); }

// Reads exactly buf.size() bytes; a short read is an I/O error.
Result<void> read_exact(io::Reader& r, io::Bytes buf) {
    // A failed read becomes an I/O error. A count below the buffer size means the data ended
    // early.
    auto n = control::read_full(r, buf);
    if (!n) return error::fail(Error::from(std::move(n.error())));
    if (*n < buf.size()) return error::fail(Error::io(unexpected_end()));
    return {};
}

// The output side of every entry: refuses to go past the directory's size and keeps
// the CRC-32 of what it wrote.
class CheckedWriter final : public io::Writer {
public:
    // limit is the uncompressed size from the directory. Output is checked against it before being
    // forwarded, so no byte past the limit ever reaches file.
    CheckedWriter(io::Writer& file, std::uint64_t limit, bool crc = true) : file_(file), limit_(limit), want_crc_(crc) {}
    IoResult<void> write_all(io::ConstBytes data) override {
        // written_ never exceeds limit_, so the subtraction cannot wrap.
        if (data.size() > limit_ - written_)
            return error::fail_io(Error::damaged("an entry is larger than its directory states").into_io());
        if (auto r = file_.write_all(data); !r) return r;
        written_ += data.size();
        // Running CRC-32 starting from 0, updated only with the bytes that were actually written.
        if (want_crc_) crc_ = detail::crc32(crc_, data);
        return {};
    }
    std::uint32_t crc() const { return crc_; }

private:
    io::Writer& file_;
    std::uint64_t limit_;
    bool want_crc_;
    std::uint64_t written_ = 0;
    std::uint32_t crc_ = 0;
};

// Raw Deflate over `inner`. A corrupt stream, or one the input ends inside, fails with
// the library's own error carried through the I/O error.
class InflateReader final : public io::Reader {
public:
    // `stored_size` only bounds the input buffer, so small entries take small buffers.
    InflateReader(io::Reader& inner, std::uint64_t stored_size)
        : inner_(inner), in_(static_cast<std::size_t>(std::clamp<std::uint64_t>(stored_size, 1, kInflateInput))) {
        // Zeroing z_ also leaves avail_in at 0, which makes the first read fetch input.
        std::memset(&z_, 0, sizeof z_);
        // The window holds the last 32 KiB of plaintext: wiped before it is freed.
        z_.zalloc = zip::detail::wiping_alloc;
        z_.zfree = zip::detail::wiping_free;
        // A negative window of 15 selects raw Deflate with a 32 KiB window and no zlib header. A
        // failed init is reported by read rather than by the constructor.
        ok_ = inflateInit2(&z_, -15) == Z_OK;
    }
    ~InflateReader() override {
        if (ok_) inflateEnd(&z_);
    }
    InflateReader(const InflateReader&) = delete;
    InflateReader& operator=(const InflateReader&) = delete;

    IoResult<std::size_t> read(io::Bytes out) override {
        if (!ok_) return error::fail_io(IoError::custom(IoKind::Other, "the decompressor cannot start"));
        // Once the stream has ended, every read returns 0. Any stored bytes after the stream's end
        // are left unread in inner_.
        if (done_ || out.empty()) return 0;
        z_.next_out = out.data();
        // avail_out is a uInt, so one read produces at most 1 GiB.
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
        const uInt want = z_.avail_out;
        while (z_.avail_out > 0) {
            // Input is refilled only when inflate has used all of it. A zero-byte read marks the
            // end, so later passes stop asking inner_.
            if (z_.avail_in == 0 && !eof_) {
                auto n = inner_.read(in_.span());
                if (!n) {
                    // An interrupted read is retried and is never returned to the caller.
                    if (n.error().kind() == IoKind::Interrupted) continue;
                    return n;
                }
                if (*n == 0) eof_ = true;
                z_.next_in = in_.data();
                z_.avail_in = static_cast<uInt>(*n);
            }
            int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                done_ = true;
                break;
            }
            if (rc == Z_BUF_ERROR) {
                // No progress possible: more input is needed and there is none.
                if (eof_ && z_.avail_in == 0) return corrupt();
                continue;
            }
            if (rc != Z_OK) return corrupt();
            if (eof_ && z_.avail_in == 0 && z_.avail_out > 0) {
                // inflate consumed everything it had and still wants more.
                return corrupt();
            }
        }
        // Returns the number of bytes inflated into out during this call.
        return static_cast<std::size_t>(want - z_.avail_out);
    }

private:
    static IoResult<std::size_t> corrupt() {
        return error::fail_io(Error::damaged("an entry's compressed data is corrupt").into_io());
    }
    io::Reader& inner_;
    io::SecureBuffer in_;
    z_stream z_;
    bool ok_ = false;
    bool eof_ = false;
    bool done_ = false;
};

// Decrypts what it reads with the traditional PKWARE cipher.
class ZipCryptoReader final : public io::Reader {
public:
    // keys_ advances with every byte decrypted, so reads must cover the stream in order. Errors
    // and zero counts pass through untouched.
    ZipCryptoReader(zipcrypto::Keys& keys, io::Reader& inner) : keys_(keys), inner_(inner) {}
    IoResult<std::size_t> read(io::Bytes buf) override {
        auto n = inner_.read(buf);
        if (n && *n) keys_.decrypt(buf.first(*n));
        return n;
    }

private:
    zipcrypto::Keys& keys_;
    io::Reader& inner_;
};

// Authenticates and decrypts what it reads with a WinZip AES entry cipher.
class DecryptingReader final : public io::Reader {
public:
    // Only the bytes actually read are passed to decrypt, so the cipher's MAC covers exactly the
    // ciphertext consumed.
    DecryptingReader(aes::EntryCipher& cipher, io::Reader& inner) : cipher_(cipher), inner_(inner) {}
    IoResult<std::size_t> read(io::Bytes buf) override {
        auto n = inner_.read(buf);
        if (n && *n) cipher_.decrypt(buf.first(*n));
        return n;
    }

private:
    aes::EntryCipher& cipher_;
    io::Reader& inner_;
};

// `unpack_data`; without `crc` the CRC-32 is not computed (AE-2 entries carry none)
// and comes back as 0.
Result<Unpacked> unpack_checked(io::Reader& stored, std::uint64_t stored_size, std::uint16_t method,
                                std::uint64_t expected, io::Writer& out, control::Control& control, bool crc) {
    // CheckedWriter rejects output longer than expected. The size comparison after the copy
    // rejects output that is shorter.
    CheckedWriter checked(out, expected, crc);
    Result<std::uint64_t> copied = [&]() -> Result<std::uint64_t> {
        // Method 8 is Deflate. Any other method value is copied as stored.
        if (method == 8) {
            InflateReader inflater(stored, stored_size);
            return control::copy(inflater, checked, control);
        }
        return control::copy(stored, checked, control);
    }();
    if (!copied) return error::fail(std::move(copied.error()));
    // For example, an entry declared as 100 bytes that inflates to 90 fails here; one that
    // inflates to 110 fails in CheckedWriter instead.
    if (*copied != expected) return error::fail(Error::damaged("an entry is not the size its directory states"));
    return Unpacked{*copied, checked.crc()};
}

}  // namespace

Result<Unpacked> unpack_data(io::Reader& stored, std::uint16_t method, std::uint64_t expected, io::Writer& out,
                             control::Control& control) {
    // With no stored size known, the full 32 KiB input buffer is used, and the CRC-32 is always
    // computed.
    return unpack_checked(stored, kInflateInput, method, expected, out, control, true);
}

Result<std::uint64_t> ZipArchive::data_start(std::uint64_t compressed_size, std::uint64_t local_offset,
                                             std::uint64_t minimum) {
    // Moves the shared reader to the header. Callers seek again to the returned start before
    // reading data.
    reader_->seek(local_offset);
    std::uint8_t h[kLocalSize];
    auto n = control::read_full(*reader_, h);
    if (!n || *n < kLocalSize) return error::fail(Error::damaged("a local header is cut short"));
    if (detail::le32(h, 0) != kLocalSig) return error::fail(Error::damaged("a local header is missing"));
    // The 30 bytes were read, so offset + 30 lies inside the archive and cannot overflow.
    std::uint64_t start = local_offset + kLocalSize + detail::le16(h, 26) + detail::le16(h, 28);
    // start > length_ is tested first so that length_ - start cannot wrap. minimum is the cipher's
    // fixed overhead, so later subtractions from compressed_size stay non-negative.
    if (compressed_size < minimum || start > length_ || compressed_size > length_ - start)
        return error::fail(Error::damaged("an entry's stored size is out of range"));
    return start;
}

// Reads the salt and derives the key ahead of extract. It reads at explicit offsets through the
// source and does not seek reader_. Any read failure, a missing signature, or a non-AES or
// out-of-range entry gives nullopt, in which case extract derives the key itself.
std::optional<ZipArchive::Prepared> ZipArchive::prepare(std::size_t index, io::ConstBytes passphrase) const {
    if (index >= entries_.size()) return std::nullopt;
    const ZipEntry& e = entries_[index];
    if (e.is_dir || e.encryption.kind != EntryEncryption::Kind::Aes) return std::nullopt;
    Source& source = reader_->source();
    // The same arithmetic as `data_start`, without its checks: `extract` makes them and
    // compares the salt it reads with this one.
    auto read_at = [&](std::uint64_t offset, io::Bytes buf) {
        std::size_t filled = 0;
        while (filled < buf.size()) {
            auto n = source.read_at(offset + filled, buf.subspan(filled));
            if (!n && n.error().kind() == IoKind::Interrupted) continue;
            if (!n || *n == 0) return false;
            filled += *n;
        }
        return true;
    };
    std::uint8_t h[kLocalSize];
    if (!read_at(e.local_offset, h) || detail::le32(h, 0) != kLocalSig) return std::nullopt;
    const std::uint64_t start = e.local_offset + kLocalSize + detail::le16(h, 26) + detail::le16(h, 28);
    const std::size_t s = aes::salt_length(e.encryption.strength);
    // Large enough for the 16-byte AES-256 salt; only the first s bytes are read and used.
    std::array<std::uint8_t, 16> salt{};
    if (!read_at(start, io::Bytes(salt.data(), s))) return std::nullopt;
    return Prepared{salt, aes::derive(passphrase, {salt.data(), s}, e.encryption.strength)};
}

Result<std::uint64_t> ZipArchive::extract(std::size_t index, io::Writer& out,
                                          const passphrase::Passphrase& passphrase, control::Control& control,
                                          std::optional<Prepared> prepared) {
    // A stop or cancel is honoured before any archive bytes are read.
    if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
    if (index >= entries_.size()) return error::fail(Error::invalid_input("there is no entry " + std::to_string(index)));
    const ZipEntry& e = entries_[index];
    if (e.is_dir) return 0;
    if (auto r = refusal(e)) return error::fail(std::move(*r));
    switch (e.encryption.kind) {
    case EntryEncryption::Kind::None:
        // An empty entry returns 0 without touching its local header when it has no stored bytes,
        // or when the archive has any encrypted file.
        if (e.uncompressed_size == 0 && (e.compressed_size == 0 || has_encrypted_file_)) return 0;
        return extract_plain(e, out, control);
    case EntryEncryption::Kind::ZipCrypto:
        return extract_zipcrypto(e, out, passphrase, control);
    case EntryEncryption::Kind::Aes:
        return extract_aes(e, out, passphrase, control, std::move(prepared));
    case EntryEncryption::Kind::Unrecognised:
        break;
    }
    return error::fail(Error::unsupported(e.name + " uses an encryption this app does not open"));
}

Result<std::uint64_t> ZipArchive::extract_plain(const ZipEntry& e, io::Writer& out, control::Control& control) {
    auto start = data_start(e.compressed_size, e.local_offset, 0);
    if (!start) return error::fail(std::move(start.error()));
    reader_->seek(*start);
    detail::BoundedReader data(*reader_, e.compressed_size);
    auto u = unpack_checked(data, e.compressed_size, e.method, e.uncompressed_size, out, control, true);
    if (!u) return error::fail(std::move(u.error()));
    if (u->crc32 != e.crc32) return error::fail(Error::damaged("an entry's CRC-32 does not match"));
    return u->bytes;
}

Result<std::uint64_t> ZipArchive::extract_zipcrypto(const ZipEntry& e, io::Writer& out,
                                                    const passphrase::Passphrase& passphrase,
                                                    control::Control& control) {
    // 12 is the ZipCrypto header that precedes the data, so the stored size must be at least that.
    auto start = data_start(e.compressed_size, e.local_offset, 12);
    if (!start) return error::fail(std::move(start.error()));
    reader_->seek(*start);
    std::array<std::uint8_t, zipcrypto::kHeaderLength> header{};
    if (auto r = read_exact(*reader_, header); !r) return error::fail(std::move(r.error()));
    zipcrypto::Keys keys(passphrase.bytes());
    // The expected check byte comes from the DOS time when general purpose bit 3 (data descriptor)
    // is set, and from the CRC-32 otherwise. This gives a one-byte passphrase check.
    bool match = zipcrypto::open_header(keys, header,
                                        zipcrypto::check_byte((e.flags & (1u << 3)) != 0, e.dos_time, e.crc32));
    // The header is wiped after the check; its effect lives on in the state of keys.
    io::wipe(header.data(), header.size());
    if (!match) return error::fail(Error::wrong_passphrase());

    // keys continues from its state after the header, so the data is decrypted in sequence right
    // after it.
    detail::BoundedReader data(*reader_, e.compressed_size - 12);
    ZipCryptoReader plain(keys, data);
    auto u = unpack_checked(plain, e.compressed_size - 12, e.actual_method, e.uncompressed_size, out, control, true);
    if (!u) {
        // With this cipher a wrong passphrase that passed the one-byte check and real
        // damage look the same.
        if (u.error().kind() == Error::Kind::Damaged) return error::fail(Error::wrong_passphrase_or_damaged());
        return error::fail(std::move(u.error()));
    }
    // A wrong passphrase that passes the one-byte check can still inflate cleanly, so a CRC
    // mismatch is reported the same way as damage.
    if (u->crc32 != e.crc32) return error::fail(Error::wrong_passphrase_or_damaged());
    return u->bytes;
}

Result<std::uint64_t> ZipArchive::extract_aes(const ZipEntry& e, io::Writer& out,
                                              const passphrase::Passphrase& passphrase, control::Control& control,
                                              std::optional<Prepared> prepared) {
    const std::size_t s = aes::salt_length(e.encryption.strength);
    // The data layout is salt (s bytes), 2-byte verifier, d bytes of ciphertext and a 10-byte
    // code, hence a minimum of s + 12. For example, AES-256 with a stored size of 1000 gives s =
    // 16 and d = 972.
    auto start = data_start(e.compressed_size, e.local_offset, s + 12);
    if (!start) return error::fail(std::move(start.error()));
    const std::uint64_t d = e.compressed_size - s - 12;
    reader_->seek(*start);

    std::array<std::uint8_t, 18> head{};  // salt (at most 16) and the verification value
    io::Bytes salt_and_verifier(head.data(), s + 2);
    if (auto r = read_exact(*reader_, salt_and_verifier); !r) return error::fail(std::move(r.error()));
    io::ConstBytes salt(head.data(), s);

    // A prepared cipher is used only if its salt matches the bytes read here. Otherwise the key is
    // derived again from the passphrase.
    const bool ready = prepared && std::memcmp(prepared->salt.data(), salt.data(), s) == 0;
    aes::EntryCipher decrypting =
        ready ? std::move(prepared->cipher) : aes::derive(passphrase.bytes(), salt, e.encryption.strength);
    // Copied before any data passes through, so both ciphers start from the same keyed state. The
    // copy is used only for the MAC-only first pass.
    aes::EntryCipher authenticating = decrypting.twin();
    // A mismatch here means the passphrase is wrong; no ciphertext has been read yet.
    if (std::memcmp(decrypting.verifier().data(), head.data() + s, 2) != 0)
        return error::fail(Error::wrong_passphrase());

    // First pass: authenticate all of the encrypted data; no plaintext exists yet.
    {
        // The buffer is sized to the ciphertext, between 1 byte and 64 KiB, so small entries take
        // small buffers.
        io::SecureBuffer block(static_cast<std::size_t>(std::clamp<std::uint64_t>(d, 1, kAuthBlock)));
        std::uint64_t left = d;
        while (left > 0) {
            if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            if (auto r = read_exact(*reader_, block.span().first(n)); !r) return error::fail(std::move(r.error()));
            authenticating.authenticate(block.span().first(n));
            left -= n;
        }
    }
    std::array<std::uint8_t, kAuthCode> code{};
    if (auto r = read_exact(*reader_, code); !r) return error::fail(std::move(r.error()));
    // verify consumes authenticating. Damage is reported before any plaintext is produced or
    // written.
    if (!std::move(authenticating).verify(code)) return error::fail(Error::damaged("an entry failed authentication"));

    // Second pass: decrypt, decompress and write.
    reader_->seek(*start + s + 2);
    detail::BoundedReader encrypted(*reader_, d);
    DecryptingReader plain(decrypting, encrypted);
    const bool ae1 = e.encryption.version == AeVersion::Ae1;
    // The CRC-32 is computed only for AE-1, whose directory CRC is checked at the end.
    auto u = unpack_checked(plain, d, e.actual_method, e.uncompressed_size, out, control, ae1);
    if (!u) return error::fail(std::move(u.error()));
    // A Deflate stream may end before its data does; the code covers all of it.
    if (encrypted.remaining() > 0) {
        // Reads through plain, so decrypting's MAC also covers the ciphertext past the stream's
        // end. The decrypted bytes are discarded.
        io::SecureBuffer rest(kAuthBlock);
        while (encrypted.remaining() > 0) {
            auto n = plain.read(rest.span());
            if (!n) return error::fail(Error::from(std::move(n.error())));
            if (*n == 0) return error::fail(Error::io(unexpected_end()));
        }
    }
    std::array<std::uint8_t, kAuthCode> again{};
    if (auto r = read_exact(*reader_, again); !r) return error::fail(std::move(r.error()));
    // The code is read a second time and both passes' MACs must match it. If the file changed
    // between the passes, the second pass fails even though the first one succeeded.
    bool same = CRYPTO_memcmp(code.data(), again.data(), kAuthCode) == 0;
    if (!std::move(decrypting).verify(again) || !same)
        return error::fail(Error::damaged("the zip changed while it was being read"));
    if (ae1 && u->crc32 != e.crc32)
        return error::fail(Error::damaged("an entry's CRC-32 does not match"));
    return u->bytes;
}

}  // namespace orx_archive_crypto::zip::read
