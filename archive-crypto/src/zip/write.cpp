#include "orx_archive_crypto/zip/write.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "orx_archive_crypto/parallel.hpp"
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

// One Deflate state with its own input and output, for one block of a file or one
// whole small file at a time. The input holds up to 32 KiB of what came before the
// block (the preset dictionary) followed by the block, so the blocks of a file can be
// compressed independently and still join into one stream. States are reused from block
// to block and file to file: allocating and wiping zlib's quarter megabyte each time
// would cost more than compressing a small file.
class BlockDeflater {
public:
    explicit BlockDeflater(std::size_t block) : in_(kDictionary + block) {
        z_.zalloc = detail::wiping_alloc;
        z_.zfree = detail::wiping_free;
        ready_ = deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~BlockDeflater() {
        if (ready_) deflateEnd(&z_);
    }
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    std::size_t capacity() const { return in_.size() - kDictionary; }
    // The block's bytes start here; the dictionary lies just before them.
    io::Bytes block() { return in_.span().subspan(kDictionary); }
    void set_dictionary(io::ConstBytes previous) {
        dict_ = std::min(previous.size(), kDictionary);
        std::memcpy(in_.data() + kDictionary - dict_, previous.data() + previous.size() - dict_, dict_);
    }
    void clear_dictionary() { dict_ = 0; }

    // Compresses the first `len` bytes of the block. A block that is not the last ends
    // with a sync flush (byte-aligned, the stream open); the last ends the stream.
    bool compress(std::size_t len, bool last) {
        out_len_ = 0;
        if (!ready_ || deflateReset(&z_) != Z_OK) return false;
        if (dict_ > 0 && deflateSetDictionary(&z_, in_.data() + kDictionary - dict_, static_cast<uInt>(dict_)) != Z_OK)
            return false;
        const std::size_t bound = deflateBound(&z_, static_cast<uLong>(len)) + 64;
        if (out_.size() < bound) out_ = io::SecureBuffer(bound);
        z_.next_in = in_.data() + kDictionary;
        z_.avail_in = static_cast<uInt>(len);
        const int mode = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            if (out_len_ == out_.size()) {
                io::SecureBuffer bigger(out_.size() * 2);
                std::memcpy(bigger.data(), out_.data(), out_len_);
                out_ = std::move(bigger);
            }
            z_.next_out = out_.data() + out_len_;
            z_.avail_out = static_cast<uInt>(out_.size() - out_len_);
            const int rc = deflate(&z_, mode);
            out_len_ = out_.size() - z_.avail_out;
            if (rc == Z_STREAM_ERROR) return false;
            if (last ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return true;
        }
    }
    io::Bytes output() { return out_.span().first(out_len_); }

private:
    static constexpr std::size_t kDictionary = 32 * 1024;
    io::SecureBuffer in_;
    io::SecureBuffer out_;
    std::size_t out_len_ = 0;
    std::size_t dict_ = 0;
    z_stream z_{};
    bool ready_ = false;
};


IoError compressor_failed() { return IoError::custom(IoKind::Other, "the compressor failed"); }

// Deflate states for the blocks in flight, reused from file to file, made when first
// needed. There are twice as many as jobs may run at once, so the workers stay busy while
// the caller writes. Their number and size are the writer's settings, fixed for its life:
// jobs and the entries sealed ahead hold on to states and rely on their size.
class Deflaters {
public:
    explicit Deflaters(const parallel::Settings& s) : count_(std::max<std::size_t>(2, 2 * s.threads)), block_(s.block) {}

    void make() {
        while (all_.size() < count_) all_.push_back(std::make_unique<BlockDeflater>(block_));
    }
    BlockDeflater& operator[](std::size_t i) { return *all_[i]; }
    std::size_t size() const { return all_.size(); }
    std::size_t block() const { return block_; }

private:
    std::size_t count_;
    std::size_t block_;
    std::vector<std::unique_ptr<BlockDeflater>> all_;
};

// Compresses a file's content block by block, the blocks on the pool, and hands the
// compressed blocks to `sink` strictly in order. Each block is primed with the 32 KiB
// before it, so the result is one stream that depends only on the content and the block
// size, never on which thread finished first. The content never waits in memory beyond
// the states in flight.
class ParallelDeflate final : public io::Writer {
public:
    ParallelDeflate(Deflaters& slots, io::Writer& sink, std::size_t threads)
        : slots_(slots), sink_(sink), ok_(slots.size(), 0), tasks_(threads) {
        slots_[0].clear_dictionary();  // a file's first block starts the stream afresh
    }
    ~ParallelDeflate() override { tasks_.stop(); }

