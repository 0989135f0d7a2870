#!/usr/bin/env python3
"""Short self-play games through tarnwick-match: two threads on one side, pondering, MultiPV
and tablebases on the other; then two Chess960 games, pondering on both sides. Fails on any
crash, illegal move or time loss."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import (match_driver_or_skip, portable_or_skip, test_data,  # noqa: E402
                         test_tables)

ENGINE = portable_or_skip()
MATCH = match_driver_or_skip(ENGINE)

side2 = ["-o2", "Ponder=true", "-o2", "MultiPV=2", "-o2", "SyzygyPath=" + test_tables()[0]]

TOLERANCE = os.environ.get("MATCH_TOLERANCE", "150")
# Standard openings; then Chess960 from the first lines of the perft suite, with pondering on
# both sides and three threads on one.
CHESS960 = test_data("perft", "chess960.epd")
matches = [
    (4, ["-o1", "Threads=2", *side2, "-tc", "600+10", "-maxplies", "90",
         "-opening", "startpos moves e2e4 c7c5",
         "-opening", "fen 4k3/8/8/8/8/8/3PP3/4K1R1 w - - 0 1"]),
]
if os.path.exists(CHESS960):
    with open(CHESS960) as f:
        first = f.readline().split(";")[0].strip()
    matches.append((2, ["-chess960", "-o1", "Threads=3", "-o1", "Ponder=true", "-o2",
                        "Ponder=true", "-tc", "400+10", "-maxplies", "80", "-opening",
                        "fen " + first]))

failed = False
for games, args in matches:
    command = [MATCH, "-e1", ENGINE, "-e2", ENGINE, "-games", str(games), "-tolerance", TOLERANCE,
               *args]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=150)
    except subprocess.TimeoutExpired:
        print("the match did not finish in time: %s" % " ".join(command))
        sys.exit(1)
    sys.stdout.write(done.stdout + done.stderr)
    summary = done.stdout.strip().split("\n")[-1] if done.stdout.strip() else ""
    if done.returncode != 0 or not summary.startswith("games %d " % games):
        print("self-play failed (exit status %d): %s" % (done.returncode, " ".join(command)))
        failed = True
sys.exit(1 if failed else 0)
