// Extraction of WinZip AES-256 archives made by 7-Zip: this library's unpacking
// against `7zz x` (or `7z x`) and `bsdtar -x`, on the same archives in the same run.
//
// Inputs: the sets "text" (1 GiB text-like), "random" (1 GiB incompressible) and
// "small" (20,000 small files) under $BREVANE_BENCH_INPUTS (default
// /tmp/bench-inputs, made by bench/make-inputs). Each set is zipped once with 7-Zip
// into $BREVANE_BENCH_INPUTS/../zip-extract-bench/<set>-<bytes>.zip and kept for later
// runs.
//
// Every measured extraction runs in a child process (ours through fork), so that its
// peak resident memory is its own; the archive is read once beforehand so that every
// tool starts with it in the page cache. Counters: MB/s of unpacked bytes, peak RSS.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "orx_archive_crypto/staging.hpp"
#include "orx_archive_crypto/zip/read.hpp"

// Passed to `posix_spawn`, so every tool runs with the benchmark's own environment.
extern char** environ;

namespace fs = std::filesystem;
namespace orx = orx_archive_crypto;

namespace {

// One passphrase for making the archives and for all three extractors, so each tool opens the same
// archives.
const char* kPass = "benchmark passphrase 4711 horse";

std::string inputs_dir() {
    const char* e = std::getenv("BREVANE_BENCH_INPUTS");
    // An empty variable counts as unset.
    return e && *e ? e : "/tmp/bench-inputs";
}

// A sibling of the inputs folder: /tmp/bench-inputs gives /tmp/zip-extract-bench.
std::string work_dir() { return (fs::path(inputs_dir()).parent_path() / "zip-extract-bench").string(); }

// Returns the full path of the first executable found, or an empty string. Names are tried in
// order across the whole PATH, so with PATH "/a:/b" the order is /a/7zz, /b/7zz, /a/7z, /b/7z.
std::string find_tool(std::initializer_list<const char*> names) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin";
    for (const char* n : names) {
        std::size_t start = 0;
        // `<=` lets the segment after the last colon be tried; then `start` becomes size + 1 and
        // the loop ends.
        while (start <= p.size()) {
            std::size_t end = p.find(':', start);
            if (end == std::string::npos) end = p.size();
            std::string c = p.substr(start, end - start) + "/" + n;
            if (::access(c.c_str(), X_OK) == 0) return c;
            start = end + 1;
        }
    }
    return {};
}

// `status` stays -1 for a child that was not started or that died from a signal; `extract` treats
// it as a failure.
struct Child {
    int status = -1;
    double seconds = 0;
    long max_rss_kib = 0;
};

// Waits for `pid` and measures it.
Child finish(pid_t pid, std::chrono::steady_clock::time_point start) {
    Child c;
    int st = 0;
    struct rusage ru {};
    // Retries when interrupted. The usage `wait4` fills in is that of this one child, which is why
    // every run gets its own process.
    while (::wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
    }
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    c.max_rss_kib = ru.ru_maxrss;
    return c;
}

// stdin and stdout go to /dev/null, while stderr stays visible. The `cwd` change applies to the
// child only.
Child run_tool(const std::vector<std::string>& argv, const std::string& cwd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<char*> args;
    // `posix_spawn` takes `char* const[]`. The strings live in `argv`, which outlives the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Timed from before the spawn, so process start-up counts, as it does for `run_ours`.
    auto start = std::chrono::steady_clock::now();
    // `posix_spawn` does not search PATH, so `args[0]` must be the full path that `find_tool`
    // returns.
    int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return {};
    return finish(pid, start);
}

// The forked child exits 0 on success, 1 when unpacking fails and 2 when the archive cannot be
// opened. `_exit` skips the parent's inherited atexit handlers and stdio buffers.
Child run_ours(const std::string& zip, const std::string& dest) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) ::_exit(2);
        orx::control::Control control;
        orx::Passphrase p{std::string(kPass)};
        // The descriptor's ownership passes to the `FileSource` through `UniqueFd`.
        auto r = orx::zip::read::unpack(std::make_unique<orx::zip::read::FileSource>(orx::io::UniqueFd(fd)), dest, p,
                                        control);
        if (!r) std::fprintf(stderr, "unpack: %s\n", r.error().display().c_str());
        ::_exit(r ? 0 : 1);
    }
    if (pid < 0) return {};
    return finish(pid, start);
}

