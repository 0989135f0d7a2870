#!/usr/bin/env python3
"""The genfens command through standard input: the number of lines asked for, each a FEN the
engine reads back with a game still to play, all different, the same for a seed and different
for another; openings from a book and Chess960 ones; one message and no openings for bad
arguments."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import portable_or_skip, run_checks  # noqa: E402

ENGINE = portable_or_skip()
BOOK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "genfens_book.epd")
BOOK_FENS = [
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "rnbqkb1r/pppppppp/5n2/8/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 1 2",
]
PREFIX = "info string genfens "


def session(*commands):
    result = subprocess.run([ENGINE], input="\n".join(commands + ("quit",)) + "\n",
                            capture_output=True, text=True, timeout=120)
    return result.stdout.splitlines()


def genfens(command, *before):
    lines = session(*before, command)
    return [line[len(PREFIX):] for line in lines if line.startswith(PREFIX)], lines


def check_readable(fens, chess960=False):
    """Each FEN is accepted by the engine, and its side to move has a move."""
    commands = ["setoption name UCI_Chess960 value %s" % ("true" if chess960 else "false")]
    for fen in fens:
        commands += ["position fen " + fen, "perft 1"]
    lines = session(*commands)
    assert not any("invalid FEN" in line for line in lines), lines
    counts = [int(line) for line in lines if line.isdigit()]
    assert len(counts) == len(fens) and all(c > 0 for c in counts), counts
    for fen in fens:
        fields = fen.split()
        assert len(fields) == 6 and fields[1] in "wb", fen


def check_counts_and_seeds():
    for count, seed in ((1, 0), (7, 12345), (20, 18446744073709551615)):
        fens, _ = genfens("genfens %d seed %d book None" % (count, seed))
        assert len(fens) == count, (count, len(fens))
        assert len(set(fens)) == count, "openings repeat"
        check_readable(fens)
        # Eight random plies from the start position: White to move at move 5.
        assert all(f.split()[1] == "w" and f.split()[5] == "5" for f in fens), fens
        again, _ = genfens("genfens %d seed %d book None" % (count, seed))
        assert again == fens, "a seed must repeat its openings"
    other, _ = genfens("genfens 7 seed 12346 book None")
    first, _ = genfens("genfens 7 seed 12345 book None")
    assert not set(other) & set(first), "another seed, other openings"


def check_extra_words():
    fens, _ = genfens("genfens 4 seed 5 book None plies 3 bound 60 nodes 2000")
    assert len(fens) == 4 and all(f.split()[1] == "b" for f in fens), fens
    check_readable(fens)
    # The Hash option and the contempt do not change the openings.
    changed, _ = genfens("genfens 4 seed 5 book None plies 3 bound 60 nodes 2000",
                             "setoption name Hash value 64",
                             "setoption name ContemptDrawPenalty value 50")
    assert changed == fens


def check_book():
    fens, _ = genfens("genfens 6 seed 2 book %s plies 0" % BOOK)
    assert len(fens) == 6 and set(fens) <= set(BOOK_FENS), fens
    assert len(set(fens)) == 3, "duplicates are let through once the book is used up"
    played, _ = genfens("genfens 5 seed 2 book %s plies 2" % BOOK)
    assert len(set(played)) == 5
    check_readable(played)
    assert all(int(f.split()[5]) in (3, 4) for f in played), played


def check_chess960():
    for before in ((), ("setoption name UCI_Chess960 value true",)):
        command = "genfens 6 seed 4 book None" + ("" if before else " chess960")
        fens, _ = genfens(command, *before)
        assert len(set(fens)) == 6
        check_readable(fens, chess960=True)
        backs = {f.split("/")[0] for f in fens}
        assert len(backs) > 1 or "rnbqkbnr" not in backs, fens
        assert all(set(f.split()[2]) <= set("ABCDEFGHabcdefgh-") for f in fens), fens
    frc, _ = genfens("genfens 6 seed 4 book None frc")
    assert frc == fens


def check_bad_arguments():
    cases = ["genfens", "genfens x", "genfens 0 seed 1 book None", "genfens 3 seed",
             "genfens 3 seed abc book None", "genfens -3 seed 1 book None",
             "genfens 3 seed 1 book /nonexistent/book.epd", "genfens 3 seed 1 book None foo",
             "genfens 3 seed 1 book None plies 999", "genfens 3 seed 1 book /dev/null"]
    for command in cases:
        fens, lines = genfens(command)
        messages = [line for line in lines if line.startswith("info string genfens:")]
        assert not fens and len(messages) == 1, (command, lines)


run_checks([
    ("counts and seeds", check_counts_and_seeds),
    ("extra words", check_extra_words),
    ("book", check_book),
    ("chess960", check_chess960),
    ("bad arguments", check_bad_arguments),
])
