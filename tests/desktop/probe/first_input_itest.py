"""Keys and clicks given to the window before the page is live, and while it is busy after, in the
real window under Xvfb (test build, page-script hook).

Usage: first_input_itest.py <brevane> <x11_window> <orx-zip> [starts]; run inside xvfb-run with
xdotool on PATH. The window shows its page before the page's script has taken it over. A person
who acts the moment the page shows must lose nothing: started to open an archive, a click on
"Expected fingerprint" and `abc123` typed at once (30 ms a key) put all six characters there and
none anywhere else; typed without the click they all go to the passphrase field, where the page
puts focus; Ctrl+K opens the command palette, and what is typed next goes into its search field.
The same holds for a click and typing given to a live page while its process is busy (paused
here, so that it takes them only once they have all been given to the window). Each with WebKit's
GPU renderer off and on, over several starts.

Each input ends with the Pause key; the page reports once it has handled it, so a key that went
astray fails its scenario at once. A scenario that does not get there ends the check: the hook's
hang guard fired, and the rest would only wait the same way.
"""
import shutil
import sys

sys.dont_write_bytecode = True  # no cache folder left in the source tree
import itest_support as support  # noqa: E402
import input_support as inputs  # noqa: E402
from itest_support import Program, check  # noqa: E402

BREVANE, X11, ORX_ZIP = sys.argv[1:4]
STARTS = int(sys.argv[4]) if len(sys.argv) > 4 else 3
TYPED = "abc123"

setup = inputs.Setup("first-input", ORX_ZIP)
ARGV = [BREVANE, "extract", setup.archive]


def hook_env(renderer):
    return {"BREVANE_TEST_SCRIPT": setup.hook({}), "WEBKIT_DISABLE_DMABUF_RENDERER": renderer}


# Where "Expected fingerprint" is, in the window: the page is laid out the same in every start.
survey = Program(ARGV, hook_env("1"))
check("survey: the page said it is live", survey.line("PAGE-LIVE", support.GUARD) is not None,
      "\n".join(survey.lines[-20:]))
rc, window = support.x11(X11, "find", "Brevane", str(support.GUARD))
inputs.xdotool("windowfocus", window, "key", "Pause")
measured = inputs.result_of(survey, "survey")
inputs.stop(X11, survey, window, "survey")
fingerprint_at = (measured or {}).get("at", {}).get(inputs.FINGERPRINT)
if fingerprint_at is None:
    check("survey: the fingerprint field is shown", False, measured)
    support.finish("first-input")
click_fingerprint = ["mousemove", "--window", "WINDOW", *map(str, fingerprint_at), "click", "1"]


def judge(label, scenario, r):
    filled = [(name, value, in_palette) for name, value, in_palette in r["values"] if value]
    print(f"{label}: {filled}", flush=True)
    if scenario == "Ctrl+K":
        check(f"{label}: the palette is open", r["palette"] is True, r)
        check(f"{label}: every character in the palette's search field, none elsewhere",
              len(filled) == 1 and filled[0][1:] == (TYPED, True), r)
        return
    aimed = inputs.FINGERPRINT if scenario.startswith("click") else "Passphrase"
    check(f"{label}: every character in {aimed}, none elsewhere", filled == [(aimed, TYPED, False)], r)


def at_first_paint(renderer, scenario, label):
    # As the page shows: the window has keyboard focus (as a window manager gives a new window),
    # then the person acts at once.
    act = {"click and type": click_fingerprint, "Ctrl+K": ["key", "ctrl+k"], "type": []}[scenario]
    act = ["windowfocus", "WINDOW", *act, "type", "--delay", "30", "--args", "1", TYPED, "key", "Pause"]
    app, window = inputs.start(X11, ARGV, hook_env(renderer), act)
    check(f"{label}: the window showed its page", window is not None, "\n".join(app.lines[-20:]))
    return app, window


def while_busy(renderer, label):
    """A click and typing given to the live page while its process is paused: all of it reaches
    the window before the page can take any of it, as when the page is busy just after going
    live, and must reach the page in the order given all the same."""
    app = Program(ARGV, hook_env(renderer))
    check(f"{label}: the page said it is live", app.line("PAGE-LIVE", support.GUARD) is not None,
          "\n".join(app.lines[-20:]))
    rc, window = support.x11(X11, "find", "Brevane", str(support.GUARD))
    act = [s.replace("WINDOW", window) for s in click_fingerprint]
    with inputs.Paused(app) as paused:
        check(f"{label}: the page's process found", paused.pid is not None)
        inputs.xdotool("windowfocus", window, *act, "type", "--delay", "30", "--args", "1", TYPED, "key", "Pause")
        # The page goes on once the window has been given every key (the last one, Pause, included).
        check(f"{label}: the window was given every key", app.line("INPUT-KEY Pause", support.GUARD) is not None,
              "\n".join(app.lines[-20:]))
    return app, window


# The paused page shows the same order every time; what comes at the first paint meets the page
# at different points of its start, so those are repeated.
for renderer, renderer_name in inputs.RENDERERS:
    for n in range(1, STARTS + 1):
        busy = ("click and type while the page is busy",) if n == 1 else ()
        for scenario in ("click and type", "type", "Ctrl+K", *busy):
            label = f"{renderer_name}, start {n}, {scenario}"
            if scenario.endswith("busy"):
                app, window = while_busy(renderer, label)
            else:
                app, window = at_first_paint(renderer, scenario, label)
            r = inputs.result_of(app, label) if window is not None else None
            inputs.stop(X11, app, window, label)
            if r is None:
                support.finish("first-input")
            judge(label, scenario, r)

shutil.rmtree(setup.root, ignore_errors=True)
support.finish("first-input")