    IoResult<void> write_all(io::ConstBytes data) override {
        while (!data.empty()) {
            BlockDeflater& b = slots_[cur_];
            if (fill_ == b.capacity())
                if (auto r = dispatch(false); !r) return r;
            BlockDeflater& c = slots_[cur_];
            const std::size_t n = std::min(data.size(), c.capacity() - fill_);
            std::memcpy(c.block().data() + fill_, data.data(), n);
            fill_ += n;
            data = data.subspan(n);
        }
        return {};
    }
    IoResult<void> flush() override { return sink_.flush(); }

    IoResult<void> finish() {
        if (auto r = dispatch(true); !r) return r;
        while (!pending_.empty())
            if (auto r = write_oldest(); !r) return r;
        return {};
    }

private:
    struct Pending {
        std::size_t slot;
        std::uint64_t ticket;
    };

    IoResult<void> dispatch(bool last) {
        const std::size_t slot = cur_;
        BlockDeflater& b = slots_[slot];
        const std::size_t len = fill_;
        std::uint8_t& ok = ok_[slot];
        ok = 0;
        if (last && pending_.empty()) {
            // A file of one block: nothing to overlap with.
            ok = b.compress(len, true);
            pending_.push_back({slot, tasks_.submit([] {})});
        } else {
            pending_.push_back({slot, tasks_.submit([&b, &ok, len, last, this] {
                                    if (!tasks_.stopping()) ok = b.compress(len, last);
                                })});
        }
        if (last) return {};
        cur_ = (cur_ + 1) % slots_.size();
        if (pending_.size() == slots_.size())
            if (auto r = write_oldest(); !r) return r;
        slots_[cur_].set_dictionary(b.block().first(len));
        fill_ = 0;
        return {};
    }

    IoResult<void> write_oldest() {
        const Pending p = pending_.front();
        pending_.pop_front();
        tasks_.wait(p.ticket);
        if (!ok_[p.slot]) return error::fail_io(compressor_failed());
        return sink_.write_all(slots_[p.slot].output());
    }

    Deflaters& slots_;
    io::Writer& sink_;
    std::vector<std::uint8_t> ok_;  // per state: its last block compressed
    std::deque<Pending> pending_;
    std::size_t cur_ = 0;   // the state being filled
    std::size_t fill_ = 0;  // bytes in its block
    parallel::Tasks tasks_;  // last: released first, waiting for every job above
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
    explicit Scratch(const parallel::Settings& s) : settings(s), deflaters(s) {}

    const parallel::Settings settings;  // the operation's, taken when the writer is made
    io::SecureBuffer sink{kSinkBlock};
    Deflaters deflaters;
};

ZipWriter::ZipWriter(io::Writer& out, io::SecureBuffer passphrase, bool compress, SaltSource salts)
    : out_(&out),
      scratch_(std::make_unique<Scratch>(parallel::settings())),
      passphrase_(std::move(passphrase)),
      salts_(std::move(salts)),
      compress_(compress) {}

ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(io::Writer& out, io::ConstBytes passphrase, bool compress, SaltSource salts) {
    if (passphrase.empty()) return error::fail(Error::invalid_input("the passphrase is empty"));
    io::SecureBuffer copy(passphrase.size());
    std::memcpy(copy.data(), passphrase.data(), passphrase.size());
    return ZipWriter(out, std::move(copy), compress, std::move(salts));
}

Result<void> ZipWriter::emit(io::ConstBytes bytes) { return emit_to(*out_, offset_, bytes); }

Result<void> ZipWriter::draw_salt(io::Bytes salt) {
    return salts_ ? salts_(salt) : passphrase::fill_random(salt);
}

Result<void> ZipWriter::end_file(Written w, std::uint64_t ciphertext, io::ConstBytes code, std::uint64_t uncompressed,
                                 bool local_zip64) {
    if (auto r = emit(code); !r) return r;
    w.compressed = ciphertext + kSaltLength + aes::kOverhead;
    w.uncompressed = uncompressed;
    if (auto r = emit(data_descriptor(w.compressed, w.uncompressed, local_zip64)); !r) return r;
    written_.push_back(std::move(w));
    return {};
}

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
    if (auto r = draw_salt({salt_and_verifier.data(), kSaltLength}); !r) return error::fail(std::move(r.error()));
    auto cipher = aes::derive(passphrase_.span(), {salt_and_verifier.data(), kSaltLength}, aes::AesStrength::Aes256);
    std::copy(cipher.verifier().begin(), cipher.verifier().end(), salt_and_verifier.begin() + kSaltLength);
    if (auto r = emit(salt_and_verifier); !r) return error::fail(std::move(r.error()));

