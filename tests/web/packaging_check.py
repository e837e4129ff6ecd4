#!/usr/bin/env python3
"""Checks the packaging files: each file-manager action, read the way the desktop entry
rules say (string escapes, then argument quoting, then field codes), and the GNOME Files
extension, starts `brevane` with
its verb and "--paths-from-stdin" and hands it the chosen paths one a line, whatever
characters they hold, leaving out any path with a line feed; the desktop entry opens files; the MIME package declares ".orxz"; the built application icon, when given, is a 32 x 32
PNG of the window icon's colour.

    packaging_check.py <packaging/linux folder> [<built icon .png>]
"""
import configparser
import os
import stat
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import json
import struct
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hang_guard import HANG_GUARD  # noqa: E402  seconds; every wait here only guards against a hang

LINUX = sys.argv[1]
problems = []

# Paths a user may well have. A line feed cannot travel in the line format: such a path
# is left out, never split into two paths that name other files.
SPLITTING = "/home/u/report.orxz\n/home/u/secret"
PATHS = [
    "/home/u/Tax return 2024.pdf",
    "/home/u/it's \"quoted\" $HOME `x` \\back\\slash",
    "-starts-with-dash",
    "/home/u/%F and %% and ; | & > <",
    "/home/u/\u00e9t\u00e9/\u6587\u4ef6",
]


def unescape_string(value):
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_exec(text):
    args, cur, in_arg, quoted, i = [], [], False, False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\" and i + 1 < len(text) and text[i + 1] in "\"`$\\":
                cur.append(text[i + 1])
                i += 2
                continue
            if c == '"':
                quoted = False
            else:
                cur.append(c)
        elif c == '"':
            quoted, in_arg = True, True
        elif c in " \t":
            if in_arg:
                args.append("".join(cur))
                cur, in_arg = [], False
        else:
            cur.append(c)
            in_arg = True
        i += 1
    if quoted:
        raise ValueError("unterminated quote in Exec")
    if in_arg:
        args.append("".join(cur))
    return args


def expand(args, paths):
    out = []
    for a in args:
        if a == "%F":
            out.extend(paths)
        elif "%" in a.replace("%%", ""):
            raise ValueError(f"unexpected field code in {a!r}")
        else:
            out.append(a.replace("%%", "%"))
    return out


def read_entry(name):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    with open(os.path.join(LINUX, name), encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def write_fake_brevane(folder):
    """A `brevane` that records its arguments and standard input, then marks itself done."""
    fake = os.path.join(folder, "brevane")
    with open(fake, "w") as f:
        f.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\0" "$a"; done > "$RECORD.args"\n'
                'cat > "$RECORD.stdin"\n: > "$RECORD.done"\n')
    os.chmod(fake, stat.S_IRWXU)


def run_action(argv, bin_dir, record):
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), RECORD=record)
    subprocess.run(argv, env=env, check=True, timeout=HANG_GUARD, stdin=subprocess.DEVNULL)
    with open(record + ".args", "rb") as f:
        args = f.read().decode().split("\0")[:-1]
    with open(record + ".stdin", "rb") as f:
        return args, f.read().decode()


with tempfile.TemporaryDirectory() as tmp:
    write_fake_brevane(tmp)
    record = os.path.join(tmp, "record")

    for name, actions in [("brevane-encrypt.desktop", {"encrypt": "encrypt", "encryptZip": "encrypt-zip"}),
                          ("brevane-extract.desktop", {"extract": "extract"})]:
        entry = read_entry(name)
        main = entry["Desktop Entry"]
        if main.get("Type") != "Service" or "KonqPopupMenu/Plugin" not in main.get("X-KDE-ServiceTypes", ""):
            problems.append(f"{name}: not a file-manager service menu")
        listed = [a for a in main.get("Actions", "").split(";") if a]
        if listed != list(actions):
            problems.append(f"{name}: actions {listed}, wanted {list(actions)}")
        for action, verb in actions.items():
            section = entry[f"Desktop Action {action}"]
            argv = expand(split_exec(unescape_string(section["Exec"])), PATHS[:2] + [SPLITTING] + PATHS[2:])
            args, piped = run_action(argv, tmp, record)
            if args != [verb, "--paths-from-stdin"]:
                problems.append(f"{name} {action}: brevane got {args}")
            if piped.split("\n") != PATHS + [""]:
                problems.append(f"{name} {action}: standard input {piped!r}")

    mimes = read_entry("brevane-extract.desktop")["Desktop Entry"]["MimeType"].split(";")
    if "application/x-orxz" not in mimes or "application/zip" not in mimes:
        problems.append(f"brevane-extract.desktop: offered for {mimes}")

    app = read_entry("brevane.desktop")["Desktop Entry"]
    if app.get("Type") != "Application" or app.get("Name") != "Brevane":
        problems.append("brevane.desktop: not the Brevane application")
    if split_exec(unescape_string(app["Exec"])) != ["brevane", "%F"]:
        problems.append(f"brevane.desktop: Exec {app['Exec']!r}")
    if "application/x-orxz" not in app.get("MimeType", "").split(";"):
        problems.append("brevane.desktop: does not open application/x-orxz")

# The GNOME Files extension, loaded against a stand-in for the file manager's module.
GI_STUB = """
class _GObject:
    class GObject:
        pass
class _Nautilus:
    class MenuProvider:
        pass
    class MenuItem:
        def __init__(self, name, label):
            self.name, self.label, self.handlers = name, label, []
        def connect(self, signal, handler):
            assert signal == "activate"
            self.handlers.append(handler)
        def activate(self):
            for h in self.handlers:
                h(self)
"""


