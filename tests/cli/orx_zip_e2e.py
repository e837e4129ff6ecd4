#!/usr/bin/env python3
"""End-to-end tests of the built orx-zip program.

Usage: orx_zip_e2e.py <path to orx-zip> [unittest arguments, e.g. a class name]

Every run gets a fresh scratch folder. Runs without a terminal start in a new session,
so /dev/tty is not the terminal ctest happens to run in; runs that need a terminal get
a pseudo-terminal of their own.
"""
import ctypes
import errno
import fcntl
import os
import pty
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hang_guard import HANG_GUARD  # noqa: E402  seconds; only ever a guard against a run that never ends

ORX_ZIP = None
PASS = "correct horse battery staple"  # meets the policy for both formats
SEVENZIP = shutil.which("7zz") or shutil.which("7z")
BSDTAR = shutil.which("bsdtar")
USAGE = """Usage:
  orx-zip encrypt <files or folders...> [-o <archive>] [--zip] [--passphrase-stdin] [--force]
  orx-zip extract <archive> [-o <folder>] [--passphrase-stdin] [--force]
  orx-zip inspect <archive>

encrypt     Encrypts files and folders into one archive (default: <name>.orxz beside the input).
            A passphrase is generated and shown once, unless --passphrase-stdin gives one.
            --zip writes a standard AES-256 zip that 7-Zip, WinRAR and Keka open.
extract     Decrypts an archive into a folder (default: the folder the archive is in).
            A zip with nothing encrypted extracts without asking for a passphrase. A ZipCrypto zip
            is extracted with a warning that its encryption is weak; none is ever written.
inspect     Says which format an archive is and whether this app opens it. No passphrase needed.

--force             Replace an archive, file or folder that is already there.
--passphrase-stdin  Read the passphrase from the first line of standard input.

Exit codes: 0 ok, 2 wrong passphrase, 3 damaged or incomplete, 4 unsupported, 1 anything else."""
CANCELLED = b"Cancelled: Cancelled. Nothing was written.\n"


def run(args, stdin=b"", cwd=None, preexec=None, timeout=HANG_GUARD, program=None):
    """Runs orx-zip (or the copy `program`) without a terminal; gives (exit code, stdout, stderr)."""
    p = subprocess.run([program or ORX_ZIP, *args], input=stdin, capture_output=True, cwd=cwd,
                       start_new_session=True, preexec_fn=preexec, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def write_tree(root, files):
    """files: {relative path: bytes, or None for an empty folder}."""
    for rel, data in files.items():
        path = os.path.join(root, rel)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)


def read_tree(root):
    """{relative path: bytes or None for a folder} of everything under root."""
    out = {}
    for d, dirs, files in os.walk(root):
        for name in dirs:
            out[os.path.relpath(os.path.join(d, name), root)] = None
        for name in files:
            with open(os.path.join(d, name), "rb") as f:
                out[os.path.relpath(os.path.join(d, name), root)] = f.read()
    return out


def with_costliest_key_derivation(archive, copy):
    """Writes to `copy` the ORX1 `archive` with the highest Argon2id costs a header may ask
    for (1 GiB, 64 passes, 16 lanes): tens of seconds of derivation before the header MAC
    can even be checked."""
    with open(archive, "rb") as f:
        data = bytearray(f.read())
    data[8:20] = struct.pack("<III", 1 << 20, 64, 16)
    with open(copy, "wb") as f:
        f.write(data)


def resident_mib(pid):
    """The resident memory of process `pid` in MiB, or None once it has ended."""
    try:
        with open(f"/proc/{pid}/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") >> 20
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def cpu_seconds(pid):
    """The CPU time process `pid` has used so far, all its threads, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_status(pid):
    """The fields of /proc/<pid>/status (the process and its first thread); None once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)
    except (FileNotFoundError, ProcessLookupError):
        return None


def waiting_for_input(pid):
    """Whether orx-zip `pid`, given a pipe as its standard input, has taken over SIGTERM and
    SIGHUP and its first thread sleeps reading a pipe, or waiting for one to be readable: where
    it waits for its passphrase (before that it may sleep on a lock, as starting a thread may)."""
    status = proc_status(pid)
    try:
        with open(f"/proc/{pid}/wchan") as f:
            where = f.read()
    except (FileNotFoundError, ProcessLookupError):
        return False
    if status is None:
        return False
    taken = all(int(status["SigCgt"], 16) >> (sig - 1) & 1 for sig in (signal.SIGTERM, signal.SIGHUP))
    return taken and any(kind in where for kind in ("pipe", "poll", "select"))


def signal_taken(pid, sig):
    """Whether `sig` sent to the process `pid` has been taken by the thread that waits for
    signals, which sleeps waiting for the next one again: the cancel flag is set by then. (A
    SIGINT that thread hands on to the first thread stays pending there, blocked.)"""
    status = proc_status(pid)
    if status is None or int(status["ShdPnd"], 16) >> (sig - 1) & 1:
        return False
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            if task != str(pid):
                with open(f"/proc/{pid}/task/{task}/wchan") as f:
                    if "sigtimedwait" in f.read():
                        return True
    except (FileNotFoundError, ProcessLookupError):
        pass
    return False


def took_signal_and_waits_for_another(pid, sig):
    """Whether `sig` sent to `pid` has been taken, pending for no thread either, and the thread
    that waits for signals sleeps waiting for another: the signal was handled, and the
    process went on."""
    status = proc_status(pid)
    return (status is not None and not int(status["SigPnd"], 16) >> (sig - 1) & 1
            and signal_taken(pid, sig))


def partial_items(root):
    found = []
    for d, dirs, files in os.walk(root):
        found += [os.path.join(d, n) for n in dirs + files if ".partial" in n]
    return found


def bytes_under(root):
    """The bytes of every file under `root`."""
    total = 0
    for d, dirs, files in os.walk(root):
        for n in files:
            try:
                total += os.lstat(os.path.join(d, n)).st_size
            except FileNotFoundError:
                pass
    return total


SAMPLE = {
    "docs/report.txt": b"quarterly numbers\n" * 1000,
    "docs/empty.bin": b"",
    "docs/deep/er/notes.md": "r\u00e9sum\u00e9 \u2603\n".encode(),
    "docs/caf\u00e9 \u00fcber.txt": bytes(range(256)) * 64,
    "docs/nothing-here": None,
}


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orx-zip-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def sample(self, name="docs"):
        write_tree(self.dir, {k.replace("docs", name, 1): v for k, v in SAMPLE.items()})
        return self.path(name)

    def encrypt(self, inputs, output, *extra, passphrase=PASS):
        code, out, err = run(["encrypt", *inputs, "-o", output, "--passphrase-stdin", *extra],
                             stdin=passphrase.encode() + b"\n")
        self.assertEqual((code, err), (0, b""), err)
        return out


class ScratchForOthers(Scratch):
    """A scratch folder that another user can reach wherever the checkout sits (it may be
    inside a folder closed to everyone else, as root's home is): a 0711 temporary folder
    holding the scratch folder itself and a copy of the program, both 0755."""

    def setUp(self):
        outer = tempfile.mkdtemp(prefix="orx-zip-e2e-")
        self.addCleanup(shutil.rmtree, outer, True)
        os.chmod(outer, 0o711)
        self.dir = os.path.join(outer, "work")
        os.mkdir(self.dir, 0o755)
        os.mkdir(os.path.join(outer, "bin"), 0o755)
        self.program = shutil.copy(ORX_ZIP, os.path.join(outer, "bin", "orx-zip"))
        os.chmod(self.program, 0o755)
        os.chmod(self.dir, 0o755)


class CommandLine(unittest.TestCase):
    def test_help_and_version_go_to_stdout(self):
        for args in (["--help"], ["help"], ["-h"], ["inspect", "a", "b", "--help"]):
            self.assertEqual(run(args), (0, (USAGE + "\n").encode(), b""), args)
        for args in (["--version"], ["-V", "whatever"]):
            self.assertEqual(run(args), (0, b"orx-zip 1.1.0\n", b""), args)

    def test_bad_command_lines_print_the_sentence_and_usage(self):
        cases = [
            ([], "Name a command."),
            (["frobnicate"], "Unknown command frobnicate."),
            (["encrypt", "a", "--version"], "Unknown option --version."),
            (["extract", "a.orxz", "-o"], "-o needs a path after it."),
            (["extract", "a.zip", "--zip"], "--zip is only for encrypt."),
            (["inspect", "a.orxz", "--force"], "inspect takes only the archive."),
            (["extract", ""], "extract needs the archive to open, not an empty path."),
            (["encrypt", "docs", "-o", ""], "-o needs a path after it, not an empty one."),
            (["encrypt", "b\xff"], None),  # a path: parses, then fails as a missing input
        ]
        for args, sentence in cases:
            code, out, err = run([a.encode("latin-1") if "\xff" in a else a for a in args])
            if sentence is None:
                self.assertEqual(code, 1)
                self.assertEqual(err, b"Failed: b\xef\xbf\xbd does not exist.\n")
                continue
            self.assertEqual((code, out), (1, b""), args)
            self.assertEqual(err.decode(), sentence + "\n\n" + USAGE + "\n", args)


class RoundTrip(Scratch):
    def round_trip(self, zip_format):
        src = self.sample()
        ext = ".zip" if zip_format else ".orxz"
        archive = self.path("out" + ext)
        out = self.encrypt([src, self.path("docs", "report.txt")], archive,
                           *(["--zip"] if zip_format else []))
        self.assertEqual(out, archive.encode() + b"\n")
        self.assertEqual(os.stat(archive).st_mode & 0o777, 0o600)

        code, out, err = run(["inspect", archive])
        self.assertEqual((code, err), (0, b""))
        if zip_format:
            self.assertEqual(out, b"Zip: 5 files and 4 folders, WinZip AES (Ae2 Aes256). "
                                  b"This app opens it with the passphrase.\n")
        else:
            size = os.path.getsize(archive)
            self.assertEqual(out, ("ORX1 version 1: Argon2id and AES-256-GCM in authenticated chunks, "
                                   f"{size} bytes. This app opens it with the passphrase.\n").encode())

        dest = self.path("dest")
        code, out, err = run(["extract", archive, "-o", dest, "--passphrase-stdin"], stdin=PASS.encode() + b"\n")
        self.assertEqual((code, err), (0, b""), err)
        self.assertEqual(out.decode().splitlines(), [os.path.join(dest, "docs"), os.path.join(dest, "report.txt")])
        self.assertEqual(read_tree(os.path.join(dest, "docs")), read_tree(src))
        self.assertEqual(read_tree(dest)["report.txt"], SAMPLE["docs/report.txt"])
        self.assertEqual(partial_items(self.dir), [])

    def test_orx1(self):
        self.round_trip(False)

    def test_zip(self):
        self.round_trip(True)

    def test_default_names_beside_the_input(self):
        src = self.sample()
        before = read_tree(src)
        code, out, err = run(["encrypt", "docs", "--zip", "--passphrase-stdin"], stdin=PASS.encode(), cwd=self.dir)
        self.assertEqual((code, out, err), (0, b"./docs.zip\n", b""))
        shutil.rmtree(src)
        # No folder part: extracted into ".".
        code, out, err = run(["extract", "docs.zip", "--passphrase-stdin"], stdin=PASS.encode(), cwd=self.dir)
        self.assertEqual((code, out, err), (0, b"./docs\n", b""))
        self.assertEqual(read_tree(src), before)


