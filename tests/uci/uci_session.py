"""A scripted UCI session with one engine process, for the tests in this folder.

Every wait has a timeout, so an engine that hangs fails the test instead of blocking it. The
engine's output is read by a background thread into a queue.
"""

import os
import queue
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from cpuflags import PROGRAM_NEEDS, cpu_flags  # noqa: E402

BUILDS = [("portable", "TARNWICK_PORTABLE", "tarnwick"),
          ("popcnt", "TARNWICK_POPCNT", "tarnwick-popcnt"),
          ("pext", "TARNWICK_PEXT", "tarnwick-pext")]


def runnable_builds():
    """(name, path) of every build whose binary exists and whose processor feature is present."""
    flags = cpu_flags()
    found = []
    for name, var, program in BUILDS:
        path = os.environ.get(var)
        if path and os.path.exists(path) and PROGRAM_NEEDS[program] <= flags:
            found.append((name, path))
    return found


def portable_or_skip():
    path = os.environ.get("TARNWICK_PORTABLE")
    if not path or not os.path.exists(path):
        print("TARNWICK_PORTABLE is not set to a built engine: skipped")
        sys.exit(77)
    return path


def match_driver_or_skip(engine):
    """The self-play driver tarnwick-match built next to the engine, or skip the test."""
    match = os.path.join(os.path.dirname(os.path.abspath(engine)), "tarnwick-match")
    if not os.path.exists(match):
        print("tarnwick-match is not built next to the engine: skipped")
        sys.exit(77)
    return match


class Failure(Exception):
    pass


class Skip(Exception):
    """Raised by a check that cannot check what it is for here (the message says why)."""


class Session:
    """The engine's first line, its banner, is read at the start and kept in self.banner."""

    def __init__(self, path, args=(), preexec_fn=None, stderr=None):
        self.proc = subprocess.Popen([path, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=stderr, text=True, bufsize=1,
                                     preexec_fn=preexec_fn)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.banner = self.next_line(60)
        if not self.banner.startswith("Tarnwick "):
            raise Failure("the first line is no banner: %r" % self.banner)

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, *commands):
        for c in commands:
            self.proc.stdin.write(c + "\n")
        self.proc.stdin.flush()

    def next_line(self, timeout):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise Failure("no output within %.1f s" % timeout)
        if line is None:
            raise Failure("the engine ended its output (exit status %s)" % self.proc.poll())
        return line

    def until(self, predicate, timeout=10.0):
        """Lines up to and including the first that satisfies predicate."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("timed out waiting; last lines: %r" % seen[-5:])
            seen.append(self.next_line(left))
            if predicate(seen[-1]):
                return seen

    def until_prefix(self, prefix, timeout=10.0):
        return self.until(lambda l: l.startswith(prefix), timeout)

    def quiet(self, seconds):
        """Every line printed within the given time (expecting the engine to be idle)."""
        deadline = time.monotonic() + seconds
        seen = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return seen
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return seen
            if line is None:
                return seen
            seen.append(line)

    def sync(self, timeout=10.0):
        """Lines before the "readyok" answering an "isready" sent now."""
        self.send("isready")
        return self.until(lambda l: l == "readyok", timeout)[:-1]

    def close(self, timeout=10.0):
        try:
            self.send("quit")
        except (BrokenPipeError, OSError):
            pass
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure("the engine did not end after quit")


def run_checks(checks):
    """Runs each (name, function) and reports; exits 1 when any failed, else 77 (ctest's
    skip) when any was skipped."""
    failed = skipped = 0
    for name, fn in checks:
        start = time.monotonic()
        try:
            fn()
            print("ok    %-40s %.2f s" % (name, time.monotonic() - start))
        except Skip as e:
            skipped += 1
            print("skip  %-40s %s" % (name, e))
        except (Failure, AssertionError) as e:
            failed += 1
            where = traceback.extract_tb(e.__traceback__)[-1]
            print("FAIL  %-40s line %d: %s" % (name, where.lineno, e))
    sys.exit(1 if failed else 77 if skipped else 0)
