"""A scripted UCI session with one engine process, for the tests in this folder.

Every wait has a timeout, so an engine that hangs fails the test instead of blocking it. The
engine's output is read by a background thread into a queue.
"""

import os
import queue
import re
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from cpuflags import PROGRAM_NEEDS, cpu_flags  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)
from trainer import network  # noqa: E402
FIVE_PIECE_SKIP = "five-piece tables not found (set TARNWICK_SYZYGY_PATH): skipped"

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


def built_in_network():
    """The path of the network built into the programs, as CMakeLists.txt names it."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        name = re.search(r"^set\(TARNWICK_NETWORK (\S+)\)$", f.read(), re.M).group(1)
    return os.path.join(ROOT, "networks", name)


def network_line(path, name=None):
    """The line the engine prints when the network file at path comes into use (under name, by
    default the file's own), as its header describes the network."""
    with open(path, "rb") as f:
        header = f.read(network.HEADER_SIZE_V2)
    _, version, inputs, hidden, buckets, *_ = network.HEADER.unpack_from(header)
    text = "%d -> 2 x %d, %d output buckets" % (inputs, hidden, buckets)
    if version == network.VERSION_2:
        count, mirrored, *_ = network.KING_HEADER.unpack_from(header, network.HEADER_SIZE)
        text += ", %d king buckets%s" % (count, " mirrored" if mirrored else "")
    return "info string network %s (%s)" % (name or os.path.basename(path), text)


def test_data(*parts):
    """A file of the test data kept in the repository (tests/data)."""
    return os.path.join(ROOT, "tests", "data", *parts)


def five_piece_tables():
    """The folder of the five-piece test tables, or None: $TARNWICK_SYZYGY_PATH first, then
    ../shared/syzygy beside the repository. A folder counts when it holds a five-piece table."""
    beside = os.path.join(ROOT, "..", "shared", "syzygy")
    for folder in (os.environ.get("TARNWICK_SYZYGY_PATH"), beside):
        if folder and os.path.exists(os.path.join(folder, "KRBvKR.rtbw")):
            return folder
    return None


def test_tables():
    """(folder, tables, most pieces) of the tablebases the tests use: the five-piece test set
    where it is found (76 tables), else the repository's own tables of up to four pieces (35)."""
    folder = five_piece_tables()
    return (folder, 76, 5) if folder else (test_data("syzygy"), 35, 4)


class Failure(Exception):
    pass


class Skipped(Exception):
    """Raised by a check that cannot run (the rest of it) here; the message says why."""


def need_five_pieces():
    """Ends a check as skipped where the five-piece tables are not found."""
    if not five_piece_tables():
        raise Skipped(FIVE_PIECE_SKIP)


class Session:
    """The engine's first line, its banner, is read at the start and kept in self.banner."""

    def __init__(self, path, args=(), preexec_fn=None, stderr=None, cwd=None):
        self.proc = subprocess.Popen([os.path.abspath(path) if cwd else path, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=stderr, text=True, bufsize=1,
                                     preexec_fn=preexec_fn, cwd=cwd)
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
    """Runs each (name, function) and reports; exits 1 when any failed, 77 when every one was
    skipped."""
    failed = skipped = 0
    for name, fn in checks:
        start = time.monotonic()
        try:
            fn()
            print("ok    %-40s %.2f s" % (name, time.monotonic() - start))
        except Skipped as e:
            skipped += 1
            print("skip  %-40s %s" % (name, e))
        except (Failure, AssertionError) as e:
            failed += 1
            where = traceback.extract_tb(e.__traceback__)[-1]
            print("FAIL  %-40s line %d: %s" % (name, where.lineno, e))
    sys.exit(1 if failed else 77 if checks and skipped == len(checks) else 0)
