#include "orx_archive_crypto/zip/write.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "orx_archive_crypto/walk.hpp"
#include "orx_archive_crypto/zip/aes.hpp"
#include "zip/zlib_memory.hpp"

namespace orx_archive_crypto::zip {

namespace {

constexpr std::int64_t kDosEpoch = 315'532'800;  // 1980-01-01 00:00:00 UTC

}  // namespace

DosDateTime dos_datetime(std::optional<TimePoint> t) {
    using namespace std::chrono;
    if (!t) return {};
    const auto secs = floor<seconds>(*t);
    if (secs.time_since_epoch().count() < kDosEpoch) return {};
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    if (y >= 2108) return {0xBF7D, 0xFF9F};
    const hh_mm_ss hms{secs - day};
    DosDateTime d;
    d.date = static_cast<std::uint16_t>((y - 1980) * 512 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 32 +
                                        static_cast<int>(static_cast<unsigned>(ymd.day())));
    d.time = static_cast<std::uint16_t>(hms.hours().count() * 2048 + hms.minutes().count() * 32 +
                                        hms.seconds().count() / 2);
    return d;
}

std::optional<std::uint32_t> unix_mtime(std::optional<TimePoint> t) {
    using namespace std::chrono;
    if (!t) return std::nullopt;
    const auto s = floor<seconds>(*t).time_since_epoch().count();
    if (s < 0 || s > static_cast<std::int64_t>(0xFFFFFFFF)) return std::nullopt;
    return static_cast<std::uint32_t>(s);
}

}  // namespace orx_archive_crypto::zip

namespace orx_archive_crypto::zip::write {

namespace {

constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kFlagsFile = 0x0809;    // encrypted, data descriptor, UTF-8 name
constexpr std::uint16_t kFlagsFolder = 0x0800;  // UTF-8 name
constexpr std::uint16_t kMadeBy = 63;
constexpr std::uint16_t kNeedFile = 51;
constexpr std::uint16_t kNeedFolder = 20;
constexpr std::uint16_t kNeedZip64 = 45;
constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kSinkBlock = 65536;
constexpr std::size_t kDeflateOut = 32768;

std::uint32_t clamp32(std::uint64_t v) { return v >= kMax32 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

void append(std::vector<std::uint8_t>& out, io::ConstBytes b) { out.insert(out.end(), b.begin(), b.end()); }

// Writes through to the archive, counting.
Result<void> emit_to(io::Writer& out, std::uint64_t& offset, io::ConstBytes bytes) {
    if (auto w = out.write_all(bytes); !w) return error::fail(Error::from(std::move(w.error())));
    offset += bytes.size();
    return {};
}

// The encrypting writer under the compressor: encrypts in a scratch buffer, never in the
// caller's bytes, and counts what it wrote.
class AesSink final : public io::Writer {
public:
    AesSink(io::Writer& out, std::uint64_t& offset, aes::EntryCipher& cipher, io::Bytes scratch)
        : scratch_(scratch), out_(out), offset_(offset), cipher_(cipher) {}

    IoResult<void> write_all(io::ConstBytes data) override {
        while (!data.empty()) {
            const std::size_t n = std::min(data.size(), scratch_.size());
            std::memcpy(scratch_.data(), data.data(), n);
            io::Bytes block = scratch_.first(n);
            cipher_.encrypt(block);
            if (auto w = out_.write_all(block); !w) return w;
            offset_ += n;
            bytes += n;
            data = data.subspan(n);
        }
        return {};
    }
    IoResult<void> flush() override { return out_.flush(); }

    std::uint64_t bytes = 0;

private:
    io::Bytes scratch_;
    io::Writer& out_;
    std::uint64_t& offset_;
    aes::EntryCipher& cipher_;
};

// Raw Deflate at level 6 into `sink`, through a 32 KiB output buffer. One compressor
// state serves every file of an archive (reset between files): allocating and wiping
// zlib's quarter megabyte per file would cost more than compressing a small file.
class DeflateWriter final : public io::Writer {
public:
    DeflateWriter(z_stream& z, io::Bytes out, io::Writer& sink) : z_(z), out_(out), sink_(sink) {}

    IoResult<void> write_all(io::ConstBytes data) override {
        while (!data.empty()) {
            const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
            z_.next_in = const_cast<Bytef*>(data.data());
            z_.avail_in = static_cast<uInt>(n);
            if (auto r = run(Z_NO_FLUSH); !r) return r;
            data = data.subspan(n);
        }
        return {};
    }
    IoResult<void> flush() override { return sink_.flush(); }

    IoResult<void> finish() {
        z_.next_in = nullptr;
        z_.avail_in = 0;
        return run(Z_FINISH);
    }

private:
    IoResult<void> run(int mode) {
        for (;;) {
            z_.next_out = out_.data();
            z_.avail_out = static_cast<uInt>(out_.size());
            const int rc = deflate(&z_, mode);
            if (rc == Z_STREAM_ERROR)
                return error::fail_io(IoError::custom(IoKind::Other, "the compressor failed"));
            const std::size_t produced = out_.size() - z_.avail_out;
            if (produced > 0)
                if (auto w = sink_.write_all(out_.first(produced)); !w) return w;
            if (mode == Z_FINISH) {
                if (rc == Z_STREAM_END) return {};
            } else if (z_.avail_out != 0) {
                return {};
            }
        }
    }

    z_stream& z_;
    io::Bytes out_;
    io::Writer& sink_;
};

}  // namespace

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::array<std::uint8_t, 11> aes_extra(std::uint16_t method) {
    return {0x01, 0x99, 0x07, 0x00, 0x02, 0x00, 'A', 'E', 0x03, static_cast<std::uint8_t>(method),
            static_cast<std::uint8_t>(method >> 8)};
}

std::optional<std::array<std::uint8_t, 9>> time_extra(std::optional<std::uint32_t> unix_time) {
    if (!unix_time) return std::nullopt;
    const std::uint32_t t = *unix_time;
    return std::array<std::uint8_t, 9>{0x55,
                                       0x54,
                                       0x05,
                                       0x00,
                                       0x01,
                                       static_cast<std::uint8_t>(t),
                                       static_cast<std::uint8_t>(t >> 8),
                                       static_cast<std::uint8_t>(t >> 16),
                                       static_cast<std::uint8_t>(t >> 24)};
}

std::vector<std::uint8_t> local_header(const Written& w, bool local_zip64) {
    std::vector<std::uint8_t> extra;
    if (!w.is_dir) {
        if (local_zip64) {
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, 0);
            put64(extra, 0);
        }
        append(extra, aes_extra(w.method));
    }
    if (auto t = time_extra(w.unix_mtime)) append(extra, *t);

