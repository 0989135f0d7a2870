#!/usr/bin/env python3
"""Searches through the UCI loop: limits, stop, ponder, isready during a search, bestmove."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import Session, portable_or_skip, run_checks  # noqa: E402

ENGINE = portable_or_skip()

MATE_IN_1 = "k7/8/1K6/8/8/8/8/7R w - - 0 1"
MATE_IN_2 = "7k/8/8/8/8/8/R7/1R5K w - - 0 1"
STALEMATE = "k7/8/1Q6/8/8/8/8/7K b - - 0 1"
CHECKMATE = "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1"
BARE_KINGS = "k7/8/8/8/8/8/8/K7 w - - 0 1"
ONE_MOVE = "k7/8/8/8/8/8/1q6/K7 w - - 0 1"  # only a1b2


def bestmove(lines):
    return lines[-1].split()[1]


def info_depths(lines):
    return [int(l.split()[2]) for l in lines if l.startswith("info depth ")]


def until_bestmove(s, timeout=10.0):
    return s.until_prefix("bestmove", timeout)


def check_depth_limit():
    s = Session(ENGINE)
    s.send("position startpos", "go depth 5")
    lines = until_bestmove(s)
    assert info_depths(lines) == [1, 2, 3, 4, 5], lines
    assert lines[-1].split()[0] == "bestmove" and len(lines[-1].split()) in (2, 4), lines[-1]
    assert s.quiet(0.2) == []
    assert s.close() == 0


def check_movetime():
    s = Session(ENGINE)
    s.send("position startpos")
    s.sync()
    start = time.monotonic()
    s.send("go movetime 300")
    lines = until_bestmove(s, 5)
    elapsed = time.monotonic() - start
    assert 0.2 <= elapsed <= 2.0, elapsed
    assert bestmove(lines) != "0000"
    assert s.close() == 0


def check_clock():
    s = Session(ENGINE)
    # Black to move with a short clock of its own: the answer comes well inside it.
    s.send("position startpos moves e2e4", "setoption name MoveOverhead value 50")
    s.sync()
    start = time.monotonic()
    s.send("go wtime 60000 btime 1000 winc 0 binc 10")
    lines = until_bestmove(s, 5)
    assert time.monotonic() - start < 1.0
    assert bestmove(lines) != "0000"
    # "go" alone manages a clock of 0 ms: it answers after the first depth.
    s.send("go")
    lines = until_bestmove(s, 5)
    assert info_depths(lines) == [1] and bestmove(lines) != "0000", lines
    assert s.close() == 0


def check_infinite_and_stop():
    s = Session(ENGINE)
    s.send("position startpos", "go infinite")
    time.sleep(0.3)
    s.send("isready")  # answered at once, while the search goes on
    lines = s.until(lambda l: l == "readyok", 1.0)
    assert not any(l.startswith("bestmove") for l in lines), lines
    s.send("stop", "isready")
    lines = s.until(lambda l: l == "readyok", 5)
    moves = [l for l in lines if l.startswith("bestmove")]
    assert len(moves) == 1 and lines[-2].startswith("bestmove"), lines
    assert s.quiet(0.3) == []
    # A stop right behind the go is not lost, and a stop with nothing running is harmless.
    s.send("go infinite", "stop", "stop", "isready")
    lines = s.until(lambda l: l == "readyok", 5)
    assert sum(l.startswith("bestmove") for l in lines) == 1, lines
    assert bestmove([l for l in lines if l.startswith("bestmove")]) != "0000"
    # A stop also ends a search still waiting for its turn: each go answers once.
    s.send("go infinite", "go ponder infinite", "stop", "isready")
    lines = s.until(lambda l: l == "readyok", 5)
    assert sum(l.startswith("bestmove") for l in lines) == 2, lines
    assert s.close() == 0


def check_ponder():
    s = Session(ENGINE)
    s.send("position startpos moves e2e4", "go ponder wtime 10000 btime 10000")
    assert not any(l.startswith("bestmove") for l in s.quiet(0.5))
    start = time.monotonic()
    s.send("ponderhit")
    until_bestmove(s, 5)
    assert time.monotonic() - start < 2.0
    # A ponder search ignores its depth limit; one that is over before the release (bare kings
    # reach the greatest depth at once) holds its answer back until the release comes.
    s.send("position fen " + BARE_KINGS, "go ponder depth 2")
    assert not any(l.startswith("bestmove") for l in s.quiet(0.5))
    start = time.monotonic()
    s.send("ponderhit")
    until_bestmove(s, 2)
    assert time.monotonic() - start < 0.5
    # "stop" also releases it; a ponderhit right behind the go still counts.
    s.send("position startpos moves e2e4", "go ponder depth 2")
    s.quiet(0.2)
    s.send("stop")
    until_bestmove(s, 2)
    s.send("go ponder depth 2", "ponderhit")
    until_bestmove(s, 2)
    assert s.close() == 0


def check_two_go_in_a_row():
    s = Session(ENGINE)
    s.send("position startpos", "go depth 4", "go depth 3")
    first = until_bestmove(s)
    second = until_bestmove(s)
    assert info_depths(first) == [1, 2, 3, 4], first
    assert info_depths(second) == [1, 2, 3], second
    assert s.close() == 0


def check_multipv():
    s = Session(ENGINE)
    s.send("setoption name MultiPV value 3", "position startpos", "go depth 4")
    lines = [l.split() for l in until_bestmove(s) if l.startswith("info depth ")]
    for depth in range(1, 5):
        pvs = [int(l[l.index("multipv") + 1]) for l in lines if int(l[2]) == depth]
        assert pvs == [1, 2, 3], (depth, pvs)
    # Fewer legal moves than lines asked for: one line per move.
    s.send("position fen " + ONE_MOVE, "go depth 3")
    lines = until_bestmove(s)
    assert {l.split()[l.split().index("multipv") + 1] for l in lines[:-1]} == {"1"}, lines
    assert bestmove(lines) == "a1b2"
    assert s.close() == 0


KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
# Black to move: Kh8 walks into Ra8 mate, the pawn moves make room for the king.
BACK_RANK = "6k1/6pp/8/8/8/8/8/R5K1 b - - 0 1"


def score_key(fields):
    """A progress line's score as one number: a mate for the side to move above every
    centipawn score, the sooner the higher, and a mate against it below every one."""
    kind, value = fields[fields.index("score") + 1:fields.index("score") + 3]
    value = int(value)
    if kind == "cp":
        return value
    return 100000 - value if value > 0 else -100000 - value


def check_multipv_order():
    # Each depth's lines come out best first, numbered 1..N, and bestmove plays line 1. At
    # depth 13 from the start the second line searched scores above the first; Kh8 is mated.
    cases = [("startpos", 3, 13, "", None),
             ("fen " + KIWIPETE, 4, 9, "", None),
             ("fen " + MATE_IN_2, 3, 10, "", "mate 2"),
             ("fen " + BACK_RANK, 3, 8, " searchmoves g8h8 h7h6 g8f8", "mate -1"),
             ("fen " + BACK_RANK, 2, 6, "", None)]
    s = Session(ENGINE)
    for position, count, depth, extra, score in cases:
        s.send("ucinewgame", "setoption name MultiPV value %d" % count, "position " + position,
               "go depth %d%s" % (depth, extra))
        lines = until_bestmove(s, 60)
        done = [l.split() for l in lines if " multipv " in l and " pv " in l
                and " lowerbound " not in l and " upperbound " not in l]
        for d in range(1, depth + 1):
            at = [l for l in done if int(l[2]) == d]
            assert [int(l[l.index("multipv") + 1]) for l in at] == list(range(1, count + 1)), \
                (position, d, at)
            keys = [score_key(l) for l in at]
            assert keys == sorted(keys, reverse=True), (position, d, keys)
        last = [l for l in done if int(l[2]) == depth]
        pv = last[0][last[0].index("pv") + 1:]
        move = lines[-1].split()
        assert move[1] == pv[0] and (len(pv) < 2 or move[3] == pv[1]), (position, pv, move)
        assert score is None or " score %s " % score in " ".join(last[0] + last[-1]), last
    assert s.close() == 0


def check_mates_and_dead_roots():
    s = Session(ENGINE)
    for fen, score, move in [(MATE_IN_1, "mate 1", "h1h8"), (MATE_IN_2, "mate 2", None)]:
        s.send("ucinewgame", "position fen " + fen, "go depth 10")
        lines = until_bestmove(s)
        last = [l for l in lines if l.startswith("info depth ")][-1]
        assert (" score %s " % score) in last, (fen, last)
        assert move is None or bestmove(lines) == move, lines[-1]
    # No move to play: the score says why, at depth 0.
    for fen, score in [(STALEMATE, "cp 0"), (CHECKMATE, "mate 0")]:
        s.send("position fen " + fen, "go depth 5")
        lines = until_bestmove(s)
        assert lines == ["info depth 0 score " + score, "bestmove 0000 "], (fen, lines)
        s.send("go ponder infinite")
        s.quiet(0.2)
        s.send("stop")
        assert until_bestmove(s, 2)[-1] == "bestmove 0000 "
    assert s.close() == 0


def check_commands_during_a_search():
    # Commands that replace what the search uses stop it first: its bestmove comes, then theirs.
    s = Session(ENGINE)
    for command, reply in [("position startpos moves e2e4", None),
                           ("setoption name Hash value 8", "info string set Hash to 8MB"),
                           ("setoption name Threads value 2", "info string set Threads to 2"),
                           ("ucinewgame", None)]:
        s.send("go ponder infinite")
        s.quiet(0.2)
        s.send(command)
        lines = s.sync(5)
        moves = [i for i, l in enumerate(lines) if l.startswith("bestmove")]
        assert len(moves) == 1, (command, lines)
        if reply:
            assert lines[moves[0] + 1:] == [reply], (command, lines)
    s.send("go depth 3")
    assert bestmove(until_bestmove(s)) != "0000"
    assert s.close() == 0


def check_quit_during_search():
    for ending in ["quit", None]:
        s = Session(ENGINE)
        s.send("setoption name Threads value 2", "position startpos", "go infinite")
        s.quiet(0.3)
        start = time.monotonic()
        if ending:
            s.send(ending)
        else:
            s.proc.stdin.close()
        assert s.proc.wait(timeout=5) == 0
        assert time.monotonic() - start < 2.0


run_checks([
    ("go depth", check_depth_limit),
    ("go movetime", check_movetime),
    ("go with a clock", check_clock),
    ("go infinite, isready, stop", check_infinite_and_stop),
    ("go ponder, ponderhit, stop", check_ponder),
    ("two go in a row", check_two_go_in_a_row),
    ("MultiPV", check_multipv),
    ("MultiPV lines best first", check_multipv_order),
    ("mates, stalemate, checkmate", check_mates_and_dead_roots),
    ("commands during a search", check_commands_during_a_search),
    ("quit and end of input during a search", check_quit_during_search),
])
