#!/usr/bin/env python3
"""The short checks of cross-built programs, run under an emulator (Wine, qemu-aarch64), each
against a native reference program: bench 9 (classical, and with the network on: the count of
the reference), perft of the first positions of both suites, a UCI session with CRLF line ends,
go/stop/ponderhit, a depth-limited search and a search on twelve threads, searches with the
network on, and every listed tablebase position the test tables answer probed at the root. "The
same" means the same output as the reference (times and speeds left out) and, where there are
listed figures, those figures. A check that fails with the emulator's own error (Wine's client
losing its server) is run once more, and the report says so.

    emulated_checks.py --runner "wine" --reference build/tarnwick build-windows/tarnwick.exe ...

Exit status 1 when any check fails, 77 when the runner is not installed.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import ROOT, Failure, Session, test_data, test_tables  # noqa: E402

# Relative to the project root, where the checks run, so that an emulated Windows program reads
# the same path.
TB_DIR, _, TB_PIECES = test_tables()
TB_DIR = os.path.relpath(TB_DIR, ROOT)
TB_WIN = 31871
BENCH_9_NODES = 501981

# What an emulator writes when it fails itself (Wine's client losing its server), apart from
# anything the program does: a check that fails with such a line is run once more.
EMULATOR_FAULT = re.compile(r"^(wine client error|wineserver: |wine: ).*$", re.M)


def timeless(line):
    """An output line without the fields that depend on the clock."""
    return re.sub(r" (time|nps|hashfull) \d+", "", line)


class Program:
    def __init__(self, runner, path):
        self.runner = runner
        self.path = path
        self.name = os.path.basename(path)
        # The standard error of the program and its emulator, kept for the report of a check.
        self.errors = tempfile.TemporaryFile("w+")

    def command(self, *args):
        return [*self.runner, self.path, *args]

    def session(self):
        argv = self.command()
        return Session(argv[0], argv[1:], stderr=self.errors)

    def take_errors(self):
        """What was written to standard error since the last call."""
        self.errors.flush()
        self.errors.seek(0)
        text = self.errors.read()
        self.errors.seek(0)
        self.errors.truncate()
        return text


def bench_nodes(program, network=False):
    args = ["setoption name UseNNUE value true", "bench 9", "quit"] if network else ["bench", "9"]
    done = subprocess.run(program.command(*args), stdout=subprocess.PIPE, stderr=program.errors,
                          text=True, timeout=300)
    out = done.stdout
    nodes = re.search(r"^Nodes : (\d+)$", out, re.M)
    # A program (or its emulator) that ends early says how: its status and what it wrote.
    assert nodes and re.search(r"^NPS   : \d+$", out, re.M), "exit status %d, out %r" % (
        done.returncode, out[-300:])
    return int(nodes.group(1))


def check_bench(program):
    nodes = bench_nodes(program)
    assert nodes == BENCH_9_NODES, "Nodes : %d, not %d" % (nodes, BENCH_9_NODES)


def check_network_bench(program, expected):
    nodes = bench_nodes(program, network=True)
    assert nodes == expected, "Nodes : %d, not %d as natively" % (nodes, expected)


def perft_cases(per_suite, limit):
    cases = []
    for suite, chess960 in (("standard.epd", False), ("chess960.epd", True)):
        with open(test_data("perft", suite)) as f:
            lines = [l for l in f if ";" in l][:per_suite]
        for line in lines:
            fen, *depths = line.strip().split(";")
            for d in depths:
                depth, count = d.strip()[1:].split()
                if int(count) <= limit:
                    cases.append((fen.strip(), chess960, int(depth), int(count)))
    return cases


def check_perft(program, cases):
    s = program.session()
    chess960 = None
    for fen, c960, depth, count in cases:
        if c960 != chess960:
            s.send("setoption name UCI_Chess960 value " + ("true" if c960 else "false"))
            chess960 = c960
        s.send("position fen " + fen, "perft %d" % depth)
        reply = s.until(lambda l: l.isdigit(), timeout=120)[-1]
        assert int(reply) == count, (fen, depth, reply, count)
    s.close()


def uci_session(program):
    """The replies of one scripted session, sent with CRLF line ends as Windows GUIs send them."""
    s = program.session()

    def send(*commands):
        for c in commands:
            s.proc.stdin.write(c + "\r\n")
        s.proc.stdin.flush()

    send("uci")
    identity = [l for l in s.until(lambda l: l == "uciok") if l.startswith("id name")]
    send("isready")
    s.until(lambda l: l == "readyok")

    send("position startpos moves e2e4 e7e5", "go depth 8")
    search = [timeless(l) for l in s.until_prefix("bestmove", timeout=120)]

    # An infinite search answers "stop", a ponder search "ponderhit" (and nothing before it).
    send("position startpos moves d2d4", "go infinite")
    s.until_prefix("info depth", timeout=30)
    send("stop")
    stopped = s.until_prefix("bestmove", timeout=30)[-1]
    send("position startpos moves d2d4 d7d5", "go ponder wtime 2000 btime 2000")
    s.until_prefix("info depth", timeout=30)
    early = [l for l in s.quiet(1.0) if l.startswith("bestmove")]
    send("ponderhit")
    released = s.until_prefix("bestmove", timeout=30)[-1]
    # More than eight threads bind themselves to the processor groups (where the system has
    # them); the search is not reproducible then, only its answer is checked.
    send("setoption name Threads value 12", "position startpos", "go depth 6")
    threaded = s.until_prefix("bestmove", timeout=60)[-1]
    send("isready")
    s.until(lambda l: l == "readyok")
    assert s.close() == 0
    assert threaded.split()[1] != "0000", threaded
    assert stopped.split()[1] != "0000" and released.split()[1] != "0000", (stopped, released)
    assert early == [], early
    return identity, search


# Searches with the network on: every program's vector form (SSE2, AVX2, NEON) must give the
# reference's node counts and lines.
NETWORK_SEARCHES = [
    ("startpos", 9),
    ("fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 8),
    ("fen n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 8),
]


def network_searches(program):
    s = program.session()
    s.send("setoption name UseNNUE value true")
    lines = s.sync()
    for position, depth in NETWORK_SEARCHES:
        s.send("ucinewgame", "position " + position, "go depth %d" % depth)
        lines += [timeless(l) for l in s.until_prefix("bestmove", timeout=120)]
    assert s.close() == 0
    return lines


def probe_answers(program, probes):
    """The timeless output of a one-ply search of every probe position, with the tables."""
    s = program.session()
    s.send("setoption name SyzygyPath value " + TB_DIR)
    answers = s.sync()
    for fen, _, _ in probes:
        s.send("position fen " + fen, "go depth 1")
        answers.append([timeless(l) for l in s.until_prefix("bestmove", timeout=60)])
    s.close()
    return answers


def check_listed_figures(answers, probes):
    """Roots answered from the tables score a win or loss by its listed distance to zero."""
    answered = 0
    for lines, (fen, wdl, dtz) in zip(answers[2:], probes):
        root = [l for l in lines if l.startswith("info depth 127 ")]
        if not root or abs(wdl) != 2:
            continue
        score = int(root[0].split()[9])
        assert score == (TB_WIN - dtz if dtz > 0 else -dtz - TB_WIN), (fen, wdl, dtz, root)
        answered += 1
    assert answered > 100, answered


def read_probes():
    """The listed positions of no more pieces than the test tables have."""
    with open(test_data("syzygy", "probes.tsv")) as f:
        return [(fen, int(wdl), int(dtz)) for fen, wdl, dtz in
                (l.rstrip("\n").split("\t") for l in f if l.strip())
                if sum(c.isalpha() for c in fen.split()[0]) <= TB_PIECES]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", default="", help="emulator command line, e.g. \"wine\"")
    parser.add_argument("--reference", required=True, help="a native program to agree with")
    parser.add_argument("--perft-positions", type=int, default=12, help="per suite")
    parser.add_argument("--perft-limit", type=int, default=1_000_000, help="largest count")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    os.chdir(ROOT)

    runner = shlex.split(args.runner)
    if runner and not shutil.which(runner[0]):
        print("%s is not installed: skipped" % runner[0])
        sys.exit(77)
    reference = Program([], args.reference)
    programs = [Program(runner, p) for p in args.programs]
    for p in programs:
        if not os.path.exists(p.path):
            print("FAIL  %s is not built" % p.path)
            sys.exit(1)

    probes = read_probes()
    cases = perft_cases(args.perft_positions, args.perft_limit)
    _, reference_search = uci_session(reference)
    reference_network_bench = bench_nodes(reference, network=True)
    reference_network = network_searches(reference)
    reference_probes = probe_answers(reference, probes)
    check_listed_figures(reference_probes, probes)

    def session_agrees(p):
        identity, search = uci_session(p)
        assert len(identity) == 1, identity
        assert search == reference_search, (search[-3:], reference_search[-3:])

    def probes_agree(p):
        answers = probe_answers(p, probes)
        check_listed_figures(answers, probes)
        differ = [i for i, (a, b) in enumerate(zip(answers, reference_probes)) if a != b]
        assert not differ and len(answers) == len(reference_probes), \
            (probes[differ[0] - 2][0], answers[differ[0]], reference_probes[differ[0]])

    def network_agrees(p):
        lines = network_searches(p)
        assert lines == reference_network, (lines[-3:], reference_network[-3:])

    failed = 0
    for p in programs:
        checks = [
            ("bench 9", lambda: check_bench(p)),
            ("bench 9 with the network", lambda: check_network_bench(p, reference_network_bench)),
            ("perft, %d positions and depths" % len(cases), lambda: check_perft(p, cases)),
            ("UCI session, CRLF, go/stop/ponderhit", lambda: session_agrees(p)),
            ("searches with the network", lambda: network_agrees(p)),
            ("%d tablebase probes" % len(probes), lambda: probes_agree(p)),
        ]
        for name, fn in checks:
            for attempt in (1, 2):
                p.take_errors()
                start = time.monotonic()
                try:
                    fn()
                    print("ok    %-20s %-40s %.1f s" % (p.name, name, time.monotonic() - start))
                    break
                except (Failure, AssertionError, subprocess.TimeoutExpired) as e:
                    errors = p.take_errors()
                    emulator = EMULATOR_FAULT.search(errors)
                    if emulator and attempt == 1:
                        print("again %-20s %-40s the emulator failed: %s" % (
                            p.name, name, emulator.group(0)))
                        continue
                    failed += 1
                    print("FAIL  %-20s %-40s %s%s" % (p.name, name, str(e)[:600],
                                                      "; stderr %r" % errors[-300:] if errors else ""))
                    break
                finally:
                    sys.stdout.flush()
    sys.exit(1 if failed else 0)


main()
