// ORX1 packing and unpacking throughput beside the same machine's raw AES-256-GCM speed.
//
// Inputs come from BREVANE_BENCH_INPUTS (made by bench/make-inputs): random/blob.bin (one
// incompressible file) and small/ (many small files). Archives and extracted trees go to
// BREVANE_BENCH_TMP (default /tmp). Counters:
//   MB/s             whole operation, Argon2 included (what a user waits for)
//   MB/s_no_kdf      the same from the moment the keys are derived (the operation announces
//                    its plan right after the key derivation) to its end
//   vs_aes_gcm       MB/s_no_kdf over the raw AES-256-GCM MB/s of this run (goal: >= 0.70
//                    for the one-file case)
//   peak_rss_MiB     the process's peak resident set so far (memory must stay flat)
// The "to_dev_null" run packs the one file into /dev/null: the same pipeline without the
// cost of the destination's page cache, which on a small virtual machine can exceed AES.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "orx_archive_crypto/orx1.hpp"
#include "orx_archive_crypto/orx1_pack.hpp"
#include "orx_archive_crypto/parallel.hpp"
#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/walk.hpp"

namespace orx = orx_archive_crypto;
namespace orx1 = orx_archive_crypto::orx1;

namespace {

using Clock = std::chrono::steady_clock;

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string inputs_dir() { return env_or("BREVANE_BENCH_INPUTS", "/tmp/bench-inputs"); }
std::string tmp_dir() { return env_or("BREVANE_BENCH_TMP", "/tmp"); }

double peak_rss_mib() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Raw AES-256-GCM over 1 MiB chunks in memory, MB/s (10^6 bytes). Measured again beside
// every timed operation (timing paused), so that both see the same load on the machine.
double measure_aes_gcm_mbps() {
    std::vector<unsigned char> buf(1 << 20, 0x5a);
    unsigned char key[32] = {1}, iv[12] = {2}, tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nullptr);
    const int chunks = 1024;
    auto t0 = Clock::now();
    for (int i = 0; i < chunks; ++i) {
        iv[0] = static_cast<unsigned char>(i);
        int n = 0;
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(ctx, nullptr, &n, buf.data(), 79);  // associated data, as the format has
        EVP_EncryptUpdate(ctx, buf.data(), &n, buf.data(), static_cast<int>(buf.size()));
        EVP_EncryptFinal_ex(ctx, buf.data(), &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    EVP_CIPHER_CTX_free(ctx);
    return chunks * double(1 << 20) / 1e6 / s;
}

// Seconds of one key derivation at the written costs, measured once.
// One derivation at the written cost (64 MiB, 3 passes, 4 lanes).
double time_argon2() {
    orx1::Header h;
    h.memory = 65536;
    h.iterations = 3;
    h.lanes = 4;
    h.chunk = 1 << 20;
    auto t0 = Clock::now();
    auto keys = orx1::derive_keys(orx::Passphrase(std::string("bench passphrase")), h);
    if (!keys) std::abort();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double argon2_seconds() {
    static const double v = time_argon2();
    return v;
}

std::uint64_t input_bytes(const std::vector<std::string>& inputs) {
    auto t = orx::walk::count(inputs);
    return t ? t->bytes.value_or(0) : 0;
}

void report(benchmark::State& state, std::uint64_t bytes, double seconds_per_op, double no_kdf, double aes) {
    const double mb = double(bytes) / 1e6;
    state.counters["MB/s"] = mb / seconds_per_op;
    state.counters["MB/s_no_kdf"] = no_kdf > 0 ? mb / no_kdf : 0;
    state.counters["aes_gcm_MB/s"] = aes;
    state.counters["vs_aes_gcm"] = no_kdf > 0 ? (mb / no_kdf) / aes : 0;
    state.counters["argon2_s"] = argon2_seconds();
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

std::string archive_path(const char* name) {
    return std::string_view(name) == "null" ? "/dev/null" : tmp_dir() + "/orx1-bench-" + name + ".orxz";
}

// Packs into a new file; `after_kdf` is set when the keys have been derived.
bool pack(const std::vector<std::string>& inputs, const std::string& out, Clock::time_point* after_kdf = nullptr) {
    const int flags = out == "/dev/null" ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    orx::io::UniqueFd fd(::open(out.c_str(), flags, 0600));
    if (!fd) return false;
    orx::io::FdWriter w(fd.get());
    orx::Control control;
    control.plan = [&](const orx::control::Totals&) {
        if (after_kdf) *after_kdf = Clock::now();
    };
    auto r = orx1::pack_paths(inputs, w, orx::Passphrase(std::string("bench passphrase")), orx1::Orx1Settings{},
                              control);
    return r.has_value();
}

void BM_Pack(benchmark::State& state, const char* name, std::vector<std::string> rel) {
    std::vector<std::string> inputs;
    for (auto& r : rel) inputs.push_back(inputs_dir() + "/" + r);
    const std::uint64_t bytes = input_bytes(inputs);
    if (bytes == 0) {
        state.SkipWithError("no inputs: run bench/make-inputs and set BREVANE_BENCH_INPUTS");
        return;
    }
    double total = 0, payload = 0, aes = 0;
    const std::string out = archive_path(name);
    for (auto _ : state) {
        state.PauseTiming();
        if (out != "/dev/null") ::unlink(out.c_str());  // dropping the last run's pages is not part of packing
        ::sync();
        aes += measure_aes_gcm_mbps();
        state.ResumeTiming();
        Clock::time_point after_kdf{};
        auto t0 = Clock::now();
        if (!pack(inputs, out, &after_kdf)) {
            state.SkipWithError("packing failed");
            return;
        }
        auto t1 = Clock::now();
        total += std::chrono::duration<double>(t1 - t0).count();
        payload += std::chrono::duration<double>(t1 - after_kdf).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    report(state, bytes, total / n, payload / n, aes / n);
}

void BM_Unpack(benchmark::State& state, const char* name, std::vector<std::string> rel) {
    std::vector<std::string> inputs;
    for (auto& r : rel) inputs.push_back(inputs_dir() + "/" + r);
    const std::uint64_t bytes = input_bytes(inputs);
    const std::string archive = archive_path(name);
    struct stat st {};
    if (bytes == 0 || (::stat(archive.c_str(), &st) != 0 && !pack(inputs, archive))) {
        state.SkipWithError("no inputs or archive");
        return;
    }
    const std::string dest = tmp_dir() + "/orx1-bench-" + name + "-out";
    double total = 0, payload = 0, aes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)orx::staging::remove_tree(dest);
        ::sync();
        aes += measure_aes_gcm_mbps();
        state.ResumeTiming();
        orx::io::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
        orx::io::FdReader in(fd.get());
        orx::Control control;
        Clock::time_point after_kdf{};
        control.plan = [&](const orx::control::Totals&) { after_kdf = Clock::now(); };
        auto t0 = Clock::now();
        auto r = orx1::unpack(in, dest, orx::Passphrase(std::string("bench passphrase")), control);
        auto t1 = Clock::now();
        total += std::chrono::duration<double>(t1 - t0).count();
        payload += std::chrono::duration<double>(t1 - after_kdf).count();
        if (!r) {
            state.SkipWithError(r.error().display().c_str());
            return;
        }
    }
    (void)orx::staging::remove_tree(dest);
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    report(state, bytes, total / n, payload / n, aes / n);
}

void BM_RawAesGcm(benchmark::State& state) {
    double aes = 0;
    for (auto _ : state) aes = measure_aes_gcm_mbps();
    state.counters["aes_gcm_MB/s"] = aes;
}

void BM_Argon2Default(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(argon2_seconds());
    state.counters["argon2_s"] = argon2_seconds();
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// The written cost with the lanes on the caller's thread alone (the goal: the default,
// one thread per lane, at most half of this).
void BM_Argon2OneThread(benchmark::State& state) {
    orx::parallel::set_threads(1);
    double secs = 0;
    for (auto _ : state) secs = time_argon2();
    orx::parallel::set_threads(0);
    state.counters["argon2_s"] = secs;
    state.counters["vs_default"] = secs / argon2_seconds();
}

}  // namespace

BENCHMARK(BM_RawAesGcm)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Argon2Default)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Argon2OneThread)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pack, one_file_1GiB, "blob", {"random/blob.bin"})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pack, one_file_1GiB_to_dev_null, "null", {"random/blob.bin"})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Unpack, one_file_1GiB, "blob", {"random/blob.bin"})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pack, small_files, "small", {"small"})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Unpack, small_files, "small", {"small"})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
