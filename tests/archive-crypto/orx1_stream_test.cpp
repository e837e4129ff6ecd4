/*
 * Tests the chunked authenticated stream. A payload is sealed after a header block into records,
 * each holding at most one chunk of ciphertext plus a 16-byte tag. Each record opens only with a
 * nonce built from the header's prefix, the record's counter and a final flag, and only with the
 * header block as associated data. Files are made and read through the support helpers seal_file
 * and open_file, or through Orx1Writer and begin_read driven directly, so both paths must agree on
 * the same bytes. The tests pin the record layout and show that write and read sizes change
 * nothing. They also pin the end-of-stream rules, and show that every listed damage or I/O failure
 * stops the stream for good.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "archive-crypto/support/orx1_support.hpp"
#include "orx_archive_crypto/orx1.hpp"

namespace orx = orx_archive_crypto;
namespace orx1 = orx_archive_crypto::orx1;
using orx::Error;
using orx1_test::cheap_header;
using orx1_test::pass;
using orx1_test::seal_file;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Deterministic filler where byte i is (i*7+3) mod 256, so pattern(3) is 3, 10, 17. Every prefix
// of pattern(n) equals pattern of that prefix's length, which lets DamageTable compare partial
// output with pattern(got.size()).
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

// Joins byte spans in order into one new buffer; DamageTable uses it to build files with records
// reordered, repeated or appended.
Bytes cat(std::initializer_list<orx::io::ConstBytes> parts) {
    Bytes out;
    for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The nonce is the 7-byte prefix, then the chunk counter big-endian, then one byte that is 01 for
// the final chunk and 00 otherwise, 12 bytes in all.
TEST(Orx1Stream, NonceIsPrefixBigEndianCounterAndFinalFlag) {
    orx1::NoncePrefix prefix = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(orx1_test::to_hex(orx1::chunk_nonce(prefix, 0x0a0b0c0d, true)), "01020304050607" "0a0b0c0d" "01");
    EXPECT_EQ(orx1_test::to_hex(orx1::chunk_nonce(prefix, 0xffffffff, false)), "01020304050607" "ffffffff" "00");
}

// Record count, lengths, chunk numbers and final flags, checked by opening each record on
// its own with the nonce it must have.
TEST(Orx1Stream, ChunkLayout) {
    // Two chunk sizes, so the expected record lengths are checked at more than one value of c.
    for (std::uint32_t chunk : {16u, 200u}) {
        const std::size_t c = chunk, tag = orx1::kTagBytes;
        struct Case {
            std::size_t payload;
            std::vector<std::size_t> records;
        };
        // Each case lists the expected record lengths, each a body of at most c bytes plus the
        // tag. An empty payload still gets one record holding only a tag, and a payload of exactly
        // c bytes ends in one full final record.
        const Case cases[] = {
            {0, {tag}},
            {c - 1, {c - 1 + tag}},
            {c, {c + tag}},  // one full final chunk, no empty chunk after it
            {c + 1, {c + tag, 1 + tag}},
            {2 * c, {c + tag, c + tag}},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(chunk) + " / " + std::to_string(k.payload));
            orx1::Header header = cheap_header(chunk);
            Bytes payload = pattern(k.payload);
            Bytes file = seal_file("pw", header, payload);
            // Header block plus every record; for chunk 16 and a 17-byte payload that is the
            // header plus 32 plus 17 bytes.
            std::size_t expected_size = orx1::kHeaderBlockBytes + std::accumulate(k.records.begin(), k.records.end(), std::size_t{0});
            ASSERT_EQ(file.size(), expected_size);

            auto keys = orx1::derive_keys(pass("pw"), header);
            ASSERT_TRUE(keys);
            // The whole header block is the associated data of every record, so a record only
            // opens under the header it was sealed with.
            orx::io::ConstBytes aad(file.data(), orx1::kHeaderBlockBytes);
            std::size_t offset = orx1::kHeaderBlockBytes;
            Bytes plain;
            for (std::size_t i = 0; i < k.records.size(); ++i) {
                // Only the last record carries the final flag in its nonce.
                const bool final = i + 1 == k.records.size();
                std::size_t body = k.records[i] - tag;
                orx::io::ConstBytes ct(file.data() + offset, body);
                std::span<const std::uint8_t, 16> t(file.data() + offset + body, 16);
                // One spare byte keeps out.data() pointing at storage even when the body is empty.
                Bytes out(body + 1);
                auto counter = static_cast<std::uint32_t>(i);
                // Opening with the opposite final flag must fail, so a non-final record cannot
                // pass as the end of the stream, nor a final one as a middle record.
                EXPECT_FALSE(keys->cipher().open(orx1::chunk_nonce(header.nonce_prefix, counter, !final), aad, ct, t, out.data()));
                ASSERT_TRUE(keys->cipher().open(orx1::chunk_nonce(header.nonce_prefix, counter, final), aad, ct, t, out.data()));
                // Only the body bytes count; the spare byte is left out.
                plain.insert(plain.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(body));
                // Records sit back to back, each k.records[i] bytes long including its tag.
                offset += k.records[i];
            }
            EXPECT_EQ(plain, payload);
        }
    }
}

// How the payload is cut into writes must not change a single output byte.
TEST(Orx1Stream, WriteSizesDoNotChangeTheOutput) {
    const std::uint32_t chunk = 32;
    // Sizes around one and two chunks of 32, plus an uneven 161, are compared with the output of a
    // single seal_file call.
    for (std::size_t size : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{64}, std::size_t{100}, std::size_t{161}}) {
        SCOPED_TRACE(size);
        Bytes payload = pattern(size);
        Bytes whole = seal_file("pw", cheap_header(chunk), payload);
        // Steps of 1 and 5 split chunks, 32 matches the chunk, and 33, 64 and 65 straddle one or
        // two chunk boundaries.
        for (std::size_t step : {1u, 5u, 32u, 33u, 64u, 65u}) {
            auto sealed = orx1::seal_header(pass("pw"), cheap_header(chunk));
            ASSERT_TRUE(sealed);
            // The writer is handed the block but must not write it again: the header bytes go into
            // the output first, and the result must still equal whole.
            Bytes out(sealed->block.begin(), sealed->block.end());
            orx::io::VectorWriter sink(out);
            orx1::Orx1Writer writer(sink, std::move(sealed->keys), sealed->block, chunk);
            // The last write takes only what is left, min(step, size - i).
            for (std::size_t i = 0; i < size; i += step)
                ASSERT_TRUE(writer.write_all({payload.data() + i, std::min(step, size - i)}));
            // An empty write must leave the output unchanged.
            ASSERT_TRUE(writer.write_all({}));
            // seal(true) turns the buffered bytes into the final chunk; for size 0 this must still
            // yield the tag-only record that seal_file produces.
            ASSERT_TRUE(writer.seal(true));
            EXPECT_EQ(out, whole) << "writes of " << step;
        }
    }
}

TEST(Orx1Stream, ReadSizesDoNotChangeThePlaintext) {
    const std::uint32_t chunk = 50;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{50}, std::size_t{51}, std::size_t{175}}) {
        SCOPED_TRACE(size);
        Bytes payload = pattern(size);
        Bytes file = seal_file("pw", cheap_header(chunk), payload);
        // Read sizes below, at, just above and far above the 50-byte chunk.
        for (std::size_t step : {1u, 3u, 50u, 51u, 4096u}) {
            auto opened = orx1_test::open_file("pw", file, step);
            ASSERT_FALSE(opened.error) << opened.error->display();
            EXPECT_EQ(opened.plaintext, payload) << "reads of " << step;
        }
    }
}

TEST(Orx1Stream, EmptyPayloadEndsAtOnceAndStaysEnded) {
    Bytes file = seal_file("pw", cheap_header(16), {});
    // A header block of 79 bytes plus one tag-only record of 16.
    ASSERT_EQ(file.size(), 79u + 16u);
    orx::io::SpanReader in(file);
    auto reader = orx1::begin_read(in, pass("pw"), orx::Control{});
    ASSERT_TRUE(reader);
    std::uint8_t buf[8];
    // Reads after the end keep returning 0 rather than failing.
    for (int i = 0; i < 3; ++i) {
        auto n = reader->read(buf);
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, 0u);
    }
    EXPECT_EQ(reader->state(), orx1::Orx1Reader::State::Finished);
}

TEST(Orx1Stream, EmptyReadDoesNotFetch) {
    Bytes file = seal_file("pw", cheap_header(16), pattern(40));
    orx::io::SpanReader in(file);
    auto reader = orx1::begin_read(in, pass("pw"), orx::Control{});
    ASSERT_TRUE(reader);
    // A zero-length read returns 0 without touching the input, so the position stays at the end of
    // the header. The reader is not marked finished, so this 0 does not mean end of stream.
    auto n = reader->read({});
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0u);
    EXPECT_EQ(in.position(), orx1::kHeaderBlockBytes);
    EXPECT_EQ(reader->state(), orx1::Orx1Reader::State::Reading);
}

// Sealing again after the final chunk would reuse its nonce: refused, nothing written.
TEST(Orx1Stream, NothingIsSealedAfterTheFinalChunk) {
    auto sealed = orx1::seal_header(pass("pw"), cheap_header(16));
    ASSERT_TRUE(sealed);
    Bytes out;
    orx::io::VectorWriter sink(out);
    orx1::Orx1Writer writer(sink, std::move(sealed->keys), sealed->block, 16);
    // Five bytes stay buffered until seal(true) turns them into the final chunk.
    ASSERT_TRUE(writer.write_all(pattern(5)));
    ASSERT_TRUE(writer.seal(true));
    // Snapshot taken to show that nothing later adds a byte.
    const Bytes after_final = out;
    auto again = writer.seal(true);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "the final chunk is already sealed");
    ASSERT_TRUE(writer.write_all(pattern(16)));  // buffered only
    EXPECT_FALSE(writer.write_all(pattern(1)));  // would seal a chunk
    // Neither the refused seal nor the refused write reached the output.
    EXPECT_EQ(out, after_final);
}

// One DamageTable row: a label for the trace, the damaged file, and the exact error text expected
// first.
struct Damage {
    std::string name;
    Bytes file;
    std::string text;
};

// Every damage to the chunk stream is Damaged with its own text; nothing but authenticated
// plaintext comes out before it; and any later read says an earlier chunk failed.
TEST(Orx1Stream, DamageTable) {
    const std::uint32_t chunk = 32;
    const Bytes payload = pattern(3 * chunk + 5);  // records of 48, 48, 48 and 21 bytes
    const Bytes file = seal_file("pw", cheap_header(chunk), payload);
    // Offsets and lengths of the four records; the last must end exactly at the end of the file.
    auto recs = orx1_test::records_of(payload.size(), chunk);
    ASSERT_EQ(recs.size(), 4u);
    ASSERT_EQ(recs[3].offset + recs[3].length, file.size());
    // head(n) keeps the first n bytes, rec(i) is record i, and flip(at) copies the file with the
    // top bit of one byte inverted.
    auto head = [&](std::size_t n) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)); };
    auto rec = [&](std::size_t i) { return orx::io::ConstBytes(file.data() + recs[i].offset, recs[i].length); };
    auto flip = [&](std::size_t at) {
        Bytes b = file;
        b[at] ^= 0x80;
        return b;
    };
    // The header block, reused when rebuilding files from records.
    const orx::io::ConstBytes header(file.data(), orx1::kHeaderBlockBytes);

    // A one-record file, and one whose payload fills exactly two chunks, for cuts and additions at
    // a full final record.
    const Bytes one_record = seal_file("pw", cheap_header(chunk), pattern(10));
    const Bytes exact_two = seal_file("pw", cheap_header(chunk), pattern(2 * chunk));

    const std::string auth = "a chunk failed authentication";
    const std::string boundary = "the file is cut short after a chunk boundary";
    // Records start at 79, 127, 175 and 223 in a 244-byte file. Fewer than 16 bytes after a
    // boundary is a cut final chunk, exactly 16 is an empty final chunk, and ending on a boundary
    // is a boundary cut. Seventeen bytes, one body byte plus a tag, fail authentication. Offset
    // recs[0]+40 lies in the first tag, since that body is 32 bytes.
    std::vector<Damage> table = {
        {"header only", head(79), "the file ends before its final chunk"},
        {"only record dropped", Bytes(one_record.begin(), one_record.begin() + 79), "the file ends before its final chunk"},
        {"1 byte of a record", head(80), "the final chunk is cut short"},
        {"15 bytes of a record", head(79 + 15), "the final chunk is cut short"},
        {"16 bytes after a full record", head(recs[1].offset + 16), "the final chunk is empty"},
        {"cut after record 0", head(recs[1].offset), boundary},
        {"final record dropped", head(recs[3].offset), boundary},
        {"full final record dropped", Bytes(exact_two.begin(), exact_two.begin() + 79 + 48), boundary},
        {"cut inside a record, 17 bytes left", head(recs[1].offset + 17), auth},
        {"cut 1 byte short", head(file.size() - 1), auth},
        {"ciphertext bit", flip(recs[1].offset + 3), auth},
        {"tag bit", flip(recs[0].offset + 40), auth},
        {"final record bit", flip(recs[3].offset), auth},
        {"records swapped", cat({header, rec(1), rec(0), rec(2), rec(3)}), auth},
        {"record duplicated", cat({header, rec(0), rec(1), rec(1), rec(2), rec(3)}), auth},
        {"final record repeated", cat({file, rec(3)}), auth},
        {"1 byte appended", cat({file, Bytes{0}}), auth},
        {"1 byte appended after a full final record", cat({exact_two, Bytes{0}}), auth},
        {"empty final record appended", cat({exact_two, orx::io::ConstBytes(exact_two.data() + exact_two.size() - 16, 16)}), auth},
    };
    for (const Damage& d : table) {
        SCOPED_TRACE(d.name);
        orx::io::SpanReader in(d.file);
        auto reader = orx1::begin_read(in, pass("pw"), orx::Control{});
        ASSERT_TRUE(reader) << reader.error().display();
        // A 7-byte buffer makes each chunk come out over several reads.
        Bytes got, buf(7);
        std::optional<Error> first;
        // Reads until the first error, or until a 0 that would mean the stream ended cleanly.
        while (!first) {
            auto n = reader->read(buf);
            if (!n) first = Error::from(std::move(n.error()));
            else if (*n == 0) break;
            else got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
        }
        ASSERT_TRUE(first) << "damage went unnoticed";
        EXPECT_EQ(first->kind(), Error::Kind::Damaged);
        EXPECT_EQ(first->text(), d.text);
        // Only whole authenticated chunks of the original payloads came out.
        EXPECT_EQ(got.size() % chunk, 0u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), pattern(got.size()).begin()));
        EXPECT_EQ(reader->state(), orx1::Orx1Reader::State::Failed);
        // After a failure, even a zero-length read reports the earlier failure, unlike the
        // zero-length read in the Reading state.
        for (std::size_t len : {std::size_t{7}, std::size_t{0}}) {
            auto again = reader->read({buf.data(), len});
            ASSERT_FALSE(again);
            Error e = Error::from(std::move(again.error()));
            EXPECT_EQ(e.kind(), Error::Kind::Damaged);
            EXPECT_EQ(e.text(), "an earlier chunk failed");
        }
    }
}

// `finish` authenticates what the caller did not read: damage at the end is still found.
TEST(Orx1Stream, FinishAuthenticatesTheRest) {
    // 100 bytes in chunks of 16 make seven records, the last holding 4 bytes.
    const Bytes file = seal_file("pw", cheap_header(16), pattern(100));
    for (bool damaged : {false, true}) {
        Bytes f = file;
        // One appended byte is damage that only shows after the final record.
        if (damaged) f.push_back(0);
        orx::io::SpanReader in(f);
        auto reader = orx1::begin_read(in, pass("pw"), orx::Control{});
        ASSERT_TRUE(reader);
        std::uint8_t b[5];
        // Only 5 bytes are read, so most records are still unread when finish is called.
        ASSERT_TRUE(reader->read(b));
        // finish consumes the reader and must read and authenticate every remaining record.
        auto done = std::move(*reader).finish();
        EXPECT_EQ(done.has_value(), !damaged);
        if (damaged) {
            EXPECT_EQ(done.error().text(), "a chunk failed authentication");
        }
        // The input is drained to its end whether or not damage was found.
        EXPECT_EQ(in.position(), f.size());
    }
}

// An input that fails passes its own error up, then the reader stays failed.
TEST(Orx1Stream, InputErrorIsPassedUpOnce) {
    // A reader that serves data until fail_at bytes have been handed out, then fails on every
    // call.
    struct Failing final : orx::io::Reader {
        orx::io::ConstBytes data;
        std::size_t pos = 0, fail_at;
        Failing(orx::io::ConstBytes d, std::size_t at) : data(d), fail_at(at) {}
        orx::IoResult<std::size_t> read(orx::io::Bytes buf) override {
            if (pos >= fail_at) return orx::error::fail_io(orx::IoError::custom(orx::IoKind::Other, "disk on fire"));
            // Never hands out bytes past fail_at or past the end of data.
            std::size_t n = std::min({buf.size(), fail_at - pos, data.size() - pos});
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), n, buf.begin());
            pos += n;
            return n;
        }
    };
    const Bytes file = seal_file("pw", cheap_header(16), pattern(100));
    // Fails 20 bytes into the first record, which holds 32 bytes for chunk 16.
    Failing in(file, 79 + 20);
    auto reader = orx1::begin_read(in, pass("pw"), orx::Control{});
    ASSERT_TRUE(reader);
    Bytes buf(64);
    auto n = reader->read(buf);  // the input fails inside the first record
    ASSERT_FALSE(n);
    Error e = Error::from(std::move(n.error()));
    EXPECT_EQ(e.kind(), Error::Kind::Io);
    EXPECT_EQ(e.display(), "i/o error: disk on fire");
    auto again = reader->read(buf);
    ASSERT_FALSE(again);
    EXPECT_EQ(Error::from(std::move(again.error())).text(), "an earlier chunk failed");
}

// An output that fails once: that seal reports the output's error, every later one refuses.
TEST(Orx1Stream, WriterRefusesToGoOnAfterAFailedWrite) {
    // A writer that refuses its first write_all and keeps everything after it; flush only counts
    // calls.
    struct FailsOnce final : orx::io::Writer {
        Bytes data;
        int writes = 0, flushes = 0;
        orx::IoResult<void> write_all(orx::io::ConstBytes b) override {
            if (writes++ == 0) return orx::error::fail_io(orx::IoError::custom(orx::IoKind::Other, "disk full"));
            data.insert(data.end(), b.begin(), b.end());
            return {};
        }
        orx::IoResult<void> flush() override {
            ++flushes;
            return {};
        }
    };
    auto sealed = orx1::seal_header(pass("pw"), cheap_header(16));
    ASSERT_TRUE(sealed);
    FailsOnce out;
    orx1::Orx1Writer writer(out, std::move(sealed->keys), sealed->block, 16);

    // A full buffer is not sealed until a further byte arrives; flushing never seals.
    ASSERT_TRUE(writer.write_all(pattern(16)));
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(out.writes, 0);
    EXPECT_EQ(out.flushes, 1);

    // The seventeenth byte forces the first chunk to be sealed, and that sink write is the failing
    // first one.
    auto w = writer.write_all(pattern(1));
    ASSERT_FALSE(w);
    Error first = Error::from(std::move(w.error()));
    EXPECT_EQ(first.kind(), Error::Kind::Io);
    EXPECT_EQ(first.display(), "i/o error: disk full");

    // Sealing refuses every time, as InvalidInput rather than the Io error of the failed write.
    for (int i = 0; i < 2; ++i) {
        auto s = writer.seal(true);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().kind(), Error::Kind::InvalidInput);
        EXPECT_EQ(s.error().text(), "an earlier write failed");
    }
    auto later = writer.write_all(pattern(40));
    ASSERT_FALSE(later);
    EXPECT_EQ(Error::from(std::move(later.error())).text(), "an earlier write failed");
    // FailsOnce would have accepted a second write, so an empty buffer shows the writer never
    // wrote after the failure.
    EXPECT_TRUE(out.data.empty());
}

}  // namespace
