#!/usr/bin/env python3
"""Malformed input through the UCI loop: inputs that once broke the engine, then a bounded
run of the random harness (fuzz_uci.py) with a fixed seed ($FUZZ_SEED and $FUZZ_ITERATIONS
change it)."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_uci  # noqa: E402
from uci_session import portable_or_skip, run_checks  # noqa: E402

ENGINE = portable_or_skip()
READY_TIMEOUT = float(os.environ.get("FUZZ_READY_TIMEOUT", "1.0"))


def replay(lines, expect=None):
    """Sends the lines and an "isready"; every go answered once, a clean quit. Returns the
    output lines that are neither info nor bestmove lines."""
    engine = fuzz_uci.Engine(ENGINE)
    kept = []
    take = engine.take

    def keep(line):
        take(line)
        if not line.startswith(("info", "bestmove", "readyok")):
            kept.append(line)

    engine.take = keep
    try:
        data = [l.encode("latin-1") if isinstance(l, str) else l for l in lines]
        gos = sum(fuzz_uci.starts_search(l) for l in data)
        readys = sum(fuzz_uci.effective(l) == b"isready" for l in data) + 1
        engine.send(data + [b"isready"], 30)
        engine.wait_ready(readys, READY_TIMEOUT * 10)
        assert engine.finish(10) == 0
        assert engine.bestmoves == gos, (gos, engine.bestmoves)
    finally:
        engine.kill()
        reports = [e for e in engine.errors if any(m in e for m in fuzz_uci.SANITIZER_MARKS)]
        assert not reports, "\n".join(engine.errors[-30:])
    return kept


def check_perft_and_print_during_searches():
    # The go thread used to count its legal moves on the loop's own board, so a "perft" or
    # "print" copying that board could catch it in the middle of a move (a board without its
    # king), and the bestmove line could land inside the drawing.
    for setup in (["position startpos moves e2e4"],
                  ["setoption name SyzygyPath value " + fuzz_uci.SYZYGY,
                   "position fen 6k1/8/1r6/8/8/8/2Q5/3K4 w - - 0 1"]):
        lines = ["setoption name Threads value 2"] + setup
        for _ in range(60):
            lines += ["go depth 1", "perft 1", "print"]
        kept = replay(lines)
        counts = [l for l in kept if l.isdigit()]
        assert len(counts) == 60 and len(set(counts)) == 1, counts


def check_options_during_searches():
    # Options that a search reads at its start, set while searches start: under the thread
    # sanitizer these were data races.
    lines = ["setoption name Threads value 2"]
    for i in range(40):
        lines += ["go depth 2", "setoption name ContemptDrawPenalty value %d" % (i - 20),
                  "setoption name ContemptComplexity value %d" % i,
                  "setoption name MoveOverhead value %d" % (i * 5), "go wtime 500 btime 500"]
    replay(lines)


def check_overflowing_numbers():
    big = "99999999999999999999"
    replay(["setoption name Hash value -" + big,
            "setoption name MultiPV value " + big, "setoption name MoveOverhead value " + big,
            "setoption name SyzygyProbeDepth value -" + big, "setoption name Threads value -" + big,
            "position fen 8/8/8/8/8/8/8/K6k w - - " + big + " " + big,
            "go depth -" + big, "go movetime -5", "go wtime -1000 btime " + big,
            "go movestogo 0 wtime 100", "go movestogo -5 wtime 100", "go movestogo -7 wtime 100",
            "go depth " + big, "stop", "perft -" + big])


def check_random_input():
    seed = int(os.environ.get("FUZZ_SEED", "20261222"))
    iterations = int(os.environ.get("FUZZ_ITERATIONS", "120"))
    rng = random.Random(seed)
    fens = fuzz_uci.load_fens()
    done = 0
    while done < iterations:
        rounds = min(8, iterations - done)
        session_seed = rng.randrange(2 ** 32)
        log = []
        try:
            fuzz_uci.run_session(ENGINE, random.Random(session_seed), fens, rounds, READY_TIMEOUT,
                                 log)
        except fuzz_uci.Failure as e:
            raise AssertionError("%s; reproduce with fuzz_uci.py --seed %d (session seed %d)"
                                 % (e, seed, session_seed))
        done += rounds


run_checks([
    ("perft and print during searches", check_perft_and_print_during_searches),
    ("options during searches", check_options_during_searches),
    ("overflowing numbers", check_overflowing_numbers),
    ("random input, fixed seed", check_random_input),
])
