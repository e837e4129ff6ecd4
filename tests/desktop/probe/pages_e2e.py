"""The desktop experience end to end in the real window, under Xvfb (test build, page-script hook).

Usage: pages_e2e.py <brevane> <x11_window> <drag_source> <window_shot> <screenshot folder>; run inside
xvfb-run with xdotool on PATH. A person encrypts a folder with a generated passphrase and has both
e-mail drafts composed; the recipient extracts the archive, sees a wrong fingerprint refused, and
drops the two e-mails; start-up verbs choose the page; a close with a passphrase on screen asks first;
the native choosers are answered by hand. Each page follows the desktop's light or dark setting;
screenshots of each page, light and dark, are written to the screenshot folder.
"""
import email.message
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.dont_write_bytecode = True  # no cache folder left in the source tree
import itest_support as support  # noqa: E402
from itest_support import GUARD, Program, check, drag, env, x11, xdotool  # noqa: E402

BREVANE, X11, DRAG_SOURCE, SHOT, SHOTS = sys.argv[1:6]
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "pages")
# How long a page script may take in all: a hang guard, above the script's own limit for all its
# waits (pages/common.js), which then names what it waited for.
PAGE_GUARD = 600
os.makedirs(SHOTS, exist_ok=True)

root = tempfile.mkdtemp(prefix="brevane-pages-")
home = os.path.join(root, "home")
bin_dir = os.path.join(root, "bin")
opened = os.path.join(root, "xdg-open.log")
for d in (home, bin_dir):
    os.makedirs(d)
# Stands in for the desktop's opener: records each address or folder it is given.
with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
    f.write("#!/usr/bin/env python3\nimport json, sys\n"
            f"open({opened!r}, 'a').write(json.dumps(sys.argv[1:]) + '\\n')\n")
os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)

env.update({"HOME": home, "PATH": bin_dir + os.pathsep + env.get("PATH", ""), "GTK_THEME": "Adwaita",
            "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_DATA_HOME": os.path.join(home, ".local/share")})


def passed(label, condition, detail=""):
    check(label, condition, detail)
    if condition:
        print(f"ok   {label}", flush=True)


class Run:
    """One start of the program with one page script, which ends on the state worth a screenshot."""

    def __init__(self, args, script, params=None, extra_env=None):
        body = [f"const params = {json.dumps(params or {})};"]
        for name in ("common.js", script):
            with open(os.path.join(SCRIPTS, name)) as f:
                body.append(f.read())
        fd, self.script = tempfile.mkstemp(suffix=".js", dir=root)
        with os.fdopen(fd, "w") as f:
            f.write("\n".join(body))
        self.window = None
        self.result = None
        self.program = Program([BREVANE, *args], {**(extra_env or {}), "BREVANE_TEST_SCRIPT": self.script})

    def finished(self, timeout):
        """The page script's answer once it has given one (an error counts), else None."""
        deadline = time.time() + timeout
        while self.result is None:
            for prefix in ("HOOK-RESULT", "HOOK-ERROR"):
                rest = self.program.line(prefix, 0)
                if rest is not None:
                    self.result = json.loads(rest) if prefix == "HOOK-RESULT" else {"hookError": rest}
            if self.result is not None or time.time() > deadline or self.program.proc.poll() is not None:
                break
            time.sleep(0.2)
        return self.result

    def win(self):
        if self.window is None:
            rc, w = x11(X11, "find", "Brevane", str(GUARD))
            self.window = w if rc == 0 else None
        return self.window

    def shot(self, name):
        w = self.win()
        if w:
            subprocess.run([SHOT, w, os.path.join(SHOTS, f"{name}.png")], timeout=GUARD)

    def press_asked_keys(self, timeout=PAGE_GUARD):
        """Presses the keys the page script asks for (console "KEYS <n> <JSON list>"), step by step,
        until it says "KEYS-DONE" or stops asking."""
        w = self.win()
        step = 0
        deadline = time.time() + timeout
        while w and time.time() < deadline and self.program.line("CONSOLE LOG KEYS-DONE", 0) is None:
            asked = self.program.line(f"CONSOLE LOG KEYS {step}", 0)
            if asked is None:
                if self.finished(0.2) is not None or self.program.proc.poll() is not None:
                    break
                continue
            xdotool("windowfocus", "--sync", w)
            for key in json.loads(asked):
                if key.startswith("click "):
                    xdotool("mousemove", "--window", w, *key.split()[1:], "click", "1")
                elif key.startswith("type "):
                    xdotool("type", "--delay", "50", key[len("type "):])
                else:
                    xdotool("key", key)
            step += 1
            deadline = time.time() + timeout

    def wait_result(self, label, timeout=PAGE_GUARD):
        result = self.finished(timeout)
        ok = result is not None and "hookError" not in result
        passed(f"{label}: page script finished", ok,
               json.dumps(result) + "\n" + "\n".join(self.program.lines[-20:]))
        return result if ok else None

    def stop(self, label, shot=None):
        if shot and self.result:
            self.shot(shot)
        if self.program.proc.poll() is None:
            self.program.proc.kill()
        self.program.wait()
        support.quiet(label, self.program.stderr)
        # The page's console reaches standard output, from the first script on; the page script
        # adds what it sees itself (errors, rejections, violations) from the load on.
        console = [l for l in self.program.lines if l.startswith("CONSOLE ") and not l.startswith("CONSOLE LOG")]
        passed(f"{label}: no console error or policy violation", not console, console)
        if self.result:
            passed(f"{label}: no page error", not self.result.get("errors"), self.result.get("errors"))


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree(folder):
    found = {}
    for base, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(base, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, folder)] = f.read()
    return found