with tempfile.TemporaryDirectory() as tmp:
    gi = os.path.join(tmp, "gi")
    os.makedirs(gi)
    with open(os.path.join(gi, "__init__.py"), "w") as f:
        f.write("")
    with open(os.path.join(gi, "repository.py"), "w") as f:
        f.write(GI_STUB + "GObject = _GObject\nNautilus = _Nautilus\n")
    write_fake_brevane(tmp)
    record = os.path.join(tmp, "record")
    driver = f"""
import importlib.util, sys, threading
sys.path.insert(0, {tmp!r})
spec = importlib.util.spec_from_file_location("ext", {os.path.join(LINUX, "brevane-nautilus.py")!r})
ext = importlib.util.module_from_spec(spec); spec.loader.exec_module(ext)
files = [FakeFile(p) for p in sys.argv[2:]]
items = ext.BrevaneMenuProvider().get_file_items(files)
print(",".join(i.name for i in items))
chosen = [i for i in items if i.name == sys.argv[1]]
if chosen:
    chosen[0].activate()
# The file manager lives on after the click; here the writer thread must be let finish.
for t in threading.enumerate():
    if t is not threading.main_thread():
        t.join({HANG_GUARD})
"""
    fake_file_src = "class FakeFile:\n    def __init__(self, p): self.path = p\n" \
                    "    def get_location(self): return self\n    def get_path(self): return self.path\n"
    env = dict(os.environ, PATH=tmp + os.pathsep + os.environ.get("PATH", ""), RECORD=record)

    def nautilus(item, paths):
        for suffix in (".args", ".stdin", ".done"):
            if os.path.exists(record + suffix):
                os.remove(record + suffix)
        done = subprocess.run([sys.executable, "-c", fake_file_src + driver, item] + paths, env=env,
                              capture_output=True, text=True, timeout=HANG_GUARD)
        if done.returncode != 0:
            problems.append(f"brevane-nautilus.py: {done.stderr.strip()}")
            return None, None, None
        names = done.stdout.strip().split(",") if done.stdout.strip() else []
        # The extension does not wait for the program; only a hang guard waits for it here.
        deadline = time.monotonic() + HANG_GUARD
        while not os.path.exists(record + ".done") and time.monotonic() < deadline:
            time.sleep(0.01)
        if not os.path.exists(record + ".done"):
            problems.append(f"brevane-nautilus.py {item}: brevane did not end within {HANG_GUARD} s")
            return names, None, None
        with open(record + ".args", "rb") as f:
            args = f.read().decode().split("\0")[:-1]
        with open(record + ".stdin", "rb") as f:
            return names, args, f.read().decode()

    for item, verb in [("Brevane::encrypt", "encrypt"), ("Brevane::encrypt-zip", "encrypt-zip")]:
        names, args, piped = nautilus(item, PATHS[:2] + [SPLITTING] + PATHS[2:])
        if names != ["Brevane::encrypt", "Brevane::encrypt-zip"]:
            problems.append(f"brevane-nautilus.py: items for plain files {names}")
        if args != [verb, "--paths-from-stdin"] or piped != "".join(p + "\n" for p in PATHS):
            problems.append(f"brevane-nautilus.py {verb}: brevane got {args} and {piped!r}")
    archives = ["/home/u/a b.ORXZ", "/home/u/c.zip"]
    names, args, piped = nautilus("Brevane::extract", archives)
    if names != ["Brevane::encrypt", "Brevane::encrypt-zip", "Brevane::extract"]:
        problems.append(f"brevane-nautilus.py: items for archives {names}")
    if args != ["extract", "--paths-from-stdin"] or piped != "/home/u/a b.ORXZ\n/home/u/c.zip\n":
        problems.append(f"brevane-nautilus.py extract: brevane got {args} and {piped!r}")


ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
root = ET.parse(os.path.join(LINUX, "brevane.xml")).getroot()
types = root.findall("m:mime-type", ns)
if [t.get("type") for t in types] != ["application/x-orxz"]:
    problems.append("brevane.xml: must declare application/x-orxz alone")
else:
    t = types[0]
    if [c.text for c in t.findall("m:comment", ns)] != ["Brevane encrypted archive"]:
        problems.append("brevane.xml: comment")
    if [g.get("pattern") for g in t.findall("m:glob", ns)] != ["*.orxz"]:
        problems.append("brevane.xml: glob")



def png_pixels(path):
    """Decodes a non-interlaced 8-bit RGBA PNG whose rows use no filter; checks every CRC."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0] != zlib.crc32(kind + body):
            raise ValueError(f"bad CRC in {kind}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"not 8-bit RGBA: {header}")
    raw = zlib.decompress(idat)
    rows = [raw[y * (1 + 4 * width):(y + 1) * (1 + 4 * width)] for y in range(height)]
    if any(r[0] != 0 for r in rows):
        raise ValueError("filtered rows")
    return width, height, b"".join(r[1:] for r in rows)


if len(sys.argv) > 2:
    colour = json.load(open(os.path.join(LINUX, "..", "..", "web", "manifest.json")))["windowIconColour"]
    want = bytes.fromhex(colour[1:]) + b"\xff"
    width, height, pixels = png_pixels(sys.argv[2])
    if (width, height) != (32, 32) or pixels != want * (32 * 32):
        problems.append(f"application icon: {width} x {height}, not a uniform {colour} square")

for p in problems:
    print(f"packaging-check: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
