"""The program users run holds no test hook.

Usage: no_hook_check.py <test-build brevane> <user-build brevane>; run inside xvfb-run.
The same hook script is offered to both programs: the test build must run it (so the check
can tell a hook that runs from one that does not), the user build must ignore it.
"""
import os
import subprocess
import sys
import tempfile
import time

TEST_BUILD, USER_BUILD = sys.argv[1:3]

env = dict(os.environ)
for key, value in {"NO_AT_BRIDGE": "1", "GTK_USE_PORTAL": "0", "GSETTINGS_BACKEND": "memory",
                   "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "LANG": "C.UTF-8"}.items():
    env.setdefault(key, value)


def run_with_hook(binary, script, seconds):
    """Runs the program with the hook script for at most `seconds`; returns its output lines
    and how long the first hook line took (None when none came)."""
    out = tempfile.TemporaryFile()
    start = time.time()
    proc = subprocess.Popen([binary], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                            env={**env, "BREVANE_TEST_SCRIPT": script})
    first = None
    while time.time() - start < seconds and proc.poll() is None:
        out.seek(0)
        if b"HOOK-" in out.read():
            first = time.time() - start
            break
        time.sleep(0.1)
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    out.seek(0)
    return out.read().decode("utf-8", "replace").splitlines(), first


with tempfile.TemporaryDirectory() as work:
    script = os.path.join(work, "hook.js")
    with open(script, "w") as f:
        f.write("return JSON.stringify({hooked: true});\n")

    lines, took = run_with_hook(TEST_BUILD, script, 60)
    if took is None or not any(l.startswith("HOOK-RESULT") for l in lines):
        print(f"FAIL the test build did not run the hook (output: {lines!r}); the check below would prove nothing")
        sys.exit(1)

    # Give the user build several times what the test build needed to load its page and run the hook.
    lines, took = run_with_hook(USER_BUILD, script, max(5.0, 4 * took))
    if took is not None:
        print(f"FAIL the user build ran the test hook: {lines!r}")
        sys.exit(1)

with open(USER_BUILD, "rb") as f:
    if b"BREVANE_TEST_SCRIPT" in f.read():
        print("FAIL the user build's program names the hook's variable")
        sys.exit(1)
print("ok: the user build ignores the test hook")
