"""Desktop services of the real program under Xvfb, through its test hook: a folder listing,
a link dragged onto the window, a chooser answered by typing a path, a saved e-mail
attachment removed at exit, and the console check catching deliberate faults.

Usage: services_itest.py <brevane> <x11_window> <drag_source>; run inside xvfb-run (xdotool on PATH).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

BREVANE, X11, DRAG_SOURCE = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import itest_support as support  # noqa: E402
from itest_support import GUARD, Program, answer_chooser, check, env  # noqa: E402


def x11(*args):
    return support.x11(X11, *args)


def make_fixtures(scratch):
    folder = os.path.join(scratch, "listed")
    os.makedirs(os.path.join(folder, "sub"))
    with open(os.path.join(folder, "file.txt"), "w") as f:
        f.write("12345")
    os.symlink("file.txt", os.path.join(folder, "to-file"))
    os.symlink("sub", os.path.join(folder, "to-sub"))
    os.symlink("nowhere", os.path.join(folder, "dangling"))
    picked = os.path.join(scratch, "chosen archive.orxz")
    with open(picked, "w") as f:
        f.write("x")
    mail = os.path.join(scratch, "archive.eml")
    with open(mail, "w") as f:
        f.write("Subject: Encrypted file\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
                "--b\nContent-Type: text/plain\n\nThe file is attached.\n"
                "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=report.orxz\n"
                "Content-Transfer-Encoding: base64\n\nT1JYMQ==\n--b--\n")
    return folder, picked, mail


def drop_link(drop_flag):
    """A link from a browser (only _NETSCAPE_URL, naming the page itself): not a file drop."""
    source = subprocess.Popen([DRAG_SOURCE, "1000", "100", "brevane://app/index.html"],
                              env=dict(env, DRAG_SOURCE_TARGET="_NETSCAPE_URL"), stderr=subprocess.DEVNULL)
    rc, _ = x11("find", "drag source", str(GUARD))
    check("link drag source window", rc == 0)
    time.sleep(0.3)
    support.drag(source)
    time.sleep(0.5)
    source.kill()
    source.wait()
    open(drop_flag, "w").close()


def check_result(r, folder, picked, temp):
    names = {e["name"]: e for e in r["listed"]["value"]}
    check("listing skips the dangling link", sorted(names) == ["file.txt", "sub", "to-file", "to-sub"], names)
    check("link to a folder lists as a folder", names.get("to-sub", {}).get("kind") == "folder", names)
    check("link to a file has the target's size", names.get("to-file", {}).get("size") == 5, names)
    check("entry path as built", names.get("file.txt", {}).get("path") == folder + "/file.txt", names)
    check("stat_path", r["stat"]["ok"] and r["stat"]["value"]["parent"] == folder, r["stat"])
    check("roots end with /", r["roots"]["ok"] and r["roots"]["value"][-1]["path"] == "/", r["roots"])
    check("missing folder refused", r["missing"] == {
        "ok": False, "error": {"kind": "other", "message": "Could not read that folder."}}, r["missing"])
    check("the page recorded the violation", r["violations"] >= 1, r)
    check("drop step ran", r["dropDone"] is True, r)
    check("a dragged link leaves the page alone", r["marker"] == "kept" and r["href"] == "brevane://app/index.html", r)
    check("chooser answered with the typed path", r["picked"] == {"ok": True, "value": picked}, r["picked"])
    saved = (r["mail"].get("value") or {}).get("archive")
    check("attachment saved", saved is not None and saved.startswith(temp + "/brevane-mail-")
          and saved.endswith("/report.orxz") and os.path.isfile(saved), r["mail"])


def check_console(lines):
    """Both deliberate faults reach standard output, and nothing else does."""
    console = [l for l in lines if l.startswith("CONSOLE ") and not l.startswith("CONSOLE LOG")]
    deliberate_error = "CONSOLE ERROR deliberate console error"
    inline = [l for l in console if l.startswith("CONSOLE SECURITY ") and '"blocked":"inline"' in l]
    check("deliberate console error caught", deliberate_error in console, console)
    check("deliberate violation caught", bool(inline), console)
    unexpected = [l for l in console if l != deliberate_error and l not in inline]
    check("no other console errors or violations", not unexpected, unexpected)


scratch = tempfile.mkdtemp(prefix="brevane-services-")
try:
    folder, picked, mail = make_fixtures(scratch)
    temp = os.path.join(scratch, "tmp")
    os.makedirs(temp)
    drop_flag = os.path.join(scratch, "dropped")
    hook = os.path.join(scratch, "hook.js")
    with open(hook, "w") as f, open(os.path.join(HERE, "services_hook.js")) as template:
        f.write("const T = " + json.dumps({"folder": folder, "mail": mail, "dropFlag": drop_flag}) + ";\n")
        f.write(template.read())

    app = Program([BREVANE], {"BREVANE_TEST_SCRIPT": hook, "TMPDIR": temp})
    rc, win = x11("find", "Brevane", str(GUARD))
    check("window appears", rc == 0)
    if app.line("CONSOLE LOG STEP drop-ready") is not None:
        drop_link(drop_flag)
    else:
        check("drop step announced", False, "\n".join(app.lines))
    if app.line("CONSOLE LOG STEP chooser") is not None:
        answer_chooser(app, picked, win)
    else:
        check("chooser step announced", False, "\n".join(app.lines))
    result = app.line("HOOK-RESULT")
    check("hook finished", result is not None, "\n".join(app.lines))
    if result:
        check_result(json.loads(result), folder, picked, temp)
    check_console(app.lines)

    if rc == 0:
        x11("close", win)
    status = app.wait()
    check("a close request ends the program", status == 0, status)
    check("exit removes the saved attachment's folder", os.listdir(temp) == [], os.listdir(temp))
    support.quiet("program", app.stderr)
finally:
    shutil.rmtree(scratch, ignore_errors=True)

support.finish("services")
