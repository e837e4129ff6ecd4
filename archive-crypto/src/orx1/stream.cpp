// The chunk stream: the writer seals fixed-size chunks as data arrives; the reader fetches
// one record (plus one byte, to learn whether another record follows) and hands out its
// plaintext only after the tag has verified.
#include <algorithm>
#include <cstring>
#include <limits>

#include "orx_archive_crypto/orx1.hpp"

namespace orx_archive_crypto::orx1 {

namespace {

constexpr std::uint32_t kLastCounter = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kGcmPlaintextLimit = (std::uint64_t{1} << 36) - 32;

NoncePrefix prefix_of(const HeaderBlock& block) {
    NoncePrefix p{};
    std::copy_n(block.begin() + 40, kNoncePrefixBytes, p.begin());
    return p;
}

}  // namespace

Orx1Writer::Orx1Writer(io::Writer& out, DerivedKeys keys, const HeaderBlock& header_block, std::uint32_t chunk)
    : out_(&out),
      cipher_(std::move(keys.cipher())),
      buf_(std::size_t{chunk} + kTagBytes),
      chunk_(chunk),
      aad_(header_block),
      prefix_(prefix_of(header_block)) {}

IoResult<void> Orx1Writer::write_all(io::ConstBytes data) {
    while (!data.empty()) {
        if (fill_ == chunk_) {
            if (auto r = seal(false); !r) return error::fail_io(std::move(r.error()).into_io());
        }
        if (fill_ == 0 && data.size() > chunk_) {
            // A whole chunk with more bytes behind it cannot be the final one: seal it
            // straight from the caller's bytes and skip the copy into the chunk buffer.
            if (auto r = seal_chunk(data.first(chunk_), false); !r)
                return error::fail_io(std::move(r.error()).into_io());
            data = data.subspan(chunk_);
            continue;
        }
        std::size_t n = std::min<std::size_t>(chunk_ - fill_, data.size());
        std::memcpy(buf_.data() + fill_, data.data(), n);
        fill_ += n;
        data = data.subspan(n);
    }
    return {};
}

IoResult<void> Orx1Writer::flush() { return out_->flush(); }

Result<void> Orx1Writer::seal(bool final) { return seal_chunk({buf_.data(), fill_}, final); }

Result<void> Orx1Writer::seal_chunk(io::ConstBytes plaintext, bool final) {
    if (poisoned_) return error::fail(Error::invalid_input("an earlier write failed"));
    // Anything sealed after the final chunk would reuse its nonce.
    if (sealed_final_) return error::fail(Error::invalid_input("the final chunk is already sealed"));
    // Stays set unless this seal completes, so a stream with a lost chunk cannot go on.
    poisoned_ = true;
    Nonce nonce = chunk_nonce(prefix_, counter_, final);
    if (plaintext.size() > kGcmPlaintextLimit) return error::fail(Error::invalid_input("chunk too large for AES-GCM"));

    // The record is built in the chunk buffer: ciphertext, then the tag right after it.
    const std::size_t len = plaintext.size();
    if (!cipher_.seal(nonce, aad_, plaintext, buf_.data(), std::span<std::uint8_t, kTagBytes>(buf_.data() + len, kTagBytes)))
        return error::fail(Error::invalid_input("AES-256-GCM encryption failed"));
    if (auto w = out_->write_all({buf_.data(), len + kTagBytes}); !w) return error::fail(Error::from(std::move(w.error())));
    fill_ = 0;

    if (final) {
        sealed_final_ = true;
    } else {
        if (counter_ == kLastCounter) return error::fail(Error::invalid_input("the payload exceeds 2^32 chunks"));
        ++counter_;
    }
    poisoned_ = false;
    return {};
}

Orx1Reader::Orx1Reader(io::Reader& in, DerivedKeys keys, const HeaderBlock& header_block, std::uint32_t chunk)
    : in_(&in),
      cipher_(std::move(keys.cipher())),
      record_(std::size_t{chunk} + kTagBytes + 1),
      plain_(chunk),
      chunk_(chunk),
      aad_(header_block),
      prefix_(prefix_of(header_block)) {}

std::size_t Orx1Reader::serve(io::Bytes dst) {
    std::size_t n = std::min(end_ - start_, dst.size());
    std::memcpy(dst.data(), plain_.data() + start_, n);
    start_ += n;
    return n;
}

void Orx1Reader::mark_failed() {
    state_ = State::Failed;
    start_ = end_ = 0;
    plain_.clear();
}

Error Orx1Reader::fail(const char* what) {
    mark_failed();
    return Error::damaged(what);
}

IoResult<std::size_t> Orx1Reader::read(io::Bytes dst) {
    if (start_ < end_) return serve(dst);
    if (dst.empty() && state_ == State::Reading) return 0;
    for (;;) {
        switch (state_) {
            case State::FinalDelivered:
                state_ = State::Finished;
                record_.clear();
                plain_.clear();
                return 0;
            case State::Finished:
                return 0;
            case State::Failed:
                return error::fail_io(Error::damaged("an earlier chunk failed").into_io());
            case State::Reading:
                break;
        }
        if (auto r = fetch(); !r) return error::fail_io(std::move(r.error()).into_io());
        if (start_ < end_) return serve(dst);
        // Only the empty final chunk of an empty payload gets here.
    }
}

Result<void> Orx1Reader::fetch() {
    const std::size_t full = std::size_t{chunk_} + kTagBytes;  // a non-final record
    std::size_t k = 0;
    if (lookahead_) {
        record_[0] = *lookahead_;
        lookahead_.reset();
        k = 1;
    }
    auto got = control::read_full(*in_, record_.span().subspan(k, full + 1 - k));
    if (!got) {
        mark_failed();
        return error::fail(Error::from(std::move(got.error())));
    }
    const std::size_t total = k + *got;
    const bool final = total != full + 1;
    const std::size_t len = final ? total : full;
    if (!final) lookahead_ = record_[full];

    if (len == 0) return error::fail(fail("the file ends before its final chunk"));
    if (len < kTagBytes) return error::fail(fail("the final chunk is cut short"));
    if (final && len == kTagBytes && counter_ != 0) return error::fail(fail("the final chunk is empty"));

    const std::size_t body = len - kTagBytes;
    io::ConstBytes ciphertext(record_.data(), body);
    std::span<const std::uint8_t, kTagBytes> tag(record_.data() + body, kTagBytes);
    if (!cipher_.open(chunk_nonce(prefix_, counter_, final), aad_, ciphertext, tag, plain_.data())) {
        // A full-size last record that authenticates as non-final means the records after
        // it were cut off. The ciphertext is still intact because decryption went elsewhere.
        if (final && body == chunk_ && cipher_.open(chunk_nonce(prefix_, counter_, false), aad_, ciphertext, tag, plain_.data())) {
            record_.clear();
            return error::fail(fail("the file is cut short after a chunk boundary"));
        }
        return error::fail(fail("a chunk failed authentication"));
    }

    start_ = 0;
    end_ = body;
    if (final) {
        state_ = State::FinalDelivered;
    } else if (counter_ == kLastCounter) {
        return error::fail(fail("the file has more than 2^32 chunks"));
    } else {
        ++counter_;
    }
    return {};
}

Result<void> Orx1Reader::finish() && {
    io::SecureBuffer scratch(control::kCopyBlock);
    for (;;) {
        auto n = read(scratch.span());
        if (!n) return error::fail(Error::from(std::move(n.error())));
        if (*n == 0) return {};
    }
}

}  // namespace orx_archive_crypto::orx1
