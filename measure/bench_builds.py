#!/usr/bin/env python3
"""Compares the bench speed of several build directories.

Usage: bench_builds.py [-runs N] [-depth D] [-reference "COMMAND"] [-instructions]
                       BUILD_DIR [BUILD_DIR ...]
       bench_builds.py -pairs N [-depth D] BUILD_DIR_A BUILD_DIR_B
       bench_builds.py -pairs N [-depth D] -reference "COMMAND" BUILD_DIR

Runs "bench" of each engine (tarnwick, tarnwick-popcnt, tarnwick-pext) of every build
directory N times (default 5), interleaved so that a busy spell of a shared machine falls on
all builds alike, and prints the median nodes per second of each (as bench reports it, and per
second of processor time, which a busy machine disturbs less), the best run, and their ratios
to the first directory. The node count must be the same everywhere: the builds only differ in
speed. Exits with status 1 when it is not.

-reference runs a further benchmark command in every round, interleaved with the others (for
example "/usr/games/stockfish bench 16 1 13 default depth classical"); it must print its speed
on a line "NPS : N" or "Nodes/second : N". Each engine's median is then also given as a ratio
to the reference's median.

-instructions also counts, under valgrind's callgrind, the instructions per node of every
engine: the instructions of "bench 11" minus those of "bench 1", divided by the difference of
their node counts, so that start-up and the clearing of the table between the positions cancel
out. A busy machine does not disturb this figure; it takes about a minute per engine.

-pairs N measures differently, for a machine too noisy for medians of whole runs: it runs each
engine in N pairs of back-to-back benches, the order turning round from pair to pair, and prints
the median of the pairs' NPS ratios with their quartiles. The two sides of a pair are the two
build directories given, or, with -reference and one directory, the engine and the reference
command. A short bench (-depth 10, about half a second) keeps the two runs of a pair close in
time, so that a slow spell of the machine falls on both; 40 to 60 pairs tell a few per cent.
"""
import math
import os
import re
import resource
import shlex
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
from cpuflags import PROGRAM_NEEDS, cpu_flags  # noqa: E402

ENGINES = ["tarnwick", "tarnwick-popcnt", "tarnwick-pext"]
SPEED_LINE = re.compile(r"^\s*(?:NPS|Nodes/second)\s*:\s*(\d+)", re.MULTILINE)


def run_bench(path, depth):
    args = [path, "bench"] + ([str(depth)] if depth else [])
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    nodes = nps = None
    for line in out.splitlines():
        if line.startswith("Nodes :"):
            nodes = int(line.split(":")[1])
        elif line.startswith("NPS   :"):
            nps = int(line.split(":")[1])
    if nodes is None or nps is None:
        raise SystemExit(f"{path}: no Nodes/NPS lines in the bench output")
    return nodes, nps, nodes / max(cpu, 1e-3)


