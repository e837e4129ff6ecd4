// Throughput of the ORX1 chunk stream (1 MiB chunks, 64 MiB payload, all in memory) next to
// plain AES-256-GCM over the same buffer in the same run. The stream should stay within 10%
// of the plain cipher in both directions: the framing, the nonces and the copies are
// overhead that the cipher itself does not have.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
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

void BM_RawGcmSeal(benchmark::State& state) {
    const auto& in = payload();
    std::vector<std::uint8_t> out(kPayload);
    std::uint8_t key[32] = {1}, iv[12] = {2}, tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nullptr);
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(tag);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

void BM_RawGcmOpen(benchmark::State& state) {
    const auto& in = payload();
    std::vector<std::uint8_t> ct(kPayload), out(kPayload);
    std::uint8_t key[32] = {1}, iv[12] = {2}, tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, ct.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, ct.data() + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nullptr);
    for (auto _ : state) {
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
        EVP_DecryptUpdate(ctx, out.data(), &n, ct.data(), static_cast<int>(ct.size()));
        if (EVP_DecryptFinal_ex(ctx, out.data() + n, &n) != 1) state.SkipWithError("tag did not verify");
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

void BM_StreamSeal(benchmark::State& state) {
    const auto& in = payload();
    MemorySink sink(sealed_size());
    for (auto _ : state) {
        state.PauseTiming();  // per-file setup: key derivation and the chunk buffer
        sink.rewind();
        auto sealed = orx1::seal_header(bench_passphrase(), bench_header());
        (void)sink.write_all(sealed->block);
        orx1::Orx1Writer writer(sink, std::move(sealed->keys), sealed->block, kChunk);
        state.ResumeTiming();
        if (!writer.write_all(in) || !writer.seal(true)) state.SkipWithError("sealing failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

void BM_StreamOpen(benchmark::State& state) {
    const auto& file = sealed_file();
    std::vector<std::uint8_t> block(kReadBlock);
    for (auto _ : state) {
        state.PauseTiming();  // per-file setup: key derivation, header check and the two buffers
        orx::io::SpanReader in(file);
        auto reader = orx1::begin_read(in, bench_passphrase(), orx::Control{});
        state.ResumeTiming();
        if (!reader) {
            state.SkipWithError("header did not open");
            break;
        }
        std::size_t total = 0;
        for (;;) {
            auto n = reader->read(block);
            if (!n) {
                state.SkipWithError("stream did not open");
                break;
            }
            if (*n == 0) break;
            total += *n;
            benchmark::DoNotOptimize(block.data());
        }
        if (total != kPayload) state.SkipWithError("short payload");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

}  // namespace

// On a shared machine the fastest of several repetitions is the steadiest figure to compare:
// run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_RawGcmSeal)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_StreamSeal)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_RawGcmOpen)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_StreamOpen)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK_MAIN();
