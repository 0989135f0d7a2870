#!/usr/bin/env python3
"""Calibrates UCI_Elo: Tarnwick at each level against Stockfish at the same UCI_Elo.

    calibrate_strength.py BUILD_DIR [--levels 1350,1700,2000,2300,2400,2500] [--games N] [--jobs N]
                          [--tc BASE+INC] [--openings FILE] [--engine NAME]
                          [--opponent PATH] [--seed N] [--log DIR]

Both engines play with UCI_LimitStrength=true and UCI_Elo=level (Tarnwick's top level is its
full strength on one thread); Stockfish's scale was calibrated by its authors against a public
rating list, so a score near 50 % means that Tarnwick's level means the same. Each level plays N
games (default 100, colours alternating, each opening of FILE played twice, or else a new one of
six random plies for every pair) in JOBS matches of 10 games at a time (default 3), through
tarnwick-match, which also fails a match on any illegal move or time loss. Prints a Markdown
table: level, games, Tarnwick's wins, draws and losses, its score, and the Elo difference with
its 95 % error. Given --log, every finished match leaves its result there and the same command
resumes an interrupted run. Needs Debian's stockfish package (only run as an opponent). Defaults
come from $CAL_LEVELS, $CAL_GAMES, $CAL_JOBS, $CAL_TC (default 20000+200, milliseconds) and
$CAL_OPENINGS.
"""

import argparse
import math
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

CHUNK = 10  # games of one tarnwick-match run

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


def read_openings(path):
    """The openings of a file, a FEN or EPD per line (as genfens or a book gives them)."""
    with open(path) as f:
        return [l for l in f if l.strip() and not l.startswith("#")]


def write_openings(openings, first, count, path):
    """Writes count openings from index first on, going round the list, for -openings."""
    with open(path, "w") as f:
        f.writelines(openings[(first + i) % len(openings)] for i in range(count))


def main():
    env = os.environ.get
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--levels", default=env("CAL_LEVELS", "1350,1700,2000,2300,2400,2500"))
    parser.add_argument("--games", type=int, default=int(env("CAL_GAMES", "100")))
    parser.add_argument("--jobs", type=int, default=int(env("CAL_JOBS", "3")))
    parser.add_argument("--tc", default=env("CAL_TC", "20000+200"))
    parser.add_argument("--openings", default=env("CAL_OPENINGS"),
                        help="balanced openings, a FEN per line (genfens); else six random plies")
    parser.add_argument("--engine", default="tarnwick", help="the program of BUILD_DIR to play")
    parser.add_argument("--opponent", default="/usr/games/stockfish")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--log", help="directory for the logs and results of the matches; "
                                      "a run given the same directory again keeps what it holds")
    args = parser.parse_args()

    if not os.path.exists(args.opponent):
        sys.exit("no opponent at %s (Debian package stockfish)" % args.opponent)
    match = os.path.join(args.build, "tarnwick-match")
    engine = os.path.join(args.build, args.engine)
    levels = [int(x) for x in args.levels.split(",")]
    chunks = -(-args.games // CHUNK)
    openings = None
    if args.openings:
        openings = read_openings(args.openings)
    log = args.log or tempfile.mkdtemp(prefix="calibrate.")
    os.makedirs(log, exist_ok=True)

    # Each level's games are played in chunks of CHUNK from their own seed (and slice of the
    # openings: every level plays the same ones); a finished chunk leaves its summary in the
    # log directory, so that an interrupted calibration goes on where it stopped.
    def run(task):
        level, chunk = task
        name = os.path.join(log, "level%d.tc%s.%03d" % (level, args.tc, chunk))
        if os.path.exists(name + ".result"):
            with open(name + ".result") as f:
                found = SUMMARY.search(f.read())
            return level, [int(x) for x in found.groups()]
        options = ["UCI_LimitStrength=true", "UCI_Elo=%d" % level]
        command = [match, "-e1", engine, "-e2", args.opponent, "-games", str(CHUNK),
                   "-tc", args.tc, "-seed", str(args.seed * 100000 + chunk)]
        if openings:
            write_openings(openings, chunk * CHUNK // 2, CHUNK // 2, name + ".openings")
            command += ["-openings", name + ".openings"]
        else:
            command += ["-randomplies", "6"]
        for o in options:
            command += ["-o1", o, "-o2", o]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        with open(name + ".log", "w") as f:
            f.write(" ".join(command) + "\n" + done.stdout + done.stderr)
        found = SUMMARY.search(done.stdout)
        if not found:
            return level, None
        with open(name + ".result", "w") as f:
            f.write(found.group(0) + "\n")
        return level, [int(x) for x in found.groups()]

    tasks = [(level, chunk) for chunk in range(chunks) for level in levels]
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
