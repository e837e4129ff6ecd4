"""The desktop shell under Xvfb: the real program (test build, hook enabled) and the shell probe.

Usage: desktop_itest.py <brevane> <shell_probe> <x11_window> <drag_source>; run inside xvfb-run
(xdotool on PATH).
"""
import json
import os
import subprocess
import sys
import time

BREVANE, PROBE, X11, DRAG_SOURCE = sys.argv[1:5]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import itest_support as support  # noqa: E402
from itest_support import Program, check, env  # noqa: E402

CSP = ("default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; "
       "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'")



def x11(*args):
    return support.x11(X11, *args)


# --- the window goes on screen only once its page has painted: never a blank window ---
def rgb_of(css):
    """'rgb(13, 15, 20)' as 'rgb(13, 15, 20)'; an X11 pixel 'rrggbb' the same way."""
    if css.startswith("rgb"):
        return "rgb(" + ", ".join(p.strip() for p in css[css.index("(") + 1:css.index(")")].split(",")[:3]) + ")"
    return f"rgb({int(css[0:2], 16)}, {int(css[2:4], 16)}, {int(css[4:6], 16)})"


def start_watched(extra_env, what, frames_off_screen=True, argv=(), first_page="Encrypt"):
    """Starts the program with a watcher of its window's mapping; checks that the window went on
    screen after its page painted, with the page in its first frame, and that the page's script
    ran after that paint. A view that draws no frames while off screen (WebKit's GPU renderer)
    cannot show the page in its first frame: its window must go on screen at once instead of
    waiting for a paint. Either way the window's first frame is in the page's own background
    colour (its top left corner, where the page shows its background), never the toolkit's; the
    document arrives showing `first_page`, which is painted before the page's script runs.
    A page not drawn by the first paint's time limit (a machine too busy to draw it sooner) gets
    its window and its script at the limit: the program says so, and then the order of map,
    paint and script is not promised. Judged by order alone, never by how long the start took.
    Returns the program."""
    watcher = subprocess.Popen([X11, "first-frame", "Brevane", str(support.GUARD)], stdout=subprocess.PIPE, text=True,
                               env=env)
    check(f"map watcher ready ({what})", watcher.stdout.readline().strip() == "watching")
    app = Program([BREVANE, *argv], {"BREVANE_TEST_SCRIPT": os.path.join(HERE, "paint_hook.js"), **extra_env})
    seen = dict(f.split("=", 1) for f in watcher.stdout.readline().split())
    watcher.wait(support.GUARD)
    result = json.loads(app.line("HOOK-RESULT") or
                        '{"painted": null, "ready": null, "background": "", "firstPage": []}')
    painted, ready = result["painted"], result["ready"]
    check(f"the page painted ({what})", painted is not None, "\n".join(app.lines))
    check(f"the script takes the first page over without a mismatch ({what})",
          not any("did not match its pre-rendered markup" in line for line in app.lines), "\n".join(app.lines))
    check(f"the document arrives showing {first_page} ({what})", result["firstPage"] == [first_page], result)
    check(f"the window's first frame is in the page's background colour ({what})",
          "corner" in seen and rgb_of(seen["corner"]) == rgb_of(result["background"] or "rgb(0,0,0)"),
          (seen, result["background"]))
    # From the map on, before anything of the program's is drawn: what the screen shows then is a
    # frame too (black, the screen's own colour, where the window gives no colour of its own).
    blanks = [] if seen.get("blanks", "-") == "-" else seen["blanks"].split(",")
    check(f"every blank frame from the map on is in the page's background colour ({what})",
          "first" in seen and all(rgb_of(c) == rgb_of(result["background"] or "rgb(0,0,0)")
                                  for c in [seen["first"], *blanks]),
          (seen, result["background"]))
    mapped = int(seen.get("mapped", 0))
    # The program's own word on the first of its page's paint and the limit on waiting for it,
    # and whether its window was on screen by then; printed before the script was let go, so
    # before the hook's result.
    wait = app.line("PAINT-WAIT", 0)
    check(f"the program says how its wait for the first paint ended ({what})", wait is not None, app.lines)
    if wait is None:
        return app
    by, window = wait.split()
    if by == "painted":
        check(f"the page is painted before its script has run ({what})", painted is not None and painted <= ready,
              (painted, ready))
    else:
        print(f"note: the page was not painted by the limit ({wait}); its script's order not judged ({what})")
    if frames_off_screen:
        check(f"the window is held back until its page painted, or the limit ({what})", window == "window=held", wait)
        if by == "painted":
            # The watcher may note the map late, never early: a correct program cannot fail this.
            check(f"the window is mapped only after its page painted ({what})",
                  painted is not None and mapped >= painted, (seen, painted))
            check(f"the window's first frame shows the page, not a blank area ({what})", seen.get("uniform") == "0",
                  seen)
    else:
        check(f"the window is on screen at once, not held back for a paint it cannot draw off screen ({what})",
              window == "window=shown", wait)
    return app


