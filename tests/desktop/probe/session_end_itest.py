"""The end of the desktop session under Xvfb: SIGTERM or SIGHUP while an encryption and an
extraction run ends the real program with status 0, its jobs cancelled and nothing they
wrote (a hidden ".partial" archive, a staging folder of plaintext) left behind. So does
SIGTERM while an extraction derives its keys at the highest cost a header may ask for (tens
of seconds, far beyond the 10 s the close waits for the jobs): there the derivation itself
must stop, which is judged by the CPU time the program uses after the signal, not by how
long it takes to end (a busy machine stretches that, not the work).

Usage: session_end_itest.py <brevane>; run inside xvfb-run.
"""
import json
import os
import shutil
import signal
import struct
import sys
import tempfile
import time
import zipfile

BREVANE = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import itest_support as support  # noqa: E402
from itest_support import GUARD, Program, check, wait_until  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def listing(folder):
    return sorted(os.listdir(folder))


def partial_in(folder):
    return any(n.startswith(".") and ".partial" in n for n in os.listdir(folder))


def resident_mib(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") >> 20


def own_cpu(pid):
    """The process's state letter and the CPU seconds its own threads have used (not its children's:
    the web process is one)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return fields[0], (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def end_of(app):
    """Waits for the program to end; gives its exit status and the CPU seconds it used in all, read
    from the ended process before it is reaped. Past the guard: "still running" and those so far."""
    deadline = time.monotonic() + GUARD
    while True:
        state, used = own_cpu(app.proc.pid)
        if state == "Z":
            return app.wait(), used
        if time.monotonic() > deadline:
            app.proc.kill()
            app.wait()
            return f"still running {GUARD} s after the signal", used
        time.sleep(0.01)


scratch = tempfile.mkdtemp(prefix="brevane-session-end-")
try:
    encrypt_dir = os.path.join(scratch, "encrypt")
    os.makedirs(encrypt_dir)
    big = os.path.join(encrypt_dir, "big.bin")
    with open(big, "w") as f:
        f.truncate(2 << 30)  # sparse: takes seconds to encrypt
    extract_dir = os.path.join(scratch, "extract")
    into = os.path.join(scratch, "into")
    os.makedirs(extract_dir)
    os.makedirs(into)
    archive = os.path.join(extract_dir, "zeros.zip")
    with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open("zeros.bin", "w", force_zip64=True) as f:
            block = bytes(1 << 20)
            for _ in range(1024):  # 1 GiB of plaintext to write out
                f.write(block)
    # The ORX1 test vector, its header asking for 1 GiB, 64 passes and 16 lanes.
    costly = os.path.join(extract_dir, "costly.orxz")
    with open(os.path.join(HERE, "..", "..", "fixtures", "orx1", "hello-default-settings.orxz"), "rb") as f:
        data = bytearray(f.read())
    data[8:20] = struct.pack("<III", 1 << 20, 64, 16)
    with open(costly, "wb") as f:
        f.write(data)

    runs = (  # name, signal, what to encrypt, what to extract and its passphrase
        ("SIGTERM", signal.SIGTERM, big, archive, ""),
        ("SIGHUP", signal.SIGHUP, big, None, ""),
        ("SIGTERM during a key derivation", signal.SIGTERM, None, costly, "correct horse battery staple"),
    )
    for name, sig, encrypt, extract, passphrase in runs:
        before = {d: listing(d) for d in (encrypt_dir, extract_dir, into)}
        hook = os.path.join(scratch, "hook.js")
        with open(hook, "w") as f, open(os.path.join(HERE, "session_end_hook.js")) as template:
            f.write("const T = " + json.dumps({"encrypt": encrypt, "extract": extract, "passphrase": passphrase,
                                               "into": into}) + ";\n")
            f.write(template.read())
        app = Program([BREVANE], {"BREVANE_TEST_SCRIPT": hook})
        result = app.line("HOOK-RESULT")
        started = json.loads(result) if result else {}
        check(f"{name}: jobs started", (not encrypt or started.get("encrypt", {}).get("ok") is True)
              and (not extract or started.get("extract", {}).get("ok") is True), started)
        writing = wait_until(lambda: (not encrypt or partial_in(encrypt_dir)) and (not extract or partial_in(into)))
        check(f"{name}: the jobs are writing", writing, {d: os.listdir(d) for d in (encrypt_dir, into)})
        if extract == costly:
            # The staging folder comes right before the derivation, which then fills its memory.
            grown = resident_mib(app.proc.pid) + 128
            check(f"{name}: the key derivation is under way",
                  wait_until(lambda: resident_mib(app.proc.pid) >= grown), resident_mib(app.proc.pid))
        os.kill(app.proc.pid, sig)
        _, cpu_at_signal = own_cpu(app.proc.pid)
        status, cpu = end_of(app)
        check(f"{name}: the program ends with status 0", status == 0, status)
        if extract == costly:
            # By the signal the program has started and filled an eighth of the derivation's memory
            # in its first pass of 64; the derivation left to itself until the close gives up on it
            # would use many times that again. Checked also when the program did not end.
            check(f"{name}: the derivation stops at the signal: less CPU time after it than before it",
                  cpu - cpu_at_signal < cpu_at_signal,
                  f"{cpu - cpu_at_signal:.2f} s after the signal, {cpu_at_signal:.2f} s before it")
        after = {d: listing(d) for d in before}
        check(f"{name}: nothing the jobs wrote is left behind", after == before, after)
        support.quiet(name, app.stderr)
finally:
    shutil.rmtree(scratch, ignore_errors=True)

support.finish("session end")