def run_reference(command):
    done = subprocess.run(shlex.split(command), capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    match = SPEED_LINE.search(done.stdout + "\n" + done.stderr)
    if not match:
        raise SystemExit(f"{command}: no NPS or Nodes/second line in its output")
    return int(match.group(1))


def counted_instructions(path, depth):
    """Instructions and nodes of one bench run under callgrind."""
    with tempfile.TemporaryDirectory() as scratch:
        done = subprocess.run(
            ["valgrind", "--tool=callgrind",
             "--callgrind-out-file=" + os.path.join(scratch, "callgrind.out"),
             path, "bench", str(depth)],
            capture_output=True, text=True)
    collected = re.search(r"Collected\s*:\s*(\d+)", done.stderr)
    nodes = re.search(r"^Nodes\s*:\s*(\d+)", done.stdout, re.MULTILINE)
    if done.returncode != 0 or not collected or not nodes:
        raise SystemExit(f"{path}: callgrind run of bench {depth} failed")
    return int(collected.group(1)), int(nodes.group(1))


def instructions_per_node(path):
    small_ir, small_nodes = counted_instructions(path, 1)
    large_ir, large_nodes = counted_instructions(path, 11)
    return (large_ir - small_ir) / (large_nodes - small_nodes)


def paired_ratios(pairs, first, second):
    """NPS ratios first/second of back-to-back runs, the order turning round every pair."""
    ratios = []
    for i in range(pairs):
        if i % 2 == 0:
            a = first()
            b = second()
        else:
            b = second()
            a = first()
        ratios.append(a / b)
    return ratios


def print_pairs(label, ratios):
    ordered = sorted(ratios)
    n = len(ordered)
    geomean = math.exp(sum(math.log(r) for r in ordered) / n)
    print(f"{label}: median pair ratio x{statistics.median(ordered):.3f}"
          f"  quartiles x{ordered[n // 4]:.3f} .. x{ordered[(3 * n) // 4]:.3f}"
          f"  geometric mean x{geomean:.3f}  range x{ordered[0]:.3f} .. x{ordered[-1]:.3f}"
          f"  ({n} pairs)", flush=True)


def compare_in_pairs(pairs, depth, reference, dirs, engines):
    if (reference is None) != (len(dirs) == 2) or len(dirs) > 2:
        raise SystemExit("-pairs takes two build directories, or one with -reference")
    status = 0
    for name in engines:
        first = os.path.join(dirs[0], name)
        if reference:
            ratios = paired_ratios(pairs, lambda: run_bench(first, depth)[1],
                                   lambda: run_reference(reference))
            print_pairs(f"{first} / reference", ratios)
            continue
        second = os.path.join(dirs[1], name)
        counts = set()

        def bench_of(path):
            count, nps, _ = run_bench(path, depth)
            counts.add(count)
            return nps

        ratios = paired_ratios(pairs, lambda: bench_of(first), lambda: bench_of(second))
        if len(counts) != 1:
            print(f"{name}: NODES DIFFER ({sorted(counts)})")
            status = 1
        print_pairs(f"{first} / {second}", ratios)
    return status


def main():
    args = sys.argv[1:]
    runs, depth, reference, instructions, pairs = 5, None, None, False, 0
    while args and args[0].startswith("-"):
        if args[0] == "-runs" and len(args) > 1:
            runs, args = int(args[1]), args[2:]
        elif args[0] == "-pairs" and len(args) > 1:
            pairs, args = int(args[1]), args[2:]
        elif args[0] == "-depth" and len(args) > 1:
            depth, args = int(args[1]), args[2:]
        elif args[0] == "-reference" and len(args) > 1:
            reference, args = args[1] or None, args[2:]
        elif args[0] == "-instructions":
            instructions, args = True, args[1:]
        else:
            raise SystemExit(__doc__)
    if not args:
        raise SystemExit(__doc__)

    flags = cpu_flags()
    engines = [name for name in ENGINES if PROGRAM_NEEDS[name] <= flags]
    if pairs > 0:
        return compare_in_pairs(pairs, depth, reference, args, engines)
    nodes = {}
    speeds = {(build, name): [] for build in args for name in engines}
    cpu_speeds = {(build, name): [] for build in args for name in engines}
    reference_speeds = []
    for _ in range(runs):
        if reference:
            reference_speeds.append(run_reference(reference))
        for name in engines:
            for build in args:
                path = os.path.join(build, name)
                count, nps, cpu_nps = run_bench(path, depth)
                nodes.setdefault(name, {})[build] = count
                speeds[(build, name)].append(nps)
                cpu_speeds[(build, name)].append(cpu_nps)

    status = 0
    reference_median = statistics.median(reference_speeds) if reference else None
    if reference:
        print(f"reference: median {int(reference_median):>8} nps  ({reference})")
    for name in engines:
        counts = set(nodes[name].values())
        mark = "same nodes" if len(counts) == 1 else "NODES DIFFER"
        if len(counts) != 1:
            status = 1
        print(f"{name}: {mark} ({', '.join(f'{b}={c}' for b, c in nodes[name].items())})")
        base = statistics.median(speeds[(args[0], name)])
        cpu_base = statistics.median(cpu_speeds[(args[0], name)])
        best_base = max(speeds[(args[0], name)])
        for build in args:
            median = statistics.median(speeds[(build, name)])
            cpu_median = statistics.median(cpu_speeds[(build, name)])
            best = max(speeds[(build, name)])
            line = (f"  {build:24} median {int(median):>8} nps x{median / base:.3f}"
                    f"  per cpu second {int(cpu_median):>8} x{cpu_median / cpu_base:.3f}"
                    f"  best {best:>8} x{best / best_base:.3f}")
            if reference:
                line += f"  reference x{median / reference_median:.3f}"
            if instructions:
                line += f"  {instructions_per_node(os.path.join(build, name)):7.1f} instr/node"
            print(line, flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
