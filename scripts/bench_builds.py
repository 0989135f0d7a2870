#!/usr/bin/env python3
"""Compares the bench speed of several build directories.

Usage: bench_builds.py [-runs N] [-depth D] BUILD_DIR [BUILD_DIR ...]

Runs "bench" of each engine (tarnwick, tarnwick-popcnt, tarnwick-pext) of every build
directory N times (default 5), interleaved so that a busy spell of a shared machine falls on
all builds alike, and prints the median nodes per second of each (as bench reports it, and per
second of processor time, which a busy machine disturbs less), the best run, and their ratios
to the first directory. The node count must be the same everywhere: the builds only differ in speed. Exits
with status 1 when it is not.
"""
import os
import resource
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpuflags import cpu_flags  # noqa: E402

ENGINES = [("tarnwick", None), ("tarnwick-popcnt", "popcnt"), ("tarnwick-pext", "bmi2")]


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


def main():
    args = sys.argv[1:]
    runs, depth = 5, None
    while args and args[0].startswith("-"):
        if args[0] == "-runs" and len(args) > 1:
            runs, args = int(args[1]), args[2:]
        elif args[0] == "-depth" and len(args) > 1:
            depth, args = int(args[1]), args[2:]
        else:
            raise SystemExit(__doc__)
    if not args:
        raise SystemExit(__doc__)

    flags = cpu_flags()
    engines = [name for name, flag in ENGINES if flag is None or flag in flags]
    nodes = {}
    speeds = {(build, name): [] for build in args for name in engines}
    cpu_speeds = {(build, name): [] for build in args for name in engines}
    for _ in range(runs):
        for name in engines:
            for build in args:
                path = os.path.join(build, name)
                count, nps, cpu_nps = run_bench(path, depth)
                nodes.setdefault(name, {})[build] = count
                speeds[(build, name)].append(nps)
                cpu_speeds[(build, name)].append(cpu_nps)

    status = 0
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
            print(f"  {build:24} median {int(median):>8} nps x{median / base:.3f}"
                  f"  per cpu second {int(cpu_median):>8} x{cpu_median / cpu_base:.3f}"
                  f"  best {best:>8} x{best / best_base:.3f}")
    return status


if __name__ == "__main__":
    sys.exit(main())