def opener_calls(at_least=0, timeout=GUARD):
    # The opener is started and not waited for: give its records time to land.
    deadline = time.time() + timeout
    while True:
        calls = [json.loads(l)[0] for l in open(opened)] if os.path.exists(opened) else []
        if len(calls) >= at_least or time.time() > deadline:
            return calls
        time.sleep(0.1)


def mail_drafts():
    drafts = []
    if os.path.exists(opened):
        for line in open(opened):
            arg = json.loads(line)[0]
            if arg.startswith("mailto:?"):
                fields = dict(part.split("=", 1) for part in arg[len("mailto:?"):].split("&"))
                drafts.append({k: urllib.parse.unquote(v, errors="strict") for k, v in fields.items()})
    # The opener runs unwatched, so the two may be logged in either order: archive e-mail first.
    return sorted(drafts, key=lambda d: not d.get("subject", "").startswith("Encrypted file: "))


def luminance(colour):
    """The relative luminance of an opaque computed colour ("rgb(r, g, b)"), else None."""
    m = re.fullmatch(r"rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)", colour or "")
    if not m or m.group(4) is not None and float(m.group(4)) < 1:
        return None

    def linear(c):
        c = float(c) / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(m.group(i)) for i in (1, 2, 3))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def check_scheme(label, theme, scheme):
    """The page follows the desktop's light or dark setting: it sees the preference, declares both
    schemes, and paints its body light or dark with text that stands out from it."""
    dark = theme == "dark"
    passed(f"{label}: the page sees the desktop's {theme} preference", scheme["prefersDark"] is dark, scheme)
    passed(f"{label}: the root declares both colour schemes",
           sorted(scheme["colorScheme"].split()) == ["dark", "light"], scheme)
    back, text = luminance(scheme["background"]), luminance(scheme["foreground"])
    passed(f"{label}: the body background is {theme}",
           back is not None and (back < 0.02 if dark else back > 0.85), scheme)
    passed(f"{label}: the text stands out from the background", back is not None and text is not None
           and (max(back, text) + 0.05) / (min(back, text) + 0.05) >= 7, scheme)


def choose_by_hand(run, steps):
    """Answers each chooser the page script announces ("STEP chooser <name>") with its path."""
    for i, (name, path) in enumerate(steps):
        if run.program.line(f"CONSOLE LOG STEP chooser {name}", PAGE_GUARD) is None:
            passed(f"choosers: the {name} chooser opened", False, "\n".join(run.program.lines[-20:]))
            return
        went_on = f"CONSOLE LOG STEP chooser {steps[i + 1][0]}" if i + 1 < len(steps) else "HOOK-RESULT"
        support.answer_chooser(run.program, path, run.win(), went_on)


