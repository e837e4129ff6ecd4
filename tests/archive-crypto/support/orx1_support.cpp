/*
 * Builds and opens ORX1 streams in memory for tests. seal_file writes a header block followed by
 * the chunked payload into a byte vector. open_file reads a stream back step by step and keeps the
 * first failure. records_of predicts where each sealed chunk sits in the file.
 */
#include "archive-crypto/support/orx1_support.hpp"

#include <gtest/gtest.h>

namespace orx1_test {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    // Two digits make one byte; an odd trailing digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string to_hex(orx::io::ConstBytes bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

orx::Passphrase pass(std::string_view text) { return orx::Passphrase(std::string(text)); }

orx::orx1::Header cheap_header(std::uint32_t chunk) {
    orx::orx1::Header h;
    for (std::size_t i = 0; i < h.salt.size(); ++i) h.salt[i] = static_cast<std::uint8_t>(0x10 + i);
    for (std::size_t i = 0; i < h.nonce_prefix.size(); ++i) h.nonce_prefix[i] = static_cast<std::uint8_t>(0xa0 + i);
    h.memory = 8;
    h.iterations = 1;
    h.lanes = 1;
    h.chunk = chunk;
    return h;
}

std::vector<std::uint8_t> seal_file(std::string_view passphrase, const orx::orx1::Header& header,
                                    orx::io::ConstBytes payload) {
    // The sealed header supplies the header block bytes, the keys and the chunk size the writer
    // needs; EXPECT_TRUE records a failure without stopping the test.
    auto sealed = orx::orx1::seal_header(pass(passphrase), header);
    EXPECT_TRUE(sealed) << sealed.error().display();
    std::vector<std::uint8_t> out(sealed->block.begin(), sealed->block.end());
    // The sink appends to out, so chunk records land right after the header block copied in above.
    orx::io::VectorWriter sink(out);
    orx::orx1::Orx1Writer writer(sink, std::move(sealed->keys), sealed->block, sealed->chunk);
    auto w = writer.write_all(payload);
    EXPECT_TRUE(w);
    auto s = writer.seal(true);
    EXPECT_TRUE(s) << s.error().display();
    return out;
}

Opened open_file(std::string_view passphrase, orx::io::ConstBytes file, std::size_t step) {
    Opened result;
    orx::io::SpanReader in(file);
    orx::Control control;
    auto reader = orx::orx1::begin_read(in, pass(passphrase), control);
    if (!reader) {
        result.error = std::move(reader.error());
        return result;
    }
    std::vector<std::uint8_t> buf(step);
    // A read of 0 bytes marks the end of the stream; a read error returns at once, and finish is
    // only reached after the end.
    for (;;) {
        auto n = reader->read(buf);
        if (!n) {
            result.error = orx::Error::from(std::move(n.error()));
            return result;
        }
        if (*n == 0) break;
        result.plaintext.insert(result.plaintext.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    // finish is called on an rvalue, so the reader is consumed and must not be used afterwards.
    if (auto f = std::move(*reader).finish(); !f) result.error = std::move(f.error());
    return result;
}

std::vector<Record> records_of(std::size_t payload_length, std::size_t chunk) {
    std::vector<Record> out;
    std::size_t offset = orx::orx1::kHeaderBlockBytes, left = payload_length;
    // The do-while always yields at least one record, so an empty payload still gives one tag-only
    // record. For example, 10 bytes in chunks of 4 give bodies of 4, 4 and 2, each plus kTagBytes,
    // laid end to end from kHeaderBlockBytes.
    do {
        std::size_t body = std::min(left, chunk);
        out.push_back({offset, body + orx::orx1::kTagBytes});
        offset += body + orx::orx1::kTagBytes;
        left -= body;
    } while (left != 0);
    return out;
}

}  // namespace orx1_test