    std::vector<std::uint8_t> h;
    h.reserve(30 + w.name.size() + extra.size());
    put32(h, 0x04034B50);
    put16(h, w.is_dir ? kNeedFolder : kNeedFile);
    put16(h, w.is_dir ? kFlagsFolder : kFlagsFile);
    put16(h, w.is_dir ? 0 : kMethodAes);
    put16(h, w.dos_time);
    put16(h, w.dos_date);
    put32(h, 0);  // CRC-32: AE-2 carries none
    put32(h, 0);  // sizes follow in the descriptor
    put32(h, 0);
    put16(h, static_cast<std::uint16_t>(w.name.size()));
    put16(h, static_cast<std::uint16_t>(extra.size()));
    append(h, io::as_bytes(w.name));
    append(h, extra);
    return h;
}

std::vector<std::uint8_t> data_descriptor(std::uint64_t compressed, std::uint64_t uncompressed, bool local_zip64) {
    std::vector<std::uint8_t> d;
    put32(d, 0x08074B50);
    put32(d, 0);
    if (local_zip64 || compressed >= kMax32 || uncompressed >= kMax32) {
        put64(d, compressed);
        put64(d, uncompressed);
    } else {
        put32(d, static_cast<std::uint32_t>(compressed));
        put32(d, static_cast<std::uint32_t>(uncompressed));
    }
    return d;
}

std::vector<std::uint8_t> central_header(const Written& w) {
    std::vector<std::uint8_t> zip64;
    if (w.uncompressed >= kMax32) put64(zip64, w.uncompressed);
    if (w.compressed >= kMax32) put64(zip64, w.compressed);
    if (w.offset >= kMax32) put64(zip64, w.offset);

    std::vector<std::uint8_t> extra;
    if (!zip64.empty()) {
        put16(extra, 0x0001);
        put16(extra, static_cast<std::uint16_t>(zip64.size()));
        append(extra, zip64);
    }
    if (!w.is_dir) append(extra, aes_extra(w.method));
    if (auto t = time_extra(w.unix_mtime)) append(extra, *t);

    std::vector<std::uint8_t> h;
    h.reserve(46 + w.name.size() + extra.size());
    put32(h, 0x02014B50);
    put16(h, kMadeBy);
    put16(h, w.is_dir ? (zip64.empty() ? kNeedFolder : kNeedZip64) : kNeedFile);
    put16(h, w.is_dir ? kFlagsFolder : kFlagsFile);
    put16(h, w.is_dir ? 0 : kMethodAes);
    put16(h, w.dos_time);
    put16(h, w.dos_date);
    put32(h, 0);
    put32(h, clamp32(w.compressed));
    put32(h, clamp32(w.uncompressed));
    put16(h, static_cast<std::uint16_t>(w.name.size()));
    put16(h, static_cast<std::uint16_t>(extra.size()));
    put16(h, 0);  // comment
    put16(h, 0);  // disk
    put16(h, 0);  // internal attributes
    put32(h, w.is_dir ? 0x10 : 0x20);
    put32(h, clamp32(w.offset));
    append(h, io::as_bytes(w.name));
    append(h, extra);
    return h;
}

std::vector<std::uint8_t> end_records(std::uint64_t count, std::uint64_t start, std::uint64_t end) {
    const std::uint64_t size = end - start;
    std::vector<std::uint8_t> r;
    if (start >= kMax32 || count >= kMaxCount16 || size >= kMax32) {
        put32(r, 0x06064B50);
        put64(r, 44);
        put16(r, kMadeBy);
        put16(r, kNeedZip64);
        put32(r, 0);
        put32(r, 0);
        put64(r, count);
        put64(r, count);
        put64(r, size);
        put64(r, start);
        put32(r, 0x07064B50);
        put32(r, 0);
        put64(r, end);
        put32(r, 1);
    }
    const auto count16 = count >= kMaxCount16 ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(count);
    put32(r, 0x06054B50);
    put16(r, 0);
    put16(r, 0);
    put16(r, count16);
    put16(r, count16);
    put32(r, clamp32(size));
    put32(r, clamp32(start));
    put16(r, 0);
    return r;
}

struct ZipWriter::Scratch {
    io::SecureBuffer sink{kSinkBlock};
    io::SecureBuffer deflated{kDeflateOut};
    z_stream z{};
    bool z_ready = false;

