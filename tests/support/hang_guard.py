"""How long a Python test waits for something working code always does before it calls the wait
a hang (the C++ tests' own is in hang_guard.hpp beside this file).

No test passes or fails by how long something took: a clock in a test only ever catches a run
that never ends, so it is sized for the slowest machine the suite runs on, never the usual one.
A sanitizer build on a busy machine (load 25-40) may run 20 times slower than a quiet build, and
single waits far more: the desktop window's start was seen to take 25 s beside twice as many
busy processes as the machine has cores, and over a minute on a machine loaded further. Each
check's CTest limit stays above this with room for the rest of its work, so a hang still ends
with the check saying what it waited for."""

# Seconds.
HANG_GUARD = 300
