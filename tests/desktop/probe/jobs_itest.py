"""Jobs and the close question under Xvfb, through the test hook of the jobs probe.

Usage: jobs_itest.py <jobs_probe> <x11_window>; run inside xvfb-run (xdotool on PATH).
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

PROBE, X11 = sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import itest_support as support  # noqa: E402
from itest_support import GUARD, check, env, wait_until  # noqa: E402

QUESTION = "Close Brevane?"


def x11(*args):
    rc, out = support.x11(X11, *args)
    return out if rc == 0 else None


def xdotool(*args):
    subprocess.run(["xdotool", *args], env=env, check=False, timeout=GUARD)


def start(hook, scratch, values=None):
    """The probe running `hook` with DIR set to `scratch` (and each %NAME% of `values` set);
    gives (process, stdout lines, hook result)."""
    with open(os.path.join(HERE, hook)) as f:
        script = f.read().replace("%DIR%", scratch)
    for name, value in (values or {}).items():
        script = script.replace(f"%{name}%", value)
    path = os.path.join(scratch, hook)
    with open(path, "w") as f:
        f.write(script)
    proc = subprocess.Popen([PROBE], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=dict(env, BREVANE_TEST_SCRIPT=path))
    lines, got = [], threading.Event()

    def read():
        for raw in proc.stdout:
            lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
            if lines[-1].startswith(("HOOK-RESULT ", "HOOK-ERROR ")):
                got.set()
    threading.Thread(target=read, daemon=True).start()
    got.wait(GUARD)
    result = next((l[len("HOOK-RESULT "):] for l in lines if l.startswith("HOOK-RESULT ")), None)
    return proc, lines, json.loads(result) if result else None


def shown_line(lines, text):
    """Whether the program reported a message box showing `text` (before the guard)."""
    return wait_until(lambda: "MESSAGE-BOX " + text in lines) is not None


def question_gone():
    """Whether the close question has left the screen (before the guard)."""
    return wait_until(lambda: x11("find", QUESTION, "0") is None) is not None


def ended(proc):
    """The program's exit status; "still running" when it had not ended by the guard."""
    try:
        return proc.wait(GUARD)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return f"still running after {GUARD} s"


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, n), root) for d, dirs, names in os.walk(root) for n in dirs + names)


