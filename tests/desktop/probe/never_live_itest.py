"""A page whose script never runs: the window says its interface could not start, instead of
handing the user's input to a page that cannot act (test build, page-script hook, Xvfb).

Usage: never_live_itest.py <brevane> <x11_window> <orx-zip>; run inside xvfb-run with xdotool on
PATH. The test build serves only the first half of the page's script (as a damaged install
would), so the page never takes its markup over, and it sets how long input waits for the page,
instead of the minute users get. A click on "Expected fingerprint" and typing at the first paint
are held; at the limit a message box over the window says the interface could not start and how
to report it, and nothing given to the window reaches the page; "Close" in the box ends the
program. And a page that says it is live only after the limit takes the box down, and takes
input from then on. Each with WebKit's GPU renderer off and on.
"""
import shutil
import sys
import time

sys.dont_write_bytecode = True  # no cache folder left in the source tree
import itest_support as support  # noqa: E402
import input_support as inputs  # noqa: E402
from itest_support import Program, check  # noqa: E402

BREVANE, X11, ORX_ZIP = sys.argv[1:4]
TYPED = "abc123"
TITLE = "Brevane could not start"

setup = inputs.Setup("never-live", ORX_ZIP)
ARGV = [BREVANE, "extract", setup.archive]

# Every key, click and text change that reaches the page, as a console line.
RECORDER = """
for (const type of ['keydown', 'mousedown', 'input'])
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
    rc, window = support.x11(X11, "find", "Brevane", str(support.GUARD))
    inputs.xdotool("windowfocus", window, "type", "--delay", "30", "--args", "1", TYPED, "key", "Pause")
    r = inputs.result_of(app, label)
    inputs.stop(X11, app, window, label)
    if r is not None:
        filled = [(name, value) for name, value, _ in r["values"] if value]
        check(f"{label}: what is typed then goes to Passphrase", filled == [("Passphrase", TYPED)], filled)


for renderer, renderer_name in inputs.RENDERERS:
    never_live(renderer, renderer_name)
    live_after_limit(renderer, renderer_name)

shutil.rmtree(setup.root, ignore_errors=True)
support.finish("never-live")
