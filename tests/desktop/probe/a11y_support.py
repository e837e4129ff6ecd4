"""An assistive technology on the accessibility bus, for the checks of what a screen reader's
user hears and can do in the real window: the listener (a11y_listener.py) run by a Python that has
PyGObject and the AT-SPI typelib, which may be another Python than the one running the check."""
import json
import os
import subprocess
import threading
import time

import itest_support as support
from itest_support import env

HERE = os.path.dirname(os.path.abspath(__file__))


class Listener:
    """The accessibility bus as a screen reader sees it: the events, in the order they came."""

    def __init__(self, python):
        self.proc = subprocess.Popen([python, os.path.join(HERE, "a11y_listener.py")], env=env, text=True,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_for(self, test, timeout=support.GUARD, start=0):
        """The index of the first line from `start` on that passes `test`, or None (a hang guard only)."""
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if test(self.lines[i]):
                        return i
                start = len(self.lines)
                left = deadline - time.time()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self.cond.wait(min(left, 0.2))

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def ask(self, command, answer):
        """Sends `command` and gives the JSON of the listener's line "<answer> {...}" that follows
        it, or None (a hang guard only)."""
        with self.cond:
            start = len(self.lines)
        self.send(command)
        at = self.wait_for(lambda line: line.startswith(answer + " "), start=start)
        return json.loads(self.lines[at][len(answer) + 1:]) if at is not None else None

    def ask_until(self, command, answer, test):
        """Asks again until the answer passes `test` (the toolkit and the web view show changes to
        the bus a moment after they are made); the last answer, or None. A hang guard only ends it."""
        deadline = time.time() + support.GUARD
        while True:
            got = self.ask(command, answer)
            if got is None or test(got) or time.time() > deadline:
                return got
            time.sleep(0.2)

    def events(self, start, end):
        return [json.loads(l[len("EVENT "):]) for l in self.lines[start:end] if l.startswith("EVENT ")]

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        return self.proc.stderr.read()
