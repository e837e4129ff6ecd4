"""A window started with inputs never says there are none: judged on the frames the screen shows.

Usage: launch_frames_itest.py <brevane> <x11_window>; run inside xvfb-run.

The file manager starts `brevane encrypt <folder>` and `brevane extract <archive>`. The window's
first page is built before anything was chosen, so it holds "Nothing chosen yet" (Encrypt, with
the action disabled) or "No archive chosen yet" (Extract). For each renderer, a reference start
(no inputs) shows where those parts are and how they look; then the program is started with
inputs while a watcher takes those regions from every frame the window shows, from its map
until the page has shown the inputs. No frame may show any of them as the reference does, and
the last frames must show something else there (the inputs). And by order, whatever frames the
watcher caught: the page lifts the mark that hides those parts (`data-awaiting-launch` on the root
element) only once the inputs are in what it shows; the test build records what the page showed
at the moment the mark went.
"""
import json
import os
import subprocess
import sys
import tempfile

BREVANE, X11 = sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import itest_support as support  # noqa: E402
from itest_support import Program, check, env  # noqa: E402

work = tempfile.mkdtemp(prefix="brevane-launch-frames-")
folder = os.path.join(work, "Tax papers")
os.makedirs(folder)
with open(os.path.join(folder, "2025.txt"), "w") as f:
    f.write("numbers\n")
archive = os.path.join(work, "papers.orxz")
with open(archive, "wb") as f:
    f.write(b"not an archive yet")

# The reference hook: on the route given, once drawn, the window regions (device pixels) of the
# parts that say nothing is chosen, in the order of `parts`.
REFERENCE_HOOK = """
const route = %(route)s;
if (route) location.hash = route;
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const shown = (e) => e && !e.closest('[hidden]') && e.getClientRects().length > 0;
let found = [];
for (const end = Date.now() + %(guard_ms)d; Date.now() < end;) {
  found = %(parts)s.map((find) => find());
  if (found.every(shown)) break;
  await new Promise((r) => setTimeout(r, 50));
}
await frame(); await frame();
await new Promise((r) => setTimeout(r, 300));
const k = devicePixelRatio;
return JSON.stringify(found.map((e) => {
  if (!shown(e)) return null;
  const b = e.getBoundingClientRect();
  const x = Math.floor(b.left * k), y = Math.floor(b.top * k);
  return [x, y, Math.ceil(b.right * k) - x, Math.ceil(b.bottom * k) - y];
}));
"""
EMPTY_TEXT = "() => [...document.querySelectorAll('#root p')].find((p) => !p.closest('[hidden]') && p.textContent === %s)"
ENCRYPT = {
    "route": None,
    "parts": [EMPTY_TEXT % json.dumps("Nothing chosen yet. Choose files or a folder to encrypt."),
              "() => [...document.querySelectorAll('#root form button[type=submit]')].find((b) => !b.closest('[hidden]'))"],
    "argv": ["encrypt", folder],
    "shows": folder,
}
EXTRACT = {
    "route": "#unlock",
    "parts": [EMPTY_TEXT % json.dumps("No archive chosen yet. Choose a .orxz or .zip file to extract.")],
    "argv": ["extract", archive],
    "shows": archive,
}

# Started with inputs: done once the page shows them (the path's text on the shown page) and has
# drawn that; gives what the page showed whenever an attribute left its root element.
LAUNCHED_HOOK = """
const wanted = %s;
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
for (const end = Date.now() + %d; Date.now() < end;) {
  const page = [...document.querySelectorAll('#root [hidden]')].reduce((t, h) => t.replace(h.textContent, ''),
                                                                          document.getElementById('root').textContent);
  if (page.includes(wanted)) break;
  await new Promise((r) => setTimeout(r, 50));
}
await frame(); await frame();
return JSON.stringify(window.__brevaneRootChanges);
"""


def hook_file(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def close(app, what):
    rc, win = support.x11(X11, "find", "Brevane", str(support.GUARD))
    if rc == 0:
        support.x11(X11, "close", win)
    check(f"a close request ends the program ({what})", app.wait(support.GUARD) == 0)
    support.quiet(f"program ({what})", app.stderr)


def reference(case, renderer, what):
    """The regions of the empty state as a plain start draws them, saved for the watcher."""
    hook = hook_file("reference.js", REFERENCE_HOOK % {"route": json.dumps(case["route"]),
                                                       "parts": "[" + ", ".join(case["parts"]) + "]",
                                                       "guard_ms": support.GUARD * 1000})
    app = Program([BREVANE], {"BREVANE_TEST_SCRIPT": hook, "WEBKIT_DISABLE_DMABUF_RENDERER": renderer})
    result = app.line("HOOK-RESULT")
    regions = json.loads(result) if result else None
    ok = regions is not None and all(regions)
    check(f"the reference start shows the empty state ({what})", ok, (result, "\n".join(app.lines)))
    saved = None
    if ok:
        rc, win = support.x11(X11, "find", "Brevane", str(support.GUARD))
        saved = os.path.join(work, "reference.bin")
        rc, _ = support.x11(X11, "grab", win, saved, *[str(n) for region in regions for n in region])
        check(f"the reference regions were taken ({what})", rc == 0, regions)
    close(app, f"reference, {what}")
    return saved


def launched(case, renderer, saved, what):
    watcher = subprocess.Popen([X11, "watch-regions", "Brevane", str(support.GUARD), saved], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True, env=env)
    check(f"watcher ready ({what})", watcher.stdout.readline().strip() == "watching")
    app = Program([BREVANE, *case["argv"]], {"BREVANE_TEST_SCRIPT": hook_file("launched.js", LAUNCHED_HOOK %
                                                                              (json.dumps(case["shows"]),
                                                                               support.GUARD * 1000)),
                                             "WEBKIT_DISABLE_DMABUF_RENDERER": renderer})
    result = app.line("HOOK-RESULT")
    check(f"the page shows the inputs it was started with ({what})", result is not None, "\n".join(app.lines))
    lifted = [c["shown"] for c in json.loads(result or "[]") if c["attribute"] == "data-awaiting-launch"]
    check(f"the mark was lifted once, with the inputs already shown ({what})",
          len(lifted) == 1 and case["shows"] in lifted[0], lifted)
    watcher.stdin.write("stop\n")
    watcher.stdin.flush()
    seen = dict(f.split("=", 1) for f in watcher.stdout.readline().split())
    watcher.wait(support.GUARD)
    check(f"the window was watched from its map until the inputs showed ({what})",
          seen.get("stopped") == "1" and int(seen.get("frames", 0)) > 0, seen)
    check(f"no frame on screen says nothing is chosen ({what})", seen.get("alike") == "0", seen)
    check(f"the last frames show something else there: the inputs ({what})", int(seen.get("last", 100)) < 50, seen)
    close(app, what)


for renderer, name in (("1", "GPU renderer off"), ("0", "GPU renderer on")):
    for case, verb in ((ENCRYPT, "encrypt <folder>"), (EXTRACT, "extract <archive>")):
        what = f"{verb}, {name}"
        saved = reference(case, renderer, what)
        if saved:
            launched(case, renderer, saved, what)

support.finish("launch frames")