    ~Scratch() {
        if (z_ready) deflateEnd(&z);
    }

    // A compressor at the start of a new stream.
    bool fresh_stream() {
        if (z_ready) return deflateReset(&z) == Z_OK;
        z.zalloc = zip::detail::wiping_alloc;
        z.zfree = zip::detail::wiping_free;
        z_ready = deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return z_ready;
    }
};

ZipWriter::ZipWriter(io::Writer& out, io::SecureBuffer passphrase, bool compress)
    : out_(&out), scratch_(std::make_unique<Scratch>()), passphrase_(std::move(passphrase)), compress_(compress) {}

ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(io::Writer& out, io::ConstBytes passphrase, bool compress) {
    if (passphrase.empty()) return error::fail(Error::invalid_input("the passphrase is empty"));
    io::SecureBuffer copy(passphrase.size());
    std::memcpy(copy.data(), passphrase.data(), passphrase.size());
    return ZipWriter(out, std::move(copy), compress);
}

Result<void> ZipWriter::emit(io::ConstBytes bytes) { return emit_to(*out_, offset_, bytes); }

Result<std::string> ZipWriter::claim_name(std::string_view name, bool is_dir) {
    std::string_view shortened = name;
    if (!shortened.empty() && shortened.back() == '/') shortened.remove_suffix(1);
    // The rule drops one more trailing "/": a second one would make a file look like a folder.
    if ((!shortened.empty() && shortened.back() == '/') || !walk::safe_relative_path(shortened))
        return error::fail(Error::invalid_input(error::lossy_utf8(name) + " cannot be stored safely"));
    std::string entry(shortened);
    if (is_dir) entry += '/';
    if (entry.size() > 65535) return error::fail(Error::invalid_input("an entry name is longer than 65,535 bytes"));
    if (!names_.emplace(shortened).second)
        return error::fail(Error::invalid_input(std::string(shortened) + " is added twice"));
    return entry;
}

Result<Written> ZipWriter::begin_entry(std::string_view name, std::optional<TimePoint> modified, bool is_dir) {
    auto entry = claim_name(name, is_dir);
    if (!entry) return error::fail(std::move(entry.error()));
    const DosDateTime dos = dos_datetime(modified);
    Written w;
    w.name = std::move(*entry);
    w.unix_mtime = unix_mtime(modified);
    w.offset = offset_;
    w.dos_time = dos.time;
    w.dos_date = dos.date;
    w.is_dir = is_dir;
    return w;
}

Result<void> ZipWriter::add_dir(std::string_view name, std::optional<TimePoint> modified) {
    auto entry = begin_entry(name, modified, true);
    if (!entry) return error::fail(std::move(entry.error()));
    Written w = std::move(*entry);
    if (auto r = emit(local_header(w, false)); !r) return r;
    written_.push_back(std::move(w));
    return {};
}

Result<std::uint64_t> ZipWriter::add_file(std::string_view name, std::optional<TimePoint> modified,
                                          io::Reader& content, Control& control,
                                          std::optional<std::uint64_t> known_size) {
    if (auto c = control.check(); !c) return error::fail(std::move(c.error()));
    auto entry = begin_entry(name, modified, false);
    if (!entry) return error::fail(std::move(entry.error()));
    Written w = std::move(*entry);
    w.method = compress_ ? kMethodDeflate : std::uint16_t{0};
    const bool local_zip64 = known_size && *known_size >= kLocalZip64Threshold;
    if (auto r = emit(local_header(w, local_zip64)); !r) return error::fail(std::move(r.error()));

    std::array<std::uint8_t, kSaltLength + aes::kVerifierLength> salt_and_verifier{};
    if (auto r = passphrase::fill_random({salt_and_verifier.data(), kSaltLength}); !r)
        return error::fail(std::move(r.error()));
    auto cipher = aes::derive(passphrase_.span(), {salt_and_verifier.data(), kSaltLength}, aes::AesStrength::Aes256);
    std::copy(cipher.verifier().begin(), cipher.verifier().end(), salt_and_verifier.begin() + kSaltLength);
    if (auto r = emit(salt_and_verifier); !r) return error::fail(std::move(r.error()));

    AesSink sink(*out_, offset_, cipher, scratch_->sink.span());
    std::uint64_t copied = 0;
    if (compress_) {
        if (!scratch_->fresh_stream())
            return error::fail(Error::io(IoError::custom(IoKind::Other, "the compressor failed to start")));
        DeflateWriter deflater(scratch_->z, scratch_->deflated.span(), sink);
        auto n = control::copy(content, deflater, control);
        if (!n) return error::fail(std::move(n.error()));
        copied = *n;
        if (auto f = deflater.finish(); !f) return error::fail(Error::from(std::move(f.error())));
    } else {
        auto n = control::copy(content, sink, control);
        if (!n) return error::fail(std::move(n.error()));
        copied = *n;
    }
    const std::uint64_t ciphertext = sink.bytes;
    const aes::AuthCode code = std::move(cipher).auth_code();
    if (auto r = emit(code); !r) return error::fail(std::move(r.error()));

    w.compressed = ciphertext + kSaltLength + aes::kOverhead;
    w.uncompressed = copied;
    if (auto r = emit(data_descriptor(w.compressed, w.uncompressed, local_zip64)); !r)
        return error::fail(std::move(r.error()));
    written_.push_back(std::move(w));
    return copied;
}

Result<void> ZipWriter::finish() && {
    ZipWriter self(std::move(*this));
    const std::uint64_t start = self.offset_;
    for (const Written& w : self.written_)
        if (auto r = self.emit(central_header(w)); !r) return r;
    if (auto r = self.emit(end_records(self.written_.size(), start, self.offset_)); !r) return r;
    if (auto f = self.out_->flush(); !f) return error::fail(Error::from(std::move(f.error())));
    return {};
}

}  // namespace orx_archive_crypto::zip::write

