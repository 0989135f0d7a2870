#!/usr/bin/env python3
"""The go limits that testers and GUIs send beside the clock: nodes, mate and searchmoves, and
the Clear Hash button."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import Session, portable_or_skip, run_checks  # noqa: E402

ENGINE = portable_or_skip()

MATE_IN_2 = "7k/8/8/8/8/8/R7/1R5K w - - 0 1"
MATE_IN_3 = "8/k7/8/2K5/8/8/8/7R w - - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"


def search(s, command, timeout=60):
    """The info lines and the bestmove line of one search."""
    s.send(command)
    lines = s.until_prefix("bestmove", timeout)
    return [l for l in lines if l.startswith("info depth ")], lines[-1]


def field(line, name):
    words = line.split()
    return words[words.index(name) + 1]


def nodes_of(info):
    return int(field(info[-1], "nodes"))


def check_nodes_bound_the_search():
    # The final line counts every node of every thread; the overshoot is what the threads search
    # between two looks at the count.
    for threads, limit, slack in [(1, 150000, 2048), (4, 300000, 4 * 2048)]:
        s = Session(ENGINE)
        s.send("setoption name Threads value %d" % threads, "position fen " + MIDDLEGAME)
        info, best = search(s, "go nodes %d" % limit)
        nodes = nodes_of(info)
        assert limit <= nodes <= limit + slack, (threads, nodes)
        assert int(field(info[-1], "depth")) > 1 and best != "bestmove 0000 ", (info[-1], best)
        assert s.close() == 0


def check_nodes_reproducible():
    # With one thread the same node budget after ucinewgame is the same search.
    s = Session(ENGINE)
    answers = []
    for _ in range(2):
        s.send("ucinewgame", "position fen " + MIDDLEGAME)
        info, best = search(s, "go nodes 120000")
        answers.append((best, nodes_of(info), info[-1].split(" pv ")[1]))
    assert answers[0] == answers[1], answers
    assert s.close() == 0


def check_nodes_with_other_limits():
    s = Session(ENGINE)
    s.send("position fen " + MIDDLEGAME)
    # Whichever comes first: a short movetime before a large budget, a small budget before a
    # long movetime, a depth before either.
    s.sync()
    start = time.monotonic()
    info, _ = search(s, "go nodes 1000000000 movetime 200", 10)
    assert time.monotonic() - start < 5 and nodes_of(info) < 1000000000
    start = time.monotonic()
    info, _ = search(s, "go nodes 30000 movetime 100000", 60)
    assert time.monotonic() - start < 50 and 30000 <= nodes_of(info) <= 32048, info[-1]
    info, _ = search(s, "go nodes 1000000000 depth 3")
    assert [int(field(l, "depth")) for l in info] == [1, 2, 3], info
    # A ponder search counts from the go but does not stop before the ponderhit.
    s.send("go ponder nodes 20000")
    assert not any(l.startswith("bestmove") for l in s.quiet(0.5))
    s.send("ponderhit")
    info = [l for l in s.until_prefix("bestmove", 10) if l.startswith("info depth ")]
    assert nodes_of(info) >= 20000
    assert s.close() == 0


def check_mate():
    s = Session(ENGINE)
    # Answered as soon as a short enough mate is proven, long before the greatest depth.
    for fen, limit in [(MATE_IN_2, 2), (MATE_IN_3, 3), (MATE_IN_2, 5)]:
        s.send("ucinewgame", "position fen " + fen)
        info, best = search(s, "go mate %d" % limit, 30)
        words = info[-1].split()
        assert words[words.index("score") + 1] == "mate", info[-1]
        assert 1 <= int(field(info[-1], "mate")) <= limit, info[-1]
        assert int(field(info[-1], "depth")) < 100, info[-1]
        assert best.split()[1] == field(info[-1], "pv"), (info[-1], best)
    # Without such a mate it runs until stopped; a depth limit beside it still ends it.
    s.send("position fen " + MATE_IN_3, "go mate 2")
    assert not any(l.startswith("bestmove") for l in s.quiet(0.3))
    s.send("stop")
    s.until_prefix("bestmove", 10)
    s.send("position startpos", "go mate 1")
    assert not any(l.startswith("bestmove") for l in s.quiet(0.3))
    s.send("stop")
    s.until_prefix("bestmove", 10)
    info, _ = search(s, "go mate 1 depth 4")
    assert int(field(info[-1], "depth")) == 4
    assert s.close() == 0


def check_searchmoves():
    s = Session(ENGINE)
    s.send("position startpos")
    _, best = search(s, "go searchmoves a2a3 depth 5")
    assert best.startswith("bestmove a2a3 "), best
    # MultiPV over the listed moves only, however many lines are asked for.
    s.send("setoption name MultiPV value 3")
    info, best = search(s, "go searchmoves g1f3 h2h4 depth 6")
    for depth in range(1, 7):
        lines = [l for l in info if int(field(l, "depth")) == depth]
        assert [field(l, "multipv") for l in lines] == ["1", "2"], lines
        assert {field(l, "pv") for l in lines} == {"g1f3", "h2h4"}, lines
    s.send("setoption name MultiPV value 1")
    # Illegal and malformed entries are dropped; the list ends at the next keyword.
    _, best = search(s, "go searchmoves e2e5 b1c3 zz e7e5 depth 5")
    assert best.startswith("bestmove b1c3 "), best
    # Nothing legal left: the whole move list, the very search that no list gives.
    answers = []
    for command in ["go depth 7", "go searchmoves e2e5 a1a1 xyz depth 7"]:
        s.send("ucinewgame")
        info, best = search(s, command)
        answers.append((best, nodes_of(info)))
    assert answers[0] == answers[1], answers
    assert s.close() == 0


def check_clear_hash():
    # After the button a search is that of a fresh engine; without it the table helps.
    fresh = Session(ENGINE)
    fresh.send("position fen " + MIDDLEGAME)
    expected = nodes_of(search(fresh, "go depth 9")[0])
    assert fresh.close() == 0

    s = Session(ENGINE)
    s.send("position fen " + MIDDLEGAME)
    search(s, "go depth 9")
    assert nodes_of(search(s, "go depth 9")[0]) != expected
    s.send("setoption name Clear Hash")
    assert s.sync() == ["info string Hash cleared"]
    assert nodes_of(search(s, "go depth 9")[0]) == expected
    # During a search it stops the search first.
    s.send("go infinite")
    s.quiet(0.2)
    s.send("setoption name Clear Hash")
    lines = s.sync(10)
    assert lines[-2].startswith("bestmove") and lines[-1] == "info string Hash cleared", lines
    assert s.close() == 0


run_checks([
    ("go nodes: bounded overshoot", check_nodes_bound_the_search),
    ("go nodes: reproducible", check_nodes_reproducible),
    ("go nodes with movetime, depth, ponder", check_nodes_with_other_limits),
    ("go mate", check_mate),
    ("go searchmoves", check_searchmoves),
    ("Clear Hash", check_clear_hash),
])