scratch = tempfile.mkdtemp(prefix="brevane-jobs-itest-")
try:
    os.makedirs(os.path.join(scratch, "in", "sub"))
    with open(os.path.join(scratch, "in", "a.txt"), "w") as f:
        f.write("hello")
    with open(os.path.join(scratch, "in", "sub", "b.txt"), "w") as f:
        f.write("b" * 3000)
    os.makedirs(os.path.join(scratch, "big"))
    with open(os.path.join(scratch, "big", "big.bin"), "w") as f:
        f.truncate(2 << 30)  # sparse: compresses to almost nothing, yet takes seconds

    # --- jobs: encrypt, extract, a fingerprint mismatch, a cancel mid-job ---
    proc, lines, r = start("jobs_hook.js", scratch)
    check("jobs hook ran", r is not None, "\n".join(lines))
    if r:
        enc = r["encrypt"]
        out = enc["messages"]
        archive = os.path.join(scratch, "in.orxz")
        # Seven words joined by hyphens; a few words of the list ("drop-down") hold one of their own.
        generated = enc.get("ok", {}).get("passphrase") or ""
        check("encrypt answered", enc.get("ok", {}).get("job") == 1 and enc["ok"]["output"] == archive
              and generated.count("-") >= 6 and all(generated.split("-")), enc.get("ok") or enc.get("err"))
        check("encrypt starts with nothing done", out[0] == {
            "kind": "progress", "bytes": 0, "total": 3005, "fraction": 0.0, "filesDone": 0, "filesTotal": 2,
            "current": "in/a.txt", "phase": "checking"}, out[0])
        check("encrypt ends with the final count then done",
              [m["kind"] for m in out[-2:]] == ["progress", "done"] and out[-2]["bytes"] == 3005
              and out[-2]["phase"] == "finishing", out[-2:])
        with open(archive, "rb") as f:
            data = f.read()
        check("done describes the archive on disk", out[-1] == {
            "kind": "done", "paths": [archive], "bytes": 3005, "files": 2,
            "sha256": hashlib.sha256(data).hexdigest(), "archiveBytes": len(data)}, out[-1])
        ext = r["extract"]
        out = ext["messages"]
        check("extract answered", ext.get("ok") == {"job": 2, "into": os.path.join(scratch, "out")}, ext)
        check("extract sequence", out[0]["bytes"] == 0 and out[0]["total"] is None
              and [m["kind"] for m in out[-2:]] == ["progress", "done"], out)
        check("extract done", out[-1] == {"kind": "done", "paths": [os.path.join(scratch, "out", "in")], "bytes": 3005,
                                          "files": 2, "sha256": hashlib.sha256(data).hexdigest(),
                                          "archiveBytes": len(data)}, out[-1])
        with open(os.path.join(scratch, "out", "in", "sub", "b.txt")) as f:
            check("extracted content", f.read() == "b" * 3000)
        mis = r["mismatch"]
        check("a fingerprint mismatch sends failed alone",
              [m["kind"] for m in mis["messages"]] == ["failed"]
              and mis["messages"][0]["failure"]["kind"] == "wrongFile", mis)
        check("a fingerprint mismatch writes nothing", not os.path.exists(os.path.join(scratch, "mismatch")))
        can = r["cancelled"]["messages"]
        check("cancel answered true while running", r["cancelAnswer"] is True, r["cancelAnswer"])
        check("a cancelled job ends with failed, no final progress",
              can[-1] == {"kind": "failed", "failure": {"kind": "cancelled", "message": "Cancelled. Nothing was written."}}
              and all(m["kind"] == "progress" and m["phase"] != "finishing" for m in can[:-1]), can)
        check("a cancelled job leaves nothing behind", files_under(os.path.join(scratch, "big")) == ["big.bin"],
              files_under(os.path.join(scratch, "big")))
        check("cancel of an ended job answers false", r["cancelAgain"] is False, r["cancelAgain"])
    win = x11("find", "Brevane", str(GUARD))
    if win:
        x11("close", win)  # nothing at stake now: no question
    status = ended(proc)
    check("idle window closes without a question",
          status == 0 and not any(l.startswith("MESSAGE-BOX ") for l in lines), (status, lines))

    # --- the close question while a job runs ---
    # Each step waits for what the program does (the question put up or gone, the program ended),
    # never for a time: the cancelled job's cleaning up, which the close waits for, shows that the
    # close did not simply give up on it; how soon the close follows the job's end is counted in
    # the close guard's own test, in its looks at the job list.
    proc, lines, r = start("close_hook.js", scratch, {"UNSAVED": "false"})
    check("close hook ran", r is not None, "\n".join(lines))
    win = x11("find", "Brevane", str(GUARD))
    x11("close", win)
    dialog = x11("find", QUESTION, str(GUARD))
    check("a running job puts up the question", dialog is not None)
    if dialog:
        x11("close", win)  # a second request while it is up asks nothing more
        xdotool("windowfocus", "--sync", dialog)
        xdotool("key", "Escape")
        check("dismissed: the question goes", question_gone())
        check("dismissed: the window stays", proc.poll() is None and x11("find", "Brevane", "0") is not None)
        x11("close", win)
        dialog = x11("find", QUESTION, str(GUARD))
        check("a dismissed question is asked again", dialog is not None)
        if dialog:
            xdotool("windowfocus", "--sync", dialog)
            xdotool("key", "Return")  # the focused button: "Keep open"
            check("Keep open: the question goes", question_gone())
            check("Keep open keeps the window", proc.poll() is None and x11("find", "Brevane", "0") is not None)
            x11("close", win)
            dialog = x11("find", QUESTION, str(GUARD))
            check("kept open: asked again", dialog is not None)
            if dialog:
                xdotool("windowfocus", "--sync", dialog)
                xdotool("key", "Tab", "Return")  # "Close"
            status = ended(proc)
            check("Close cancels the job and ends the program", status == 0, status)
            check("the cancelled job left nothing behind", files_under(os.path.join(scratch, "big")) == ["big.bin"],
                  files_under(os.path.join(scratch, "big")))
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    support.quiet("probe with a running job", proc.stderr.read())

    # --- the close question for a passphrase on screen: Close closes, with no job to wait for ---
    proc, lines, r = start("hold_hook.js", scratch)
    check("hold hook ran", r == {"held": None}, "\n".join(lines))
    win = x11("find", "Brevane", str(GUARD))
    x11("close", win)
    dialog = x11("find", QUESTION, str(GUARD))
    check("an unsaved passphrase puts up the question", dialog is not None)
    if dialog:
        xdotool("windowfocus", "--sync", dialog)
        xdotool("key", "Tab", "Return")
    status = ended(proc)
    check("Close with no job ends the program", status == 0, status)
    support.quiet("probe with a passphrase on screen", proc.stderr.read())

    # --- the question follows what is at stake while it is up, and goes when nothing is ---
    job_and_passphrase = "A job is still running, and closing cancels it. The passphrase on screen is shown only here."
    passphrase_only = ("The passphrase on screen is shown only here. Without it the archive cannot be opened. "
                       "Close only if you have saved it.")
    job_only = "A job is still running. Closing cancels it."
    for unsaved in (True, False):
        for flag in ("cancel", "saved"):
            if os.path.exists(os.path.join(scratch, flag)):
                os.remove(os.path.join(scratch, flag))
        proc, lines, r = start("close_hook.js", scratch, {"UNSAVED": "true" if unsaved else "false"})
        check("close hook ran", r is not None, "\n".join(lines))
        win = x11("find", "Brevane", str(GUARD))
        x11("close", win)
        first = job_and_passphrase if unsaved else job_only
        check(f"asked: {first}", shown_line(lines, first), lines)
        open(os.path.join(scratch, "cancel"), "w").close()  # the job ends behind the question
        if unsaved:
            # Once re-worded, the question has judged the job gone and the passphrase still at stake.
            check("re-worded once the job ended", shown_line(lines, passphrase_only), lines)
            check("the question and the window stay while the passphrase is unsaved",
                  proc.poll() is None and x11("find", QUESTION, "0") is not None)
            open(os.path.join(scratch, "saved"), "w").close()
        status = ended(proc)
        check("nothing at stake any more: question and window close by themselves, status 0", status == 0, status)
        check("no question left", x11("find", QUESTION, "0") is None)
        support.quiet(f"probe after the question {'with' if unsaved else 'without'} a passphrase", proc.stderr.read())
finally:
    shutil.rmtree(scratch, ignore_errors=True)

support.finish("job and close")