// Errors are ignored through `ec`, so a missing root counts as 0 bytes.
std::uint64_t tree_bytes(const std::string& root) {
    std::uint64_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file(ec)) n += it->file_size(ec);
    return n;
}

void warm(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    // Static, so the 1 MiB buffer is not on the stack. The data read is thrown away; only the page
    // cache matters.
    static char buf[1 << 20];
    while (std::fread(buf, 1, sizeof buf, f) > 0) {
    }
    std::fclose(f);
}

// The set's archive, made with 7-Zip the first time; named after the set's size, so
// that inputs made again at another size get their own archive.
std::string archive_for(const std::string& set, const std::string& seven) {
    // For example, a "text" set of 1073741824 bytes gives text-1073741824.zip.
    std::string zip = work_dir() + "/" + set + "-" + std::to_string(tree_bytes(inputs_dir() + "/" + set)) + ".zip";
    if (fs::exists(zip)) return zip;
    fs::create_directories(work_dir());
    // Built under a temporary name and renamed only on success, so an interrupted run never leaves
    // a file that the `exists` check would take as finished.
    std::string tmp = zip + ".making";
    fs::remove(tmp);
    // Run from the inputs folder with the set's relative name, so entries are stored under
    // "<set>/...". `-mem=AES256` selects WinZip AES.
    Child c = run_tool({seven, "a", "-tzip", "-mem=AES256", std::string("-p") + kPass, tmp, set}, inputs_dir());
    if (c.status != 0) return {};
    fs::rename(tmp, zip);
    return zip;
}

enum class Tool { Ours, SevenZip, Bsdtar };

// 7-Zip is required for every tool, because it makes the archive.
void extract(benchmark::State& state, std::string set, Tool tool) {
    const std::string seven = find_tool({"7zz", "7z"});
    const std::string bsdtar = find_tool({"bsdtar"});
    if (!fs::is_directory(inputs_dir() + "/" + set)) {
        state.SkipWithError(("no input set " + inputs_dir() + "/" + set + " (run bench/make-inputs)").c_str());
        return;
    }
    if (seven.empty()) {
        state.SkipWithError("7-Zip is needed to make the archives");
        return;
    }
    if (tool == Tool::Bsdtar && bsdtar.empty()) {
        state.SkipWithError("bsdtar is not installed");
        return;
    }
    const std::string zip = archive_for(set, seven);
    if (zip.empty()) {
        state.SkipWithError("7-Zip could not make the archive");
        return;
    }
    // Emptied and recreated before each run, so every tool writes into a fresh folder.
    const std::string out = work_dir() + "/out";
    std::uint64_t bytes = 0;
    long rss = 0;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::create_directories(out);
        warm(zip);
        Child c;
        switch (tool) {
        case Tool::Ours: c = run_ours(zip, out + "/x"); break;
        case Tool::SevenZip: c = run_tool({seven, "x", "-y", std::string("-p") + kPass, "-o" + out + "/x", zip}, {}); break;
        case Tool::Bsdtar:
            // bsdtar's `-C` needs an existing folder. The other two tools make `x` themselves.
            fs::create_directories(out + "/x");
            c = run_tool({bsdtar, "-x", "-f", zip, "--passphrase", kPass, "-C", out + "/x"}, {});
            break;
        }
        if (c.status != 0) {
            state.SkipWithError("the extraction failed");
            break;
        }
        // Only the child's wall time counts; cleanup, warming and size counting are left out.
        state.SetIterationTime(c.seconds);
        // The unpacked size, measured from the output rather than the archive.
        bytes = tree_bytes(out + "/x");
        rss = std::max(rss, c.max_rss_kib);
    }
    std::error_code ec;
    fs::remove_all(out, ec);
    // `kIsRate` divides by the total manual time. For example, 1073741824 bytes over one 2 s
    // iteration gives about 536.9 MB/s.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    // KiB to MiB.
    state.counters["peak_RSS_MiB"] = static_cast<double>(rss) / 1024.0;
}

// Runs at static initialisation and registers nine benchmarks, such as "zip_extract/text/brevane".
// Each runs one iteration with manual time, reported in milliseconds.
const int registered = [] {
    for (const char* set : {"text", "random", "small"}) {
        for (auto [tool, name] : {std::pair{Tool::Ours, "brevane"}, std::pair{Tool::SevenZip, "7z_x"},
                                  std::pair{Tool::Bsdtar, "bsdtar_x"}}) {
            benchmark::RegisterBenchmark((std::string("zip_extract/") + set + "/" + name).c_str(), extract,
                                         std::string(set), tool)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