    AesSink sink(*out_, offset_, cipher, scratch_->sink.span());
    std::uint64_t copied = 0;
    if (compress_) {
        scratch_->deflaters.make();
        ParallelDeflate deflater(scratch_->deflaters, sink, scratch_->settings.threads);
        auto n = control::copy(content, deflater, control);
        if (!n) return error::fail(std::move(n.error()));
        copied = *n;
        if (auto f = deflater.finish(); !f) return error::fail(Error::from(std::move(f.error())));
    } else {
        auto n = control::copy(content, sink, control);
        if (!n) return error::fail(std::move(n.error()));
        copied = *n;
    }
    const aes::AuthCode code = std::move(cipher).auth_code();
    if (auto r = end_file(std::move(w), sink.bytes, code, copied, local_zip64); !r)
        return error::fail(std::move(r.error()));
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

// Small files of a walk, sealed ahead: each is read, compressed, keyed (its PBKDF2 is
// most of the cost) and encrypted by a job on the pool while the entries before it are
// written. The writer's thread then writes them in walk order, with the same checks,
// callbacks and errors, in the same order, as if it had added each file itself. The
// files in flight are bounded by the writer's Deflate states, one file each. Folders
// wait in the same queue, in their place: they have nothing to prepare, so the work goes
// on past them (a tree of many small folders would otherwise run dry at every one).
class SmallFiles {
public:
    SmallFiles(ZipWriter& zip, io::ConstBytes passphrase, Control& control)
        : zip_(zip), passphrase_(passphrase), control_(control), tasks_(zip.scratch_->settings.threads) {
        if (zip.scratch_->settings.threads <= 1 || !zip.compress_) return;
        Deflaters& states = zip.scratch_->deflaters;
        states.make();
        for (std::size_t i = states.size(); i-- > 0;) free_.push_back(i);
        capacity_ = states.block();
        most_queued_ = 4 * states.size();
    }
    ~SmallFiles() { tasks_.stop(); }

    bool takes(const walk::Entry& e) const { return capacity_ > 0 && (e.is_dir() || e.size <= capacity_); }

    // Queues a folder, or starts sealing a file; first writes the oldest entries while
    // every state is in use or the queue is full.
    Result<void> push(const walk::Entry& e, std::uint64_t index) {
        // The folders the entries queued keep open are bounded too, whatever the tree's shape.
        while ((!e.is_dir() && free_.empty()) || queue_.size() >= most_queued_ || bases_.full(e))
            if (auto r = write_oldest(); !r) return r;
        auto item = std::make_unique<Item>();
        item->entry = e;
        item->index = index;
        if (e.is_dir()) {
            bases_.add(e);
            queue_.push_back(std::move(item));
            return {};
        }
        item->slot = free_.back();
        free_.pop_back();
        // Drawn here, in walk order, so the salts do not depend on the threads.
        if (auto r = zip_.draw_salt({item->salt_and_verifier.data(), kSaltLength}); !r) {
            free_.push_back(item->slot);
            if (auto d = drain(); !d) return d;
            return r;
        }
        Item* p = item.get();
        bases_.add(e);
        queue_.push_back(std::move(item));
        p->ticket = tasks_.submit([this, p] { seal(*p); });
        return {};
    }

    // Until no worker holds a file open: for the walk, when it found no descriptor left.
    void make_room() { tasks_.settle(); }

    // Writes every file started so far. After a failure it does nothing: that failure is
    // the operation's.
    Result<void> drain() {
        while (!queue_.empty() && !failed_)
            if (auto r = write_oldest(); !r) return r;
        return {};
    }

private:
    struct Item {
        walk::Entry entry;
        std::uint64_t index = 0;
        std::size_t slot = 0;  // a file's Deflate state
        std::uint64_t ticket = 0;
        std::array<std::uint8_t, kSaltLength + aes::kVerifierLength> salt_and_verifier{};
        aes::AuthCode code{};
        std::optional<Error> open_error;  // before the entry would have been started
        std::optional<Error> read_error;  // after its header
        bool skipped = false;             // cancelled or stopped before the work
        bool deferred = false;            // no descriptor was left for it: sealed on the writer's thread
        bool compressed = false;
    };