# --- the sender: a folder with a few files ---
work = os.path.join(root, "work")
docs = os.path.join(work, "docs")
os.makedirs(os.path.join(docs, "sub"))
with open(os.path.join(docs, "a.txt"), "w") as f:
    f.write("hello, recipient\n")
with open(os.path.join(docs, "sub", "b.bin"), "wb") as f:
    f.write(os.urandom(300_000))
original = tree(docs)
archive = os.path.join(work, "docs.orxz")

run = Run(["encrypt", docs], "encrypt.js")
r = run.wait_result("encrypt")
if r:
    passed("encrypt: started on the Encrypt page with the folder", r["hash"] == "#protect" and r["inputs"] == [docs], r)
    passed("encrypt: the archive exists", os.path.isfile(archive), os.listdir(work))
    if os.path.isfile(archive):
        passed("encrypt: fingerprint shown is the archive's SHA-256", r["fingerprint"] == sha256_of(archive),
              (r["fingerprint"], sha256_of(archive)))
    # Seven words joined by hyphens; a few words of the list ("yo-yo") hold one of their own.
    shown = r["passphrase"] or ""
    passed("encrypt: a generated passphrase of seven words is shown",
          shown.count("-") >= 6 and all(shown.split("-")) and shown == shown.lower(), shown)
    passed("encrypt: the summary names the folder and format", r["summary"] == "docs, .orxz", r["summary"])
    passed("encrypt: the passphrase is still shown after moving between pages",
          r["passphraseStillShown"] == r["passphrase"], r)
    passed("encrypt: both drafts reported composed", r["sent"] is True, r)
    opener_calls(3)
    drafts = mail_drafts()
    size = os.path.getsize(archive) if os.path.isfile(archive) else 0
    want_archive = {
        "subject": "Encrypted file: docs.orxz",
        "body": "I'm sending you docs.orxz, encrypted with a passphrase. The file is attached.\n\n"
                "The passphrase comes in a separate email. Extract it with Brevane.",
    }
    passed("encrypt: the archive e-mail reached the opener exactly", drafts[:1] == [want_archive], drafts)
    if len(drafts) == 2 and len(drafts[1]["body"].split("\n")) == 12:
        lines = drafts[1]["body"].split("\n")
        passed("encrypt: the passphrase e-mail's subject", drafts[1]["subject"] == "Passphrase for docs.orxz", drafts[1])
        want_lines = [
            "Passphrase for docs.orxz:", "", r["passphrase"], "", "SHA-256 fingerprint of docs.orxz:",
            r["fingerprint"], "", lines[7], "",
            "When you extract it, Brevane shows the file's fingerprint. If it matches this one, "
            "the file arrived exactly as it was sent.",
            "", "The file itself comes in a separate email."]
        passed("encrypt: the passphrase e-mail's twelve lines", lines == want_lines, lines)
        passed("encrypt: the passphrase e-mail's size line",
              lines[7].startswith("Size: Archive ") and ", unpacked " in lines[7], lines[7])
    else:
        passed("encrypt: two drafts", False, drafts)
    folders = opener_calls(3)
    passed("encrypt: the archive's folder opened", work in folders, folders)
    run.shot("light-encrypt-done")
    # A close while the passphrase is on screen asks first and keeps the window.
    w = run.win()
    if w:
        x11(X11, "close", w)
        rc, question = x11(X11, "find", "Close Brevane?", str(GUARD))
        passed("close with a passphrase on screen asks first", rc == 0, "no question window")
        if rc == 0:
            subprocess.run([SHOT, question, os.path.join(SHOTS, "close-question.png")], timeout=GUARD)
            passed("the window stays while the question is up",
                   run.program.proc.poll() is None and x11(X11, "find", "Brevane", "0")[0] == 0, run.program.proc.poll())
run.stop("encrypt")