def close_and_wait(app, what):
    rc, win = x11("find", "Brevane", str(support.GUARD))
    if rc == 0:
        x11("close", win)
    check(f"a close request ends the program ({what})", app.wait() == 0)
    support.quiet(f"program ({what})", app.stderr)


def gl_vendor_libraries(pid):
    """The GL vendor libraries GLX loaded into a process (libGLX_mesa and the like): GDK's start-up
    search for a GL visual loads them; WebKit's own GL set-up goes through EGL instead."""
    with open(f"/proc/{pid}/maps") as maps:
        return sorted({line.split()[-1] for line in maps if "/libGLX_" in line})


# WebKit's two switches turn its GPU renderer off: the DMA-BUF one, and compositing mode, which
# leaves the renderer nothing to draw. With either, the window must hold back until its page has
# painted, and nothing in the program uses GTK's GL. With the renderer on (as most desktop
# sessions run it), WebKit takes its GL from GTK: it must find it there (WebKit says so on
# standard error when it does not, and draws without the GPU), and its window must not wait for
# frames it cannot draw off screen. A frame of another colour shows in some starts only: each
# mode is started several times.
RENDERER_MODES = (
    ("GPU renderer off", {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}, True),
    ("compositing mode off", {"WEBKIT_DISABLE_DMABUF_RENDERER": "0", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}, True),
    ("GPU renderer on", {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}, False),
)
STARTS = 4
for start in range(1, STARTS + 1):
    for mode, extra, renderer_off in RENDERER_MODES:
        what = f"{mode}, start {start}"
        app = start_watched(extra, what, frames_off_screen=renderer_off)
        if renderer_off:
            check(f"no GL driver loaded for GTK ({what})", gl_vendor_libraries(app.proc.pid) == [],
                  gl_vendor_libraries(app.proc.pid))
        close_and_wait(app, what)

# A dark desktop: the page takes its dark colours, and so does the window from its first frame,
# with either renderer.
for renderer, value in (("off", "1"), ("on", "0")):
    what = f"dark, GPU renderer {renderer}"
    app = start_watched({"GTK_THEME": "Adwaita:dark", "WEBKIT_DISABLE_DMABUF_RENDERER": value}, what,
                        frames_off_screen=value == "1")
    close_and_wait(app, what)

# Started to open an archive, the window's first page is Extract, never Encrypt first.
app = start_watched({}, "started with extract", argv=("extract", "/nonexistent/a.orxz"), first_page="Extract")
close_and_wait(app, "started with extract")

# A desktop's font scale zooms the page: at 1.5 the window is 640 CSS pixels wide, a narrow one,
# though its first page was built for a wide one. The script takes that page over all the same.
app = Program([BREVANE], {"BREVANE_TEST_SCRIPT": os.path.join(HERE, "paint_hook.js"), "GDK_DPI_SCALE": "1.5"})
check("the page ran its hook (font scale 1.5)", app.line("HOOK-RESULT") is not None, "\n".join(app.lines))
check("the script takes the first page over without a mismatch (font scale 1.5)",
      not any("did not match its pre-rendered markup" in line for line in app.lines), "\n".join(app.lines))
close_and_wait(app, "font scale 1.5")

# --- the real program: started as the file manager starts it, paths on standard input ---
app = Program([BREVANE, "encrypt", "--paths-from-stdin"], {"BREVANE_TEST_SCRIPT": os.path.join(HERE, "app_hook.js")},
              stdin=subprocess.PIPE)
# No window while standard input is still open.
rc, _ = x11("find", "Brevane", "1.5")
check("no window before standard input ends", rc == 1)
app.proc.stdin.write(b"/tmp/a file\n\n/tmp/b.txt\r\n")
app.proc.stdin.close()
rc, win = x11("find", "Brevane", str(support.GUARD))
check("window appears", rc == 0, "no window titled Brevane")
result = app.line("HOOK-RESULT")
check("hook ran", result is not None, "\n".join(app.lines) + app.stderr.decode("utf-8", "replace"))
if result:
    r = json.loads(result)
    check("module script ran", r["moduleRan"] is True, r)
    check("inline script blocked", r["inlineBlocked"] is True, r)
    check("prototype frozen", r["frozen"] is True, r)
    want_launch = {"ok": True, "value": {"action": "protect", "paths": ["/tmp/a file", "/tmp/b.txt"], "classic": False}}
    check("launch answered", r["launch"] == want_launch, r["launch"])
    check("launch answers the same again", r["launchAgain"] == want_launch, r["launchAgain"])
    check("wrong letter case refused", r["wrongCase"] == {"ok": False, "error": "Launch not allowed on window main"},
          r["wrongCase"])
    check("unknown command refused", r["unknown"] == {"ok": False, "error": "get_secret not allowed on window main"},
          r["unknown"])
    check("ill-typed argument refused", r["badArg"] == {
        "ok": False, "error": "invalid args `job` for command `cancel_job`: invalid type: a string, expected u64"},
          r["badArg"])
    check("cancel_job answered", r["cancel"] == {"ok": True, "value": False}, r["cancel"])
    check("inspect_archive rejects with a Failure", r["inspect"]["ok"] is False
          and set(r["inspect"]["error"]) == {"kind", "message"}, r["inspect"])
    check("index.html served", r["status"] == 200 and r["type"].startswith("text/html"), r)
    check("policy header", (r["csp"] or "").startswith(CSP + "; script-src 'self'"), r["csp"])
