"""What a screen reader hears in the real window, read off the accessibility bus (test build, page
hook). Usage: announce_itest.py <brevane> <x11_window> <python with the AT-SPI typelib, or empty>;
run inside xvfb-run and dbus-run-session (a private session bus, which starts its own
accessibility bus), with xdotool on PATH.

A person encrypts a file with a generated passphrase and presses "Copy" twice with the keyboard.
A screen reader announces what is inserted into a live region; each press must be announced
once, with the words "Passphrase copied", and the outcome's alert must not be announced again."""
import json
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache folder left in the source tree
import itest_support as support  # noqa: E402
from itest_support import Program, check, env, x11, xdotool  # noqa: E402
from a11y_support import Listener  # noqa: E402

BREVANE, X11, A11Y_PYTHON = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77

if not A11Y_PYTHON:
    print("SKIP: no Python with PyGObject and the AT-SPI typelib (python3-gi, gir1.2-atspi-2.0)")
    sys.exit(SKIPPED)

root = tempfile.mkdtemp(prefix="brevane-announce-")
home = os.path.join(root, "home")
os.makedirs(home)
secret = os.path.join(root, "notes.txt")
with open(secret, "w") as f:
    f.write("for the recipient only\n")
env.update({"HOME": home, "GTK_THEME": "Adwaita", "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share")})
# The toolkit and the web view talk to the accessibility bus only when it is not switched off.
env.pop("NO_AT_BRIDGE", None)


def passed(label, condition, detail=""):
    check(label, condition, detail)
    if condition:
        print(f"ok   {label}", flush=True)


def inserted_text(event):
    return event["child"]["text"] if "child" in event else event.get("data", "")


def announces(event, words):
    """An event a screen reader reads out: something added to a live region, holding the words."""
    return (event["type"] in ("object:children-changed:add", "object:text-changed:insert")
            and event["source"]["attributes"].get("container-live") in ("polite", "assertive")
            and words in inserted_text(event))


def in_alert(event):
    """An event of the outcome's alert (the only assertive live region shown)."""
    return any(part is not None and part["attributes"].get("container-live") == "assertive"
               for part in (event["source"], event.get("child")))


def is_mark(n):
    return lambda line: line.startswith("EVENT ") and f"copy-check {n}" in inserted_text(json.loads(line[6:]))


listener = Listener(A11Y_PYTHON)
if listener.wait_for(lambda l: l == "READY") is None:
    passed("the accessibility bus listens", False, listener.stop())
    support.finish("announcement")

fd, script = tempfile.mkstemp(suffix=".js", dir=root)
with os.fdopen(fd, "w") as f:
    for name in ("common.js", "copy.js"):
        with open(os.path.join(HERE, "pages", name)) as part:
            f.write(part.read() + "\n")
app = Program([BREVANE, "encrypt", secret], {"BREVANE_TEST_SCRIPT": script})
# The page script's own waits end by its limit, below this one (pages/common.js).
ready = app.line("CONSOLE LOG COPY-READY", 600)
passed("the generated passphrase is shown with Copy focused", ready is not None, "\n".join(app.lines[-20:]))
rc, window = x11(X11, "find", "Brevane", str(support.GUARD))
if ready is not None and rc == 0:
    # A screen reader reads the window's tree as it is shown; only then does the page report events.
    listener.send("walk")
    walked = listener.wait_for(lambda l: l.startswith("WALKED "))
    passed("the window's tree is read", walked is not None, listener.lines[-5:])
    start = None
    # Shift alone starts the count; then each Return presses Copy.
    for n, key in enumerate(("shift", "Return", "Return")):
        xdotool("windowfocus", "--sync", window)
        xdotool("key", key)
        pressed = app.line(f"CONSOLE LOG COPY-CHECK {n}")
        mark = listener.wait_for(is_mark(n)) if pressed is not None else None
        passed(f"mark {n}: the page's mark came through the bus", mark is not None,
               (pressed, "\n".join(app.lines[-10:]), listener.lines[-10:]))
        if mark is None:
            break
        if start is None:
            start = mark + 1
            continue
        events = listener.events(start, mark)
        heard = [e for e in events if announces(e, "Passphrase copied")]
        passed(f"press {n}: \"Passphrase copied\" announced once", len(heard) == 1, json.dumps(events, indent=1))
        passed(f"press {n}: the outcome's alert not announced again", not [e for e in events if in_alert(e)],
               json.dumps(events, indent=1))
        start = mark + 1
    app_result = app.line("HOOK-RESULT")
    results = json.loads(app_result)["results"] if app_result else None
    passed("both copies reached the clipboard", results == ["copied", "copied"], (results, app.lines[-10:]))

if app.proc.poll() is None:
    app.proc.kill()
app.wait()
listener.stop()
console = [l for l in app.lines if l.startswith("CONSOLE ") and not l.startswith("CONSOLE LOG")]
passed("no console error or policy violation", not console, console)
shutil.rmtree(root, ignore_errors=True)
support.finish("announcement")
