#!/usr/bin/env python3
"""Leaf nodes per second of "perft 6" from the start position, per build.

Usage: measure/bench_perft.py <builddir> [runs]
Each of tarnwick, tarnwick-popcnt and tarnwick-pext in the build directory runs the perft
several times (5 by default); the median speed is printed. A build whose processor feature
is missing is skipped.
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
from cpuflags import PROGRAM_NEEDS, cpu_flags  # noqa: E402

LEAVES = 119_060_324


def time_perft(path):
    proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            bufsize=1)
    proc.stdin.write("position startpos\nisready\n")
    proc.stdin.flush()
    while proc.stdout.readline().strip() != "readyok":
        pass
    start = time.perf_counter()
    proc.stdin.write("perft 6\n")
    proc.stdin.flush()
    while True:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError("%s ended without a perft reply" % path)
        if line.strip().isdigit():
            break
    elapsed = time.perf_counter() - start
    proc.stdin.write("quit\n")
    proc.stdin.close()
    proc.wait()
    if int(line) != LEAVES:
        raise RuntimeError("%s: perft 6 gave %s, expected %d" % (path, line.strip(), LEAVES))
    return LEAVES / elapsed


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    flags = cpu_flags()
    for name, needs in PROGRAM_NEEDS.items():
        path = os.path.join(build, name)
        if not os.path.exists(path):
            print("%-16s missing" % name)
            continue
        if not needs <= flags:
            print("%-16s skipped (no %s)" % (name, " ".join(sorted(needs - flags))))
            continue
        speeds = [time_perft(path) for _ in range(runs)]
        print("%-16s %12.0f leaves/s (median of %d)" % (name, statistics.median(speeds), runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
