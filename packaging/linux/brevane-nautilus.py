# GNOME Files (Nautilus) extension: "Encrypt", "Encrypt as ZIP" and "Extract" for the
# selected files. Each starts `brevane <verb> --paths-from-stdin` and writes the paths to
# its standard input, one a line. A path holding a line feed cannot travel that way and is
# left out rather than split into two paths that name other files.
import subprocess
import threading

from gi.repository import GObject, Nautilus

ARCHIVE_ENDINGS = (".orxz", ".zip")


def _local_paths(files):
    paths = []
    for f in files:
        location = f.get_location()
        path = location.get_path() if location is not None else None
        if path is None:
            return []
        if "\n" not in path:
            paths.append(path)
    return paths


def _start(verb, paths):
    try:
        child = subprocess.Popen(["brevane", verb, "--paths-from-stdin"], stdin=subprocess.PIPE,
                                 start_new_session=True)
    except OSError:
        return
    data = "".join(p + "\n" for p in paths).encode("utf-8", "surrogateescape")

    def feed():
        try:
            child.stdin.write(data)
        except OSError:
            pass
        finally:
            try:
                child.stdin.close()
            except OSError:
                pass

    # The file manager's window must not wait for the program to read.
    threading.Thread(target=feed, daemon=True).start()


class BrevaneMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    def _item(self, name, label, verb, paths):
        item = Nautilus.MenuItem(name=f"Brevane::{name}", label=label)
        item.connect("activate", lambda _item: _start(verb, paths))
        return item

    # Nautilus 43 and later pass (files); earlier versions pass (window, files).
    def get_file_items(self, *args):
        paths = _local_paths(args[-1])
        if not paths:
            return []
        items = [
            self._item("encrypt", "Encrypt with Brevane", "encrypt", paths),
            self._item("encrypt-zip", "Encrypt as ZIP with Brevane", "encrypt-zip", paths),
        ]
        if all(p.lower().endswith(ARCHIVE_ENDINGS) for p in paths):
            items.append(self._item("extract", "Extract with Brevane", "extract", paths))
        return items
