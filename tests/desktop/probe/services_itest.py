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
import threading
import time

BREVANE, X11, DRAG_SOURCE = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))

env = dict(os.environ)
for key, value in {"NO_AT_BRIDGE": "1", "GTK_USE_PORTAL": "0", "GSETTINGS_BACKEND": "memory",
                   "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "LANG": "C.UTF-8"}.items():
    env.setdefault(key, value)

failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(label)
        print(f"FAIL {label}: {detail}")


def x11(*args):
    r = subprocess.run([X11, *args], capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout.strip()


def xdotool(*args):
    subprocess.run(["xdotool", *args], env=env, check=False, timeout=30)


scratch = tempfile.mkdtemp(prefix="brevane-services-")
try:
    folder = os.path.join(scratch, "listed")
    temp = os.path.join(scratch, "tmp")
    os.makedirs(os.path.join(folder, "sub"))
    os.makedirs(temp)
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
    drop_flag = os.path.join(scratch, "dropped")
    values = {"folder": folder, "mail": mail, "dropFlag": drop_flag}
    hook = os.path.join(scratch, "hook.js")
    with open(hook, "w") as f:
        f.write("const T = " + json.dumps(values) + ";\n")
        with open(os.path.join(HERE, "services_hook.js")) as template:
            f.write(template.read())

    app_env = dict(env, BREVANE_TEST_SCRIPT=hook, TMPDIR=temp)
    proc = subprocess.Popen([BREVANE], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=app_env)
    lines, cond = [], threading.Condition()

    def read_out():
        for raw in proc.stdout:
            with cond:
                lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                cond.notify_all()

    err = []
    threading.Thread(target=read_out, daemon=True).start()
    threading.Thread(target=lambda: err.append(proc.stderr.read()), daemon=True).start()

    def wait_line(prefix, timeout=30):
        deadline = time.time() + timeout
        with cond:
            while time.time() < deadline:
                for l in lines:
                    if l.startswith(prefix):
                        return l
                cond.wait(0.2)
        return None

    rc, win = x11("find", "Brevane", "30")
    check("window appears", rc == 0)

    # A link from a browser (only _NETSCAPE_URL, naming the page itself): not a file drop,
    # so nothing may happen: no reload, no navigation.
    if wait_line("CONSOLE LOG STEP drop-ready"):
        source = subprocess.Popen([DRAG_SOURCE, "1000", "100", "brevane://app/index.html"],
                                  env=dict(env, DRAG_SOURCE_TARGET="_NETSCAPE_URL"), stderr=subprocess.DEVNULL)
        rc, _ = x11("find", "drag source", "10")
        check("link drag source window", rc == 0)
        time.sleep(0.3)
        for step in (["mousemove", "1100", "200"], ["mousedown", "1"], ["mousemove", "1090", "210"],
                     ["mousemove", "1000", "220"], ["mousemove", "600", "200"], ["mousemove", "200", "150"],
                     ["sleep", "0.3"], ["mousemove", "210", "160"], ["sleep", "0.3"], ["mouseup", "1"]):
            xdotool(*step)
        time.sleep(0.5)
        source.kill()
        source.wait()
        open(drop_flag, "w").close()
    else:
        check("drop step announced", False, "\n".join(lines))

    # The archive chooser, answered by typing a path into it.
    if wait_line("CONSOLE LOG STEP chooser"):
        rc, chooser = x11("find", "brevane", "15")
        check("chooser window", rc == 0, "no chooser window")
        if rc == 0:
            # The location entry appears on the first key; a release sent before it is
            # realized would reach it unrealized (a GTK warning on standard error).
            time.sleep(1.0)
            xdotool("windowfocus", "--sync", chooser)
            xdotool("keydown", "ctrl+l")
            time.sleep(0.5)
            xdotool("keyup", "ctrl+l")
            xdotool("type", "--delay", "30", picked)
            time.sleep(0.8)
            xdotool("keydown", "Return")
            time.sleep(0.5)
            xdotool("keyup", "Return")
    else:
        check("chooser step announced", False, "\n".join(lines))

    result = wait_line("HOOK-RESULT ", 30)
    check("hook finished", result is not None, "\n".join(lines) + "\n" + (err[0] if err else b"").decode())
    saved = None
    if result:
        r = json.loads(result[len("HOOK-RESULT "):])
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
        check("a dragged link leaves the page alone", r["marker"] == "kept"
              and r["href"] == "brevane://app/index.html", r)
        check("chooser answered with the typed path", r["picked"] == {"ok": True, "value": picked}, r["picked"])
        mail_fill = r["mail"].get("value") or {}
        saved = mail_fill.get("archive")
        check("attachment saved", saved is not None and saved.startswith(temp + "/brevane-mail-")
              and saved.endswith("/report.orxz") and os.path.isfile(saved), r["mail"])

    # The console check: both deliberate faults reach standard output, nothing else does.
    console = [l for l in lines if l.startswith("CONSOLE ") and not l.startswith("CONSOLE LOG")]
    check("deliberate console error caught", "CONSOLE ERROR deliberate console error" in console, console)
    check("deliberate violation caught", any(l.startswith("CONSOLE SECURITY ") and '"blocked":"inline"' in l
                                             for l in console), console)
    unexpected = [l for l in console if l != "CONSOLE ERROR deliberate console error"
                  and not (l.startswith("CONSOLE SECURITY ") and '"blocked":"inline"' in l)]
    check("no other console errors or violations", not unexpected, unexpected)

    if win:
        x11("close", win)
    try:
        status = proc.wait(15)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = "timeout"
    check("a close request ends the program", status == 0, status)
    check("exit removes the saved attachment's folder", os.listdir(temp) == [], os.listdir(temp))
    time.sleep(0.2)
    check("clean standard error", not err or err[0] == b"", err[0].decode("utf-8", "replace") if err else "")
finally:
    shutil.rmtree(scratch, ignore_errors=True)

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all services checks passed")
