#!/usr/bin/env python3
"""Calibrates UCI_Elo: Tarnwick at each level against Stockfish at the same UCI_Elo.

    calibrate_strength.py BUILD_DIR [--levels 1350,1700,2000,2300] [--games N] [--jobs N]
                          [--tc BASE+INC] [--opponent PATH] [--seed N]

Both engines play with UCI_LimitStrength=true and UCI_Elo=level; Stockfish's scale was
calibrated by its authors against a public rating list, so a score near 50 % means that
Tarnwick's level means the same. Each level plays N games (default 100, colours alternating,
a new opening of six random plies for every pair) in JOBS matches at a time (default 3),
through tarnwick-match, which also fails a match on any illegal move or time loss. Prints a
Markdown table: level, games, Tarnwick's wins, draws and losses, its score, and the Elo
difference with its 95 % error. Needs Debian's stockfish package (only run as an opponent).
Defaults come from $CAL_LEVELS, $CAL_GAMES, $CAL_JOBS, $CAL_TC.
"""

import argparse
import math
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SUMMARY = re.compile(r"games (\d+) engine1 \+(\d+) =(\d+) -(\d+) crashes (\d+) illegal (\d+) "
                     r"badponder (\d+) timelosses (\d+)")


def elo_with_error(wins, draws, losses):
    """Elo difference of the score and the half-width of its 95 % interval."""
    n = wins + draws + losses
    p = (wins + draws / 2) / n
    clipped = min(max(p, 0.5 / n), 1 - 0.5 / n)
    elo = -400 * math.log10(1 / clipped - 1)
    variance = (wins * (1 - p) ** 2 + draws * (0.5 - p) ** 2 + losses * p ** 2) / n
    slope = 400 / (math.log(10) * clipped * (1 - clipped))
    return p, elo, 1.96 * math.sqrt(variance / n) * slope


def main():
    env = os.environ.get
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--levels", default=env("CAL_LEVELS", "1350,1700,2000,2300"))
    parser.add_argument("--games", type=int, default=int(env("CAL_GAMES", "100")))
    parser.add_argument("--jobs", type=int, default=int(env("CAL_JOBS", "3")))
    parser.add_argument("--tc", default=env("CAL_TC", "3000+30"))
    parser.add_argument("--opponent", default="/usr/games/stockfish")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--log", help="directory for the logs of the matches")
    args = parser.parse_args()

    if not os.path.exists(args.opponent):
        sys.exit("no opponent at %s (Debian package stockfish)" % args.opponent)
    match = os.path.join(args.build, "tarnwick-match")
    engine = os.path.join(args.build, "tarnwick")
    levels = [int(x) for x in args.levels.split(",")]
    per_job = -(-args.games // args.jobs)  # at least the games asked for, in pairs
    per_job += per_job % 2
    if args.log:
        os.makedirs(args.log, exist_ok=True)

    def run(task):
        level, job = task
        options = ["UCI_LimitStrength=true", "UCI_Elo=%d" % level]
        command = [match, "-e1", engine, "-e2", args.opponent, "-games", str(per_job),
                   "-tc", args.tc, "-randomplies", "6",
                   "-seed", str(args.seed * 100000 + level * 100 + job)]
        for o in options:
            command += ["-o1", o, "-o2", o]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if args.log:
            with open(os.path.join(args.log, "level%d.%d.log" % (level, job)), "w") as f:
                f.write(done.stdout + done.stderr)
        found = SUMMARY.search(done.stdout)
        return level, [int(x) for x in found.groups()] if found else None

    tasks = [(level, job) for level in levels for job in range(args.jobs)]
    totals = {level: [0] * 8 for level in levels}
    failed = False
    with ThreadPoolExecutor(args.jobs) as pool:
        for level, figures in pool.map(run, tasks):
            if figures is None:
                failed = True
                continue
            totals[level] = [a + b for a, b in zip(totals[level], figures)]

    print("| UCI_Elo | games | Tarnwick +/=/- | score | Elo difference |")
    print("|---|---|---|---|---|")
    for level in levels:
        games, wins, draws, losses, crashes, illegal, badponder, timelosses = totals[level]
        if games == 0:
            print("| %d | 0 | | | |" % level)
            continue
        p, elo, error = elo_with_error(wins, draws, losses)
        print("| %d | %d | +%d =%d -%d | %.1f %% | %+.0f ± %.0f |"
              % (level, games, wins, draws, losses, 100 * p, elo, error))
        if crashes or illegal or badponder or timelosses:
            failed = True
            print("level %d: crashes %d illegal %d badponder %d timelosses %d"
                  % (level, crashes, illegal, badponder, timelosses))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
