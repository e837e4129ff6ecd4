"""A click given to the window's first paint acts on what that paint showed under the pointer,
however the live page then moves it, in the real window under Xvfb (test build, page-script hook).

Usage: first_click_itest.py <brevane> <x11_window> <orx-zip>; run inside xvfb-run with xdotool on PATH.
The first paint has room for one line where the inputs the window was started with are listed;
the live page lists them all, and what stands below the list moves down. Each start below is
clicked at its first paint, on a radio where that paint shows it, then given the Pause key; the
test build holds the page's script until the window has been given that key (so the click surely
reaches the first paint, however busy the machine), and the page reports what the click did once
it has handled Pause. The click must choose the radio it was given on, and give that radio focus,
as a click on it does on a page where nothing moves. Where the first paint shows each radio comes from
live pages laid out as the first paint is (nothing listed above the radios but one line). Each
with WebKit's GPU renderer off and on.
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True  # no cache folder left in the source tree
import itest_support as support  # noqa: E402
import input_support as inputs  # noqa: E402
from itest_support import Program, check  # noqa: E402

BREVANE, X11, ORX_ZIP = sys.argv[1:4]
OWN = "Type my own"
ANOTHER = "Another folder"

setup = inputs.Setup("first-click", ORX_ZIP)
FILES = []
for name in ("report.txt", "notes.txt", "photo.txt", "table.txt"):
    FILES.append(os.path.join(setup.root, name))
    with open(FILES[-1], "w") as f:
        f.write(name + "\n")
# An archive whose path takes three lines of the Extract page's list at the window's first size.
LONG_FOLDER = os.path.join(setup.root, "an archive kept in a folder whose name is long enough",
                           "and another folder inside it with a long name as well", "and a third one, to be sure")
os.makedirs(LONG_FOLDER)
LONG = os.path.join(LONG_FOLDER, "docs.zip")
shutil.copy(setup.archive, LONG)


def hook_env(renderer, params, scale):
    return {"BREVANE_TEST_SCRIPT": setup.hook(params), "WEBKIT_DISABLE_DMABUF_RENDERER": renderer,
            "GDK_DPI_SCALE": scale}


def first_paint_at(argv, scale, text):
    """Where the first paint shows `text`, in the window's pixels: where a live page laid out as the
    first paint is shows it."""
    label = f"survey ({' '.join(argv[1:2]) or 'no inputs'}, font scale {scale})"
    app = Program(argv, hook_env("1", {"texts": [text]}, scale))
    check(f"{label}: the page said it is live", app.line("PAGE-LIVE", support.GUARD) is not None, "\n".join(app.lines[-20:]))
    rc, window = support.x11(X11, "find", "Brevane", str(support.GUARD))
    inputs.xdotool("windowfocus", window, "key", "Pause")
    r = inputs.result_of(app, label) or {}
    inputs.stop(X11, app, window, label)
    box, view = r.get("boxes", {}).get(text), r.get("view")
    check(f"{label}: {text!r} is shown", box is not None and view, r)
    if support.failures:
        support.finish("first-click")
    # The page's pixels may be larger than the window's (a desktop's font scale zooms the page).
    zoom = 960 / view[0]
    # In the upper part of the words: a line's move (12 pixels) takes the radio away from there.
    x, y, width, height = box
    return [round((x + width / 2) * zoom), round((y + height / 4) * zoom)]


# Each: what the window is started with, its font scale (1.25: the page is 768 pixels wide, narrower
# than the 960 it was built for), the radio clicked, where the first paint shows it (a start laid
# out as that paint is), the radios chosen then, and where focus is then (None: nowhere).
ENCRYPT_BUILT = [BREVANE]
EXTRACT_BUILT = [BREVANE, "extract", setup.archive]
CASES = (
    ("encrypt four files", [BREVANE, "encrypt", *FILES], "1", OWN, ENCRYPT_BUILT, [".orxz", OWN]),
    ("encrypt one file", [BREVANE, "encrypt", FILES[0]], "1", OWN, ENCRYPT_BUILT, [".orxz", OWN]),
    ("no inputs", [BREVANE], "1", OWN, ENCRYPT_BUILT, [".orxz", OWN]),
    ("encrypt four files, the page narrower", [BREVANE, "encrypt", *FILES], "1.25", OWN, ENCRYPT_BUILT,
     [".orxz", OWN]),
    ("extract an archive whose path takes three lines", [BREVANE, "extract", LONG], "1", ANOTHER, EXTRACT_BUILT,
     [ANOTHER]),
    ("extract an archive with a short path", [BREVANE, "extract", setup.archive], "1", ANOTHER, EXTRACT_BUILT,
     [ANOTHER]),
)

surveyed = {}
for _, _, scale, text, built, _ in CASES:
    key = (tuple(built), scale, text)
    if key not in surveyed:
        surveyed[key] = first_paint_at(built, scale, text)


for renderer, renderer_name in inputs.RENDERERS:
    for what, argv, scale, text, built, chosen in CASES:
        label = f"{renderer_name}, {what}, {text!r} clicked at the first paint"
        x, y = surveyed[(tuple(built), scale, text)]
        env = hook_env(renderer, {}, scale)
        env["BREVANE_TEST_HOLD_SCRIPT"] = "1"
        act = ["windowfocus", "WINDOW", "mousemove", "--window", "WINDOW", str(x), str(y), "click", "1",
               "key", "Pause"]
        app, window = inputs.start(X11, argv, env, act)
        check(f"{label}: the window showed its page", window is not None, "\n".join(app.lines[-20:]))
        r = inputs.result_of(app, label) if window else None
        inputs.stop(X11, app, window, label)
        if r is None:
            support.finish("first-click")
        print(f"{label}: chosen {r['checked']}, focus on {r['focused']!r}", flush=True)
        check(f"{label}: the radios chosen are {chosen}", r["checked"] == chosen, r["checked"])
        filled = [(name, value) for name, value, _ in r["values"] if value]
        check(f"{label}: no field holds anything", filled == [], filled)
        # A click on a radio gives it focus, as on a page where nothing moved (no inputs, a short
        # path): the Extract page's passphrase field gives it up to that radio, not to another.
        check(f"{label}: focus on {text!r}", r["focused"] == text, r["focused"])

shutil.rmtree(setup.root, ignore_errors=True)
support.finish("first-click")
