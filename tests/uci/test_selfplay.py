#!/usr/bin/env python3
"""Short self-play games through tarnwick-match: two threads on one side, pondering, MultiPV
and tablebases on the other. Fails on any crash, illegal move or time loss."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import portable_or_skip  # noqa: E402

ENGINE = portable_or_skip()
MATCH = os.path.join(os.path.dirname(os.path.abspath(ENGINE)), "tarnwick-match")
if not os.path.exists(MATCH):
    print("tarnwick-match is not built next to the engine: skipped")
    sys.exit(77)

SYZYGY = os.path.join("..", "shared", "syzygy")
side2 = ["-o2", "Ponder=true", "-o2", "MultiPV=2"]
if os.path.isdir(SYZYGY):
    side2 += ["-o2", "SyzygyPath=" + SYZYGY]

command = [MATCH, "-e1", ENGINE, "-e2", ENGINE, "-o1", "Threads=2", *side2,
           "-games", "4", "-tc", "600+10", "-maxplies", "90",
           "-tolerance", os.environ.get("MATCH_TOLERANCE", "150"),
           "-opening", "startpos moves e2e4 c7c5",
           "-opening", "fen 4k3/8/8/8/8/8/3PP3/4K1R1 w - - 0 1"]
try:
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=150)
except subprocess.TimeoutExpired:
    print("the match did not finish in time")
    sys.exit(1)
sys.stdout.write(done.stdout + done.stderr)
summary = done.stdout.strip().split("\n")[-1] if done.stdout.strip() else ""
if done.returncode != 0 or not summary.startswith("games 4 "):
    print("self-play failed (exit status %d)" % done.returncode)
    sys.exit(1)
