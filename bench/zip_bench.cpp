// ZIP writing throughput beside zlib's level-6 Deflate alone and the peer writers.
//
// Inputs come from BREVANE_BENCH_INPUTS (default /tmp/bench-inputs, made by
// bench/make-inputs): text/ (1 GiB of log-like text), random/ (1 GiB incompressible),
// small/ (20,000 files of 1-16 KiB in 100 folders) and folders/ (the same files in 5,000
// folders). Archives go to BREVANE_BENCH_TMP (default /tmp).
// For each input set, in one run:
//   ZipWrite        zip::pack_paths into a new file (what protect does, minus fsync)
//   DeflateAlone    the same files read in 64 KiB blocks and deflated (raw, level 6, 32 KiB
//                   output buffer), output discarded: the floor the writer is held to
//   Bsdtar          bsdtar --format zip --options zip:encryption=aes256
//   ZipWrite/threads:N  the same with the library's thread setting at N (1, 2, 4, 8): the
//                   scaling curve; speedup = the one-thread time over this one
//   SevenZip        7z a -tzip -mem=AES256 -mx=5 -mmt=1
//   SevenZipMt      the same with all of 7-Zip's threads (-mmt=on)
// Counters: MB/s (10^6 bytes of input per second); size_vs_deflate = the archive's size over
// one zlib stream per file (goal <= 1.01 on text); peak_rss_MiB of this process (the
// writer and Deflate run in it; memory must stay flat whatever the input size) or of the
// peer's process; vs_deflate = writer time over Deflate-alone time (goal <= 1.1 on text);
// vs_bsdtar = bsdtar time over writer time (goal >= 5 on text); vs_7z_mt = 7-Zip's time with
// all its threads over the writer's (goal > 1 on small and folders); vs_100_folders = the
// writer's time on folders over its time on small (goal <= 1.2: folders cost no waiting).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "orx_archive_crypto/parallel.hpp"
#include "orx_archive_crypto/passphrase.hpp"
#include "orx_archive_crypto/walk.hpp"
#include "orx_archive_crypto/zip/write.hpp"

namespace orx = orx_archive_crypto;