# --- the recipient: extract beside the archive, byte for byte ---
passphrase = r["passphrase"] if r else ""
fingerprint = r["fingerprint"] if r else ""
if os.path.isfile(archive):
    out1 = os.path.join(root, "out1")
    os.makedirs(out1)
    shutil.copy(archive, out1)
    run = Run(["extract", os.path.join(out1, "docs.orxz")], "extract.js",
              {"name": "extract", "passphrase": passphrase, "expected": f"  {fingerprint} "})
    x = run.wait_result("extract")
    if x:
        passed("extract: started on the Extract page with the archive",
              x["hash"] == "#unlock" and x["archive"] == os.path.join(out1, "docs.orxz"), x)
        passed("extract: done", x["done"] is True, x)
        passed("extract: the fingerprint shown is the archive's", x["fingerprint"] == fingerprint, x)
        passed("extract: the files are back byte for byte", tree(os.path.join(out1, "docs")) == original,
              sorted(os.listdir(out1)))
    run.stop("extract", "light-extract-done")

    # --- a wrong expected fingerprint writes nothing ---
    out2 = os.path.join(root, "out2")
    os.makedirs(out2)
    shutil.copy(archive, out2)
    run = Run(["extract", os.path.join(out2, "docs.orxz")], "extract.js",
              {"name": "wrong-file", "passphrase": passphrase, "expected": "0" * 64})
    x = run.wait_result("wrong fingerprint")
    if x:
        passed("wrong fingerprint: the wrong-file outcome",
              x["done"] is False and any(t.startswith("This is not the file that was sent") for t in x["bars"]), x)
        passed("wrong fingerprint: nothing written", sorted(os.listdir(out2)) == ["docs.orxz"], os.listdir(out2))
    run.stop("wrong fingerprint", "light-extract-wrong-file")

    # --- the two e-mails dropped on the window fill in archive, passphrase and fingerprint ---
    mails = os.path.join(root, "mail")
    os.makedirs(mails)
    drafts = mail_drafts()
    if len(drafts) == 2:
        archive_mail = email.message.EmailMessage()
        archive_mail["Subject"] = drafts[0]["subject"]
        archive_mail.set_content(drafts[0]["body"])
        with open(archive, "rb") as f:
            archive_mail.add_attachment(f.read(), maintype="application", subtype="octet-stream",
                                        filename="docs.orxz")
        passphrase_mail = email.message.EmailMessage()
        passphrase_mail["Subject"] = drafts[1]["subject"]
        passphrase_mail.set_content(drafts[1]["body"])
        dropped = [os.path.join(mails, "1 archive.eml"), os.path.join(mails, "2 passphrase.eml")]
        for path, message in zip(dropped, (archive_mail, passphrase_mail)):
            with open(path, "wb") as f:
                f.write(bytes(message))

        run = Run([], "emails.js")
        w = run.win()
        # A drag made by hand under a loaded machine can go astray: try again while the page waits.
        for _ in range(4):
            if not w or run.finished(3) is not None:
                break
            source = subprocess.Popen([DRAG_SOURCE, "1000", "100", *dropped], env=env, stderr=subprocess.DEVNULL)
            x11(X11, "find", "drag source", str(GUARD))
            time.sleep(0.3)
            drag(source)
            time.sleep(1)
            source.kill()
            source.wait()
            run.finished(8)
        m = run.wait_result("e-mails")
        if m:
            passed("e-mails: on the Extract page", m["hash"] == "#unlock", m)
            passed("e-mails: the attachment is the archive",
                  os.path.basename(m["archive"]) == "docs.orxz" and m["archive"] != archive, m)
            passed("e-mails: passphrase and fingerprint filled in",
                  m["passphrase"] == passphrase and m["fingerprint"] == fingerprint, m)
            passed("e-mails: the note asks for a folder",
                  "Filled in from the emails. Choose a folder, then extract." in m["note"], m["note"])
        run.stop("e-mails", "light-extract-from-emails")

# --- start-up verbs choose the page ---
for args, label, want in (
        (["extract", archive], "extract verb", {"hash": "#unlock", "archive": [archive]}),
        (["encrypt-zip", docs], "encrypt-zip verb", {"hash": "#protect", "inputs": [docs], "zipChecked": True}),
        (["encrypt", docs], "encrypt verb", {"hash": "#protect", "inputs": [docs], "zipChecked": False})):
    run = Run(args, "launch.js")
    run.press_asked_keys()
    v = run.wait_result(label)
    if v:
        passed(f"{label}: page and inputs", all(v[k] == want[k] for k in want), v)
        # Only the Extract page of an archive that needs a passphrase puts focus at start-up, in
        # its field; Tab from there goes on in the page.
        extract = want["hash"] == "#unlock"
        passed(f"{label}: focus at start-up", v["focusAtStart"] == ("input open-passphrase" if extract else "body"), v)
        if not extract:
            passed(f"{label}: the first Tab goes to the skip link",
                   v["focusAfterTab"] == "a Skip to main content", v)
    run.stop(label)

