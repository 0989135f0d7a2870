#!/usr/bin/env python3
"""UCI_LimitStrength / UCI_Elo and UCI_ShowWDL through the UCI loop: the lowest level answers
legal moves inside its clock and within its node budget, and plays whole games without a time
loss; the wdl figures appear on every line with a score only when asked for."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import (Session, match_driver_or_skip, portable_or_skip, run_checks,  # noqa: E402
                         test_tables)

ENGINE = portable_or_skip()

# The node budget of the lowest level (strengthPlan at 1350); a level searches on one thread.
LOWEST_BUDGET = 2500

POSITIONS = [
    "startpos",
    "fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "fen 8/5pk1/6p1/8/3R4/6P1/5PKP/3r4 b - - 0 40",
    "fen 4k3/8/8/8/8/8/4q3/K7 w - - 0 1",  # one legal move
]


def fen_of(s):
    s.send("print")
    return [l for l in s.sync() if l.count("/") == 7 and " " in l][-1]


def check_lowest_level_moves():
    s = Session(ENGINE)
    s.send("setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 0")
    assert s.sync() == ["info string set UCI_LimitStrength to true",
                        "info string UCI_Elo 0 is outside 1350 to 2500: taking 1350",
                        "info string set UCI_Elo to 1350"]
    for position in POSITIONS:
        for _ in range(3):  # the choice is random: a few tries per position
            s.send("position " + position)
            before = fen_of(s)
            start = time.monotonic()
            s.send("go wtime 300 btime 300 winc 0 binc 0")
            lines = s.until_prefix("bestmove", 5)
            assert time.monotonic() - start < 0.3, (position, time.monotonic() - start)
            nodes = [int(l.split()[l.split().index("nodes") + 1]) for l in lines
                     if l.startswith("info depth")]
            assert nodes and max(nodes) <= LOWEST_BUDGET, (position, nodes)
            best = lines[-1].split()[1]
            s.send("position %s%s %s" % (position, "" if "moves" in position else " moves", best))
            assert fen_of(s) != before, (position, best)  # the move was legal: it was played
    assert s.close() == 0


def check_budget_with_threads_and_ponder():
    """A level holds its budget whatever Threads says and while it ponders; the ponder answer
    still waits for ponderhit."""
    s = Session(ENGINE)
    s.send("setoption name Threads value 4", "setoption name UCI_LimitStrength value true",
           "setoption name UCI_Elo value 1350")
    s.sync()
    for go, release in (("go wtime 5000 btime 5000", None),
                        ("go ponder wtime 5000 btime 5000", "ponderhit"),
                        ("go ponder wtime 5000 btime 5000", "stop")):
        s.send("position startpos moves e2e4", go)
        if release:
            early = s.quiet(0.5)
            assert not any(l.startswith("bestmove") for l in early), (go, early)
            s.send(release)
            lines = early + s.until_prefix("bestmove", 5)
        else:
            lines = s.until_prefix("bestmove", 5)
        nodes = [int(l.split()[l.split().index("nodes") + 1]) for l in lines
                 if l.startswith("info depth")]
        assert nodes and max(nodes) <= LOWEST_BUDGET, (go, release, nodes)
    assert s.close() == 0


def check_top_level_is_the_full_engine():
    """The top level has no budget: it searches as the engine does on one thread."""
    counts = []
    for options in [["setoption name UCI_LimitStrength value true",
                     "setoption name UCI_Elo value 99999", "setoption name Threads value 4"], []]:
        s = Session(ENGINE)
        s.send(*options)
        s.sync()
        s.send("position startpos moves e2e4", "go depth 9")
        lines = s.until_prefix("bestmove", 30)
        counts.append([l.split()[l.split().index("nodes") + 1] for l in lines
                       if l.startswith("info depth")])
        assert s.close() == 0
    assert counts[0] == counts[1] and int(counts[0][-1]) > LOWEST_BUDGET, counts


def check_games_at_the_lowest_level():
    match = match_driver_or_skip(ENGINE)
    command = [match, "-e1", ENGINE, "-o1", "UCI_LimitStrength=true", "-o1", "UCI_Elo=1350",
               "-o1", "Threads=2", "-games", "2", "-tc", "500+5", "-maxplies", "120",
               "-randomplies", "4", "-seed", "12", "-tolerance",
               os.environ.get("MATCH_TOLERANCE", "150")]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120)
    summary = done.stdout.strip().split("\n")[-1]
    assert done.returncode == 0 and summary.startswith("games 2 "), done.stdout + done.stderr


def wdl_of(line):
    """The (score, W, D, L) of an info line, or None when it has no wdl."""
    f = line.split()
    if "wdl" not in f:
        return None
    at = f.index("wdl")
    assert f[f.index("score") + 3:at] in ([], ["lowerbound"], ["upperbound"]), line
    return (f[f.index("score") + 1:f.index("score") + 3], *map(int, f[at + 1:at + 4]))


def check_show_wdl():
    s = Session(ENGINE)
    s.send("position startpos moves e2e4", "go depth 6")
    plain = [l for l in s.until_prefix("bestmove") if l.startswith("info")]
    assert plain and all(" wdl " not in l for l in plain), plain

    s.send("setoption name UCI_ShowWDL value true")
    s.sync()
    for position, limit in [("startpos moves e2e4", "depth 6"),
                            ("fen 4k3/8/8/8/8/8/8/QQ2K3 w - - 0 1", "depth 8")]:
        s.send("position " + position, "go " + limit)
        info = [l for l in s.until_prefix("bestmove") if " score " in l]
        assert info, position
        for line in info:
            figures = wdl_of(line)
            assert figures is not None, line
            score, win, draw, loss = figures
            assert win + draw + loss == 1000 and min(win, draw, loss) >= 0, line
            if score[0] == "mate":
                assert (win, loss) == ((1000, 0) if int(score[1]) > 0 else (0, 1000)), line

    # The tablebase answer at the root knows the result.
    tables = test_tables()[0]
    if os.path.exists(os.path.join(tables, "KQvK.rtbz")):
        s.send("setoption name SyzygyPath value " + tables)
        s.sync(30)
        s.send("position fen 8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "go depth 5")
        info = [l for l in s.until_prefix("bestmove", 30) if l.startswith("info depth 127")]
        assert len(info) == 1 and wdl_of(info[0])[1:] == (1000, 0, 0), info

    s.send("setoption name UCI_ShowWDL value false", "position startpos", "go depth 4")
    assert all(" wdl " not in l for l in s.until_prefix("bestmove")), "still shown"
    assert s.close() == 0


run_checks([
    ("lowest level: legal, in time, in budget", check_lowest_level_moves),
    ("lowest level: 4 threads, pondering", check_budget_with_threads_and_ponder),
    ("lowest level: self-play games", check_games_at_the_lowest_level),
    ("top level: the full engine on one thread", check_top_level_is_the_full_engine),
    ("UCI_ShowWDL on every score line", check_show_wdl),
])
