"""Input at the window's first paint, in the real window under Xvfb (test build, page-script hook).

Usage: first_input_itest.py <brevane> <x11_window> <orx-zip> [starts]; run inside xvfb-run with
xdotool on PATH. The window shows its page before the page's script has taken it over. A person
who acts the moment the page shows must lose nothing: started to open an archive, a click on
"Expected fingerprint" and `abc123` typed at once (30 ms a key) put all six characters there and
none anywhere else; typed without the click they all go to the passphrase field, where the page
puts focus; Ctrl+K opens the command palette, and what is typed next goes into its search field.
Each with WebKit's GPU renderer off and on, over several starts.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache folder left in the source tree
import itest_support as support  # noqa: E402
from itest_support import Program, check, env  # noqa: E402

BREVANE, X11, ORX_ZIP = sys.argv[1:4]
STARTS = int(sys.argv[4]) if len(sys.argv) > 4 else 3
HERE = os.path.dirname(os.path.abspath(__file__))
TYPED = "abc123"

root = tempfile.mkdtemp(prefix="brevane-first-input-")
home = os.path.join(root, "home")
os.makedirs(home)
env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache")})

# A WinZip-AES archive: the page asks for its passphrase and puts focus in that field.
with open(os.path.join(root, "a.txt"), "w") as f:
    f.write("hello\n")
archive = os.path.join(root, "docs.zip")
made = subprocess.run([ORX_ZIP, "encrypt", os.path.join(root, "a.txt"), "--zip", "--passphrase-stdin", "-o", archive],
                      input=b"a passphrase long enough\n", capture_output=True, timeout=120)
if made.returncode != 0:
    sys.exit(f"could not make the archive: {made.stderr.decode()}")


def start(renderer, script_params, act=()):
    """Starts the program on the archive with the hook and, the moment its window shows the page,
    runs the xdotool steps `act` ("WINDOW" standing for the window), as a person acting at once.
    Gives the program and the window, or None for the window when it never showed."""
    fd, script = tempfile.mkstemp(suffix=".js", dir=root)
    with os.fdopen(fd, "w") as f, open(os.path.join(HERE, "first_input_hook.js")) as hook:
        f.write(f"const params = {json.dumps(script_params)};\n" + hook.read())
    # The watcher sends the input itself, without a round through this script.
    steps = ["xdotool", *act] if act else []
    watcher = subprocess.Popen([X11, "painted", "Brevane", "60", *steps], stdout=subprocess.PIPE, text=True, env=env)
    app = Program([BREVANE, "extract", archive],
                  {"BREVANE_TEST_SCRIPT": script, "WEBKIT_DISABLE_DMABUF_RENDERER": renderer})
    seen = dict(f.split("=", 1) for f in watcher.stdout.readline().split())
    watcher.wait(60)
    return app, seen.get("window")


def result_of(app, label):
    rest = app.line("HOOK-RESULT", 180)
    check(f"{label}: the page script finished", rest is not None, "\n".join(app.lines[-20:]))
    return json.loads(rest) if rest is not None else None


def stop(app, label):
    if app.proc.poll() is None:
        app.proc.kill()
    app.wait(15)
    support.quiet(label, app.stderr)


# Where "Expected fingerprint" is, in the window: the page is laid out the same in every start.
app, window = start("1", {"typed": "", "palette": False})
survey = result_of(app, "survey")
stop(app, "survey")
fingerprint_at = (survey or {}).get("at", {}).get("Expected fingerprint (optional)")
if fingerprint_at is None:
    check("survey: the fingerprint field is shown", False, survey)
    support.finish("first-input")

for renderer, renderer_name in (("1", "GPU renderer off"), ("0", "GPU renderer on")):
    for n in range(1, STARTS + 1):
        for scenario in ("click and type", "type", "Ctrl+K"):
            label = f"{renderer_name}, start {n}, {scenario}"
            # As the page shows: the window has keyboard focus (as a window manager gives a new
            # window), then the person acts at once.
            if scenario == "click and type":
                act = ["mousemove", "--window", "WINDOW", *map(str, fingerprint_at), "click", "1"]
            elif scenario == "Ctrl+K":
                act = ["key", "ctrl+k"]
            else:
                act = []
            act = ["windowfocus", "WINDOW", *act, "type", "--delay", "30", TYPED]
            app, window = start(renderer, {"typed": TYPED, "palette": scenario == "Ctrl+K"}, act)
            check(f"{label}: the window showed its page", window is not None, "\n".join(app.lines[-20:]))
            if window is None:
                stop(app, label)
                continue
            r = result_of(app, label)
            stop(app, label)
            if r is None:
                continue
            filled = [(name, value, in_palette) for name, value, in_palette in r["values"] if value]
            print(f"{label}: {filled}", flush=True)
            if scenario == "Ctrl+K":
                check(f"{label}: the palette is open", r["palette"] is True, r)
                check(f"{label}: every character in the palette's search field, none elsewhere",
                      len(filled) == 1 and filled[0][1:] == (TYPED, True), r)
                continue
            aimed = "Expected fingerprint (optional)" if scenario == "click and type" else "Passphrase"
            check(f"{label}: every character in {aimed}, none elsewhere", filled == [(aimed, TYPED, False)], r)

shutil.rmtree(root, ignore_errors=True)
support.finish("first-input")
