#!/usr/bin/env python3
"""Installs a build the way a user does, `cmake --install <build> --prefix <folder>`, into a
fresh folder, and checks what lands there: both programs, runnable; the desktop entry, the
file-manager menus and extension and the MIME package, as the packaging folder has them; the
icon and the program that the desktop entry names.

    install_check.py <cmake> <build folder> <packaging/linux folder> <version>

The build folder is the user build as `scripts/project main` leaves it (only `orx-zip` and
`brevane` built), so this shows that the README's install command works after its main one.
"""
import configparser
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hang_guard import HANG_GUARD  # noqa: E402  seconds; every wait here only guards against a hang

CMAKE, BUILD, LINUX, VERSION = sys.argv[1:5]

# Where each file goes under the prefix, and the packaging file it is a copy of.
PACKAGING = {
    "share/applications/brevane.desktop": "brevane.desktop",
    "share/kio/servicemenus/brevane-encrypt.desktop": "brevane-encrypt.desktop",
    "share/kio/servicemenus/brevane-extract.desktop": "brevane-extract.desktop",
    "share/nautilus-python/extensions/brevane-nautilus.py": "brevane-nautilus.py",
    "share/mime/packages/brevane.xml": "brevane.xml",
}
PROGRAMS = ["bin/brevane", "bin/orx-zip"]
ICON = "share/icons/hicolor/32x32/apps/brevane.png"

problems = []
prefix = tempfile.mkdtemp(prefix="brevane-install-")
try:
    done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], capture_output=True, text=True,
                          timeout=HANG_GUARD)
    if done.returncode != 0:
        problems.append(f"cmake --install failed: {(done.stderr or done.stdout).strip()}")
    else:
        for name in PROGRAMS:
            path = os.path.join(prefix, name)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                problems.append(f"{name}: not installed as a program")
        orx_zip = os.path.join(prefix, "bin/orx-zip")
        if os.path.isfile(orx_zip):
            ran = subprocess.run([orx_zip, "--version"], capture_output=True, text=True, timeout=HANG_GUARD)
            if ran.returncode != 0 or VERSION not in ran.stdout:
                problems.append(f"installed orx-zip --version: {ran.returncode} {ran.stdout.strip()!r}")
        for name, source in PACKAGING.items():
            path = os.path.join(prefix, name)
            if not os.path.isfile(path):
                problems.append(f"{name}: not installed")
                continue
            with open(path, "rb") as installed, open(os.path.join(LINUX, source), "rb") as packaged:
                if installed.read() != packaged.read():
                    problems.append(f"{name}: differs from packaging/linux/{source}")
        icon = os.path.join(prefix, ICON)
        if not os.path.isfile(icon):
            problems.append(f"{ICON}: not installed")
        else:
            with open(icon, "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n":
                    problems.append(f"{ICON}: not a PNG")
        # The menu shows the entry only when its icon and program are there under these names.
        entry_path = os.path.join(prefix, "share/applications/brevane.desktop")
        if os.path.isfile(entry_path):
            entry = configparser.ConfigParser(interpolation=None)
            entry.optionxform = str
            entry.read(entry_path, encoding="utf-8")
            section = entry["Desktop Entry"]
            if section.get("Icon") + ".png" != os.path.basename(ICON):
                problems.append(f"brevane.desktop: Icon={section.get('Icon')} is not the installed icon")
            if "bin/" + section.get("Exec", "").split()[0] not in PROGRAMS:
                problems.append(f"brevane.desktop: Exec={section.get('Exec')} names no installed program")
finally:
    shutil.rmtree(prefix, ignore_errors=True)

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
