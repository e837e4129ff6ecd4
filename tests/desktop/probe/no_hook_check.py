"""A program users run holds no test hook.

Usage: no_hook_check.py <test-build program> <user-build program>, both brevane or both orx-zip
Proved by what each program holds, not by watching a run for a while (a hook that acts later
than the watch would go unseen): the hook's code carries the name of the variable that turns it
on, the prefixes of the lines it prints and the names it gives the page. The test build's program
must hold every one of them, which shows that they are the hook's as it is built today; the user
build's program must hold none.
"""
import os
import sys

TEST_BUILD, USER_BUILD = sys.argv[1:3]
MARKS = {
    "brevane": (b"BREVANE_TEST_SCRIPT", b"HOOK-RESULT", b"HOOK-ERROR", b"MESSAGE-BOX", b"PAINT-WAIT ", b"brevaneTest",
                b"__brevaneViolations", b"PAGE-LIVE", b"INPUT-KEY ", b"BREVANE_TEST_PARTIAL_SCRIPT",
                b"BREVANE_TEST_LIVE_LIMIT_MS", b"BREVANE_TEST_HOLD_SCRIPT", b"DROP-ANSWER "),
    # The hold of the wait for input; the line it prints is made in the code, not kept as text.
    "orx-zip": (b"BREVANE_TEST_HOLD_BEFORE_WAIT", b"BREVANE_TEST_LISTING_GATE"),
}[os.path.basename(TEST_BUILD)]


def held(program):
    with open(program, "rb") as f:
        content = f.read()
    return [mark.decode() for mark in MARKS if mark in content]


missing = sorted({mark.decode() for mark in MARKS} - set(held(TEST_BUILD)))
if missing:
    print(f"FAIL the test build's program lacks {missing}: these no longer name the hook, and the check would prove nothing")
    sys.exit(1)
found = held(USER_BUILD)
if found:
    print(f"FAIL the user build's program holds the test hook: {found}")
    sys.exit(1)
print(f"ok: the user build's program holds none of the hook's {len(MARKS)} marks, which the test build's holds")
