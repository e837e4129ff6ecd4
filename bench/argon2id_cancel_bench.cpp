// How long a cancelled key derivation takes to return at the highest cost an ORX1 header may
// ask for (1 GiB, 64 passes, 16 lanes: tens of seconds uncancelled), from the moment the flag
// is set: the lanes finishing the blocks they were in, the wait for the slice, and the wipe
// of what they wrote. Cancelled early in the first pass (little written), late in it, and in
// the second pass (all of the memory written and wiped).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "../archive-crypto/src/orx1/argon2id.hpp"

namespace orx1 = orx_archive_crypto::orx1;

namespace {

void cancel_latency(benchmark::State& state) {
    const std::uint64_t cancel_at = static_cast<std::uint64_t>(state.range(0)) << 10;  // MiB filled, as blocks
    const orx1::Argon2Costs costs{1u << 20, 64, 16};
    const std::vector<std::uint8_t> password(28, 'p'), salt(16, 's');
    std::uint64_t after = 0;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        std::atomic<bool> returned{false};
        std::chrono::steady_clock::time_point set_at{};
        const std::uint64_t start = orx1::test_seam::blocks_filled.load();
        std::uint64_t at_cancel = 0;
        std::thread watcher([&] {
            while (!returned.load() && orx1::test_seam::blocks_filled.load() - start < cancel_at)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            set_at = std::chrono::steady_clock::now();
            cancel.store(true);
            at_cancel = orx1::test_seam::blocks_filled.load() - start;
        });
        std::vector<std::uint8_t> out(32);
        auto r = orx1::argon2id(password, salt, costs, out, &cancel);
        const auto ended_at = std::chrono::steady_clock::now();
        returned.store(true);
        watcher.join();
        if (r) {
            state.SkipWithError("the derivation was not cancelled");
            break;
        }
        after += orx1::test_seam::blocks_filled.load() - start - at_cancel;
        state.SetIterationTime(std::chrono::duration<double>(ended_at - set_at).count());
    }
    state.counters["blocks_after_cancel"] =
        benchmark::Counter(static_cast<double>(after), benchmark::Counter::kAvgIterations);
}

}  // namespace

// The argument: MiB of blocks filled when the flag is set (the memory is 1,024 MiB).
BENCHMARK(cancel_latency)->Arg(64)->Arg(960)->Arg(1100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
