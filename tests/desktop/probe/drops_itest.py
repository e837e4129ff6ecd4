"""Files dropped on the window before its page is live, in the real window under Xvfb (test build,
page-script hook).

Usage: drops_itest.py <brevane> <x11_window> <orx-zip> <drag_source>; run inside xvfb-run with
xdotool on PATH. A file is dragged from another program onto the window as it shows its page, before
the page has taken its markup over. The page's process is stopped the moment the page is drawn (as
a page busy with its start is), so the drop and the keys typed after it all reach the window while
the page is only built; judged by order alone, never by how long anything took. The drop must be
kept and handed to the page once it is live, before the keys typed after it: the page lists the
file, and each key reaches the page after the drop has moved it to the Encrypt page. The drag source
must hear that the drop was done only then (the test build prints "DROP-ANSWER used" or "refused"
when the window answers a drag source). And a page that never goes live (the test build serves half
of its script) never takes the drop: the drag source hears that it was refused, not done. Each with
WebKit's GPU renderer off and on.
"""
import json
import os
import shutil
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache folder left in the source tree
import itest_support as support  # noqa: E402
import input_support as inputs  # noqa: E402
from itest_support import Program, check  # noqa: E402

BREVANE, X11, ORX_ZIP, DRAG_SOURCE = sys.argv[1:5]
TYPED = "abc"

setup = inputs.Setup("drops", ORX_ZIP)
DROPPED = os.path.join(setup.root, "a.txt")
# Started to open an archive: the page says it is live only once the archive's passphrase field has
# the focus, and a plain file dropped on it goes to the Encrypt page.
ARGV = [BREVANE, "extract", setup.archive]

# Each key the page is given, with the page's route at that moment (a drop of a file moves it to the
# Encrypt page at once); then, once Pause has come, what the Encrypt page lists.
KEYS_AND_LIST = """
const keys = [];
window.addEventListener('keydown', (event) => keys.push([event.key, location.hash]), true);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Hang guards only, below the check's own: the page acts on what it is given within moments of
// being live.
const guard = wait(GUARD_MS).then(() => false);
const paused = new Promise((resolve) =>
  window.addEventListener('keydown', (event) => event.key === 'Pause' && resolve(true), true));
const sawPause = await Promise.race([paused, guard]);
const listed = () =>
  [...document.querySelectorAll('ul[aria-label="Files and folders"] li')].map((li) => li.firstElementChild.textContent);
for (const end = Date.now() + GUARD_MS; sawPause && listed().length === 0 && Date.now() < end; ) await wait(50);
return JSON.stringify({ sawPause, keys, listed: listed(), hash: location.hash });
""".replace(
    "GUARD_MS", str((support.GUARD - 60) * 1000))


def drag_source():
    """The other program's window, offering the file as a drag, at (1000, 100)."""
    source = Program([DRAG_SOURCE, "1000", "100", DROPPED], stdin=subprocess.PIPE)
    rc, _ = support.x11(X11, "find", "drag source", str(support.GUARD))
    check("the drag source's window shows", rc == 0)
    return source


def end(source):
    source.proc.stdin.close()
    if source.proc.poll() is None:
        source.proc.kill()
    source.wait(support.GUARD)


def answers(app):
    return [line for line in app.lines if line.startswith("DROP-ANSWER")]


