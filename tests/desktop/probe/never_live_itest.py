"""A page whose script never runs: the window says its interface could not start, instead of
handing the user's input to a page that cannot act (test build, page-script hook, Xvfb).

Usage: never_live_itest.py <brevane> <x11_window> <orx-zip> [<python with the AT-SPI typelib>];
run inside xvfb-run with xdotool on PATH, and, for the assistive technology's part, inside
dbus-run-session (a private session bus, which starts its own accessibility bus). The test build
serves only the first half of the page's script (as a damaged install would), so the page never
takes its markup over, and it sets how long input waits for the page, instead of the minute users
get. A click on "Expected fingerprint" and typing at the first paint are held; at the limit a
message box over the window says the interface could not start and how to report it, and nothing
given to the window reaches the page; "Close" in the box ends the program. What the box says holds
for an assistive technology too: it reads the box, and finds nothing of the page to act on ("Show
passphrase" pressed through the accessibility bus reaches nothing). And a page that says it is live
only after the limit takes the box down, is there for the assistive technology, and takes input
from then on. Each with WebKit's GPU renderer off and on.
"""
import shutil
import sys
import time

sys.dont_write_bytecode = True  # no cache folder left in the source tree
import itest_support as support  # noqa: E402
import input_support as inputs  # noqa: E402
from itest_support import Program, check, env  # noqa: E402
from a11y_support import Listener  # noqa: E402

BREVANE, X11, ORX_ZIP = sys.argv[1:4]
A11Y_PYTHON = sys.argv[4] if len(sys.argv) > 4 else ""
TYPED = "abc123"
TITLE = "Brevane could not start"

setup = inputs.Setup("never-live", ORX_ZIP)
ARGV = [BREVANE, "extract", setup.archive]

# Every key, click and change of a field that reaches the page, as a console line.
RECORDER = """
for (const type of ['keydown', 'mousedown', 'click', 'input', 'change'])
  window.addEventListener(type, (event) => console.log('PAGE-INPUT ' + type + ' ' + (event.key ?? '')), true);
await new Promise(() => {});
"""


def first_of(app, prefixes, seconds):
    """The first output line starting with one of `prefixes`, or None once the program ended or
    `seconds` passed (a hang guard)."""
    deadline = time.monotonic() + seconds
    with app.cond:
        while True:
            found = next((line for line in app.lines if line.startswith(prefixes)), None)
            if found is not None or app.proc.poll() is not None or time.monotonic() > deadline:
                return found
            app.cond.wait(0.2)


def box_gone(seconds):
    """Whether the box has left the screen (checked until `seconds` have passed: a hang guard)."""
    for _ in range(int(seconds * 5)):
        rc, _ = support.x11(X11, "find", TITLE, "0.2")
        if rc != 0:
            return True
    return False


def close_in_box(app, label):
    """Chooses Close in the box, which must end the program. While the box is up, it is the
    only way out: a modal box keeps the window from closing."""
    rc, box = support.x11(X11, "find", TITLE, str(support.GUARD))
    check(f"{label}: the box is on screen", rc == 0)
    if rc == 0:
        # "Keep waiting" has the focus; Tab moves it to "Close".
        inputs.xdotool("windowfocus", "--sync", box, "key", "Tab", "Return")
    check(f"{label}: Close in the box ends the program", app.wait(support.GUARD) == 0, "\n".join(app.lines[-20:]))
    support.quiet(label, app.stderr)


