// Ctrl-C for orx-zip: an interrupt never ends the process; it only sets the cancel
// flag that the running operation polls, so the operation stops at its next check and
// cleans up after itself (no half-written archive or extraction is left behind).
//
// Invariant: once installed, SIGINT is blocked in every thread of the process and is
// taken only by one waiting thread, so no system call of the operation is ever
// interrupted by it.
#pragma once

#include <atomic>

namespace brevane_lib::cli {

// Process-wide; goes from false to true once and is never cleared. The cancel flag of
// every `Control` this program builds.
extern std::atomic<bool> CANCEL;

// Must run before any other thread starts (they inherit the blocked signal). Replaces
// any earlier disposition of SIGINT, an inherited "ignore" included. False when the
// waiting thread could not be started; SIGINT then behaves as before.
bool install_ctrl_c();

}  // namespace brevane_lib::cli