class ExitCodes(Scratch):
    def test_wrong_passphrase_damaged_unsupported(self):
        self.sample()
        orx = self.path("a.orxz")
        self.encrypt([self.path("docs")], orx)
        zipped = self.path("a.zip")
        self.encrypt([self.path("docs")], zipped, "--zip")
        wrong = b"not the passphrase at all\n"
        for archive in (orx, zipped):
            code, out, err = run(["extract", archive, "-o", self.path("x"), "--passphrase-stdin"], stdin=wrong)
            self.assertEqual((code, out), (2, b""), err)
            self.assertTrue(err.startswith(b"Wrong passphrase: The passphrase does not open this file"), err)

        with open(orx, "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 1
        damaged = self.path("damaged.orxz")
        with open(damaged, "wb") as f:
            f.write(data)
        code, out, err = run(["extract", damaged, "-o", self.path("y"), "--passphrase-stdin"], stdin=PASS.encode())
        self.assertEqual((code, out), (3, b""), err)
        self.assertTrue(err.startswith(b"Damaged: The file is damaged, incomplete or has been changed ("), err)
        with open(self.path("short.orxz"), "wb") as f:
            f.write(data[:60])
        code, out, err = run(["inspect", self.path("short.orxz")])
        self.assertEqual((code, out), (3, b""))
        self.assertEqual(err, b"Damaged: The file is damaged, incomplete or has been changed "
                              b"(the header is cut short). Ask the sender for a new copy.\n")

        code, out, err = run(["inspect", self.path("docs", "report.txt")])
        self.assertEqual((code, out), (4, b""))
        self.assertEqual(err, b"Unsupported: This is not an archive this app can open "
                              b"(it is neither a .orxz file nor a zip).\n")
        code, out, err = run(["extract", self.path("nope.orxz")])
        self.assertEqual((code, out, err), (1, b"", f"Failed: {self.path('nope.orxz')} does not exist.\n".encode()))
        self.assertEqual(partial_items(self.dir), [])
        self.assertFalse(os.path.exists(self.path("x")) or os.path.exists(self.path("y")))

    def test_what_it_cannot_open_ends_with_4_and_leaves_nothing(self):
        """A file that is no archive, a zip cut short (its end record lost) and a zip whose entry
        uses a compression method this app does not read: exit 4 with the reason, before
        anything is written."""
        self.sample()
        zipped = self.path("a.zip")
        self.encrypt([self.path("docs")], zipped, "--zip")
        with open(zipped, "rb") as f:
            data = f.read()
        for name, cut in (("half.zip", len(data) // 2), ("end-lost.zip", len(data) - 10)):
            with open(self.path(name), "wb") as f:
                f.write(data[:cut])
        with zipfile.ZipFile(self.path("bzip2.zip"), "w", compression=zipfile.ZIP_BZIP2) as z:
            z.writestr("x.txt", "hello " * 100)
        no_end = (b"Unsupported: This is not something this app can encrypt or extract "
                  b"(not a zip file (no end of central directory record)).\n")
        cases = [
            (self.path("docs", "report.txt"), b"Unsupported: This is not an archive this app can open "
                                               b"(it is neither a .orxz file nor a zip).\n"),
            (self.path("half.zip"), no_end),
            (self.path("end-lost.zip"), no_end),
            (self.path("bzip2.zip"), b"Unsupported: This is not something this app can encrypt or extract "
                                     b"(x.txt uses compression method 12).\n"),
        ]
        before = sorted(read_tree(self.dir))
        for archive, message in cases:
            for dest in ([], ["-o", self.path("out")]):
                args = ["extract", archive, *dest, "--passphrase-stdin"]
                self.assertEqual(run(args, stdin=PASS.encode() + b"\n"), (4, b"", message), args)
                self.assertEqual(sorted(read_tree(self.dir)), before, args)


class Collisions(Scratch):
    def test_encrypt_refuses_an_existing_archive_without_force(self):
        self.sample()
        archive = self.path("a.orxz")
        with open(archive, "wb") as f:
            f.write(b"keep me")
        code, out, err = run(["encrypt", self.path("docs"), "-o", archive, "--passphrase-stdin"], stdin=PASS.encode())
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, f"Already exists: {archive} already exists. Choose another name or folder. "
                              "Use --force to replace it.\n".encode())
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        self.encrypt([self.path("docs")], archive, "--force")
        self.assertEqual(run(["inspect", archive])[0], 0)

    def test_extract_refuses_a_taken_name_without_force(self):
        self.sample()
        archive = self.path("a.zip")
        self.encrypt([self.path("docs")], archive, "--zip")
        dest = self.path("dest")
        write_tree(dest, {"docs/old.txt": b"old"})
        args = ["extract", archive, "-o", dest, "--passphrase-stdin"]
        code, out, err = run(args, stdin=PASS.encode())
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, f"Already exists: {dest}/docs already exists. Choose another name or folder. "
                              "Use --force to replace it.\n".encode())
        self.assertEqual(read_tree(dest), {"docs": None, "docs/old.txt": b"old"})
        code, out, err = run(args + ["--force"], stdin=PASS.encode())
        self.assertEqual((code, out, err), (0, f"{dest}/docs\n".encode(), b""))
        self.assertEqual(read_tree(os.path.join(dest, "docs")), read_tree(self.path("docs")))


class Refusals(Scratch):
    def test_pipes_and_devices_fail_at_once(self):
        fifo = self.path("pipe.zip")
        os.mkfifo(fifo)
        for args, path in ((["inspect", fifo], fifo), (["extract", fifo, "--passphrase-stdin"], fifo),
                           (["inspect", "/dev/null"], "/dev/null")):
            code, out, err = run(args, stdin=PASS.encode())
            self.assertEqual((code, out, err), (1, b"", f"Failed: {path} is not a regular file.\n".encode()))

    def test_an_output_that_names_a_folder_or_nothing(self):
        self.sample()
        os.mkdir(self.path("there"))
        cases = [
            (["encrypt", self.path("docs"), "-o", self.path("newdir") + "/"],
             f"Failed: The folder {self.path('newdir')}/ does not exist.\n"),
            (["encrypt", self.path("docs"), "-o", self.path("there") + "/", "--force"],
             f"Failed: {self.path('there')}/ is a folder. Name the archive file instead.\n"),
        ]
        for args, err_want in cases:
            self.assertEqual(run(args + ["--passphrase-stdin"], stdin=PASS.encode()), (1, b"", err_want.encode()))
        archive = self.path("a.zip")
        self.encrypt([self.path("docs")], archive, "--zip")
        # An empty path is the command line's fault, said as the others are.
        for args in (["encrypt", self.path("docs"), "-o", ""], ["extract", archive, "-o", ""]):
            self.assertEqual(run(args + ["--passphrase-stdin"], stdin=PASS.encode()),
                             (1, b"", b"-o needs a path after it, not an empty one.\n\n" + USAGE.encode() + b"\n"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.zip", "docs", "there"])

    def test_a_file_or_a_dangling_link_where_a_folder_is_needed(self):
        # Each sentence names the part of the path that is wrong, as it was given, escaped.
        self.sample()
        archive = self.path("a.orxz")
        self.encrypt([self.path("docs")], archive)
        with open(self.path("a\tfile"), "wb") as f:
            f.write(b"a file")
        os.symlink("a\tfile", self.path("file\tlink"))
        os.symlink("nowhere", self.path("dang\tling"))
        before = sorted(os.listdir(self.dir))
        extract = ["extract", archive, "--passphrase-stdin", "-o"]
        encrypt = ["encrypt", "docs", "--passphrase-stdin", "-o"]
        cases = [
            (encrypt + ["a\tfile/"], "a\\tfile/ is a file, not a folder."),
            (encrypt + ["file\tlink/"], "file\\tlink/ is a file, not a folder."),
            (encrypt + ["file\tlink/x.orxz"], "file\\tlink is a file, not a folder."),
            (encrypt + ["./a\tfile/sub/x.orxz"], "./a\\tfile is a file, not a folder."),
            (extract + ["a\tfile/new"], "a\\tfile is a file, not a folder."),
            (extract + ["new/../file\tlink/new"], "new/../file\\tlink is a file, not a folder."),
            (extract + ["dang\tling/new"],
             "dang\\tling is a link that leads to nothing. Name an existing folder or a new one."),
        ]
        for args, sentence in cases:
            self.assertEqual(run(args, stdin=PASS.encode(), cwd=self.dir),
                             (1, b"", f"Failed: {sentence}\n".encode()), args)
            self.assertEqual(sorted(os.listdir(self.dir)), before, args)

    def test_a_folder_holding_a_link_is_refused_as_a_whole(self):
        # Not skipped: the whole folder is refused, naming the link, and nothing is written.
        self.sample()
        os.symlink("../report.txt", self.path("docs", "deep", "er", "link"))
        for ext, extra in ((".orxz", []), (".zip", ["--zip"])):
            args = ["encrypt", self.path("docs"), "-o", self.path("a" + ext), "--passphrase-stdin", *extra]
            self.assertEqual(run(args, stdin=PASS.encode()),
                             (4, b"", b"Unsupported: This is not something this app can encrypt or extract "
                                      b"(docs/deep/er/link is a symbolic link, which is not archived).\n"), ext)
            self.assertEqual(os.listdir(self.dir), ["docs"], ext)


def as_nobody():
    os.setgroups([])
    os.setresgid(65534, 65534, 65534)
    os.setresuid(65534, 65534, 65534)


class Replacing(ScratchForOthers):
    @unittest.skipUnless(os.geteuid() == 0, "acting as another user needs root")
    def test_force_names_the_remains_of_what_it_could_not_delete(self):
        self.sample()
        archive = self.path("a.zip")
        self.encrypt([self.path("docs")], archive, "--zip")
        os.chmod(archive, 0o644)
        dest = self.path("dest")
        write_tree(dest, {"docs/locked/old.txt": b"old"})
        for d, dirs, files in os.walk(dest):
            for name in [d] + [os.path.join(d, f) for f in files]:
                os.chown(name, 65534, 65534)
        os.chmod(os.path.join(dest, "docs", "locked"), 0o555)
        code, out, err = run(["extract", archive, "-o", dest, "--passphrase-stdin", "--force"],
                             stdin=PASS.encode(), preexec=as_nobody, program=self.program, cwd=self.dir)
        self.assertEqual((code, out), (0, f"{dest}/docs\n".encode()), err)
        self.assertEqual(read_tree(os.path.join(dest, "docs")), read_tree(self.path("docs")))
        remains = [n for n in os.listdir(dest) if n != "docs"]
        self.assertEqual(len(remains), 1, remains)
        remains = os.path.join(dest, remains[0])
        self.assertEqual(err, ("Warning: What was replaced could not be deleted completely. "
                               f"What is left of it is in {remains}.\n").encode())
        found = [os.path.join(d, f) for d, _, files in os.walk(remains) for f in files]
        self.assertEqual([os.path.basename(f) for f in found], ["old.txt"])


class PartlyPlaced(ScratchForOthers):
    """A failure once the first item is in place keeps what was placed and says so: only part
    of the archive was extracted, into which folder, and what stopped the rest."""

    @unittest.skipUnless(os.geteuid() == 0, "acting as another user needs root")
    def test_force_that_cannot_replace_a_read_only_folder(self):
        write_tree(self.dir, {"aa": b"new aa", "bb/new.txt": b"new bb"})
        dest = self.path("dest")
        write_tree(dest, {"bb/old.txt": b"old bb"})
        for d, _, files in os.walk(dest):
            for name in [d] + [os.path.join(d, f) for f in files]:
                os.chown(name, 65534, 65534)
        os.chmod(os.path.join(dest, "bb"), 0o555)
        for zip_format in (False, True):
            archive = self.path("a.zip" if zip_format else "a.orxz")
            self.encrypt([self.path("aa"), self.path("bb")], archive, *(["--zip"] if zip_format else []))
            os.chmod(archive, 0o644)
            code, out, err = run(["extract", archive, "-o", dest, "--passphrase-stdin", "--force"],
                                 stdin=PASS.encode(), preexec=as_nobody, program=self.program, cwd=self.dir)
            self.assertEqual((code, out, err.decode()),
                             (1, b"", f"Failed: Only part of the archive was extracted, into {dest}: bb could not be "
                                      "placed. A file could not be read or written: Permission denied (os error 13).\n"),
                             zip_format)
            self.assertEqual(read_tree(dest), {"aa": b"new aa", "bb": None, "bb/old.txt": b"old bb"}, zip_format)
            os.remove(os.path.join(dest, "aa"))


class PassphraseStdin(Scratch):
    def test_line_endings_spaces_and_first_line_only(self):
        self.sample()
        # Encrypted with CRLF, opened with LF: the carriage return is not part of it.
        archive = self.path("a.orxz")
        code, _, err = run(["encrypt", self.path("docs"), "-o", archive, "--passphrase-stdin"],
                           stdin=PASS.encode() + b"\r\nsecond line\n")
        self.assertEqual((code, err), (0, b""))
        for line, ok in ((PASS + "\n", True), (PASS, True), (PASS + "\r\nmore", True),
                         (" " + PASS + "\n", False), (PASS + " \n", False), ("\n" + PASS, False)):
            dest = self.path("d" + str(len(os.listdir(self.dir))))
            code, out, err = run(["extract", archive, "-o", dest, "--passphrase-stdin"], stdin=line.encode())
            if ok:
                self.assertEqual((code, err), (0, b""), repr(line))
            elif line.startswith("\n"):
                self.assertEqual((code, err), (1, b"Failed: Standard input held no passphrase.\n"))
            else:
                self.assertEqual(code, 2, repr(line))  # leading and trailing spaces are kept

    def test_empty_weak_and_overlong_passphrases(self):
        self.sample()
        archive = self.path("a.orxz")
        base = ["encrypt", self.path("docs"), "-o", archive, "--passphrase-stdin"]
        cases = [
            (b"", b"Failed: Standard input held no passphrase.\n"),
            (b"\n", b"Failed: Standard input held no passphrase.\n"),
            (b"\r\n" + PASS.encode(), b"Failed: Standard input held no passphrase.\n"),
            (b"short\n", b"Failed: The passphrase is too weak. Use at least 12 characters.\n"),
            (b"x" * (1 << 20 | 1), b"Failed: A file could not be read or written: "
                                   b"the first line of standard input is longer than 1 MiB.\n"),
            (b"caf\xe9 caf\xe9 caf\xe9 caf\xe9\n", b"Failed: A file could not be read or written: "
                                                   b"the first line of standard input is not UTF-8 text.\n"),
        ]
        for stdin, err_want in cases:
            self.assertEqual(run(base, stdin=stdin), (1, b"", err_want))
        self.assertEqual(run(base + ["--zip"], stdin=b"fifteen chars!!\n"),
                         (1, b"", b"Failed: The passphrase is too weak. Use at least 20 characters. "
                                  b"A .zip leaves a short passphrase much easier to guess.\n"))
        self.assertFalse(os.path.exists(archive))
        self.assertEqual(partial_items(self.dir), [])


class NoTerminal(Scratch):
    def test_refusals_without_a_terminal(self):
        self.sample()
        code, out, err = run(["encrypt", self.path("docs")])
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, b"Failed: There is no terminal to show the generated passphrase on, and it is never "
                              b"written to a file. Run this in a terminal, or give your own with --passphrase-stdin.\n")
        self.assertEqual(os.listdir(self.dir), ["docs"])
        archive = self.path("a.orxz")
        self.encrypt([self.path("docs")], archive)
        code, out, err = run(["extract", archive, "-o", self.path("x")])
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, b"Failed: There is no terminal to ask for the passphrase on. Use --passphrase-stdin.\n")

    def test_plain_and_zipcrypto_zips(self):
        # Info-ZIP marks no name as UTF-8, so readers take them as code page 437: ASCII only.
        write_tree(self.dir, {"docs/a.txt": b"alpha\n" * 999, "docs/sub/b.bin": os.urandom(5000), "docs/e": None})
        plain = self.path("plain.zip")
        subprocess.run(["zip", "-qr", plain, "docs"], cwd=self.dir, check=True)
        code, out, err = run(["extract", plain, "-o", self.path("p")])  # no passphrase asked
        self.assertEqual((code, out, err), (0, (self.path("p", "docs") + "\n").encode(), b""))
        self.assertEqual(read_tree(self.path("p", "docs")), read_tree(self.path("docs")))

        weak = self.path("weak.zip")
        subprocess.run(["zip", "-qr", "-P", PASS, weak, "docs"], cwd=self.dir, check=True)
        code, out, err = run(["extract", weak, "-o", self.path("w"), "--passphrase-stdin"], stdin=PASS.encode())
        self.assertEqual((code, out), (0, (self.path("w", "docs") + "\n").encode()))
        self.assertEqual(err, b"Warning: This zip used ZipCrypto, which is weak encryption: do not count on it to "
                              b"have kept the files private or unchanged.\n")
        self.assertEqual(read_tree(self.path("w", "docs")), read_tree(self.path("docs")))
        # A failed extraction gives no warning.
        code, out, err = run(["extract", weak, "-o", self.path("v"), "--passphrase-stdin"], stdin=b"wrong one\n")
        self.assertEqual((code, out), (2, b""))
        self.assertNotIn(b"Warning", err)


class Terminal:
    """orx-zip on a pseudo-terminal of its own: standard input and standard error are the
    terminal (or as given), standard output is a pipe."""

    def __init__(self, args, stdin_null=True, preexec=None, env=None, job_control=False):
        """With `job_control`, the program runs as a shell runs a job: in a process group of its
        own in the terminal's foreground, its parent the session's leader, which passes its exit
        code on; so Ctrl-Z stops it (a stop in an orphaned process group, as the session's
        leader's would be, is discarded). `job` is the program's process either way."""
        out_r, out_w = os.pipe()
        job_r, job_w = os.pipe()
        pid, master = pty.fork()
        if pid == 0:
            try:
                os.close(out_r)
                os.close(job_r)
                os.dup2(out_w, 1)
                if job_control:
                    job = os.fork()
                    if job:
                        os.write(job_w, str(job).encode())
                        os.close(job_w)
                        _, status = os.waitpid(job, 0)
                        os._exit(os.waitstatus_to_exitcode(status) & 0xff)
                    os.setpgid(0, 0)
                    signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # taking the foreground from behind
                    os.tcsetpgrp(2, os.getpgrp())
                    signal.signal(signal.SIGTTOU, signal.SIG_DFL)  # an ignored one would outlive exec
                else:
                    os.write(job_w, str(os.getpid()).encode())
                os.close(job_w)
                if stdin_null:
                    fd = os.open("/dev/null", os.O_RDONLY)
                    os.dup2(fd, 0)
                if preexec:
                    preexec()
                os.execve(ORX_ZIP, [ORX_ZIP, *args], os.environ if env is None else env)
            finally:
                os._exit(127)
        os.close(out_w)
        os.close(job_w)
        with os.fdopen(job_r, "rb") as f:
            self.job = int(f.read())
        self.pid, self.master, self.out_r = pid, master, out_r
        self.screen = b""
        self.status = None
        self.echo_at_end = None

    def read_until(self, text, timeout=HANG_GUARD):
        deadline = time.monotonic() + timeout
        while text not in self.screen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {text!r}; screen: {self.screen!r}")
            if select.select([self.master], [], [], left)[0]:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError as e:
                    if e.errno != errno.EIO:
                        raise
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"terminal closed before {text!r}; screen: {self.screen!r}")
                self.screen += chunk

    def echo_on(self):
        return bool(termios.tcgetattr(self.master)[3] & termios.ECHO)

    def type(self, data):
        os.write(self.master, data)

    def finish(self, timeout=HANG_GUARD):
        """Reads the rest of the screen and standard output; gives (exit code, stdout)."""
        out = b""
        deadline = time.monotonic() + timeout
        fds = [self.master, self.out_r]
        while fds and time.monotonic() < deadline:
            for fd in select.select(fds, [], [], 1)[0]:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    fds.remove(fd)
                elif fd == self.master:
                    self.screen += chunk
                else:
                    out += chunk
        _, status = os.waitpid(self.pid, 0)
        self.echo_at_end = self.echo_on()
        os.close(self.out_r)
        os.close(self.master)
        self.status = status
        return (os.waitstatus_to_exitcode(status), out)


