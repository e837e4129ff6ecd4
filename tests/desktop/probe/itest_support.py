"""What the Xvfb checks of the desktop program share: a quiet environment, the check list,
a program whose output lines can be awaited, and the X11 and xdotool helpers."""
import os
import re
import subprocess
import sys
import threading
import time

env = dict(os.environ)
# Silence the accessibility bus, portals, dconf and the DMA-BUF renderer under Xvfb, unless set.
for key, value in {"NO_AT_BRIDGE": "1", "GTK_USE_PORTAL": "0", "GSETTINGS_BACKEND": "memory",
                   "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "LANG": "C.UTF-8"}.items():
    env.setdefault(key, value)

# Every wait in these checks only guards against a hang: none decides a verdict, which a busy
# machine could then change. The limit is the one every Python test shares (tests/support).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from hang_guard import HANG_GUARD as GUARD  # noqa: E402

failures = []


def finish(what):
    """Ends the script: a failing status when any check failed."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print(f"all {what} checks passed")


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}")
        print(f"FAIL {label}: {detail}")


# One line that is not the program's: with the GPU renderer on, the page's process, as it exits
# after its window has closed, at times trips an assertion of the system's GL dispatch library
# (seen in about 1 of 40 program ends of the input checks, also with every window closed as a
# person closes it). The program has ended well by then, so that line alone is passed over, and
# said; anything else on standard error still fails.
GL_EXIT_RACE = re.compile(rb"^WebKitWebProcess: \S*GLdispatch\.c:\d+: DispatchCurrentUnref: "
                          rb"Assertion [`']dispatch->currentThreads >= 0' failed\.(?:\n|\Z)", re.M)


def quiet(label, stderr):
    """Nothing on standard error: the program never writes there in normal use, so any line (a
    GTK, GLib or WebKit warning) is a fault to find; a desktop session keeps it in its journal."""
    rest, passed_over = GL_EXIT_RACE.subn(b"", stderr)
    if passed_over:
        print(f"note: {label}: the page's process tripped the GL dispatch library's assertion on its way out",
              flush=True)
    check(f"{label}: nothing on standard error", rest == b"", rest.decode("utf-8", "replace"))


class Program:
    def __init__(self, argv, extra_env=None, stdin=subprocess.DEVNULL):
        e = dict(env)
        e.update(extra_env or {})
        self.proc = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e)
        self.lines = []
        self.stderr = b""
        self.cond = threading.Condition()
        self._err_done = threading.Event()
        threading.Thread(target=self._read_out, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read_out(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()

    def _read_err(self):
        self.stderr = self.proc.stderr.read()
        self._err_done.set()

    def line(self, prefix, timeout=GUARD):
        """The rest of the first output line "<prefix> …" (or "<prefix>"), or None once the program ended or time ran out."""
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for l in self.lines:
                    if l == prefix or l.startswith(prefix + " "):
                        return l[len(prefix) + 1:]
                left = deadline - time.time()
                if left <= 0 or self.proc.poll() is not None and not self.cond.wait(0.2):
                    if left <= 0 or self.proc.poll() is not None:
                        return None
                self.cond.wait(min(left, 0.2))

    def wait(self, timeout=GUARD):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = "timeout"
        self._err_done.wait(5)
        return status


def wait_until(test, guard=GUARD):
    """Gives what `test()` gives once that is true, or None when `guard` seconds passed first."""
    deadline = time.monotonic() + guard
    while not (value := test()):
        if time.monotonic() > deadline:
            return None
        time.sleep(0.02)
    return value


def x11(tool, *args):
    r = subprocess.run([tool, *args], capture_output=True, text=True, timeout=GUARD + 30)
    return r.returncode, r.stdout.strip()


def xdotool(*args):
    subprocess.run(["xdotool", *args], env=env, check=False, timeout=GUARD)


def drag(source, *to):
    """Drags from the source window (at 1000,100) along the usual path onto the point (200,150)."""
    for step in (["mousemove", "1100", "200"], ["mousedown", "1"], ["mousemove", "1090", "210"],
                 ["mousemove", "1000", "220"], ["mousemove", "600", "200"], ["mousemove", "200", "150"],
                 ["sleep", "0.3"], ["mousemove", "210", "160"], ["sleep", "0.3"], ["mouseup", "1"]):
        xdotool(*step)


def chooser_windows():
    """Our visible windows titled as a title-less chooser is (the program's name)."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^brevane$"], env=env,
                          capture_output=True, text=True, timeout=GUARD).stdout.split()


def find_chooser(main_window, seconds):
    """The chooser: a dialog-sized window of ours other than the main one. The pointer left over
    the page by a drag can raise a tooltip, a small short-lived window with the same title."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        for window in chooser_windows():
            if window == main_window:
                continue
            geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=env,
                                      capture_output=True, text=True, timeout=GUARD).stdout
            size = [l.split()[-1] for l in geometry.splitlines() if "Geometry:" in l]
            if size and all(int(n) >= 200 for n in size[0].split("x")):
                return window
        time.sleep(0.2)
    return None


def answer_chooser(app, picked, main_window, went_on="HOOK-RESULT"):
    """Types the path into the chooser as a quick hand does (Ctrl+L pressed and released at once,
    which opens the location entry); tries again while the chooser stays up and the program has
    not printed the line `went_on` (a busy machine may drop the keys of a chooser that is not
    ready yet). A chooser that took the path has closed: then the program's line is awaited however
    long it takes. The chooser opens on its recent files, where a folder chooser takes no folder:
    Alt+Home moves it to a folder first. Delete drops the "/" that completion adds to a folder's
    name, which would make Return open the folder instead of choosing it."""
    for attempt in range(3):
        chooser = find_chooser(main_window, GUARD)
        if chooser is None:
            break
        time.sleep(1.0 + attempt)
        xdotool("windowfocus", "--sync", chooser)
        xdotool("key", "alt+Home")
        time.sleep(0.3)
        xdotool("key", "ctrl+l")
        xdotool("type", "--delay", "30", picked)
        time.sleep(0.8)
        xdotool("key", "Delete")
        xdotool("key", "Return")
        if app.line(went_on, 10) is not None or chooser not in chooser_windows() and app.line(went_on) is not None:
            return
    check("chooser answered", False, "no chooser window, or it took no typed path")
