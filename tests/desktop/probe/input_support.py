"""What the input checks of the real window share: a private home, an archive that asks for its
passphrase, starts with the input hook (input_hook.js) that act the moment the page shows, and the
page's process, to pause it.

Every check here ends what it sends with the Pause key; the hook reports once the page has
handled it (see input_hook.js)."""
import json
import os
import signal
import subprocess
import tempfile

import itest_support as support
from itest_support import Program, check, env

HERE = os.path.dirname(os.path.abspath(__file__))
RENDERERS = (("1", "GPU renderer off"), ("0", "GPU renderer on"))
FINGERPRINT = "Expected fingerprint (optional)"


class Setup:
    """A private home and an archive for the program to open: a WinZip-AES archive, for which the
    page asks a passphrase and puts focus in that field."""

    def __init__(self, what, orx_zip):
        self.root = tempfile.mkdtemp(prefix=f"brevane-{what}-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        env.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
                    "XDG_CACHE_HOME": os.path.join(self.home, ".cache")})
        # Clicks that belong together stay together however slowly a busy machine sends them: a
        # double click is two clicks within this time (the toolkit's and WebKit's own setting).
        os.makedirs(os.path.join(self.home, ".config", "gtk-3.0"))
        with open(os.path.join(self.home, ".config", "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-double-click-time=2000\n")
        with open(os.path.join(self.root, "a.txt"), "w") as f:
            f.write("hello\n")
        self.archive = os.path.join(self.root, "docs.zip")
        made = subprocess.run([orx_zip, "encrypt", os.path.join(self.root, "a.txt"), "--zip", "--passphrase-stdin",
                               "-o", self.archive], input=b"a passphrase long enough\n", capture_output=True,
                              timeout=support.GUARD)
        if made.returncode != 0:
            raise SystemExit(f"could not make the archive: {made.stderr.decode()}")

    def hook(self, params, text=None):
        """A hook file: `text` (by default input_hook.js) after `params`."""
        if text is None:
            with open(os.path.join(HERE, "input_hook.js")) as f:
                text = f.read()
        fd, path = tempfile.mkstemp(suffix=".js", dir=self.root)
        with os.fdopen(fd, "w") as f:
            f.write(f"const params = {json.dumps(params)};\n" + text)
        return path


def start(x11_tool, argv, extra_env, act=()):
    """Starts the program and, the moment its window shows the page, runs the xdotool steps `act`
    ("WINDOW" standing for the window), as a person acting at once. Gives the program and the
    window, or None for the window when it never showed."""
    # The watcher sends the input itself, without a round through this script. Its limit only
    # guards against a hang: a start has taken over a minute on a machine loaded far beyond its
    # cores.
    steps = ["xdotool", *act] if act else []
    watcher = subprocess.Popen([x11_tool, "painted", "Brevane", str(support.GUARD), *steps], stdout=subprocess.PIPE,
                               text=True, env=env)
    app = Program(argv, extra_env)
    seen = dict(f.split("=", 1) for f in watcher.stdout.readline().split())
    watcher.wait(support.GUARD)
    return app, seen.get("window")


def result_of(app, label):
    """The hook's report, or None (a failed check) when it gave none or never saw the Pause key."""
    rest = app.line("HOOK-RESULT", support.GUARD)
    check(f"{label}: the page script finished", rest is not None, "\n".join(app.lines[-20:]))
    if rest is None:
        return None
    r = json.loads(rest)
    check(f"{label}: the page handled the last key sent (Pause)", r["sawPause"], r)
    return r if r["sawPause"] else None


def stop(x11_tool, app, window, label):
    """Ends the program as a person does, by asking its window to close (nothing is at stake, so
    it closes at once); kills it when it has no window."""
    if window:
        support.x11(x11_tool, "close", window)
        check(f"{label}: a close request ends the program", app.wait(support.GUARD) == 0)
    elif app.proc.poll() is None:
        app.proc.kill()
    app.wait(support.GUARD)
    support.quiet(label, app.stderr)


def xdotool(*steps):
    subprocess.run(["xdotool", *steps], env=env, check=False, timeout=support.GUARD)


def web_process(app):
    """The pid of the program's web process (WebKit's page process), or None."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == app.proc.pid and name.startswith("WebKitWebProc"):
            return int(pid)
    return None


class Paused:
    """The page's process stopped, as a page busy with work of its own is: it takes no input
    until it goes on."""

    def __init__(self, app):
        self.pid = web_process(app)

    def __enter__(self):
        if self.pid:
            os.kill(self.pid, signal.SIGSTOP)
        return self

    def __exit__(self, *exc):
        if self.pid:
            os.kill(self.pid, signal.SIGCONT)