def held_while_built(renderer, renderer_name):
    """Dropped while the page is only built, then keys typed: all of it kept until the page is
    live, and then the drop first."""
    # The page is stopped the moment it is drawn; on a machine where it went live before even
    # that (the window's own report reaches this script a moment later), the start is made again:
    # the verdict never depends on it.
    for attempt in range(1, 4):
        label = f"{renderer_name}, dropped while the page is built"
        source = drag_source()
        app = Program(ARGV, {"BREVANE_TEST_SCRIPT": setup.hook({}, KEYS_AND_LIST),
                             "WEBKIT_DISABLE_DMABUF_RENDERER": renderer})
        web = support.wait_until(lambda: inputs.web_process(app))
        check(f"{label}: the page's process found", web is not None, "\n".join(app.lines[-20:]))
        if web is None:
            end(source)
            inputs.stop(X11, app, None, label)
            return
        stopped = False
        window = None
        try:
            # The page's first paint lets its script run: the process is stopped at once.
            painted = app.line("PAINT-WAIT")
            if painted is not None:
                os.kill(web, signal.SIGSTOP)
                stopped = True
            check(f"{label}: the page was drawn", painted is not None, "\n".join(app.lines[-20:]))
            rc, window = support.x11(X11, "find", "Brevane", str(support.GUARD))
            check(f"{label}: the window shows", rc == 0)
            if not stopped or rc != 0:
                end(source)
                inputs.stop(X11, app, window if rc == 0 else None, label)
                return
            support.drag(source)
            check(f"{label}: the drag source gave the window the dropped file", source.line("SENT") is not None,
                  "\n".join(source.lines))
            # Typed after the drop has reached the window: the display gives the keys after the
            # data, so once the window has been given the last key it has had the drop too.
            inputs.xdotool("windowfocus", window, "type", "--delay", "30", TYPED)
            inputs.xdotool("key", "Pause")
            check(f"{label}: the window was given every key", app.line("INPUT-KEY Pause", support.GUARD) is not None,
                  "\n".join(app.lines[-20:]))
            built = "PAGE-LIVE" not in app.lines
            # What the drag source has heard by now: anything the window told it with the drop.
            source.proc.stdin.write(b"sync\n")
            source.proc.stdin.flush()
            check(f"{label}: the drag source answers", source.line("SYNCED") is not None, "\n".join(source.lines))
            told_early = list(source.lines)
        finally:
            if stopped:
                os.kill(web, signal.SIGCONT)
        if not built:
            print(f"{label}: the page was live before it was stopped; again, attempt {attempt + 1}", flush=True)
            end(source)
            inputs.stop(X11, app, window, label)
            continue
        check(f"{label}: the drag source hears nothing while the page is not live",
              not any(line.startswith("DRAG-END") for line in told_early), told_early)
        rest = app.line("HOOK-RESULT", support.GUARD)
        check(f"{label}: the page script finished", rest is not None, "\n".join(app.lines[-20:]))
        r = json.loads(rest) if rest else {"sawPause": False, "keys": [], "listed": [], "hash": None}
        check(f"{label}: the page handled the last key sent (Pause)", r["sawPause"], r)
        check(f"{label}: the page lists the file dropped before it was live", r["listed"] == [DROPPED], r)
        check(f"{label}: every key typed after the drop reached the page after the drop",
              [key for key, _ in r["keys"]] == [*TYPED, "Pause"] and all(at == "#protect" for _, at in r["keys"]),
              r["keys"])
        told = source.line("DRAG-END", support.GUARD)
        check(f"{label}: the drag source hears the drop was done", told == "done", told)
        said = [line for line in app.lines if line == "PAGE-LIVE" or line.startswith("DROP-ANSWER")]
        check(f"{label}: the window answers the drag source once, after the page said it is live",
              said == ["PAGE-LIVE", "DROP-ANSWER used"], said)
        end(source)
        inputs.stop(X11, app, window, label)
        return
    check(f"{renderer_name}: the page was stopped before it was live in one of 3 starts", False)


def never_live(renderer, renderer_name):
    """Dropped on a window whose page never goes live: refused, never reported done."""
    label = f"{renderer_name}, dropped on a page that never goes live"
    limit = 10000
    source = drag_source()
    app, window = inputs.start(X11, ARGV, {"BREVANE_TEST_SCRIPT": setup.hook({}, "await new Promise(() => {});"),
                                          "BREVANE_TEST_PARTIAL_SCRIPT": "1",
                                          "BREVANE_TEST_LIVE_LIMIT_MS": str(limit),
                                          "WEBKIT_DISABLE_DMABUF_RENDERER": renderer})
    check(f"{label}: the window showed its page", window is not None, "\n".join(app.lines[-20:]))
    if window is None:
        end(source)
        inputs.stop(X11, app, window, label)
        return
    support.drag(source)
    # Whether it came before the limit (kept, then refused once the limit passed) or after it
    # (refused at once), the drop must never be reported done.
    told = source.line("DRAG-END", limit / 1000 + support.GUARD)
    check(f"{label}: the drag source hears the drop was refused", told == "refused", told)
    check(f"{label}: the window says its interface could not start", app.line("MESSAGE-BOX") is not None,
          "\n".join(app.lines[-20:]))
    # The drag source may hear the answer before the window's line saying it is read here.
    check(f"{label}: the window answered the drag source, refusing", app.line("DROP-ANSWER") == "refused",
          answers(app))
    check(f"{label}: the window answered the drag source once", answers(app) == ["DROP-ANSWER refused"],
          answers(app))
    check(f"{label}: the page never said it is live", "PAGE-LIVE" not in app.lines)
    end(source)
    rc, box = support.x11(X11, "find", "Brevane could not start", str(support.GUARD))
    if rc == 0:
        # "Keep waiting" has the focus; Tab moves it to "Close", which ends the program.
        inputs.xdotool("windowfocus", "--sync", box, "key", "Tab", "Return")
        check(f"{label}: Close in the box ends the program", app.wait(support.GUARD) == 0, "\n".join(app.lines[-20:]))
        support.quiet(label, app.stderr)
    else:
        inputs.stop(X11, app, window, label)


for renderer, renderer_name in inputs.RENDERERS:
    held_while_built(renderer, renderer_name)
    never_live(renderer, renderer_name)

shutil.rmtree(setup.root, ignore_errors=True)
support.finish("drops")
