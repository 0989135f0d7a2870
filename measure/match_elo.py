#!/usr/bin/env python3
"""Measures the Elo difference between two engines (or one engine with two settings).

    match_elo.py --e1 PATH [--e2 PATH] [--o1 Name=Value]... [--o2 Name=Value]...
                 [--games N] [--jobs N] [--tc BASE+INC] [--openings FILE] [--seed N]
                 [--chess960] [--log DIR]

Plays N games (default 400) in JOBS matches at a time (default 6) through tarnwick-match, which
checks every move and clock and fails a match on a crash, an illegal move or a time loss. Each
opening is played twice with the colours reversed; with --openings every job takes its own
slice of the file's lines (an EPD or FEN per line, as genfens or a book gives them), otherwise
the openings are eight random plies. --chess960 plays Chess960: both engines get UCI_Chess960,
and the openings are Chess960 positions (chess960_starts.py prints the starting positions).
Times are in milliseconds (--tc 10000+100 is 10+0.1).
Prints engine 1's wins, draws and losses, its score and the Elo difference with its 95 %
interval. Without --e2 the same program plays itself, told apart by --o1 and --o2.
"""

import argparse
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from calibrate_strength import SUMMARY, elo_with_error, read_openings, write_openings  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--e1", required=True)
    parser.add_argument("--e2")
    parser.add_argument("--o1", action="append", default=[])
    parser.add_argument("--o2", action="append", default=[])
    parser.add_argument("--games", type=int, default=400)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--tc", default="10000+100")
    parser.add_argument("--openings")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--chess960", action="store_true")
    parser.add_argument("--match", help="tarnwick-match (default: beside --e1)")
    parser.add_argument("--log", help="directory for the logs of the matches")
    args = parser.parse_args()

    match = args.match or os.path.join(os.path.dirname(os.path.abspath(args.e1)), "tarnwick-match")
    per_job = -(-args.games // args.jobs)
    per_job += per_job % 2
    scratch = tempfile.mkdtemp(prefix="match_elo.")
    slices = [None] * args.jobs
    if args.openings:
        lines = read_openings(args.openings)
        needed = per_job // 2
        if len(lines) < needed * args.jobs:
            print("note: %d openings for %d pairs of games: some are played more than once"
                  % (len(lines), needed * args.jobs), file=sys.stderr)
        for job in range(args.jobs):
            slices[job] = os.path.join(scratch, "openings.%d" % job)
            write_openings(lines, job * needed, needed, slices[job])
    if args.log:
        os.makedirs(args.log, exist_ok=True)

    def run(job):
        command = [match, "-e1", args.e1, "-games", str(per_job), "-tc", args.tc,
                   "-seed", str(args.seed * 1000 + job)]
        if args.e2:
            command += ["-e2", args.e2]
        if args.chess960:
            command.append("-chess960")
        command += ["-openings", slices[job]] if slices[job] else ["-randomplies", "8"]
        for o in args.o1:
            command += ["-o1", o]
        for o in args.o2:
            command += ["-o2", o]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if args.log:
            with open(os.path.join(args.log, "job%d.log" % job), "w") as f:
                f.write(" ".join(command) + "\n" + done.stdout + done.stderr)
        found = SUMMARY.search(done.stdout)
        return [int(x) for x in found.groups()] if found else None

    totals = [0] * 8
    failed = False
    with ThreadPoolExecutor(args.jobs) as pool:
        for figures in pool.map(run, range(args.jobs)):
            if figures is None:
                failed = True
                continue
            totals = [a + b for a, b in zip(totals, figures)]

    games, wins, draws, losses, crashes, illegal, badponder, timelosses = totals
    if games == 0:
        print("no game was played")
        return 1
    p, elo, error = elo_with_error(wins, draws, losses)
    print("games %d: +%d =%d -%d, score %.1f %%, Elo %+.0f ± %.0f (95 %%)"
          % (games, wins, draws, losses, 100 * p, elo, error))
    if crashes or illegal or badponder or timelosses:
        failed = True
        print("crashes %d illegal %d badponder %d timelosses %d"
              % (crashes, illegal, badponder, timelosses))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
