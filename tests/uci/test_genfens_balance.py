#!/usr/bin/env python3
"""The openings of genfens are balanced by a measure of their own: a sample from a fixed seed,
each searched again at a fixed depth (deeper than the generator's node budget reaches, from an
empty table, without contempt), scores within a stated bound."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import Session, portable_or_skip, run_checks  # noqa: E402

ENGINE = portable_or_skip()
COUNT, SEED = 16, 7
DEPTH = 10
# genfens keeps an opening when a 5000-node search (about depth 7) scores it within 150 cp. A
# search three or four plies deeper sees further into the random plies and differs from it by
# up to about 100 cp on such positions, so each opening must be within 250 cp here, and most
# within the generator's own 150. An opening beyond 250 cp is one side a piece or two pawns up:
# no opening to play from.
BOUND, GENERATOR_BOUND = 250, 150


def check_openings_balanced_at_depth():
    s = Session(ENGINE)
    s.send("genfens %d seed %d book None" % (COUNT, SEED))
    lines = s.sync(timeout=300)
    fens = [l.split(" ", 3)[3] for l in lines if l.startswith("info string genfens ")]
    assert len(fens) == COUNT, lines
    s.send("setoption name ContemptDrawPenalty value 0", "setoption name ContemptComplexity value 0")
    scores = []
    for fen in fens:
        s.send("ucinewgame", "position fen " + fen, "go depth %d" % DEPTH)
        found = s.until_prefix("bestmove", timeout=300)
        last = [l for l in found if l.startswith("info depth %d " % DEPTH) and " score " in l][-1]
        kind, value = last.split(" score ")[1].split()[:2]
        assert kind == "cp", (fen, last)
        scores.append(int(value))
    assert s.close() == 0
    outside = [(f, v) for f, v in zip(fens, scores) if abs(v) > BOUND]
    assert not outside, outside
    within = sum(abs(v) <= GENERATOR_BOUND for v in scores)
    assert within >= COUNT * 3 // 4, scores
    print("      depth %d scores: %s" % (DEPTH, " ".join(str(v) for v in scores)))


run_checks([("openings balanced at depth %d" % DEPTH, check_openings_balanced_at_depth)])
