#!/usr/bin/env python3
"""tarnwick-match against a scripted stand-in engine: the driver must catch an illegal move, an
answer past the clock and a bestmove that answers nothing, and pass an engine that does
everything right. Without this the self-play test could pass on a driver that checks nothing."""

import os
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import match_driver_or_skip, portable_or_skip, run_checks  # noqa: E402

ENGINE = portable_or_skip()
MATCH = match_driver_or_skip(ENGINE)

# Shuffles its knights, which is legal for both sides when both are played by it; FAKE_MODE
# spoils White's moves from its second one on.
STAND_IN = r'''#!/usr/bin/env python3
import os, sys, time
mode = os.environ.get("FAKE_MODE", "good")
shuffle = ["g1f3", "g8f6", "f3g1", "f6g8"]
played = []
for line in sys.stdin:
    line = line.strip()
    if line == "uci":
        print("uciok", flush=True)
    elif line == "isready":
        print("readyok", flush=True)
    elif line.startswith("position"):
        played = line.split(" moves ")[1].split() if " moves " in line else []
    elif line.startswith("go"):
        move = shuffle[len(played) % 4]
        white = len(played) % 2 == 0
        if white and mode == "illegal" and played:
            move = "e2e5"
        if white and mode == "slow" and played:
            time.sleep(0.6)
        print("bestmove %s " % move, flush=True)
        if white and mode == "twice":
            time.sleep(0.2)  # written late, when the driver has gone on to the other side
            print("bestmove %s " % move, flush=True)
    elif line == "quit":
        break
'''


def match(mode):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "stand_in.py")
        with open(path, "w") as f:
            f.write(STAND_IN)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        env = dict(os.environ, FAKE_MODE=mode)
        done = subprocess.run([MATCH, "-e1", path, "-games", "1", "-tc",
                               "300+0", "-tolerance", "100", "-maxplies", "8"],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, env=env)
    return done.returncode, done.stdout.strip().split("\n")


def check_good():
    rc, lines = match("good")
    # Both sides shuffle their knights until the start position has come back three times.
    assert rc == 0, lines
    assert "illegal 0" in lines[-1] and "timelosses 0" in lines[-1], lines


def check_faults():
    for mode, reason, counter in [("illegal", "played the illegal move e2e5", "illegal 1"),
                                  ("slow", "lost on time", "timelosses 1"),
                                  ("twice", "without being asked", "illegal 1")]:
        rc, lines = match(mode)
        assert rc == 1, (mode, lines)
        assert reason in lines[0] and "engine 1" in lines[0], (mode, lines)
        assert counter in lines[-1], (mode, lines)


run_checks([
    ("a correct engine passes", check_good),
    ("illegal, late and unasked answers", check_faults),
])