namespace orx_archive_crypto::zip {

Result<void> pack_paths(std::span<const std::string> inputs, io::Writer& out, const passphrase::Passphrase& passphrase,
                        Control& control) {
    if (auto c = control.check(); !c) return c;
    auto zw = write::ZipWriter::create(out, passphrase.bytes(), true);
    if (!zw) return error::fail(std::move(zw.error()));
    auto totals = walk::count(inputs);
    if (!totals) return error::fail(std::move(totals.error()));
    control.announce_plan(*totals);
    std::uint64_t index = 0;
    auto visit = [&](const walk::Entry& e) -> Result<void> {
        control.announce_entry(index++, e.name, e.is_dir() ? 0 : e.size, e.is_dir());
        if (e.is_dir()) return zw->add_dir(e.name, e.modified);
        auto fd = walk::open_input_file(e);
        if (!fd) return error::fail(std::move(fd.error()));
        io::FdReader file(fd->get());
        control::ExactReader exact(e.size, file);
        auto n = zw->add_file(e.name, e.modified, exact, control, exact.remaining());
        if (!n) return error::fail(std::move(n.error()));
        return {};
    };
    if (auto r = walk::walk(inputs, visit); !r) return r;
    return std::move(*zw).finish();
}

}  // namespace orx_archive_crypto::zip