if win:
    rc, info = x11("info", win)
    fields = dict(f.split("=", 1) for f in info.split(" "))
    check("title", fields.get("title") == "Brevane", info)
    check("inner size", (fields.get("width"), fields.get("height")) == ("960", "720"), info)
    check("icon", fields.get("icon") == "32x32" and fields.get("pixels") == "1024"
          and fields.get("first") == "ff1f4e79" and fields.get("uniform") == "1", info)
    x11("close", win)
status = app.wait()
check("a close request ends the program", status == 0, status)
support.quiet("program", app.stderr)
console = [l for l in app.lines if l.startswith("CONSOLE") and "SECURITY" not in l]
check("no console errors", not console, console)

# --- the shell probe: channels from worker threads, other windows and origins ---
probe = Program([PROBE])
main = probe.line("MAIN")
check("probe main step", main is not None, "\n".join(probe.lines))
if main:
    m = json.loads(main)
    check("probe module ran, inline blocked", m["moduleRan"] and not m["inlineRan"], m)
    check("probe frozen", m["frozen"], m)
    check("probe known command", m["known"] == {"ok": "probe"}, m["known"])
    check("probe unknown command", m["unknown"] == {"err": "no_such_command not allowed on window main"}, m["unknown"])
    check("probe wrong case", m["wrongCase"] == {"err": "Launch not allowed on window main"}, m["wrongCase"])
    check("probe permitted but unhandled", m["notHandled"] == {"err": "command list_roots not found"}, m["notHandled"])
    check("probe bad args", m["badArgs"] == {
        "err": "invalid args `count` for command `start_protect`: invalid type: a string, expected u64"}, m["badArgs"])
    check("probe not a call", m["notCall"] == {"ok": False, "error": "the call is not a JSON object"}, m["notCall"])
    check("channel messages from worker threads in order", m["channelsInOrder"] is True, m)
    check("no new windows", m["popup"] is True, m)
    check("probe policy", (m["csp"] or "").startswith(CSP + "; script-src 'self'"), m["csp"])
    check("module script type", (m["type"] or "").startswith("text/html"), m["type"])
    check("unknown file not served", m["missing"] != 200, m["missing"])
# Drag two files in from another program and drop them on the main window (at 0,0).
if probe.line("DROP-READY") is not None:
    dropped = ["/tmp/a file é.txt", "/tmp/b.orxz"]
    source = subprocess.Popen([DRAG_SOURCE, "1000", "100", *dropped], env=env, stderr=subprocess.DEVNULL)
    rc, _ = x11("find", "drag source", str(support.GUARD))
    check("drag source window", rc == 0)
    time.sleep(0.3)
    support.drag(source)
    drop = probe.line("DROP")
    source.kill()
    source.wait()
    print("drop events:", drop)
    check("drop step", drop is not None, "\n".join(probe.lines))
    if drop:
        d = json.loads(drop)
        kinds = [e["kind"] for e in d["events"]]
        check("drag enters first", kinds[:1] == ["enter"], d)
        check("drop delivered with the paths", d["events"][-1:] == [{"kind": "drop", "paths": dropped}], d)
        check("dropped files do not load as a page", d["href"] == "brevane://app/index.html", d)
else:
    check("drop ready", False, "\n".join(probe.lines))
nav = probe.line("NAVIGATION")
check("navigation outside the app refused", nav is not None and json.loads(nav)["uri"] == "brevane://app/index.html", nav)
other = probe.line("OTHER")
check("another window is refused", other is not None and json.loads(other)["reply"] == {
    "ok": False, "error": "launch not allowed on window other"}, other)
foreign = probe.line("FOREIGN")
if foreign:
    f = json.loads(foreign)
    check("foreign page loaded", f["href"] == "foreign://elsewhere/page.html", f)
    check("another origin is refused", f["reply"] == {
        "ok": False, "error": "launch not allowed from a page outside the app"}, f)
else:
    check("foreign step", False, "\n".join(probe.lines))
blank = probe.line("BLANK")
# Never before the limit: a timer does not fire early, however busy the machine.
check("a page that never shows text is put on screen, by the 3 s limit",
      blank is not None and json.loads(blank)["shownAfterMs"] >= 3000, blank)
status = probe.wait()
check("probe ends", status == 0, status)
support.quiet("probe", probe.stderr)

support.finish("desktop")
