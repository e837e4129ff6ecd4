// How long a test waits for something working code always does before it calls the wait a
// hang. No test passes or fails by how long something took: a clock in a test only ever
// catches a run that never ends, so it is sized for the slowest machine the suite runs on,
// never the usual one. A sanitizer build on a busy machine (load 25-40) may run 20 times
// slower than a quiet build, and single waits far more: a cancelled key derivation that
// returns in a quarter of a second took over 40 s there under ThreadSanitizer. Every unit
// test's CTest limit (tests/CMakeLists.txt) stays well above this, so a hang still ends with
// the test saying what it waited for.
#pragma once

#include <chrono>

namespace brevane_test {

inline constexpr std::chrono::seconds kHangGuard{600};

// The same in whole seconds, for alarm() and messages.
inline constexpr unsigned kHangGuardSeconds = static_cast<unsigned>(kHangGuard.count());

}  // namespace brevane_test
