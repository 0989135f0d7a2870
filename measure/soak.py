#!/usr/bin/env python3
"""Soak test: many fast self-play games through tarnwick-match, several matches at a time.

The matches vary the openings (the standard and Chess960 perft suites, tablebase positions),
the thread counts (1 to 4), pondering, MultiPV and tablebases, one side against the other.
tarnwick-match checks every move against its own legal moves and every answer against the
clock. Prints the figures of every match and the totals; exits 1 on any crash, illegal move
or ponder move, time loss, or a match that did not play all its games.

    soak.py BUILD_DIR [--games N] [--tc BASE+INC] [--jobs N] [--tolerance MS] [--seed N]
            [--option NAME=VALUE ...]

Defaults: $SOAK_GAMES (else 1000) games in all, $SOAK_TC (else 2000+20), $SOAK_JOBS (else a
quarter of the processors) matches at a time, $SOAK_TOLERANCE (else 100) ms, $SOAK_SEED.
Each --option (and each word of $SOAK_OPTIONS) is set in both engines of every match, before
the match's own options: `--option UseNNUE=true` soaks the network's search.
The logs of the matches are kept in BUILD_DIR/soak.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(ROOT, "..", "shared")
SYZYGY = os.path.join(SHARED, "syzygy")
SUMMARY = re.compile(r"games (\d+) engine1 \+(\d+) =(\d+) -(\d+) crashes (\d+) illegal (\d+) "
                     r"badponder (\d+) timelosses (\d+)")
FIELDS = ["games", "wins", "draws", "losses", "crashes", "illegal", "badponder", "timelosses"]

# (name, opening set, options of engine 1, options of engine 2, share of the games)
PLANS = [
    ("standard, 1 vs 2 threads, ponder", "standard", ["Threads=1"],
     ["Threads=2", "Ponder=true"], 3),
    ("standard, 4 threads MultiPV 3 vs 1", "standard", ["Threads=4", "MultiPV=3"],
     ["Threads=1"], 2),
    ("standard, tablebases 3 threads vs ponder", "standard",
     ["Threads=3", "SyzygyPath=" + SYZYGY], ["Threads=1", "Ponder=true"], 2),
    ("chess960, 2 vs 2 threads, both ponder", "chess960", ["Threads=2", "Ponder=true"],
     ["Threads=2", "Ponder=true"], 2),
    ("chess960, tablebases vs MultiPV 2, 3 threads", "chess960",
     ["Threads=1", "SyzygyPath=" + SYZYGY], ["Threads=3", "MultiPV=2"], 2),
    ("endgames, tablebases ponder vs 2 threads", "endgames",
     ["Threads=1", "SyzygyPath=" + SYZYGY, "Ponder=true"], ["Threads=2"], 2),
]


def openings(kind):
    if kind == "endgames":
        with open(os.path.join(SYZYGY, "probes.tsv")) as f:
            return [l.split("\t")[0] for l in f if l.strip()]
    with open(os.path.join(SHARED, "perft", kind + ".epd")) as f:
        return [l.split(";")[0].strip() for l in f if l.strip()]


def run_match(match, engine, name, kind, o1, o2, games, args, rng, logdir, index):
    """Plays one match; returns its name, its figures and the path of its log."""
    fens = openings(kind)
    rng.shuffle(fens)
    listing = os.path.join(logdir, "openings-%02d.txt" % index)
    with open(listing, "w") as f:
        f.write("\n".join(fens[:(games + 1) // 2]) + "\n")
    command = [match, "-e1", engine, "-e2", engine, "-games", str(games), "-tc", args.tc,
               "-tolerance", str(args.tolerance), "-openings", listing, "-maxplies", "300"]
    for o in args.option + o1:
        command += ["-o1", o]
    for o in args.option + o2:
        command += ["-o2", o]
    if kind == "chess960":
        command.append("-chess960")
    log = os.path.join(logdir, "match-%02d.log" % index)
    with open(log, "w") as out:
        out.write(" ".join(command) + "\n")
        out.flush()
        status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT).returncode
    with open(log) as f:
        found = [SUMMARY.search(l) for l in f]
    found = [m for m in found if m]
    figures = dict(zip(FIELDS, map(int, found[-1].groups()))) if found else None
    return name, figures, status, log, games


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--games", type=int, default=int(os.environ.get("SOAK_GAMES", "1000")))
    parser.add_argument("--tc", default=os.environ.get("SOAK_TC", "2000+20"))
    parser.add_argument("--jobs", type=int,
                        default=int(os.environ.get("SOAK_JOBS", max(1, os.cpu_count() // 4))))
    parser.add_argument("--tolerance", type=int,
                        default=int(os.environ.get("SOAK_TOLERANCE", "100")))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("SOAK_SEED", "0")) or None)
    parser.add_argument("--option", action="append", default=os.environ.get("SOAK_OPTIONS", "")
                        .split(), metavar="NAME=VALUE")
    args = parser.parse_args()
    for o in args.option:
        if "=" not in o:
            print("--option %s: expected NAME=VALUE" % o)
            return 2

    engine = os.path.join(args.build, "tarnwick")
    match = os.path.join(args.build, "tarnwick-match")
    for path in (engine, match):
        if not os.path.exists(path):
            print("%s is not built" % path)
            return 2
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 2 ** 32)
    rng = random.Random(seed)
    logdir = os.path.join(args.build, "soak")
    os.makedirs(logdir, exist_ok=True)

    # Matches of about 20 games, spread over the plans by their shares.
    shares = sum(p[4] for p in PLANS)
    tasks = []
    for name, kind, o1, o2, share in PLANS:
        games = max(2, round(args.games * share / shares))
        while games > 0:
            n = min(games, 20)
            n += n % 2  # every opening with both colours
            tasks.append((name, kind, o1, o2, n))
            games -= n
    print("soak: %d games in %d matches at %s, %d at a time, seed %d, options %s, logs in %s"
          % (sum(t[4] for t in tasks), len(tasks), args.tc, args.jobs, seed,
             " ".join(args.option) or "none", logdir))
    sys.stdout.flush()

    start = time.monotonic()
    totals = dict.fromkeys(FIELDS, 0)
    failed = []
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_match, match, engine, name, kind, o1, o2, games, args,
                               random.Random(rng.randrange(2 ** 32)), logdir, i)
                   for i, (name, kind, o1, o2, games) in enumerate(tasks)]
        for future in futures:
            name, figures, status, log, games = future.result()
            if figures is None:
                failed.append("%s: no summary (exit status %d), see %s" % (name, status, log))
                continue
            for k in FIELDS:
                totals[k] += figures[k]
            bad = figures["crashes"] + figures["illegal"] + figures["badponder"] \
                + figures["timelosses"]
            if bad or figures["games"] < games or status != 0:
                failed.append("%s: see %s" % (name, log))
            print("%-46s games %3d +%d =%d -%d crashes %d illegal %d badponder %d timelosses %d"
                  % (name, *(figures[k] for k in FIELDS)))
            sys.stdout.flush()
    minutes = (time.monotonic() - start) / 60
    print("total: games %d (+%d =%d -%d) crashes %d illegal %d badponder %d timelosses %d, "
          "%.1f minutes" % (*(totals[k] for k in FIELDS), minutes))
    for f in failed:
        print("FAIL  " + f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