    // On a worker, or (`last_try`) on the writer's thread: touches only the item and its
    // Deflate state. Without `last_try`, a file for which no descriptor is left is deferred.
    void seal(Item& item, bool last_try = false) {
        item.deferred = false;
        if (tasks_.stopping() || control_.cancelled()) {
            item.skipped = true;
            return;
        }
        BlockDeflater& d = zip_.scratch_->deflaters[item.slot];
        const std::size_t size = static_cast<std::size_t>(item.entry.size);
        {
            auto fd = walk::open_input_file(item.entry);
            if (!fd) {
                if (!last_try && io::out_of_descriptors(fd.error()))
                    item.deferred = true;
                else
                    item.open_error = std::move(fd.error());
                return;
            }
            io::FdReader file(fd->get());
            if (auto r = control::read_whole(file, d.block().first(size)); !r) {
                item.read_error = std::move(r.error());
                return;
            }
        }  // closed before the work: the files open at once stay few
        d.clear_dictionary();
        if (!(item.compressed = d.compress(size, true))) return;
        auto cipher = aes::derive(passphrase_, {item.salt_and_verifier.data(), kSaltLength}, aes::AesStrength::Aes256);
        std::copy(cipher.verifier().begin(), cipher.verifier().end(), item.salt_and_verifier.begin() + kSaltLength);
        cipher.encrypt(d.output());
        item.code = std::move(cipher).auth_code();
    }

    Result<void> write_oldest() {
        auto r = write(*queue_.front());
        bases_.remove(queue_.front()->entry);
        queue_.pop_front();
        failed_ = !r;
        return r;
    }

    Result<void> write(Item& item) {
        const walk::Entry& e = item.entry;
        if (e.is_dir()) {
            control_.announce_entry(item.index, e.name, 0, true);
            return zip_.add_dir(e.name, e.modified);
        }
        tasks_.wait(item.ticket);
        if (item.deferred) {
            // Once no worker holds a file open, there is room for this one.
            tasks_.settle();
            seal(item, true);
        }
        free_.push_back(item.slot);
        control_.announce_entry(item.index, e.name, e.size, false);
        if (item.open_error) return error::fail(std::move(*item.open_error));
        if (auto c = control_.check(); !c) return c;
        if (item.skipped) return error::fail(Error::cancelled());
        auto entry = zip_.begin_entry(e.name, e.modified, false);
        if (!entry) return error::fail(std::move(entry.error()));
        Written w = std::move(*entry);
        w.method = kMethodDeflate;
        if (auto r = zip_.emit(local_header(w, false)); !r) return r;
        if (item.read_error) return error::fail(std::move(*item.read_error));
        if (!item.compressed) return error::fail(Error::io(compressor_failed()));
        if (auto r = zip_.emit(item.salt_and_verifier); !r) return r;
        io::ConstBytes ciphertext = zip_.scratch_->deflaters[item.slot].output();
        if (auto r = zip_.emit(ciphertext); !r) return r;
        if (auto r = zip_.end_file(std::move(w), ciphertext.size(), item.code, e.size, false); !r) return r;
        if (e.size > 0) return control_.advance(e.size);
        return {};
    }

    ZipWriter& zip_;
    io::ConstBytes passphrase_;
    Control& control_;
    std::deque<std::unique_ptr<Item>> queue_;
    std::vector<std::size_t> free_;  // Deflate states not in use
    std::size_t capacity_ = 0;  // 0: nothing is sealed ahead
    std::size_t most_queued_ = 0;
    bool failed_ = false;
    walk::HeldBases bases_;  // of the entries queued
    parallel::Tasks tasks_;  // last: released first, waiting for every job above
};

}  // namespace orx_archive_crypto::zip::write

namespace orx_archive_crypto::zip {

Result<void> pack_paths(std::span<const std::string> inputs, io::Writer& out, const passphrase::Passphrase& passphrase,
                        Control& control, const SaltSource& salts) {
    if (auto c = control.check(); !c) return c;
    auto zw = write::ZipWriter::create(out, passphrase.bytes(), true, salts);
    if (!zw) return error::fail(std::move(zw.error()));
    auto totals = walk::count(inputs, control.cancel);
    if (!totals) return error::fail(std::move(totals.error()));
    control.announce_plan(*totals);
    std::uint64_t index = 0;
    write::SmallFiles ahead(*zw, passphrase.bytes(), control);
    auto visit = [&](const walk::Entry& e) -> Result<void> {
        if (ahead.takes(e)) return ahead.push(e, index++);
        if (auto r = ahead.drain(); !r) return r;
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
    // A failure of the walk itself comes after the files it passed.
    if (auto r = walk::walk(inputs, visit, [&] { ahead.make_room(); }, control.cancel); !r) {
        if (auto d = ahead.drain(); !d) return d;
        return r;
    }
    if (auto r = ahead.drain(); !r) return r;
    return std::move(*zw).finish();
}

}  // namespace orx_archive_crypto::zip