namespace {

using Clock = std::chrono::steady_clock;
const char* const kPass = "benchmark passphrase 4711 horse";

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string inputs_dir() { return env_or("BREVANE_BENCH_INPUTS", "/tmp/bench-inputs"); }
std::string tmp_dir() { return env_or("BREVANE_BENCH_TMP", "/tmp"); }

double rss_mib(int who) {
    struct rusage ru {};
    ::getrusage(who, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Bytes of one zlib stream per file, per set: the size the archive is held to.
std::map<std::string, double>& deflated() {
    static std::map<std::string, double> m;
    return m;
}

// Seconds per set and tool, for the ratios.
std::map<std::string, double>& seconds() {
    static std::map<std::string, double> m;
    return m;
}

std::uint64_t input_bytes(const std::string& set) {
    std::vector<std::string> in{inputs_dir() + "/" + set};
    auto t = orx::walk::count(in);
    return t ? t->bytes.value_or(0) : 0;
}

void finish(benchmark::State& state, const std::string& set, const std::string& tool, std::uint64_t bytes,
            double secs, double rss) {
    seconds()[set + "/" + tool] = secs;
    state.counters["MB/s"] = double(bytes) / 1e6 / secs;
    state.counters["peak_rss_MiB"] = rss;
    auto& s = seconds();
    if (tool == "ZipWrite" && s.count(set + "/DeflateAlone")) state.counters["vs_deflate"] = secs / s[set + "/DeflateAlone"];
    if (tool == "Bsdtar" && s.count(set + "/ZipWrite")) state.counters["vs_bsdtar"] = secs / s[set + "/ZipWrite"];
    if (tool == "SevenZipMt" && s.count(set + "/ZipWrite")) state.counters["vs_7z_mt"] = secs / s[set + "/ZipWrite"];
    if (tool == "ZipWrite" && set == "folders" && s.count("small/ZipWrite"))
        state.counters["vs_100_folders"] = secs / s["small/ZipWrite"];
    if (tool.starts_with("ZipWrite/") && s.count(set + "/ZipWrite/threads:1"))
        state.counters["speedup"] = s[set + "/ZipWrite/threads:1"] / secs;
}

void BM_DeflateAlone(benchmark::State& state, const std::string& set) {
    const std::uint64_t bytes = input_bytes(set);
    if (bytes == 0) return state.SkipWithError("no inputs: run bench/make-inputs and set BREVANE_BENCH_INPUTS");
    std::vector<std::string> in{inputs_dir() + "/" + set};
    std::vector<unsigned char> buf(65536), out(32768);
    double secs = 0;
    std::uint64_t out_bytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto r = orx::walk::walk(in, [&](const orx::walk::Entry& e) -> orx::Result<void> {
            if (e.is_dir()) return {};
            auto fd = orx::walk::open_input_file(e);
            if (!fd) return orx::error::fail(std::move(fd.error()));
            z_stream z{};
            deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            for (;;) {
                ssize_t n = ::read(fd->get(), buf.data(), buf.size());
                if (n < 0) std::abort();
                z.next_in = buf.data();
                z.avail_in = static_cast<uInt>(n);
                const int mode = n == 0 ? Z_FINISH : Z_NO_FLUSH;
                int rc;
                do {
                    z.next_out = out.data();
                    z.avail_out = static_cast<uInt>(out.size());
                    rc = deflate(&z, mode);
                    benchmark::DoNotOptimize(out.data());
                } while (z.avail_out == 0 || (mode == Z_FINISH && rc != Z_STREAM_END));
                if (n == 0) break;
            }
            out_bytes += z.total_out;
            deflateEnd(&z);
            return {};
        });
        if (!r) return state.SkipWithError(r.error().display().c_str());
        secs += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    deflated()[set] = double(out_bytes) / double(state.iterations());
    finish(state, set, "DeflateAlone", bytes, secs / double(state.iterations()), rss_mib(RUSAGE_SELF));
}

// `threads` 0: the library's default (every CPU this process may use).
void BM_ZipWrite(benchmark::State& state, const std::string& set, std::size_t threads) {
    orx::parallel::set_threads(threads);
    const std::uint64_t bytes = input_bytes(set);
    if (bytes == 0) return state.SkipWithError("no inputs: run bench/make-inputs and set BREVANE_BENCH_INPUTS");
    std::vector<std::string> in{inputs_dir() + "/" + set};
    const std::string archive = tmp_dir() + "/zip-bench-" + set + ".zip";
    double secs = 0;
    for (auto _ : state) {
        ::unlink(archive.c_str());
        auto t0 = Clock::now();
        {
            orx::io::UniqueFd fd(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!fd) return state.SkipWithError("cannot create the archive");
            orx::io::FdWriter out(fd.get());
            orx::Control control;
            auto r = orx::zip::pack_paths(in, out, orx::Passphrase(std::string(kPass)), control);
            if (!r) return state.SkipWithError(r.error().display().c_str());
        }
        secs += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    struct stat st {};
    if (::stat(archive.c_str(), &st) == 0 && deflated().count(set))
        state.counters["size_vs_deflate"] = double(st.st_size) / deflated()[set];
    ::unlink(archive.c_str());
    orx::parallel::set_threads(0);
    const std::string tool = threads == 0 ? "ZipWrite" : "ZipWrite/threads:" + std::to_string(threads);
    finish(state, set, tool, bytes, secs / double(state.iterations()), rss_mib(RUSAGE_SELF));
}

// Runs argv in `cwd` with output discarded; seconds and the child's peak RSS.
bool spawn(const std::vector<std::string>& argv, const std::string& cwd, double& secs, double& rss) {
    auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    int st = 0;
    struct rusage ru {};
    if (::wait4(pid, &st, 0, &ru) < 0) return false;
    secs = std::chrono::duration<double>(Clock::now() - t0).count();
    rss = static_cast<double>(ru.ru_maxrss) / 1024.0;
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

void BM_Peer(benchmark::State& state, const std::string& set, const std::string& tool) {
    const std::uint64_t bytes = input_bytes(set);
    if (bytes == 0) return state.SkipWithError("no inputs: run bench/make-inputs and set BREVANE_BENCH_INPUTS");
    const std::string archive = tmp_dir() + "/zip-bench-" + tool + "-" + set + ".zip";
    std::vector<std::string> argv;
    if (tool == "Bsdtar")
        argv = {"bsdtar", "--format", "zip", "--options", "zip:encryption=aes256", "--passphrase", kPass, "-cf", archive, set};
    else
        argv = {"7zz", "a", "-tzip", "-mem=AES256", "-mx=5", tool == "SevenZipMt" ? "-mmt=on" : "-mmt=1",
                std::string("-p") + kPass, archive, set};
    double total = 0, rss = 0;
    for (auto _ : state) {
        ::unlink(archive.c_str());
        double secs = 0;
        if (!spawn(argv, inputs_dir(), secs, rss)) return state.SkipWithError((argv[0] + " failed or is missing").c_str());
        total += secs;
    }
    ::unlink(archive.c_str());
    finish(state, set, tool, bytes, total / double(state.iterations()), rss);
}

void register_all() {
    for (const std::string set : {"text", "random", "small", "folders"}) {
        benchmark::RegisterBenchmark(("DeflateAlone/" + set).c_str(), BM_DeflateAlone, set)->Iterations(1)->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("ZipWrite/" + set).c_str(), BM_ZipWrite, set, std::size_t{0})->Iterations(1)->Unit(benchmark::kSecond);
        for (std::size_t n : {1, 2, 4, 8})
            benchmark::RegisterBenchmark(("ZipWrite/" + set + "/threads:" + std::to_string(n)).c_str(), BM_ZipWrite, set, n)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("Bsdtar/" + set).c_str(), BM_Peer, set, std::string("Bsdtar"))->Iterations(1)->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("SevenZip/" + set).c_str(), BM_Peer, set, std::string("SevenZip"))->Iterations(1)->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("SevenZipMt/" + set).c_str(), BM_Peer, set, std::string("SevenZipMt"))->Iterations(1)->Unit(benchmark::kSecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
