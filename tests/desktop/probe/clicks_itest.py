"""Clicks in the real window act as they do in a plain web view, whether given at the first paint
(held until the page is live) or to the live page (test build, page-script hook, Xvfb).

Usage: clicks_itest.py <brevane> <x11_window> <orx-zip>; run inside xvfb-run with xdotool on PATH.
Started to open an archive, "Expected fingerprint" gets "hello world again"; then a double click
on "world" selects the word, a triple click the whole line, and a drag across "world" selects
it: the "x" typed next replaces what was selected. A double click on a folder's row in the in-app
browser opens that folder. Each with WebKit's GPU renderer off and on. Every input ends with the
Pause key, and the page reports what it did once it has handled that key.
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True  # no cache folder left in the source tree
import itest_support as support  # noqa: E402
import input_support as inputs  # noqa: E402
from itest_support import Program, check  # noqa: E402

BREVANE, X11, ORX_ZIP = sys.argv[1:4]
TEXT = "hello world again"
BROWSE = "Browse for the archive here"

setup = inputs.Setup("clicks", ORX_ZIP)
os.makedirs(os.path.join(setup.home, "Reports"))
with open(os.path.join(setup.home, "Reports", "inside.txt"), "w") as f:
    f.write("inside\n")
ARGV = [BREVANE, "extract", setup.archive]


def hook_env(renderer, params):
    return {"BREVANE_TEST_SCRIPT": setup.hook(params), "WEBKIT_DISABLE_DMABUF_RENDERER": renderer}


def live(renderer, params, label):
    """A start whose page has said it is live, and its window."""
    app = Program(ARGV, hook_env(renderer, params))
    check(f"{label}: the page said it is live", app.line("PAGE-LIVE", support.GUARD) is not None,
          "\n".join(app.lines[-20:]))
    rc, window = support.x11(X11, "find", "Brevane", str(support.GUARD))
    return app, window


# Where the field, the words of the text and the browser's button are, in the window.
survey, window = live("1", {"text": TEXT, "buttons": [BROWSE]}, "survey")
inputs.xdotool("windowfocus", window, "key", "Pause")
measured = inputs.result_of(survey, "survey") or {}
inputs.stop(X11, survey, window, "survey")
field = measured.get("at", {}).get(inputs.FINGERPRINT)
world = measured.get("words", {}).get("world")
browse = measured.get("at", {}).get(BROWSE)
check("survey: the fingerprint field, its words and the browser's button are shown", field and world and browse,
      measured)
if support.failures:
    support.finish("clicks")


def at(point):
    return ["mousemove", "--window", "WINDOW", *map(str, point)]


# Each: what the mouse does on "world" once the field holds TEXT, and what the field then holds
# after "x" is typed.
ON_THE_WORD = (
    ("double click on a word", [*at(world["middle"]), "click", "--repeat", "2", "--delay", "80", "1"],
     "hello x again"),
    ("triple click", [*at(world["middle"]), "click", "--repeat", "3", "--delay", "80", "1"], "x"),
    ("drag across a word", [*at(world["start"]), "mousedown", "1", *at(world["end"]), "mouseup", "1"],
     "hello x again"),
)

for renderer, renderer_name in inputs.RENDERERS:
    for when in ("at the first paint", "on the live page"):
        for what, mouse, expected in ON_THE_WORD:
            label = f"{renderer_name}, {when}, {what}"
            # The first click, which puts focus in the field, is far from "world".
            act = ["windowfocus", "WINDOW", *at(field), "click", "1", "type", "--delay", "30", "--args", "1", TEXT,
                   *mouse, "type", "--args", "1", "x", "key", "Pause"]
            if when == "at the first paint":
                app, window = inputs.start(X11, ARGV, hook_env(renderer, {}), act)
                check(f"{label}: the window showed its page", window is not None)
            else:
                app, window = live(renderer, {}, label)
                inputs.xdotool(*[step.replace("WINDOW", window) for step in act])
            r = inputs.result_of(app, label) if window else None
            inputs.stop(X11, app, window, label)
            if r is None:
                support.finish("clicks")
            filled = [(name, value) for name, value, _ in r["values"] if value]
            check(f"{label}: the fingerprint field holds {expected!r}, no other field anything",
                  filled == [(inputs.FINGERPRINT, expected)], filled)

    label = f"{renderer_name}, double click on a folder's row"
    app, window = live(renderer, {"row": "Reports"}, label)
    inputs.xdotool("windowfocus", window, *[step.replace("WINDOW", window) for step in at(browse)], "click", "1")
    row = app.line("CONSOLE LOG ROW", support.GUARD)
    check(f"{label}: the in-app browser shows the folder's row", row is not None, "\n".join(app.lines[-20:]))
    if row is not None:
        x, y = row.strip("[]").split(",")
        inputs.xdotool("mousemove", "--window", window, x.strip(), y.strip(), "click", "--repeat", "2", "--delay", "80",
                       "1", "key", "Pause")
    r = inputs.result_of(app, label) if row is not None else None
    inputs.stop(X11, app, window, label)
    if r is None:
        support.finish("clicks")
    check(f"{label}: the browser shows the folder it opened", r["folder"] == "Reports", f"shows {r['folder']!r}")

shutil.rmtree(setup.root, ignore_errors=True)
support.finish("clicks")
