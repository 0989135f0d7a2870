#!/usr/bin/env python3
"""Runs genfens as a data-generation worker does, several processes at once with different
seeds, and checks what they print: besides the engine's name line, only lines
"info string genfens <FEN>", exactly N per process, all FENs different across the processes,
each one a legal position that the engine reads back unchanged, with legal moves (no mate, no
stalemate), and a search of the genfens budget (one thread, empty 2 MB table, no contempt)
scoring it within the bound. Prints the wall time of each process.

    check_genfens.py ENGINE [--processes 15] [--count 200] [--first-seed 1] [--book None]
                            [--bound 150] [--nodes 5000] [--jobs 4]
    check_genfens.py ENGINE --outputs OUT1 OUT2 ...   (checks outputs saved before)

Exit status 0 when every check passes, 1 otherwise.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import time

PREFIX = "info string genfens "


def run_genfens(engine, seed, count, book):
    start = time.monotonic()
    done = subprocess.run([engine, "genfens %d seed %d book %s" % (count, seed, book), "quit"],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=3600)
    return done.returncode, done.stdout, time.monotonic() - start


def read_fens(name, output, count, errors):
    lines = output.splitlines()
    # The engine's name line, which it prints on starting, comes first.
    if lines and lines[0].startswith("Tarnwick "):
        lines = lines[1:]
    fens = []
    for line in lines:
        if line.startswith(PREFIX) and len(line.split()) == 9:
            fens.append(line[len(PREFIX):])
        else:
            errors.append("%s: not a genfens line: %r" % (name, line))
    if len(fens) != count:
        errors.append("%s: %d FENs, not %d" % (name, len(fens), count))
    return fens


class Engine:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(self, *commands):
        self.proc.stdin.write("".join(c + "\n" for c in commands))
        self.proc.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the engine ended before %r" % prefix)
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines

    def close(self):
        self.send("quit")
        return self.proc.wait(timeout=60)


def check_positions(engine_path, fens, bound, nodes):
    """Problems found with each FEN, and the scores of the searches."""
    engine = Engine(engine_path)
    engine.send("setoption name Hash value 2", "setoption name ContemptDrawPenalty value 0",
                "setoption name ContemptComplexity value 0", "isready")
    engine.until("readyok")
    problems, scores = [], []
    for fen in fens:
        engine.send("position fen " + fen, "d", "perft 1", "isready")
        shown = engine.until("readyok")
        if any(l.startswith("info string") for l in shown):
            problems.append("%s: %s" % (fen, [l for l in shown if l.startswith("info string")]))
            continue
        if fen not in shown:
            problems.append("%s: read back differently" % fen)
        moves = [int(l) for l in shown if l.isdigit()]
        if len(moves) != 1:
            problems.append("%s: perft 1 gave %s" % (fen, moves))
            continue
        if moves[0] == 0:
            problems.append("%s: no legal move (mate or stalemate)" % fen)
            continue
        engine.send("ucinewgame", "position fen " + fen, "go nodes %d" % nodes)
        searched = engine.until("bestmove")
        last = [l.split() for l in searched if " score " in l][-1]
        kind, value = last[last.index("score") + 1:last.index("score") + 3]
        if kind != "cp" or abs(int(value)) > bound:
            problems.append("%s: search score %s %s, outside +-%d" % (fen, kind, value, bound))
        else:
            scores.append(int(value))
    engine.close()
    return problems, scores


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("engine")
    parser.add_argument("--processes", type=int, default=15)
    parser.add_argument("--count", type=int, default=200, help="openings per process")
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--book", default="None")
    parser.add_argument("--bound", type=int, default=150)
    parser.add_argument("--nodes", type=int, default=5000)
    parser.add_argument("--jobs", type=int, default=4, help="engines checking the FENs")
    parser.add_argument("--outputs", nargs="+", help="check these saved outputs instead")
    args = parser.parse_args()

    errors = []
    outputs = []
    if args.outputs:
        for path in args.outputs:
            with open(path) as f:
                outputs.append((path, f.read()))
    else:
        seeds = range(args.first_seed, args.first_seed + args.processes)
        with concurrent.futures.ThreadPoolExecutor(len(seeds)) as pool:
            runs = list(pool.map(lambda s: run_genfens(args.engine, s, args.count, args.book),
                                 seeds))
        for seed, (status, out, seconds) in zip(seeds, runs):
            print("seed %-4d %.2f s" % (seed, seconds))
            if status != 0:
                errors.append("seed %d: exit status %d" % (seed, status))
            outputs.append(("seed %d" % seed, out))
        times = [r[2] for r in runs]
        print("%d processes at once: slowest %.2f s, fastest %.2f s"
              % (len(runs), max(times), min(times)))

    fens = [fen for name, out in outputs for fen in read_fens(name, out, args.count, errors)]
    if len(set(fens)) != len(fens):
        errors.append("%d FENs, only %d different" % (len(fens), len(set(fens))))

    start = time.monotonic()
    chunks = [fens[i::args.jobs] for i in range(args.jobs)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        checked = list(pool.map(lambda c: check_positions(args.engine, c, args.bound, args.nodes),
                                chunks))
    scores = [s for _, part in checked for s in part]
    errors += [p for part, _ in checked for p in part]
    print("%d FENs (%d different) checked in %.1f s; search scores %d..%d, mean |score| %.1f"
          % (len(fens), len(set(fens)), time.monotonic() - start, min(scores, default=0),
             max(scores, default=0), sum(map(abs, scores)) / max(len(scores), 1)))
    for e in errors[:50]:
        print("FAIL  " + e)
    if errors:
        print("%d problems" % len(errors))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