class OnATerminal(Scratch):
    def test_generated_passphrase_is_shown_once_after_the_progress_line(self):
        self.sample()
        archive = self.path("a.orxz")
        t = Terminal(["encrypt", self.path("docs"), "-o", archive])
        code, out = t.finish()
        self.assertEqual((code, out), (0, archive.encode() + b"\n"), t.screen)
        screen = t.screen.replace(b"\r\n", b"\n")
        head = b"\n\nPassphrase, shown once:\n\n    "
        self.assertIn(head, screen)
        before, after = screen.split(head)
        # The progress line ("\r<done> of <total>    ") came first and was ended.
        self.assertTrue(before.startswith(b"\r") and b" of " in before, before)
        words = after.split(b"\n")[0]
        self.assertEqual(after[len(words):], b"\n\nSend it another way, not in the same email as the archive.\n"
                                             b"A lost passphrase cannot be recovered.\n\n")
        self.assertGreaterEqual(words.count(b"-"), 6)
        code, out, err = run(["extract", archive, "-o", self.path("x"), "--passphrase-stdin"], stdin=words + b"\n")
        self.assertEqual((code, err), (0, b""))

    def test_progress_line_while_extracting_and_none_without_a_terminal(self):
        self.sample()
        archive = self.path("a.zip")
        self.encrypt([self.path("docs")], archive, "--zip")
        t = Terminal(["extract", archive, "-o", self.path("x"), "--passphrase-stdin"], stdin_null=False)
        t.read_until(b"Passphrase: ")  # typed before it, the line would be shown, then dropped
        t.type(PASS.encode() + b"\n")
        code, out = t.finish()
        self.assertEqual(code, 0, t.screen)
        # Extraction shows a growing count with no total, closed by a line feed.
        screen = t.screen.replace(b"\r\n", b"\n")
        self.assertRegex(screen, rb"\r[0-9.]+ (bytes|KiB|MiB)    \n$")
        self.assertNotIn(b" of ", screen)

    def test_archive_removed_when_its_passphrase_cannot_be_shown(self):
        write_tree(self.dir, {"big/data.bin": os.urandom(48 << 20)})
        archive = self.path("a.zip")
        t = Terminal(["encrypt", self.path("big"), "-o", archive, "--zip"],
                     preexec=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        t.read_until(b" of ")  # the operation has started on a working terminal
        os.close(t.master)  # the terminal goes away before the passphrase can be shown
        _, status = os.waitpid(t.pid, 0)
        os.close(t.out_r)
        self.assertEqual(os.waitstatus_to_exitcode(status), 1)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big"])


def screen_text(screen):
    """What a terminal shows as text: its line ends (a carriage return and a line feed) as line feeds."""
    return screen.replace(b"\r\n", b"\n")


class TypingAPassphrase(Scratch):
    """The passphrase typed on a terminal, at the prompt or with --passphrase-stdin and the
    terminal as standard input, is asked for the same way: after the prompt "Passphrase: ",
    without echo, and the echo comes back whichever way the wait ends (Enter, SIGTERM,
    SIGHUP, Ctrl-Z; Ctrl-C: CtrlCAtThePrompt). The text typed is never on the screen."""

    def setUp(self):
        super().setUp()
        self.sample()
        self.orx = self.path("a.orxz")
        self.encrypt([self.path("docs")], self.orx)

    def runs(self):
        """(what, arguments, standard input /dev/null) for each way of asking on a terminal,
        each into something new."""
        n = len(os.listdir(self.dir))
        return [("extract at the prompt", ["extract", self.orx, "-o", self.path(f"x{n}")], True),
                ("extract from stdin", ["extract", self.orx, "-o", self.path(f"y{n}"), "--passphrase-stdin"], False),
                ("encrypt from stdin", ["encrypt", self.path("docs"), "-o", self.path(f"b{n}.orxz"),
                                        "--passphrase-stdin"], False)]

    def check_done(self, what, args):
        """What a run given PASS made opens, and holds what it should."""
        dest = args[args.index("-o") + 1]
        if args[0] == "extract":
            self.assertEqual(read_tree(os.path.join(dest, "docs")), read_tree(self.path("docs")), what)
        else:
            code, _, err = run(["extract", dest, "-o", dest + ".out", "--passphrase-stdin"], stdin=PASS.encode())
            self.assertEqual((code, err), (0, b""), what)

    def test_typed_text_is_never_shown(self):
        for what, args, stdin_null in self.runs():
            t = Terminal(args, stdin_null=stdin_null)
            t.read_until(b"Passphrase: ")
            self.assertFalse(t.echo_on(), what)
            t.type(PASS.encode() + b"\r")
            code, out = t.finish()
            self.assertEqual(code, 0, (what, t.screen))
            self.assertEqual(out, (args[args.index("-o") + 1] + ("/docs" if args[0] == "extract" else "") +
                                   "\n").encode(), what)
            self.assertNotIn(PASS.encode(), t.screen, what)
            self.assertNotIn(PASS.encode()[:4], t.screen, what)
            # The line end typed shows, so what follows starts on a line of its own.
            self.assertTrue(screen_text(t.screen).startswith(b"Passphrase: \n"), (what, t.screen))
            self.assertTrue(t.echo_at_end, what)
            self.check_done(what, args)

    def test_echo_comes_back_when_the_wait_is_ended_by_a_signal(self):
        for what, args, stdin_null in self.runs():
            for sig in (signal.SIGTERM, signal.SIGHUP):
                t = Terminal(args, stdin_null=stdin_null)
                t.read_until(b"Passphrase: ")
                self.assertFalse(t.echo_on(), (what, sig))
                os.kill(t.pid, sig)
                _, status = os.waitpid(t.pid, 0)
                self.assertEqual(os.waitstatus_to_exitcode(status), -sig, (what, sig))
                self.assertTrue(t.echo_on(), (what, sig))
                os.close(t.master)
                os.close(t.out_r)

    def test_echo_comes_back_while_stopped_by_ctrl_z(self):
        for what, args, stdin_null in self.runs():
            t = Terminal(args, stdin_null=stdin_null, job_control=True)
            t.read_until(b"Passphrase: ")
            self.assertFalse(t.echo_on(), what)
            t.type(b"\x1a")  # the terminal's suspend character, as Ctrl-Z types it
            until(self, lambda: (proc_status(t.job) or {}).get("State", "").startswith("T"), (what, "stopped"))
            self.assertTrue(t.echo_on(), what)
            os.kill(t.job, signal.SIGCONT)  # fg
            until(self, lambda: not t.echo_on(), (what, "echo off again once continued"))
            t.type(PASS.encode() + b"\r")
            code, out = t.finish()
            self.assertEqual(code, 0, (what, t.screen))
            self.assertNotIn(PASS.encode()[:4], t.screen, what)
            self.assertTrue(t.echo_at_end, what)
            self.check_done(what, args)

    def test_lines_that_are_refused(self):
        not_utf8 = b"caf\xe9 caf\xe9 caf\xe9 caf\xe9"
        prompt, extract_stdin, _ = self.runs()
        cases = [(prompt, b"", b"Failed: No passphrase was entered.\n"),
                 (prompt, not_utf8, b"Failed: A file could not be read or written: "
                                    b"the line typed at the terminal is not UTF-8 text.\n"),
                 # Asked for on standard input, it is named so, as from a pipe.
                 (extract_stdin, b"", b"Failed: Standard input held no passphrase.\n"),
                 (extract_stdin, not_utf8, b"Failed: A file could not be read or written: "
                                           b"the first line of standard input is not UTF-8 text.\n")]
        for (what, args, stdin_null), typed, line in cases:
            t = Terminal(args, stdin_null=stdin_null)
            t.read_until(b"Passphrase: ")
            t.type(typed + b"\r")
            code, out = t.finish()
            self.assertEqual((code, out), (1, b""), (what, typed))
            # The prompt's line, ended by the line end typed, then the failure: nothing between.
            self.assertEqual(screen_text(t.screen), b"Passphrase: \n" + line, (what, typed))
            self.assertTrue(t.echo_at_end, (what, typed))
            self.assertEqual(sorted(os.listdir(self.dir)), ["a.orxz", "docs"], (what, typed))


def until(test, reached, what):
    """Waits for `reached()`, judged by the state it looks at; the clock only guards against a
    run that never gets there."""
    deadline = time.monotonic() + HANG_GUARD
    while not reached():
        if time.monotonic() > deadline:
            test.fail(f"{what}: not reached {HANG_GUARD} s on")
        time.sleep(0.001)


def wait_for_the_wait(test, pid, what):
    """Waits, judged by the state the program is in, until it awaits its passphrase."""
    while not waiting_for_input(pid):
        done, _ = os.waitpid(pid, os.WNOHANG)
        test.assertEqual(done, 0, f"{what}: ended before it waited for the passphrase")
        time.sleep(0.001)


def exit_after_ctrl_c(test, pid, what):
    """The exit code of `pid`, which was sent a Ctrl-C; a run still waiting fails `test`."""
    deadline = time.monotonic() + HANG_GUARD
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            test.fail(f"{what}: still waiting for the passphrase {HANG_GUARD} s after Ctrl-C")
        time.sleep(0.01)


def ctrl_c_on_open_stdin(test, args, what, program=None, preexec=None):
    """Runs orx-zip with standard input a pipe that stays open, sends SIGINT once it awaits
    the passphrase there; gives (exit code, stdout, stderr)."""
    with subprocess.Popen([program or ORX_ZIP, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, preexec_fn=preexec) as p:
        wait_for_the_wait(test, p.pid, what)
        p.send_signal(signal.SIGINT)
        p.returncode = exit_after_ctrl_c(test, p.pid, what)
        out, err = p.stdout.read(), p.stderr.read()  # its input is still open
    return p.returncode, out, err


class AwaitingThePassphrase(Scratch):
    """Runs that await their passphrase, each into something new, and what to check after."""

    def setUp(self):
        super().setUp()
        self.sample()
        self.orx, self.zip = self.path("a.orxz"), self.path("a.zip")
        self.encrypt([self.path("docs")], self.orx)
        self.encrypt([self.path("docs")], self.zip, "--zip")
        self.before = sorted(os.listdir(self.dir))

    def runs(self):
        """(what, arguments): both commands, both formats, each into something new."""
        return [("extract orx1", ["extract", self.orx, "-o", self.path("new", "x")]),
                ("extract zip", ["extract", self.zip, "-o", self.path("new", "x")]),
                ("encrypt orx1", ["encrypt", self.path("docs"), "-o", self.path("b.orxz")]),
                ("encrypt zip", ["encrypt", self.path("docs"), "-o", self.path("b.zip"), "--zip"])]

    def rest_of(self, fd):
        """What is left to read on `fd` (a terminal's or a pipe's end) after the program ended."""
        data = b""
        while select.select([fd], [], [], HANG_GUARD)[0]:
            try:
                chunk = os.read(fd, 65536)
            except OSError as e:  # a terminal with no program left on it
                if e.errno != errno.EIO:
                    raise
                chunk = b""
            if not chunk:
                return data
            data += chunk
        self.fail(f"nothing more, yet no end, {HANG_GUARD} s after the program ended")

    def check_nothing_made(self, what):
        self.assertEqual(sorted(os.listdir(self.dir)), self.before, what)


class CtrlCAtThePrompt(AwaitingThePassphrase):
    """Ctrl-C while the passphrase is awaited, at the terminal prompt or on standard input
    that never ends, ends the run at once as cancelled: the terminal's echo is back and
    nothing was created, neither the destination folder nor an archive."""

    def test_at_the_terminal(self):
        # The prompt of extract, and --passphrase-stdin with the terminal as standard input:
        # both ask the same way.
        cases = [(what, args, True) for what, args in self.runs() if args[0] == "extract"]
        cases += [(what + " from stdin", args + ["--passphrase-stdin"], False) for what, args in self.runs()]
        for what, args, stdin_null in cases:
            t = Terminal(args, stdin_null=stdin_null)
            t.read_until(b"Passphrase: ")
            self.assertFalse(t.echo_on(), what)
            t.type(b"\x03")  # the terminal's interrupt character, as Ctrl-C types it
            code = exit_after_ctrl_c(self, t.pid, what)
            t.screen += self.rest_of(t.master)
            out = self.rest_of(t.out_r)
            echo = t.echo_on()
            os.close(t.master)
            os.close(t.out_r)
            self.assertEqual((code, out), (1, b""), (what, t.screen))
            screen = t.screen.replace(b"\r\n", b"\n")
            # On a line of its own, not after the prompt.
            self.assertTrue(screen.endswith(b"Passphrase: \n" + CANCELLED), (what, t.screen))
            self.assertTrue(echo, what)
            self.check_nothing_made(what)

    def test_on_standard_input_that_stays_open(self):
        for what, args in self.runs():
            # A shell starts a background job with Ctrl-C ignored; it must end the wait all the same.
            for ignored in (False, True):
                preexec = (lambda: signal.signal(signal.SIGINT, signal.SIG_IGN)) if ignored else None
                self.assertEqual(ctrl_c_on_open_stdin(self, args + ["--passphrase-stdin"], (what, ignored),
                                                      preexec=preexec), (1, b"", CANCELLED), (what, ignored))
                self.check_nothing_made((what, ignored))



HOLD_VARIABLE = "BREVANE_TEST_HOLD_BEFORE_WAIT"  # the test build's hold (see await_input)
HOLD_SAID = b"HOLD-BEFORE-WAIT\n"


def holds_the_wait(program):
    """Whether `program` is a test build, which can hold its wait for input."""
    with open(program, "rb") as f:
        return HOLD_VARIABLE.encode() in f.read()


def ctrl_c_when_held(test, args, what, program=None, preexec=None):
    """Runs orx-zip held before its wait for the passphrase on standard input, a pipe that stays
    open, and sends SIGINT once it says it is held; gives (exit code, stdout, stderr after the
    line saying so)."""
    with subprocess.Popen([program or ORX_ZIP, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, preexec_fn=preexec,
                          env=dict(os.environ, **{HOLD_VARIABLE: "1"})) as p:
        said = b""
        while not said.endswith(HOLD_SAID):
            test.assertTrue(select.select([p.stderr], [], [], HANG_GUARD)[0], (what, said))
            chunk = os.read(p.stderr.fileno(), 1)
            test.assertNotEqual(chunk, b"", (what, said))
            said += chunk
        test.assertEqual(said, HOLD_SAID, what)
        p.send_signal(signal.SIGINT)
        p.returncode = exit_after_ctrl_c(test, p.pid, what)
        out, err = p.stdout.read(), p.stderr.read()  # its input is still open
    return p.returncode, out, err


class CtrlCAsTheWaitBegins(AwaitingThePassphrase):
    """A Ctrl-C that comes after the last look at the cancel flag and before the wait for the
    passphrase begins ends that wait all the same: the run is cancelled, not left waiting for a
    line nobody types. The test build holds the run at that moment (and says so) until the
    Ctrl-C has been taken; whether the wait then ends is judged by the run ending, the clock
    only a guard against one that never does."""

    def setUp(self):
        if not holds_the_wait(ORX_ZIP):
            self.skipTest("a build without the test hooks cannot be held before its wait")
        super().setUp()

    def test_at_the_terminal(self):
        extract, _, encrypt, _ = self.runs()
        for what, args, stdin_null in ((extract[0] + " at the prompt", extract[1], True),
                                       (encrypt[0] + " from stdin", encrypt[1] + ["--passphrase-stdin"], False)):
            t = Terminal(args, stdin_null=stdin_null, env=dict(os.environ, **{HOLD_VARIABLE: "1"}))
            t.read_until(b"Passphrase: " + HOLD_SAID.replace(b"\n", b"\r\n"))
            t.type(b"\x03")  # Ctrl-C
            code = exit_after_ctrl_c(self, t.pid, what)
            t.screen += self.rest_of(t.master)
            out = self.rest_of(t.out_r)
            echo = t.echo_on()
            os.close(t.master)
            os.close(t.out_r)
            self.assertEqual((code, out), (1, b""), (what, t.screen))
            self.assertTrue(screen_text(t.screen).endswith(b"\n" + CANCELLED), (what, t.screen))
            self.assertTrue(echo, what)
            self.check_nothing_made(what)

    def test_on_standard_input_that_stays_open(self):
        for what, args in self.runs():
            self.assertEqual(ctrl_c_when_held(self, args + ["--passphrase-stdin"], what), (1, b"", CANCELLED), what)
            self.check_nothing_made(what)


class ControlCharactersInNames(Scratch):
    """Names holding line ends, escape sequences and other control characters, from an
    archive or from the command line, are written in the escaped form on standard output
    and standard error: one line per item, nothing that moves the terminal's cursor; the
    files keep their true names."""

    NAMES = {  # the true name: how it is shown
        "new\nline": "new\\nline",
        "x\r\x1b[2KAll files verified OK": "x\\r\\x1b[2KAll files verified OK",
        "bell\x07 tab\t del\x7f": "bell\\x07 tab\\t del\\x7f",
        "c1 \u0085\u009b[2J": "c1 \\x85\\x9b[2J",
        "evil\u202etxt.exe \u2066\u061c": "evil\\u202etxt.exe \\u2066\\u061c",
        "ls\u2028ps\u2029\u200e": "ls\\u2028ps\\u2029\\u200e",
        "caf\u00e9 \u65e5\u672c \U0001f511": "caf\u00e9 \u65e5\u672c \U0001f511",
    }
    # The bidirectional controls: left open, each reorders the rest of a line on a terminal.
    REORDERING = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"

    def assert_lines(self, output, count, what):
        """`output` (bytes) is `count` lines by Python's own reading, none of them holding a
        character that reorders the line."""
        text = output.decode()
        self.assertEqual(len(text.splitlines()), count, (what, text))
        self.assertEqual([c for c in text if c in self.REORDERING], [], (what, text))

    def check_extracted(self, archive, dest, names, stdin):
        """Extracts `archive`, whose top-level items are `names` (files holding their own
        names), into `dest`; then once more, where the first name is taken."""
        code, out, err = run(["extract", archive, "-o", dest, *(["--passphrase-stdin"] if stdin else [])],
                             stdin=stdin)
        self.assertEqual((code, err), (0, b""), archive)
        ordered = sorted(names, key=str.encode)
        self.assert_lines(out, len(names), archive)
        self.assertEqual(out.decode(), "".join(f"{dest}/{self.NAMES[n]}\n" for n in ordered), archive)
        self.assertEqual(read_tree(dest), {n: n.encode() for n in names}, archive)
        code, out, err = run(["extract", archive, "-o", dest, *(["--passphrase-stdin"] if stdin else [])],
                             stdin=stdin)
        self.assertEqual((code, out), (1, b""), archive)
        self.assert_lines(err, 1, archive)
        self.assertEqual(err.decode(), f"Already exists: {dest}/{self.NAMES[ordered[0]]} already exists. "
                                        "Choose another name or folder. Use --force to replace it.\n", archive)

    def test_archives_of_both_formats_and_a_foreign_zip(self):
        inputs = []
        for name in self.NAMES:
            write_tree(self.dir, {"in/" + name: name.encode()})
            inputs.append(self.path("in", name))
        for ext, extra in ((".orxz", []), (".zip", ["--zip"])):
            archive = self.path("a" + ext)
            self.assertEqual(self.encrypt(inputs, archive, *extra), archive.encode() + b"\n")
            self.check_extracted(archive, self.path("out" + ext), self.NAMES, PASS.encode())
        # Made by another program, nothing encrypted: no passphrase is asked.
        plain = self.path("plain.zip")
        hostile = ["new\nline", "x\r\x1b[2KAll files verified OK", "ls\u2028ps\u2029\u200e"]
        with zipfile.ZipFile(plain, "w") as z:
            for name in hostile:
                z.writestr(name, name)
        self.check_extracted(plain, self.path("out-plain"), hostile, b"")
        # A name inside a failure's sentence.
        with zipfile.ZipFile(self.path("bzip2.zip"), "w", compression=zipfile.ZIP_BZIP2) as z:
            z.writestr("a\nUnsupported: forged", "hello " * 100)
        self.assertEqual(run(["extract", self.path("bzip2.zip"), "-o", self.path("out-bzip2")]),
                         (4, b"", b"Unsupported: This is not something this app can encrypt or extract "
                                  b"(a\\nUnsupported: forged uses compression method 12).\n"))

    def test_names_given_on_the_command_line(self):
        self.sample()
        archive = self.path("new\n\\x0a\x1b[1A.orxz")
        self.assertEqual(self.encrypt([self.path("docs")], archive),
                         self.path("new\\n\\\\x0a\\x1b[1A.orxz").encode() + b"\n")
        self.assertTrue(os.path.isfile(archive))
        missing = self.path("gone\r\x1b[2K")
        self.assertEqual(run(["encrypt", missing, "-o", self.path("b.orxz"), "--passphrase-stdin"],
                             stdin=PASS.encode()),
                         (1, b"", f"Failed: {self.path('gone')}\\r\\x1b[2K does not exist.\n".encode()))
        self.assertEqual(run(["encrypt", "--\x1b[2Kforged"]),
                         (1, b"", f"Unknown option --\\x1b[2Kforged.\n\n{USAGE}\n".encode()))
        # A name that would reverse the rest of the line, or split it in two.
        archive = self.path("report\u202efdp.\u2028Done.orxz")
        out = self.encrypt([self.path("docs")], archive)
        self.assert_lines(out, 1, archive)
        self.assertEqual(out, self.path("report\\u202efdp.\\u2028Done.orxz").encode() + b"\n")
        self.assertTrue(os.path.isfile(archive))
        code, out, err = run(["encrypt", self.path("docs"), "-o", archive, "--passphrase-stdin"],
                             stdin=PASS.encode())
        self.assertEqual((code, out), (1, b""))
        self.assert_lines(err, 1, archive)


class Interrupting(Scratch):
    """Runs orx-zip in the background and sends it a signal while it works."""
    program = None  # ORX_ZIP unless a test class runs a copy of its own
    setup = None  # what the child does before the program starts

    def start(self, args, stdin, preexec=None):
        def prepare():
            if self.setup:
                self.setup()
            if preexec:
                preexec()
        p = subprocess.Popen([self.program or ORX_ZIP, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True, preexec_fn=prepare)
        p.stdin.write(stdin)
        p.stdin.close()
        p.stdin = None  # nothing more to give it
        return p

    @staticmethod
    def reached_while_running(p, reached):
        """Waits for `reached()` while `p` runs; False when `p` ended first. Judged by what the
        run has done, never by how long it took: a run that neither gets there nor ends is
        stopped by the group's own time limit, the only clock, a guard against a hang."""
        while not reached():
            if p.poll() is not None:
                return False
            time.sleep(0.001)
        return True

    def wait_while_running(self, p, reached, ended):
        """Waits for `reached()` while `p` runs; the run ending first fails with `ended`."""
        self.assertTrue(self.reached_while_running(p, reached), ended)

    @staticmethod
    def pause(p):
        """Stops `p` where it is (SIGSTOP; SIGCONT goes on): True once it has stopped, False
        when it ended first."""
        # Not through `p`, which would reap a run that has just ended: it stays to be waited for.
        os.kill(p.pid, signal.SIGSTOP)
        return os.waitid(os.P_PID, p.pid, os.WSTOPPED | os.WEXITED | os.WNOWAIT).si_code == os.CLD_STOPPED

    def interrupt_when_partial_appears(self, args, stdin, where, sig, ignore_in_parent=False):
        preexec = (lambda: signal.signal(sig, signal.SIG_IGN)) if ignore_in_parent else None
        p = self.start(args, stdin, preexec)
        # The signal comes while the run is stopped with its output just begun.
        self.wait_while_running(p, lambda: partial_items(where), "finished before it could be interrupted")
        self.assertTrue(self.pause(p), "finished before it could be interrupted")
        p.send_signal(sig)
        p.send_signal(signal.SIGCONT)
        out, err = p.communicate(timeout=HANG_GUARD)
        self.assertEqual((p.returncode, out, err), (1, b"", CANCELLED), sig)
        self.assertEqual(partial_items(self.dir), [])

    def interrupt_key_derivation(self, archive, dest, sig):
        """Extracts `archive` into the empty folder `dest` and sends `sig` once the key
        derivation has filled 256 MiB of its memory: the run must end at once, cancelled,
        with nothing left in `dest`. "At once" is counted in CPU time, which a busy machine
        does not stretch: by the signal the run has done about a 256th of the derivation's
        work (a quarter of its first pass of 64), and it must end having used less than 16
        times that again, a 16th of the derivation left to itself. The room is for the
        sanitizer builds, whose own bookkeeping of the 1 GiB costs CPU time at the end.
        The CPU time is watched while the run goes on, so a run that derives on regardless
        fails on it as soon as it has used too much."""
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        p = self.start(["extract", archive, "-o", dest, "--passphrase-stdin"], PASS.encode())
        self.wait_while_running(p, lambda: (resident_mib(p.pid) or 0) >= 256,
                                "ended before its key derivation was under way")
        before = cpu_seconds(p.pid)
        p.send_signal(sig)
        allowed = 16 * before
        # Only a guard against a run that neither ends nor works: the CPU time decides.
        guard = time.monotonic() + HANG_GUARD
        while p.poll() is None:
            used = cpu_seconds(p.pid) - before
            if used >= allowed or time.monotonic() > guard:
                p.kill()
                p.communicate()
                self.fail(f"{used:.2f} CPU seconds used after signal {sig}, against less than {allowed:.2f}, "
                          f"16 times those before it"
                          + ("" if used >= allowed else f"; still running {HANG_GUARD} s after it"))
            time.sleep(0.01)
        out, err = p.communicate()
        children_after = resource.getrusage(resource.RUSAGE_CHILDREN)
        used = sum(getattr(children_after, f) - getattr(children, f) for f in ("ru_utime", "ru_stime")) - before
        self.assertLess(used, allowed, f"CPU seconds used after signal {sig}, against 16 times those before it")
        self.assertEqual((p.returncode, out, err), (1, b"", CANCELLED), sig)
        self.assertEqual(os.listdir(dest), [], sig)


class Signals(Interrupting):
    """Ctrl-C, SIGTERM (timeout, kill, service managers) and SIGHUP (a closed terminal)
    cancel the work cleanly: nothing half-written and no decrypted file is left behind."""

    def test_each_signal_during_encryption(self):
        write_tree(self.dir, {"big/data.bin": os.urandom(96 << 20), "big/text.txt": b"lorem ipsum " * 100000})
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for zip_format in (False, True):
                archive = self.path("a.zip" if zip_format else "a.orxz")
                args = ["encrypt", self.path("big"), "-o", archive, "--passphrase-stdin",
                        *(["--zip"] if zip_format else [])]
                # A shell starts background jobs with Ctrl-C ignored; it must cancel all the same.
                self.interrupt_when_partial_appears(args, PASS.encode(), self.dir, sig,
                                                    ignore_in_parent=zip_format and sig == signal.SIGINT)
                self.assertFalse(os.path.exists(archive))

    def test_each_signal_during_extraction(self):
        write_tree(self.dir, {"big/data.bin": os.urandom(96 << 20)})
        for zip_format in (False, True):
            archive = self.path("a.zip" if zip_format else "a.orxz")
            self.encrypt([self.path("big")], archive, *(["--zip"] if zip_format else []))
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                dest = self.path("dest")
                os.mkdir(dest)
                self.interrupt_when_partial_appears(["extract", archive, "-o", dest, "--passphrase-stdin"],
                                                    PASS.encode(), dest, sig,
                                                    ignore_in_parent=not zip_format and sig == signal.SIGINT)
                self.assertEqual(os.listdir(dest), [])
                os.rmdir(dest)

    def test_each_signal_during_the_costliest_key_derivation(self):
        # A header may ask for a minute of key derivation at every attempt: it is stopped
        # like any other work, and the staging folder made before it goes.
        self.sample()
        self.encrypt([self.path("docs")], self.path("a.orxz"))
        archive = self.path("costly.orxz")
        with_costliest_key_derivation(self.path("a.orxz"), archive)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            dest = self.path("dest")
            os.mkdir(dest)
            self.interrupt_key_derivation(archive, dest, sig)
            os.rmdir(dest)

    def test_termination_at_any_moment_leaves_nothing_behind(self):
        # The moments are fixed by what the run has done: at once (perhaps before the program
        # has taken over its signals); and, the run stopped there for the signal, once its
        # output has appeared, once three quarters of what it writes are written, and once all
        # of it is, while it finishes. With at least half of its writing still ahead it must end
        # cancelled; nearer its end it may end either way, or may have ended before the moment
        # came. Whichever way it ends, nothing half-written is left.
        big = {"big/data.bin": os.urandom(48 << 20), "big/notes.txt": b"lorem ipsum " * 100000}
        for i in range(40):
            big[f"big/small/{i:02}.txt"] = os.urandom(3000)
        write_tree(self.dir, big)
        data_bytes = sum(len(data) for data in big.values())
        moments = ("at once", "output appeared", "three quarters written", "all written")
        # Each run writes into the empty folder `dest` only: an archive, or what it extracts.
        dest = self.path("dest")
        reached = {"output appeared": lambda: partial_items(dest),
                   "three quarters written": lambda: bytes_under(dest) >= total * 3 / 4,
                   "all written": lambda: bytes_under(dest) >= total}
        for zip_format in (False, True):
            archive = self.path("a.zip" if zip_format else "a.orxz")
            extra = ["--zip"] if zip_format else []
            self.encrypt([self.path("big")], archive, *extra)
            for action in ("encrypt", "extract"):
                if action == "encrypt":
                    made = os.path.join(dest, os.path.basename(archive))
                    args = ["encrypt", self.path("big"), "-o", made, "--passphrase-stdin", *extra]
                    total = os.path.getsize(archive)
                else:
                    made = os.path.join(dest, "big")
                    args = ["extract", archive, "-o", dest, "--passphrase-stdin"]
                    total = data_bytes
                for sig in (signal.SIGTERM, signal.SIGHUP):
                    for moment in moments:
                        os.mkdir(dest)
                        p = self.start(args, PASS.encode())
                        stopped = moment in reached and self.reached_while_running(p, reached[moment]) and \
                            self.pause(p)
                        ahead = total - bytes_under(dest) if stopped else None
                        p.send_signal(sig)
                        if stopped:
                            p.send_signal(signal.SIGCONT)
                        out, err = p.communicate(timeout=HANG_GUARD)
                        what = (zip_format, action, sig, moment, ahead)
                        self.assertEqual(partial_items(self.dir), [], what)
                        if ahead is not None and ahead >= total / 2:
                            self.assertEqual(p.returncode, 1, what)
                        if p.returncode == 0:  # done before the signal came
                            self.assertEqual((out, err), (made.encode() + b"\n", b""), what)
                            if action == "extract":
                                self.assertEqual(read_tree(made), read_tree(self.path("big")), what)
                        elif p.returncode == 1:  # stopped while working
                            self.assertEqual((out, err), (b"", CANCELLED), what)
                        else:  # ended before any work began
                            self.assertEqual((moment, p.returncode, out, err), ("at once", -sig, b"", b""), what)
                        self.assertEqual(os.listdir(dest), [os.path.basename(made)] if p.returncode == 0 else [], what)
                        shutil.rmtree(dest)

    def test_waiting_for_the_passphrase_ends_at_once(self):
        # Nothing has been written while it waits, and the wait may never end: the signal
        # ends the process. Sent once it waits (its input stays open, the line never comes).
        self.sample()
        archive = self.path("a.orxz")
        self.encrypt([self.path("docs")], archive)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            for args in (["encrypt", self.path("docs"), "-o", self.path("b.orxz")],
                         ["extract", archive, "-o", self.path("x")]):
                what = (sig, args[0])
                p = subprocess.Popen([ORX_ZIP, *args, "--passphrase-stdin"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
                self.wait_while_running(p, lambda: waiting_for_input(p.pid), "ended before it waited for its input")
                p.send_signal(sig)
                # It ends, or it handles the signal and waits on; one that does neither is
                # stopped by the group's own time limit.
                if self.reached_while_running(p, lambda: took_signal_and_waits_for_another(p.pid, sig)):
                    p.kill()
                    p.communicate()
                    self.fail(f"took signal {sig} and waits on for its input ({args[0]})")
                out, err = p.communicate()
                self.assertEqual((p.returncode, out, err), (-sig, b"", b""), what)
                self.assertEqual(sorted(os.listdir(self.dir)), ["a.orxz", "docs"], what)

    def test_a_hangup_ignored_by_nohup_stays_ignored(self):
        write_tree(self.dir, {"big/data.bin": os.urandom(64 << 20)})
        archive = self.path("a.orxz")
        p = self.start(["encrypt", self.path("big"), "-o", archive, "--passphrase-stdin"], PASS.encode(),
                       preexec=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        # The hangup comes while the run is stopped in its work, its archive half-written.
        self.wait_while_running(p, lambda: partial_items(self.dir), "finished before the hangup")
        self.assertTrue(self.pause(p) and partial_items(self.dir), "finished before the hangup")
        p.send_signal(signal.SIGHUP)
        p.send_signal(signal.SIGCONT)
        out, err = p.communicate(timeout=HANG_GUARD)
        self.assertEqual((p.returncode, out, err), (0, archive.encode() + b"\n", b""))
        code, _, err = run(["extract", archive, "-o", self.path("x"), "--passphrase-stdin"], stdin=PASS.encode())
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(read_tree(self.path("x", "big")), read_tree(self.path("big")))


def sleeps_reading_a_pipe(pid):
    """Whether a thread of `pid` sleeps reading a pipe (or a FIFO)."""
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/wchan") as f:
                if "pipe" in f.read():
                    return True
    except (FileNotFoundError, ProcessLookupError):
        pass
    return False


def unread(fd):
    """The bytes written to the pipe or FIFO open at `fd` that nobody has read yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


# The environment variable through which a test build's orx-zip holds each folder listing
# of its walks: it names a FIFO, from which each listing first takes one byte.
LISTING_GATE = "BREVANE_TEST_LISTING_GATE"


class CancelDuringTheWalk(Interrupting):
    """Ctrl-C and SIGTERM sent while orx-zip walks its inputs, before anything is encrypted
    (totalling their size for the progress line, or counting them before writing), or while
    it walks them to write the archive, end the run within one folder listing: judged by
    the listings made after the signal, never by time. Each listing is held at a gate until
    the test lets it go; the signal comes while one is held, and then every listing is let
    go. The run ends cancelled and leaves nothing."""

    FOLDERS = 40  # below the input folder, each holding two small files
    RELEASE = 4096  # bytes put in the gate after the signal: far more than all listings left

    def setUp(self):
        super().setUp()
        with open(ORX_ZIP, "rb") as f:
            if LISTING_GATE.encode() not in f.read():
                self.skipTest("needs a test build of orx-zip (BREVANE_TEST_HOOKS), whose walks can be held")
        tree = {}
        for i in range(self.FOLDERS):
            tree[f"tree/d{i:02}/a.txt"] = b"a" * 100
            tree[f"tree/d{i:02}/b.txt"] = b"b" * 200
        write_tree(self.dir, tree)
        self.gate = self.path("gate")
        os.mkfifo(self.gate)
        self.before = sorted(os.listdir(self.dir))

    def listings_after_signal(self, args, let_through, sig, terminal):
        """Runs `args`, lets `let_through` listings pass, sends `sig` while the next one is
        held; gives (listings made after the signal, exit code, stdout, stderr or screen)."""
        # Read and write, so that neither end waits for the other to be opened; closed after
        # each run, so that what the run left unread goes with it.
        gate = os.open(self.gate, os.O_RDWR)
        try:
            return self.run_at_the_gate(gate, args, let_through, sig, terminal)
        finally:
            os.close(gate)

    def run_at_the_gate(self, gate, args, let_through, sig, terminal):
        screen, err = (os.openpty() if terminal else (None, subprocess.PIPE))
        try:
            p = subprocess.Popen([ORX_ZIP, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err,
                                 start_new_session=True, env=dict(os.environ, **{LISTING_GATE: self.gate}))
        finally:
            if terminal:
                os.close(err)
        p.stdin.write(PASS.encode() + b"\n")
        p.stdin.close()
        p.stdin = None
        os.write(gate, b"x" * let_through)
        self.wait_while_running(p, lambda: unread(gate) == 0 and sleeps_reading_a_pipe(p.pid),
                                "ended before its walk was held")
        p.send_signal(sig)
        # Once the signal is taken, the cancel flag is set: then every listing may go.
        self.wait_while_running(p, lambda: signal_taken(p.pid, sig), "ended before it took the signal")
        os.write(gate, b"x" * self.RELEASE)
        out, err = p.communicate(timeout=HANG_GUARD)
        if terminal:
            err = b""
            while select.select([screen], [], [], 0)[0]:
                try:
                    chunk = os.read(screen, 65536)
                except OSError:  # no program left on the terminal
                    break
                if not chunk:
                    break
                err += chunk
            os.close(screen)
            err = err.replace(b"\r\n", b"\n")
        return self.RELEASE - unread(gate), p.returncode, out, err

    def test_signals_end_each_walk_within_one_listing(self):
        listings = 1 + self.FOLDERS  # of one walk of the tree
        # (what, on a terminal, listings let through before the signal): the walk that totals
        # the inputs for the progress line (only on a terminal), the count before writing, and
        # the walk that writes.
        walks = [("the total for the progress line", True, 5),
                 ("the count before writing", False, 5),
                 ("the walk that writes", False, listings + 5)]
        for sig in (signal.SIGINT, signal.SIGTERM):
            for zip_format in (False, True):
                for walk, terminal, let_through in walks:
                    what = (walk, "zip" if zip_format else "orx1", sig.name)
                    archive = self.path("a.zip" if zip_format else "a.orxz")
                    args = ["encrypt", self.path("tree"), "-o", archive, "--passphrase-stdin",
                            *(["--zip"] if zip_format else [])]
                    with self.subTest(what):
                        after, code, out, err = self.listings_after_signal(args, let_through, sig, terminal)
                        self.assertEqual(sorted(os.listdir(self.dir)), self.before)
                        # The one listing held when the signal came may finish; no other starts.
                        self.assertLessEqual(after, 1, "folders listed after the signal")
                        self.assertEqual((code, out), (1, b""), err)
                        self.assertTrue(err.endswith(CANCELLED), err)


@unittest.skipUnless(os.geteuid() == 0, "acting as another user needs root")
class ProcessLimit(Interrupting):
    """orx-zip run by an ordinary user whose process limit (ulimit -u, a container's pid
    limit) leaves room for few threads or none: the work is the same, only slower."""

    def setUp(self):
        # A user of its own, so that no other process counts against its limit.
        self.uid = 0x40000000 + os.getpid()
        # The user reaches the program and the data through an open folder inside a
        # private one; the checkout the program was built in may be closed to it.
        top = tempfile.mkdtemp(prefix="orx-zip-limit-")
        self.addCleanup(shutil.rmtree, top, True)
        os.chmod(top, 0o711)
        self.dir = os.path.join(top, "work")
        os.mkdir(self.dir)
        os.chown(self.dir, self.uid, self.uid)
        self.program = os.path.join(top, "orx-zip")
        shutil.copy(ORX_ZIP, self.program)
        os.chmod(self.program, 0o755)

    def limit(self, nproc):
        def act():
            os.setgroups([])
            os.setresgid(self.uid, self.uid, self.uid)
            os.setresuid(self.uid, self.uid, self.uid)
            resource.setrlimit(resource.RLIMIT_NPROC, (nproc, nproc))
        self.setup = act

    def run_program(self, args):
        p = self.start(args, PASS.encode())
        out, err = p.communicate(timeout=HANG_GUARD)
        return p.returncode, out, err

    def test_encrypt_and_extract_with_few_threads_or_none(self):
        src = self.sample()
        for nproc in (1, 2, 3, 4, 5, 6):
            self.limit(nproc)
            for zip_format in (False, True):
                what = (nproc, zip_format)
                archive = self.path("a.zip" if zip_format else "a.orxz")
                code, out, err = self.run_program(["encrypt", src, "-o", archive, "--passphrase-stdin",
                                                   *(["--zip"] if zip_format else [])])
                self.assertEqual((code, out, err), (0, archive.encode() + b"\n", b""), what)
                dest = self.path("x")
                code, out, err = self.run_program(["extract", archive, "-o", dest, "--passphrase-stdin"])
                self.assertEqual((code, err), (0, b""), what)
                self.assertEqual(read_tree(os.path.join(dest, "docs")), read_tree(src), what)
                shutil.rmtree(dest)
                os.remove(archive)

    def test_ctrl_c_ends_the_wait_for_the_passphrase_without_a_thread(self):
        self.limit(1)
        self.sample()
        args = ["encrypt", self.path("docs"), "-o", self.path("a.orxz"), "--passphrase-stdin"]
        self.assertEqual(ctrl_c_on_open_stdin(self, args, "encrypt", program=self.program, preexec=self.setup),
                         (1, b"", CANCELLED))
        self.assertEqual(sorted(os.listdir(self.dir)), ["docs"])

    def test_ctrl_c_as_the_wait_begins_without_a_thread(self):
        # Between the look at the cancel flag and the start of the wait, as CtrlCAsTheWaitBegins
        # does with a thread to take the signal.
        if not holds_the_wait(self.program):
            self.skipTest("a build without the test hooks cannot be held before its wait")
        self.limit(1)
        self.sample()
        args = ["encrypt", self.path("docs"), "-o", self.path("a.orxz"), "--passphrase-stdin"]
        self.assertEqual(ctrl_c_when_held(self, args, "encrypt", program=self.program, preexec=self.setup),
                         (1, b"", CANCELLED))
        self.assertEqual(sorted(os.listdir(self.dir)), ["docs"])

    def test_signals_cancel_without_a_thread_to_take_them(self):
        self.limit(1)
        write_tree(self.dir, {"big/data.bin": os.urandom(64 << 20)})
        archive = self.path("a.orxz")
        code, _, err = self.run_program(["encrypt", self.path("big"), "-o", archive, "--passphrase-stdin"])
        self.assertEqual((code, err), (0, b""))
        dest = self.path("dest")
        os.mkdir(dest)
        os.chown(dest, self.uid, self.uid)
        made = self.path("b.zip")
        costly = self.path("costly.orxz")
        with_costliest_key_derivation(archive, costly)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            self.interrupt_when_partial_appears(["encrypt", self.path("big"), "-o", made, "--zip",
                                                 "--passphrase-stdin"], PASS.encode(), self.dir, sig)
            self.assertFalse(os.path.exists(made))
            self.interrupt_when_partial_appears(["extract", archive, "-o", dest, "--passphrase-stdin"],
                                                PASS.encode(), dest, sig)
            self.assertEqual(os.listdir(dest), [])
            # Every lane of the derivation on the one thread, the signal taken between blocks.
            self.interrupt_key_derivation(costly, dest, sig)


def open_files_limited(limit, one_cpu=False):
    """What a child runs before the program: a limit of `limit` open files (ulimit -n), and with
    `one_cpu` one CPU to run on."""
    def apply():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        if one_cpu:
            os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    return apply


class OpenFileLimit(Scratch):
    """orx-zip under a low limit on open files (ulimit -n): valid trees of any shape are
    encrypted and extracted, only more slowly."""

    LIMIT = 32
    # What encrypting a tree two folders deep takes: the standard streams, the archive,
    # the two folders the walk is in, and one file. Extracting takes no more: the
    # standard streams, the archive, the destination, the staging folder inside it, the
    # folder the archive is unpacked into, and one file.
    TIGHTEST = 8

    def limited(self, limit=None, one_cpu=False):
        return open_files_limited(limit or self.LIMIT, one_cpu)

    def round_trip(self, src, limit=None, one_cpu=False):
        for zip_format in (False, True):
            what = (os.path.basename(src), zip_format, limit, one_cpu)
            archive = self.path("a.zip" if zip_format else "a.orxz")
            code, out, err = run(["encrypt", src, "-o", archive, "--passphrase-stdin",
                                  *(["--zip"] if zip_format else [])], stdin=PASS.encode() + b"\n",
                                 preexec=self.limited(limit, one_cpu))
            self.assertEqual((code, out, err), (0, archive.encode() + b"\n", b""), what)
            dest = self.path("x")
            code, out, err = run(["extract", archive, "-o", dest, "--passphrase-stdin"],
                                 stdin=PASS.encode() + b"\n", preexec=self.limited(limit, one_cpu))
            self.assertEqual((code, err), (0, b""), what)
            self.assertEqual(read_tree(os.path.join(dest, os.path.basename(src))), read_tree(src), what)
            shutil.rmtree(dest)
            os.remove(archive)

    def test_many_folders_of_one_file(self):
        write_tree(self.dir, {"wide/%03d/f.txt" % i: b"file %d\n" % i for i in range(300)})
        self.round_trip(self.path("wide"))

    def test_extraction_works_at_the_limit_encryption_works_at(self):
        # Many small files: with several CPUs they are read and written on worker threads,
        # which at this limit find no descriptor left and leave them to the archive's thread.
        write_tree(self.dir, {"tree/d%03d/f%d.txt" % (i, j): b"file %d %d\n" % (i, j)
                              for i in range(200) for j in range(6)})
        for one_cpu in (True, False):
            self.round_trip(self.path("tree"), self.TIGHTEST, one_cpu)

    def test_a_tree_300_levels_deep(self):
        files, rel = {}, "deep"
        for i in range(300):
            rel += "/d"
            if i % 10 == 9:
                files[rel + "/f%d.txt" % i] = b"level %d\n" % i
        files[rel + "/z.bin"] = os.urandom(3 << 20)  # larger than what is read ahead
        write_tree(self.dir, files)
        self.round_trip(self.path("deep"))


class FailedExtraction(Interrupting):
    """What a failed or cancelled extraction into a folder that was not there leaves: nothing.
    The folders made on the way go again, however the path is spelled ("..", "."), the
    staging folder too, at any limit on open files at which the program runs at all; a folder
    that was there, even empty, stays."""

    def setUp(self):
        super().setUp()
        write_tree(self.dir, {"in/a/b/c/f.txt": b"deep", "in/a/g.txt": b"shallow", "in/d/h.txt": b"other",
                              "empty": None})
        self.archives = {}
        for zip_format in (False, True):
            archive = self.path("a.zip" if zip_format else "a.orxz")
            self.encrypt([self.path("in")], archive, *(["--zip"] if zip_format else []))
            self.archives[zip_format] = archive
        self.before = sorted(read_tree(self.dir))

    def test_wrong_passphrase_damaged_and_ctrl_c(self):
        for zip_format, archive in self.archives.items():
            with open(archive, "rb") as f:
                data = bytearray(f.read())
            if zip_format:
                # The first byte of the first file's encrypted data, after its salt and
                # verification value.
                with zipfile.ZipFile(archive) as z:
                    at = next(i for i in z.infolist() if not i.is_dir()).header_offset
                name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
                data[at + 30 + name_length + extra_length + 16 + 2] ^= 1
            else:
                data[len(data) // 2] ^= 1
            damaged = self.path("damaged" + os.path.splitext(archive)[1])
            with open(damaged, "wb") as f:
                f.write(data)
            self.before = sorted(read_tree(self.dir))
            for dest in (self.path("new", "a", "b"), "new/a/b/", "new/a/../b", "new/../new2/x", "empty/new"):
                for source, stdin, code in ((archive, b"not the passphrase at all\n", 2), (damaged, PASS.encode(), 3)):
                    what = (zip_format, dest, os.path.basename(source))
                    got, out, err = run(["extract", source, "-o", dest, "--passphrase-stdin"], stdin=stdin, cwd=self.dir)
                    self.assertEqual((got, out), (code, b""), (what, err))
                    self.assertEqual(sorted(read_tree(self.dir)), self.before, what)
            os.remove(damaged)
        # Ctrl-C once the staging folder is there, so every folder on the way has been made.
        big = self.path("big.orxz")
        write_tree(self.dir, {"big/data.bin": os.urandom(64 << 20)})
        self.encrypt([self.path("big")], big)
        self.before = sorted(read_tree(self.dir))
        self.interrupt_when_partial_appears(["extract", big, "-o", self.path("new", "a", "b"), "--passphrase-stdin"],
                                            PASS.encode(), self.path("new"), signal.SIGINT)
        self.assertEqual(sorted(read_tree(self.dir)), self.before)

    def test_at_every_low_limit_on_open_files(self):
        lowest = next(limit for limit in range(1, OpenFileLimit.TIGHTEST)
                      if run(["--version"], preexec=open_files_limited(limit))[0] == 0)
        os.mkdir(self.path("here"))
        self.before = sorted(read_tree(self.dir))
        ran = set()
        for limit in range(lowest, OpenFileLimit.TIGHTEST + 1):
            for zip_format, archive in self.archives.items():
                for dest in (self.path("here"), self.path("new", "a", "b"), "new/a/b"):
                    what = (limit, zip_format, dest)
                    code, out, err = run(["extract", archive, "-o", dest, "--passphrase-stdin"],
                                         stdin=PASS.encode(), cwd=self.dir, preexec=open_files_limited(limit))
                    ran.add(code == 0)
                    if code == 0:
                        placed = os.path.join(self.dir, dest, "in")
                        self.assertEqual(read_tree(placed), read_tree(self.path("in")), what)
                        shutil.rmtree(placed if dest == self.path("here") else self.path("new"))
                    else:
                        self.assertEqual((code, out), (1, b""), what)
                    self.assertEqual(sorted(read_tree(self.dir)), self.before, (what, err))
        self.assertEqual(ran, {True, False}, "the limits tried should span failing and working runs")


def long_name_parts(top, length):
    """The parts of an entry name of `length` bytes that starts with the input's name `top`."""
    parts, left = [top], length - len(top)
    while left > 256:
        parts.append("d" * 250)
        left -= 251
    parts.append("f" * (left - 1))
    return parts


def descend(root, parts, make):
    """A descriptor of the folder root/parts[0]/.../parts[-1], reached one folder at a time
    (the whole path is longer than the system resolves at once); made on the way with `make`."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for part in parts:
        if make:
            os.mkdir(part, dir_fd=fd)
        inner = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
    return fd


class LongPaths(Scratch):
    """What encrypt accepts, extract restores: an entry name just within the limit of what
    an extraction creates goes both ways; one byte more is refused when encrypting, naming
    it, with nothing written."""

    def test_the_longest_name_round_trips_and_one_byte_more_is_refused(self):
        for length in (4095, 4096):
            for zip_format in (False, True):
                what = (length, zip_format)
                shutil.rmtree(self.path("top"), ignore_errors=True)
                parts = long_name_parts("top", length)
                self.assertEqual(len("/".join(parts)), length)
                fd = descend(self.dir, parts[:-1], True)
                with open(os.open(parts[-1], os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
                    f.write(b"at the bottom")
                os.close(fd)
                archive = self.path("a.zip" if zip_format else "a.orxz")
                code, out, err = run(["encrypt", self.path("top"), "-o", archive, "--passphrase-stdin",
                                      *(["--zip"] if zip_format else [])], stdin=PASS.encode() + b"\n")
                if length > 4095:
                    self.assertEqual((code, out, err), (1, b"", b"Failed: " + "/".join(parts).encode() +
                                     b" is a path of more than 4,095 bytes, which is too long to extract.\n"), what)
                    self.assertEqual(sorted(os.listdir(self.dir)), ["top"], what)
                    continue
                self.assertEqual((code, err), (0, b""), what)
                dest = self.path("x")
                code, out, err = run(["extract", archive, "-o", dest, "--passphrase-stdin"],
                                     stdin=PASS.encode() + b"\n")
                self.assertEqual((code, err), (0, b""), what)
                fd = descend(dest, parts[:-1], False)
                with open(os.open(parts[-1], os.O_RDONLY, dir_fd=fd), "rb") as f:
                    self.assertEqual(f.read(), b"at the bottom", what)
                os.close(fd)
                shutil.rmtree(dest)
                os.remove(archive)


class LongNames(Scratch):
    """Names as long as the file system takes (255 bytes): an archive named so is written, in
    both formats, whatever temporary name it has meanwhile; an archive whose top-level item is
    named so extracts, into a folder named so."""

    def test_archives_items_and_destinations_of_255_bytes(self):
        for zip_format in (False, True):
            ext = ".zip" if zip_format else ".orxz"
            extra = ["--zip"] if zip_format else []
            with self.subTest(zip=zip_format):
                # A folder named so that its default archive name is 255 bytes.
                folder = "\u6f22" * 83 + "a" * (2 if zip_format else 1)
                archive = folder + ext
                self.assertEqual(len(archive.encode()), 255)
                write_tree(self.dir, {folder + "/f.txt": b"inside"})
                code, out, err = run(["encrypt", folder, "--passphrase-stdin", *extra], stdin=PASS.encode(),
                                     cwd=self.dir)
                self.assertEqual((code, out, err), (0, f"./{archive}\n".encode(), b""))
                # Its top-level item is 255 bytes long, and so is the folder it goes into.
                top = "\u6f22" * 85
                os.rename(self.path(folder), self.path(top))
                code, out, err = run(["encrypt", top, "-o", "top" + ext, "--passphrase-stdin", *extra],
                                     stdin=PASS.encode(), cwd=self.dir)
                self.assertEqual((code, err), (0, b""), err)
                dest = "\u00e9" * 127 + "x"
                self.assertEqual(len(dest.encode()), 255)
                for source, item in ((archive, folder), ("top" + ext, top)):
                    code, out, err = run(["extract", source, "-o", dest, "--passphrase-stdin"], stdin=PASS.encode(),
                                         cwd=self.dir)
                    self.assertEqual((code, out, err), (0, f"{dest}/{item}\n".encode(), b""), source)
                    self.assertEqual(read_tree(os.path.join(self.dir, dest, item)), {"f.txt": b"inside"})
                    # And once more with --force over what the first run placed.
                    code, out, err = run(["extract", source, "-o", dest, "--passphrase-stdin", "--force"],
                                         stdin=PASS.encode(), cwd=self.dir)
                    self.assertEqual((code, out, err), (0, f"{dest}/{item}\n".encode(), b""), source)
                self.assertEqual(partial_items(self.dir), [])
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)


def stdout_to(how):
    """A preexec that leaves standard output unwritable: a full disk, or closed."""
    def apply():
        if how == "full":
            os.dup2(os.open("/dev/full", os.O_WRONLY), 1)
        else:
            os.close(1)
    return apply


def run_without_stdout(args, how, stdin=b"", cwd=None):
    """Runs orx-zip with standard output unwritable; gives (exit code, stderr)."""
    p = subprocess.run([ORX_ZIP, *args], input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd,
                       start_new_session=True, preexec_fn=stdout_to(how), timeout=HANG_GUARD)
    return p.returncode, p.stderr


class UnwritableOutput(Scratch):
    """A result line that cannot be written to standard output (a full disk, a closed
    descriptor): the work stays done, standard error says what was done, where, and why its
    result is missing, and the run ends with 1."""

    CAUSES = {"full": "No space left on device (os error 28)", "closed": "Bad file descriptor (os error 9)"}

    def test_extract_encrypt_and_inspect(self):
        self.sample()
        for how, cause in self.CAUSES.items():
            for zip_format in (False, True):
                what = (how, zip_format)
                missing = f", but its result could not be written to standard output: {cause}.\n"
                archive = self.path("a" + (".zip" if zip_format else ".orxz"))
                code, err = run_without_stdout(["encrypt", "docs", "-o", archive, "--passphrase-stdin",
                                                *(["--zip"] if zip_format else [])], how, PASS.encode(), self.dir)
                self.assertEqual((code, err.decode()), (1, f"Failed: The archive was written to {archive}{missing}"),
                                 what)
                dest = "out\tx"
                code, err = run_without_stdout(["extract", archive, "-o", dest, "--passphrase-stdin"], how,
                                               PASS.encode(), self.dir)
                self.assertEqual((code, err.decode()), (1, f"Failed: The archive was extracted into out\\tx{missing}"),
                                 what)
                self.assertEqual(read_tree(self.path(dest, "docs")), read_tree(self.path("docs")), what)
                code, err = run_without_stdout(["inspect", archive], how)
                self.assertEqual((code, err.decode()), (1, f"Failed: The archive {archive} was inspected{missing}"),
                                 what)
                shutil.rmtree(self.path(dest))
                os.remove(archive)
                self.assertEqual(partial_items(self.dir), [])

    def test_a_generated_passphrase_is_shown_and_its_archive_kept(self):
        self.sample()
        archive = self.path("a.orxz")
        t = Terminal(["encrypt", self.path("docs"), "-o", archive], preexec=stdout_to("full"))
        code, out = t.finish()
        self.assertEqual((code, out), (1, b""), t.screen)
        screen = t.screen.replace(b"\r\n", b"\n")
        head = b"\n\nPassphrase, shown once:\n\n    "
        self.assertIn(head, screen)
        words = screen.split(head)[1].split(b"\n")[0]
        self.assertTrue(screen.endswith(b"A lost passphrase cannot be recovered.\n\nFailed: The archive was written "
                                        b"to " + archive.encode() + b", but its result could not be written to "
                                        b"standard output: No space left on device (os error 28).\n"), screen)
        code, out, err = run(["extract", archive, "-o", self.path("x"), "--passphrase-stdin"], stdin=words + b"\n")
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(read_tree(self.path("x", "docs")), read_tree(self.path("docs")))


class UserLinks(Scratch):
    """Folders the user names through a link, as a Downloads folder kept on another disk:
    the destination given with -o, and the folder of the archive, which is the default
    destination. The link leads to the folder the items go into, and stays a link."""

    def setUp(self):
        super().setUp()
        self.sample()
        os.makedirs(self.path("disk", "Downloads"))
        os.symlink(self.path("disk", "Downloads"), self.path("link"))
        self.real = os.path.realpath(self.path("disk", "Downloads"))

    def check_extracted(self, out):
        self.assertEqual(out, os.path.join(self.real, "docs").encode() + b"\n")
        self.assertEqual(read_tree(os.path.join(self.real, "docs")), read_tree(self.path("docs")))
        self.assertEqual(os.readlink(self.path("link")), self.path("disk", "Downloads"))
        self.assertEqual(partial_items(self.dir), [])

    def test_a_destination_given_through_a_link(self):
        for zip_format in (False, True):
            with self.subTest(zip=zip_format):
                archive = self.path("a.zip" if zip_format else "a.orxz")
                self.encrypt([self.path("docs")], archive, *(["--zip"] if zip_format else []))
                code, out, err = run(["extract", archive, "-o", "link", "--passphrase-stdin"],
                                     stdin=PASS.encode(), cwd=self.dir)
                self.assertEqual((code, err), (0, b""), err)
                self.check_extracted(out)
                shutil.rmtree(os.path.join(self.real, "docs"))

    def test_the_folder_of_an_archive_reached_through_a_link(self):
        for zip_format in (False, True):
            with self.subTest(zip=zip_format):
                # Encrypted beside the input, through the link, and extracted where it lies.
                shutil.copytree(self.path("docs"), self.path("link", "docs"))
                code, out, err = run(["encrypt", "link/docs", "--passphrase-stdin", *(["--zip"] if zip_format else [])],
                                     stdin=PASS.encode(), cwd=self.dir)
                archive = "link/docs.zip" if zip_format else "link/docs.orxz"
                self.assertEqual((code, out, err), (0, archive.encode() + b"\n", b""))
                shutil.rmtree(os.path.join(self.real, "docs"))
                code, out, err = run(["extract", archive, "--passphrase-stdin"], stdin=PASS.encode(), cwd=self.dir)
                self.assertEqual((code, err), (0, b""), err)
                self.check_extracted(out)
                shutil.rmtree(os.path.join(self.real, "docs"))
                os.remove(self.path(archive))


def watch_creations(test, folder):
    """An inotify watch of the names made in `folder`, closed when the test ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    watch = libc.inotify_init1(os.O_CLOEXEC)
    test.assertGreaterEqual(watch, 0, os.strerror(ctypes.get_errno()))
    test.addCleanup(os.close, watch)
    in_create = 0x100
    test.assertGreaterEqual(libc.inotify_add_watch(watch, folder.encode(), in_create), 0,
                            os.strerror(ctypes.get_errno()))
    return watch


def first_created(test, watch, process, wanted, what):
    """The first name made in the watched folder that `wanted` accepts, while `process` runs."""
    while True:
        ready, _, _ = select.select([watch], [], [], 1)
        if not ready:
            test.assertIsNone(process.poll(), f"finished before its {what} appeared")
            continue
        events = os.read(watch, 65536)
        at = 0
        while at < len(events):
            _, _, _, length = struct.unpack_from("iIII", events, at)
            name = events[at + 16:at + 16 + length].rstrip(b"\0").decode()
            at += 16 + length
            if wanted(name):
                return name


class OutputThroughALink(Scratch):
    """The folder of `encrypt -o` named through a link is the one the link led to when the run
    started: the link pointed elsewhere while the archive is written changes neither where the
    archive goes nor the truth of the path printed. And a destination of `extract` that is a
    link to a file is not a folder, whatever way it is written."""

    def test_a_link_pointed_elsewhere_while_writing(self):
        write_tree(self.dir, {"in/data.bin": os.urandom(32 << 20), "real": None, "other": None})
        real = os.path.realpath(self.path("real"))
        for zip_format in (False, True):
            name = "x.zip" if zip_format else "x.orxz"
            os.symlink(self.path("real"), self.path("link"))
            watch = watch_creations(self, real)
            p = subprocess.Popen([ORX_ZIP, "encrypt", self.path("in"), "-o", os.path.join("link", name),
                                  "--passphrase-stdin", *(["--zip"] if zip_format else [])],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 cwd=self.dir, start_new_session=True)
            p.stdin.write(PASS.encode())
            p.stdin.close()
            p.stdin = None
            # The temporary archive appears in the folder: the link is pointed elsewhere then.
            temp = first_created(self, watch, p, lambda found: found.endswith(".partial"), "temporary archive")
            os.remove(self.path("link"))
            os.symlink(self.path("other"), self.path("link"))
            # Only a change made while the archive was still being written tells anything.
            self.assertTrue(os.path.exists(os.path.join(real, temp)), "the archive was in place before the change")
            out, err = p.communicate(timeout=HANG_GUARD)
            self.assertEqual((p.returncode, out, err), (0, os.path.join(real, name).encode() + b"\n", b""), zip_format)
            self.assertEqual(os.listdir(self.path("other")), [])
            self.assertEqual(sorted(os.listdir(real)), [name])
            self.assertEqual(run(["inspect", os.path.join(real, name)])[0], 0)
            os.remove(os.path.join(real, name))
            os.remove(self.path("link"))

    def test_a_link_to_a_file_as_the_destination(self):
        self.sample()
        archive = self.path("a.orxz")
        self.encrypt([self.path("docs")], archive)
        with open(self.path("file"), "wb") as f:
            f.write(b"a file")
        os.symlink("file", self.path("filelink"))
        for dest in ("filelink", "filelink/"):
            code, out, err = run(["extract", archive, "-o", dest, "--passphrase-stdin"], stdin=PASS.encode(),
                                 cwd=self.dir)
            self.assertEqual((code, out, err), (1, b"", f"Failed: {dest} is a file, not a folder.\n".encode()), dest)


class MovedDestination(Scratch):
    """The destination renamed, and a link to someone else's folder put in its place, as
    soon as the staging folder appears in it: the extraction fails with a sentence that
    says so, no decrypted file stays in the renamed folder or anywhere else, and nothing is
    written through the link."""

    def extract_and_move(self, archive, dest, moved, target):
        watch = watch_creations(self, dest)
        p = subprocess.Popen([ORX_ZIP, "extract", archive, "-o", dest, "--passphrase-stdin"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        p.stdin.write(PASS.encode())
        p.stdin.close()
        p.stdin = None
        first_created(self, watch, p, lambda name: name.startswith(".orx-zip-"), "staging folder")
        os.rename(dest, moved)
        os.symlink(target, dest)
        out, err = p.communicate(timeout=HANG_GUARD)
        return p.returncode, out, err

    def test_zip_and_orx1(self):
        files = {f"big/small/{i:04}.txt": os.urandom(1000) for i in range(3000)}
        files["big/data.bin"] = os.urandom(32 << 20)
        write_tree(self.dir, files)
        for zip_format in (False, True):
            archive = self.path("a.zip" if zip_format else "a.orxz")
            self.encrypt([self.path("big")], archive, *(["--zip"] if zip_format else []))
            dest, moved, target = self.path("dest"), self.path("dest.moved"), self.path("target")
            os.mkdir(dest)
            write_tree(self.dir, {"target/theirs": b"theirs"})
            code, out, err = self.extract_and_move(archive, dest, moved, target)
            self.assertEqual((code, out, err), (1, b"", f"Failed: {dest} was moved or replaced while the archive was "
                                                         f"being extracted. Nothing was extracted into it.\n".encode()))
            self.assertEqual(os.listdir(moved), [])
            self.assertEqual(read_tree(target), {"theirs": b"theirs"})
            self.assertEqual(partial_items(self.dir), [])
            outside = {os.path.join(d, n) for d, _, names in os.walk(self.dir) for n in names}
            outside -= {self.path(rel) for rel in files} | {archive, self.path("target", "theirs"), dest}
            self.assertEqual(outside, set(), "files left besides the inputs, the archive and the other folder")
            os.remove(dest)
            shutil.rmtree(moved)
            shutil.rmtree(target)
            os.remove(archive)


@unittest.skipUnless(SEVENZIP and BSDTAR, "7-Zip and bsdtar are needed")
class Interop(Scratch):
    def test_our_zip_opens_in_7z_and_bsdtar(self):
        src = self.sample()
        archive = self.path("a.zip")
        self.encrypt([src], archive, "--zip")
        subprocess.run([SEVENZIP, "x", "-p" + PASS, "-o" + self.path("7z"), archive],
                       check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(read_tree(self.path("7z", "docs")), read_tree(src))
        os.mkdir(self.path("bsd"))
        subprocess.run([BSDTAR, "-x", "--passphrase", PASS, "-f", archive], cwd=self.path("bsd"), check=True)
        self.assertEqual(read_tree(self.path("bsd", "docs")), read_tree(src))

    def test_their_zips_open_in_orx_zip(self):
        src = self.sample()
        made = self.path("7z.zip")
        subprocess.run([SEVENZIP, "a", "-tzip", "-mem=AES256", "-p" + PASS, made, "docs"], cwd=self.dir,
                       check=True, stdout=subprocess.DEVNULL)
        made_bsd = self.path("bsd.zip")
        subprocess.run([BSDTAR, "-c", "--format", "zip", "--options", "zip:encryption=aes256",
                        "--passphrase", PASS, "-f", made_bsd, "docs"], cwd=self.dir, check=True)
        for archive in (made, made_bsd):
            dest = self.path("out-" + os.path.basename(archive))
            code, out, err = run(["extract", archive, "-o", dest, "--passphrase-stdin"], stdin=PASS.encode())
            self.assertEqual((code, err), (0, b""), archive)
            self.assertEqual(read_tree(os.path.join(dest, "docs")), read_tree(src), archive)


# The exit code a run gives when every test in it skipped, so that CTest shows the group as
# skipped (SKIP_RETURN_CODE) instead of passed.
SKIPPED_ALL = 77

if __name__ == "__main__":
    ORX_ZIP = os.path.abspath(sys.argv.pop(1))
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED_ALL if len(result.skipped) == result.testsRun else 0)