# --- focus under real keys: Tab wraps round the page with no stop outside it, and the command
# palette leaves focus on the title of the page it went to ---
run = Run(["encrypt", docs], "keys.js")
run.press_asked_keys()
k = run.wait_result("keys")
if k:
    passed("keys: Tab past the last control goes to the first, Shift+Tab back to the last",
           k["start"] == "button Encrypt" and k["after"][:2] == ["a Skip to main content", "button Encrypt"], k)
    passed("keys: the palette's Extract puts focus on the page's title, and Tab goes on from there",
           k["after"][2:] == ["h1 Extract", "button Choose archive"], k)
run.stop("keys")

# --- the in-app browser sorts names as people read them, in the real window too ---
# Folders first; within each kind letter case and accents do not count and digits go by value.
# A sort by code points would put "Projects" before "music" and "Tax documents" before "big". The
# program runs under LANG=C.UTF-8, as many sessions do. Apple and apple tie: the folder's own
# order decides between them, and it is the file system's.
browse_home = os.path.join(root, "browse-home")
wanted = ["music", "Projects", "Apple", "apple", "big", "éclair", "file2", "file10", "Tax documents", "Zebra"]
for name in wanted:
    path = os.path.join(browse_home, name)
    if name in ("music", "Projects"):
        os.makedirs(path)
    else:
        os.makedirs(browse_home, exist_ok=True)
        open(path, "w").close()
run = Run([], "browse.js", {"count": len(wanted)},
          {"HOME": browse_home, "XDG_CACHE_HOME": os.path.join(root, "browse-cache")})
b = run.wait_result("in-app browser")
if b:
    names = b["names"]
    tie = slice(2, 4)
    passed("in-app browser: names sorted by the collator (file2 before file10, Apple next to apple)",
           names[:2] + names[4:] == wanted[:2] + wanted[4:] and sorted(names[tie]) == wanted[tie], names)
run.stop("in-app browser", "light-browse-sorted")

# --- the native choosers, answered by hand: a folder to extract into, files and a folder to encrypt ---
if os.path.isfile(archive):
    picked = os.path.join(root, "picked")
    chosen = {"into": os.path.join(picked, "extract here"), "files": os.path.join(picked, "a note.txt"),
              "folder": os.path.join(picked, "a folder")}
    for folder in (chosen["into"], chosen["folder"]):
        os.makedirs(folder)
    with open(chosen["files"], "w") as f:
        f.write("chosen\n")
    run = Run(["extract", archive], "choose.js")
    choose_by_hand(run, [(name, chosen[name]) for name in ("into", "files", "folder")])
    c = run.wait_result("choosers")
    if c:
        passed("choosers: the folder to extract into reaches the Extract page", c["into"] == [chosen["into"]], c)
        passed("choosers: the file chosen reaches the Encrypt page", c["files"] == [chosen["files"]], c)
        passed("choosers: the folder chosen replaces it", c["folder"] == [chosen["folder"]], c)
    run.stop("choosers")

# --- every page, light and dark ---
for theme in ("light", "dark"):
    for hash_, title in (("#protect", "Encrypt"), ("#unlock", "Extract"), ("#notices", "Notices")):
        run = Run([], "show.js", {"hash": hash_, "title": title},
                  {"GTK_THEME": "Adwaita:dark" if theme == "dark" else "Adwaita"})
        shown = run.wait_result(f"{theme} {title}")
        if shown:
            check_scheme(f"{theme} {title}", theme, shown["scheme"])
        run.stop(f"{theme} {title}", f"{theme}-{title.lower()}")

shutil.rmtree(root, ignore_errors=True)
print(f"screenshots in {SHOTS}: {sorted(os.listdir(SHOTS))}")
support.finish("page")