def never_live(renderer, renderer_name):
    # The input must reach the window before the limit passes; on a machine too slow for that
    # at first, the limit grows (the verdict never depends on it).
    for limit in (10000, 30000, 90000):
        label = f"{renderer_name}, limit {limit} ms"
        # A click in the page (on "Expected fingerprint"), and typing.
        act = ["windowfocus", "WINDOW", "mousemove", "--window", "WINDOW", "600", "308", "click", "1",
               "type", "--delay", "30", TYPED]
        app, window = inputs.start(X11, ARGV, {"BREVANE_TEST_SCRIPT": setup.hook({}, RECORDER),
                                              "BREVANE_TEST_PARTIAL_SCRIPT": "1",
                                              "BREVANE_TEST_LIVE_LIMIT_MS": str(limit),
                                              "WEBKIT_DISABLE_DMABUF_RENDERER": renderer}, act)
        check(f"{label}: the window showed its page", window is not None, "\n".join(app.lines[-20:]))
        # Once the limit has passed, either the box goes up or the input reaches the page.
        said = first_of(app, ("MESSAGE-BOX", "CONSOLE LOG PAGE-INPUT"), limit / 1000 + support.GUARD)
        check(f"{label}: once the limit has passed, the window says so instead of handing the input on",
              said is not None and said.startswith("MESSAGE-BOX"), said or "\n".join(app.lines[-20:]))
        text = said[len("MESSAGE-BOX "):] if said and said.startswith("MESSAGE-BOX") else None
        if window is None or text is None:
            inputs.stop(X11, app, window, label)
            return
        keys = [line for line in app.lines if line.startswith("INPUT-KEY") or line.startswith("MESSAGE-BOX")]
        if keys[:len(TYPED)] != [f"INPUT-KEY {c}" for c in TYPED]:
            print(f"{label}: the input reached the window after the limit; again with a longer one", flush=True)
            close_in_box(app, label)
            continue
        check(f"{label}: the box says the interface could not start, and whom to report it to",
              "interface could not start" in text and "report it to whoever provided your copy" in text, text)
        check(f"{label}: the page never said it is live", "PAGE-LIVE" not in app.lines)
        if listener:
            # A screen reader's user reads the window and tries what it offers.
            box = listener.ask_until("find Keep waiting", "FOUND", lambda found: found["found"] > 0)
            check(f"{label}: an assistive technology reads the box", box is not None and box["found"] > 0, box)
            acted = listener.ask("act Show passphrase", "ACTED")
            check(f"{label}: an assistive technology finds nothing of the page to act on",
                  acted is not None and acted["acted"] == 0, acted)
        close_in_box(app, label)
        reached = [line for line in app.lines if line.startswith("CONSOLE LOG PAGE-INPUT")]
        check(f"{label}: nothing given to the window reached the page", reached == [], reached)
        return
    check(f"{renderer_name}: input reached the window before the limit passed", False)


def live_after_limit(renderer, renderer_name):
    label = f"{renderer_name}, live after the limit"
    app = Program(ARGV, {"BREVANE_TEST_SCRIPT": setup.hook({}), "BREVANE_TEST_LIVE_LIMIT_MS": "1",
                         "WEBKIT_DISABLE_DMABUF_RENDERER": renderer})
    live = app.line("PAGE-LIVE", support.GUARD)
    check(f"{label}: the page said it is live", live is not None, "\n".join(app.lines[-20:]))
    said = [line.split(" ", 1)[0] for line in app.lines if line.startswith(("MESSAGE-BOX", "PAGE-LIVE"))]
    check(f"{label}: the box went up before the page said it is live", said[:2] == ["MESSAGE-BOX", "PAGE-LIVE"],
          said)
    check(f"{label}: the box is gone once the page is live", box_gone(support.GUARD))
    if listener:
        shown = listener.ask_until("find Show passphrase", "FOUND", lambda found: found["found"] > 0)
        check(f"{label}: the live page is there for an assistive technology",
              shown is not None and shown["roles"] == ["check box"], shown)
    rc, window = support.x11(X11, "find", "Brevane", str(support.GUARD))
    inputs.xdotool("windowfocus", window, "type", "--delay", "30", "--args", "1", TYPED, "key", "Pause")
    r = inputs.result_of(app, label)
    inputs.stop(X11, app, window, label)
    if r is not None:
        filled = [(name, value) for name, value, _ in r["values"] if value]
        check(f"{label}: what is typed then goes to Passphrase", filled == [("Passphrase", TYPED)], filled)


listener = None
if A11Y_PYTHON:
    # The toolkit and the web view talk to the accessibility bus only when it is not switched off.
    env.pop("NO_AT_BRIDGE", None)
    listener = Listener(A11Y_PYTHON)
    if listener.wait_for(lambda line: line == "READY") is None:
        check("the accessibility bus listens", False, listener.stop())
        support.finish("never-live")
else:
    print("note: no Python with PyGObject and the AT-SPI typelib: the assistive technology's part is left out",
          flush=True)

for renderer, renderer_name in inputs.RENDERERS:
    never_live(renderer, renderer_name)
    live_after_limit(renderer, renderer_name)

if listener:
    listener.stop()
shutil.rmtree(setup.root, ignore_errors=True)
support.finish("never-live")
