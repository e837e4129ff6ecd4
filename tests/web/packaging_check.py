#!/usr/bin/env python3
"""Checks the packaging files: each file-manager action, read the way the desktop entry
rules say (string escapes, then argument quoting, then field codes), starts `brevane` with
its verb and "--paths-from-stdin" and hands it the chosen paths one a line, whatever
characters they hold; the desktop entry opens files; the MIME package declares ".orxz".

    packaging_check.py <packaging/linux folder>
"""
import configparser
import os
import stat
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

LINUX = sys.argv[1]
problems = []

# Paths a user may well have; none with a line feed, which the line format cannot carry.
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


def run_action(argv, bin_dir, record):
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), RECORD=record)
    subprocess.run(argv, env=env, check=True, timeout=20, stdin=subprocess.DEVNULL)
    with open(record + ".args", "rb") as f:
        args = f.read().decode().split("\0")[:-1]
    with open(record + ".stdin", "rb") as f:
        return args, f.read().decode()


with tempfile.TemporaryDirectory() as tmp:
    fake = os.path.join(tmp, "brevane")
    with open(fake, "w") as f:
        f.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\0" "$a"; done > "$RECORD.args"\n'
                'cat > "$RECORD.stdin"\n')
    os.chmod(fake, stat.S_IRWXU)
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
            argv = expand(split_exec(unescape_string(section["Exec"])), PATHS)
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

for p in problems:
    print(f"packaging-check: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
