// Throughput of the ORX1 chunk stream (1 MiB chunks, 64 MiB payload, all in memory) next to
// plain AES-256-GCM over the same buffer in the same run. The stream should stay within 10%
// of the plain cipher in both directions: the framing, the nonces and the copies are
// overhead that the cipher itself does not have.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "orx_archive_crypto/orx1.hpp"

namespace orx = orx_archive_crypto;
namespace orx1 = orx_archive_crypto::orx1;

namespace {

constexpr std::size_t kPayload = 64u << 20;
constexpr std::uint32_t kChunk = 1u << 20;
constexpr std::size_t kReadBlock = 65536;  // what the tar reader asks for at a time

const std::vector<std::uint8_t>& payload() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(kPayload);
        std::uint32_t x = 0x12345678;
        for (auto& b : d) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        return d;
    }();
    return data;
}

orx1::Header bench_header() {
    orx1::Header h;
    h.memory = 8;  // the derivation is not what is measured here
    h.iterations = 1;
    h.lanes = 1;
    h.chunk = kChunk;
    return h;
}

orx::Passphrase bench_passphrase() { return orx::Passphrase(std::string("benchmark")); }

// Stands for the buffered file output: records land in memory that was set aside up front.
class MemorySink final : public orx::io::Writer {
public:
    explicit MemorySink(std::size_t capacity) : buf_(capacity) {}
    orx::IoResult<void> write_all(orx::io::ConstBytes data) override {
        std::memcpy(buf_.data() + pos_, data.data(), data.size());
        pos_ += data.size();
        return {};
    }
    void rewind() { pos_ = 0; }
    std::vector<std::uint8_t> take() {
        buf_.resize(pos_);
        return std::move(buf_);
    }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
};

std::size_t sealed_size() { return orx1::kHeaderBlockBytes + kPayload + (kPayload / kChunk) * orx1::kTagBytes; }

const std::vector<std::uint8_t>& sealed_file() {
    static const std::vector<std::uint8_t> file = [] {
        auto sealed = orx1::seal_header(bench_passphrase(), bench_header());
        MemorySink sink(sealed_size());
        (void)sink.write_all(sealed->block);
        orx1::Orx1Writer writer(sink, std::move(sealed->keys), sealed->block, kChunk);
        (void)writer.write_all(payload());
        (void)writer.seal(true);
        return sink.take();
    }();
    return file;
}

// Plain AES-256-GCM over the whole buffer in one call, on a context keyed once.
class RawGcm {
public:
    RawGcm() : ctx_(EVP_CIPHER_CTX_new()), ct_(kPayload), out_(kPayload) {
        EVP_EncryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, key_, nullptr);
        seal();
        ct_.swap(out_);
        std::memcpy(ct_tag_, tag_, sizeof tag_);
    }
    ~RawGcm() { EVP_CIPHER_CTX_free(ctx_); }

    void seal() {
        const auto& in = payload();
        int n = 0;
        EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, iv_);
        EVP_EncryptUpdate(ctx_, out_.data(), &n, in.data(), static_cast<int>(in.size()));
        EVP_EncryptFinal_ex(ctx_, out_.data() + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, 16, tag_);
        benchmark::DoNotOptimize(out_.data());
    }
    bool open() {
        int n = 0;
        EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, iv_);
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, 16, ct_tag_);
        EVP_DecryptUpdate(ctx_, out_.data(), &n, ct_.data(), static_cast<int>(ct_.size()));
        bool ok = EVP_DecryptFinal_ex(ctx_, out_.data() + n, &n) == 1;
        benchmark::DoNotOptimize(out_.data());
        return ok;
    }

private:
    EVP_CIPHER_CTX* ctx_;
    std::uint8_t key_[32] = {1}, iv_[12] = {2}, tag_[16] = {}, ct_tag_[16] = {};
    std::vector<std::uint8_t> ct_, out_;
};

// Per-file setup (key derivation at a trivial cost, the chunk buffer) is kept out of the
// timed part: what is compared is the throughput of the stream itself.
struct StreamSeal {
    MemorySink sink{sealed_size()};
    std::optional<orx1::Orx1Writer> writer;
    void setup() {
        sink.rewind();
        auto sealed = orx1::seal_header(bench_passphrase(), bench_header());
        (void)sink.write_all(sealed->block);
        writer.emplace(sink, std::move(sealed->keys), sealed->block, kChunk);
    }
    bool run() { return writer->write_all(payload()) && writer->seal(true); }
};

struct StreamOpen {
    std::optional<orx::io::SpanReader> in;
    std::optional<orx1::Orx1Reader> reader;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kReadBlock);
    void setup() {
        reader.reset();
        in.emplace(sealed_file());
        auto r = orx1::begin_read(*in, bench_passphrase(), orx::Control{});
        if (r) reader.emplace(std::move(*r));
    }
    bool run() {
        if (!reader) return false;
        std::size_t total = 0;
        for (;;) {
            auto n = reader->read(block);
            if (!n) return false;
            if (*n == 0) break;
            total += *n;
            benchmark::DoNotOptimize(block.data());
        }
        return total == kPayload;
    }
};

void BM_RawGcmSeal(benchmark::State& state) {
    RawGcm raw;
    for (auto _ : state) raw.seal();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

void BM_RawGcmOpen(benchmark::State& state) {
    RawGcm raw;
    for (auto _ : state)
        if (!raw.open()) state.SkipWithError("tag did not verify");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

template <typename Stream>
void BM_Stream(benchmark::State& state) {
    Stream stream;
    for (auto _ : state) {
        state.PauseTiming();
        stream.setup();
        state.ResumeTiming();
        if (!stream.run()) state.SkipWithError("the stream failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

// The stream and the plain cipher back to back in every iteration, so that a busy machine
// slows both alike; "vs_raw" is the stream's throughput as a share of the plain cipher's.
template <typename Stream, bool kSeal>
void BM_Paired(benchmark::State& state) {
    RawGcm raw;
    Stream stream;
    double raw_s = 0, stream_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if constexpr (kSeal) raw.seal();
        else (void)raw.open();
        auto t1 = std::chrono::steady_clock::now();
        stream.setup();
        auto t2 = std::chrono::steady_clock::now();
        if (!stream.run()) state.SkipWithError("the stream failed");
        auto t3 = std::chrono::steady_clock::now();
        raw_s += std::chrono::duration<double>(t1 - t0).count();
        stream_s += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
    }
    state.counters["vs_raw"] = raw_s / stream_s;
}

}  // namespace

// On a shared machine the fastest of several repetitions is the steadiest absolute figure:
// run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_RawGcmSeal)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Stream<StreamSeal>)->Name("BM_StreamSeal")->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_RawGcmOpen)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Stream<StreamOpen>)->Name("BM_StreamOpen")->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Paired<StreamSeal, true>)->Name("BM_SealPaired")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paired<StreamOpen, false>)->Name("BM_OpenPaired")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
