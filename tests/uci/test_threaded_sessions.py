#!/usr/bin/env python3
"""Sessions with several search threads: infinite search with isready and stop, pondering,
tablebases probed by every thread at once, option changes during a search, the network
switched on, off and changed during searches, and a bench with four threads. Short, so that they also run under the sanitizers."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import (Session, built_in_network, network_line, portable_or_skip,  # noqa: E402
                         run_checks, test_tables)

ENGINE = portable_or_skip()
SYZYGY = test_tables()[0]
# Six pieces: searched, with the tables (four pieces and five where the five-piece set is found)
# probed inside the search by every thread.
SIX_PIECES = "8/8/3k4/2r5/8/1R2P3/3K1P2/8 w - - 0 1"


def bestmoves(lines):
    return [l for l in lines if l.startswith("bestmove")]


def check_infinite_isready_stop():
    s = Session(ENGINE)
    s.send("setoption name Threads value 4", "position startpos moves e2e4", "go infinite")
    s.quiet(0.3)
    for _ in range(3):
        start = time.monotonic()
        lines = s.sync(1.0)
        assert not bestmoves(lines), lines
        assert time.monotonic() - start < 1.0
    s.send("stop")
    lines = s.sync(10)
    assert len(bestmoves(lines)) == 1 and bestmoves(lines)[0] != "bestmove 0000 ", lines
    assert s.close() == 0


def check_ponder_and_ponderhit():
    s = Session(ENGINE)
    s.send("setoption name Threads value 3", "setoption name MultiPV value 2",
           "position startpos moves d2d4 d7d5", "go ponder wtime 3000 btime 3000")
    assert not bestmoves(s.quiet(0.4))
    s.send("ponderhit")
    assert len(bestmoves(s.until_prefix("bestmove", 10))) == 1
    # Released by stop instead, and a second ponder search stopped by a change of threads.
    s.send("go ponder infinite")
    s.quiet(0.2)
    s.send("stop")
    s.until_prefix("bestmove", 10)
    s.send("go ponder infinite")
    s.quiet(0.2)
    s.send("setoption name Threads value 2")
    lines = s.sync(10)
    assert len(bestmoves(lines)) == 1 and lines[-1] == "info string set Threads to 2", lines
    assert s.close() == 0


def check_tablebases_in_every_thread():
    s = Session(ENGINE)
    s.send("setoption name Threads value 4", "setoption name SyzygyPath value " + SYZYGY)
    s.sync()
    s.send("position fen " + SIX_PIECES, "go depth 9")
    lines = s.until_prefix("bestmove", 60)
    hits = [int(l.split(" tbhits ")[1].split()[0]) for l in lines if " tbhits " in l]
    assert hits and hits[-1] > 0, lines[-3:]
    s.send("ucinewgame", "position fen " + SIX_PIECES + " moves b3b5", "go movetime 300")
    s.until_prefix("bestmove", 30)
    assert s.close() == 0


def check_network_during_searches():
    # Every thread evaluates with the network: a network file loaded, a damaged one refused and
    # the network switched off and on while they search.
    shipped = built_in_network()
    s = Session(ENGINE)
    s.send("setoption name Threads value 4", "setoption name UseNNUE value true",
           "position startpos moves e2e4 c7c5", "go infinite")
    s.quiet(0.3)
    s.send("setoption name EvalFile value " + shipped)
    lines = s.sync(10)
    assert len(bestmoves(lines)) == 1 and lines[-2:] == [
        "info string set EvalFile to " + shipped,
        network_line(shipped)], \
        lines
    s.send("go infinite")
    s.quiet(0.2)
    s.send("setoption name EvalFile value /dev/null")
    lines = s.sync(10)
    assert len(bestmoves(lines)) == 1 and lines[-1].startswith("info string EvalFile /dev/null: ")
    s.send("go infinite")
    s.quiet(0.2)
    # A change of evaluation ends the search (its table belongs to the other): one bestmove.
    s.send("setoption name UseNNUE value false", "setoption name UseNNUE value true")
    lines = s.quiet(0.2)
    s.send("stop")
    lines += s.sync(10)
    assert len(bestmoves(lines)) == 1, lines
    s.send("go ponder wtime 2000 btime 2000")
    s.quiet(0.2)
    s.send("ponderhit")
    s.until_prefix("bestmove", 30)
    s.send("go depth 6")
    s.until_prefix("bestmove", 60)
    assert s.close() == 0


def check_bench_with_threads():
    done = subprocess.run([ENGINE, "bench", "5", "4", "8"], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.returncode
    assert done.stdout.split("\n")[-2].startswith("NPS   : "), done.stdout[-200:]


run_checks([
    ("4 threads: infinite, isready, stop", check_infinite_isready_stop),
    ("3 threads: ponder, ponderhit, stop", check_ponder_and_ponderhit),
    ("4 threads probing tablebases", check_tablebases_in_every_thread),
    ("4 threads with the network", check_network_during_searches),
    ("bench with 4 threads", check_bench_with_threads),
])
