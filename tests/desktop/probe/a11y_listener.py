"""Listens on the accessibility bus as a screen reader does and prints each event of a window's
tree, one JSON line each ("EVENT {...}"), for the announcement check. Needs PyGObject with the
AT-SPI typelib (Debian: python3-gi, gir1.2-atspi-2.0), which is why it runs apart from the check.

Reads commands from standard input: "walk" reads the whole tree of every application, as a screen
reader does when a window is shown (the web view exposes, and reports events for, only what has
been asked for), then prints "WALKED <number of objects>". Prints "READY" once it listens."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = ("object:children-changed", "object:text-changed", "object:announcement")


def attributes(accessible):
    try:
        return dict(accessible.get_attributes() or {})
    except GLib.Error:
        return {}


def text_of(accessible):
    # Only objects that offer text are asked for it: the toolkit complains on standard error
    # about a text request to any other.
    try:
        if "Text" in (accessible.get_interfaces() or []):
            return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))
        return accessible.get_name() or ""
    except GLib.Error:
        return ""


def describe(accessible):
    try:
        role = accessible.get_role_name()
    except GLib.Error:
        role = ""
    return {"role": role, "text": text_of(accessible), "attributes": attributes(accessible)}


def on_event(event):
    record = {"type": event.type, "source": describe(event.source), "detail1": event.detail1}
    data = event.any_data
    if isinstance(data, Atspi.Accessible):
        record["child"] = describe(data)
    elif data is not None:
        record["data"] = str(data)
    print("EVENT " + json.dumps(record), flush=True)


def walk(accessible, depth=0):
    if accessible is None or depth > 60:
        return 0
    try:
        count = accessible.get_child_count()
    except GLib.Error:
        return 0
    seen = 1
    for i in range(count):
        try:
            seen += walk(accessible.get_child_at_index(i), depth + 1)
        except GLib.Error:
            pass
    return seen


def on_command(source, condition):
    line = sys.stdin.readline()
    if not line:
        Atspi.event_quit()
        return False
    if line.strip() == "walk":
        print(f"WALKED {walk(Atspi.get_desktop(0))}", flush=True)
    return True


listener = Atspi.EventListener.new(on_event)
for kind in EVENTS:
    listener.register(kind)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_command)
print("READY", flush=True)
Atspi.event_main()
