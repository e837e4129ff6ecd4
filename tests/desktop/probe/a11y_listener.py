"""Listens on the accessibility bus as a screen reader does and prints each event of a window's
tree, one JSON line each ("EVENT {...}"), for the announcement check. Needs PyGObject with the
AT-SPI typelib (Debian: python3-gi, gir1.2-atspi-2.0), which is why it runs apart from the check.

Reads commands from standard input: "walk" reads the whole tree of every application, as a screen
reader does when a window is shown (the web view exposes, and reports events for, only what has
been asked for), then prints "WALKED <number of objects>". "find <name>" reads the trees the same
way and prints "FOUND {...}": how many objects are named <name>, and their roles; "act <name>" also
does the first action (a press, a click) of each of them that offers one, as a screen reader's user
does, and prints "ACTED {...}" with how many it acted on. Prints "READY" once it listens."""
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


def named(accessible, name, depth=0):
    """Every object in the tree under `accessible` whose name is `name`."""
    if accessible is None or depth > 60:
        return []
    try:
        found = [accessible] if accessible.get_name() == name else []
        count = accessible.get_child_count()
    except GLib.Error:
        return []
    for i in range(count):
        try:
            found += named(accessible.get_child_at_index(i), name, depth + 1)
        except GLib.Error:
            pass
    return found


def act_on(accessible):
    """Does the object's first action; whether it had one to do."""
    try:
        if "Action" not in (accessible.get_interfaces() or []) or accessible.get_n_actions() == 0:
            return False
        return bool(accessible.do_action(0))
    except GLib.Error:
        return False


def on_command(source, condition):
    line = sys.stdin.readline()
    if not line:
        Atspi.event_quit()
        return False
    command, _, name = line.rstrip("\n").partition(" ")
    if command == "walk":
        print(f"WALKED {walk(Atspi.get_desktop(0))}", flush=True)
    elif command in ("find", "act"):
        found = named(Atspi.get_desktop(0), name)
        report = {"found": len(found), "roles": [describe(a)["role"] for a in found]}
        if command == "act":
            report["acted"] = sum(act_on(a) for a in found)
        print(f"{'FOUND' if command == 'find' else 'ACTED'} {json.dumps(report)}", flush=True)
    return True


listener = Atspi.EventListener.new(on_event)
for kind in EVENTS:
    listener.register(kind)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_command)
print("READY", flush=True)
Atspi.event_main()
