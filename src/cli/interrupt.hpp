// Ctrl-C, SIGTERM and SIGHUP for orx-zip: none of them ends the process while it works;
// each only sets the cancel flag that the running operation polls, so the operation stops
// at its next check and cleans up after itself (no half-written archive or extraction,
// and no decrypted file, is left behind). `timeout`, `kill` and service managers send
// SIGTERM; a closed terminal sends SIGHUP.
//
// The one exception is waiting for the passphrase: nothing has been written yet, and the
// wait may never end, so SIGTERM and SIGHUP end the process there as they would any
// program, and Ctrl-C ends the wait itself (`await_input`), so the run reports the
// cancellation at once instead of after a line nobody thinks of typing.
//
// Invariant: once installed, the three signals are blocked in every thread of the process
// and taken only by one waiting thread, so no system call of the operation is ever
// interrupted by them; the one exception is SIGINT in the poll of `await_input`. When that
// thread cannot be started (a process limit), a handler that restarts interrupted calls
// sets the flag instead.
#pragma once

#include <atomic>

namespace brevane_lib::cli {

// Process-wide; goes from false to true once and is never cleared. The cancel flag of
// every `Control` this program builds.
extern std::atomic<bool> CANCEL;

// Must run before any other thread starts (they inherit the blocked signals). Replaces any
// earlier disposition of the three signals, an inherited "ignore" of SIGINT included; a
// SIGTERM or SIGHUP ignored by whoever started the program (nohup) stays ignored. False
// when the signals could not be blocked; they then behave as before.
bool install_cancel_signals();

// Waits until `fd` has something to read (or an end or error that a read reports), or
// until a Ctrl-C has set CANCEL, also one that came before; true in the second case. For
// waits that a flag checked between steps cannot end: a line that may never come. Call it
// on the thread that called `install_cancel_signals`. A test build holds it between its
// check of the flag and its wait when a test asks (BREVANE_TEST_HOLD_BEFORE_WAIT).
bool await_input(int fd);

// While one lives, SIGTERM and SIGHUP end the process at once, after `restore` (which must
// be safe to call from a signal handler) has run. Leaving the scope waits for an ending
// already under way, so no work starts in a process that is about to end.
class WaitingForInput {
public:
    explicit WaitingForInput(void (*restore)() = nullptr);
    ~WaitingForInput();
    WaitingForInput(const WaitingForInput&) = delete;
    WaitingForInput& operator=(const WaitingForInput&) = delete;
};

}  // namespace brevane_lib::cli
