#!/usr/bin/env python3
"""Latency of the hash table, and search speed at a given Hash.

  bench_hash.py [-runs N] [-sizes 1024,4096] [-threads 1,14] ENGINE...
      time from "setoption name Hash" to its "readyok", and of "ucinewgame" to its "readyok",
      with the Threads option set first; a fresh engine process for every run.
  bench_hash.py -nps [-runs N] [-sizes 4096] [-threads 14] [-movetime 10000] [-fen FEN] ENGINE...
      nodes per second of the last info line of "go movetime", and that speed scaled to a
      processor per thread by the processor time the search got (steadier on a busy machine).

Every engine is run in turn within each run (interleaved), and the median, the lowest and the
highest figure of each engine and setting are printed. Several engines compare builds, e.g. a
build of another branch against this one. A size beyond the memory free on the machine is
skipped with a message.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

# A middlegame with every piece still on the board (a Queen's Gambit Declined, move 8).
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP2BPPP/R1BQ1RK1 w - - 0 8"


class Engine:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def until(self, prefix):
        lines = []
        for line in self.proc.stdout:
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines
        raise RuntimeError("the engine ended (status %s)" % self.proc.wait())

    def timed(self, *commands):
        """Seconds from sending the commands and "isready" to the "readyok", and the lines."""
        start = time.monotonic()
        for c in commands:
            self.send(c)
        self.send("isready")
        lines = self.until("readyok")
        return time.monotonic() - start, lines

    def close(self):
        self.send("quit")
        self.proc.wait(timeout=60)


def free_megabytes():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) // 1024
    return None


def latency_run(path, size, threads):
    e = Engine(path)
    e.timed("setoption name Threads value %d" % threads)
    resize, lines = e.timed("setoption name Hash value %d" % size)
    clear, _ = e.timed("ucinewgame")
    e.close()
    notes = [l for l in lines if l.startswith("info string") and "set Hash" not in l]
    return {"setoption Hash": resize, "ucinewgame": clear}, notes


def cpu_seconds(pid):
    """User and system time of a process so far, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def nps_run(path, size, threads, movetime, fen):
    e = Engine(path)
    e.timed("setoption name Threads value %d" % threads, "setoption name Hash value %d" % size,
            "position fen " + fen)
    cpu, wall = cpu_seconds(e.proc.pid), time.monotonic()
    e.send("go movetime %d" % movetime)
    lines = e.until("bestmove")
    cpu, wall = cpu_seconds(e.proc.pid) - cpu, time.monotonic() - wall
    e.close()
    last = [l.split() for l in lines if " nps " in l][-1]
    nps = int(last[last.index("nps") + 1])
    # On a busy machine the threads get less than a processor each: the speed they would have
    # had with one each, from the share of processor time they got. Less disturbed by other
    # programs than the wall-clock figure, as long as those leave the caches and memory alone.
    return {"nps": nps, "nps, own cores": int(nps * threads * wall / cpu) if cpu else 0}, []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-runs", type=int, default=5)
    parser.add_argument("-sizes", default=None, help="Hash values in MB, comma-separated")
    parser.add_argument("-threads", default=None, help="Threads values, comma-separated")
    parser.add_argument("-nps", action="store_true", help="measure the search speed instead")
    parser.add_argument("-movetime", type=int, default=10000)
    parser.add_argument("-fen", default=MIDDLEGAME)
    parser.add_argument("engines", nargs="+")
    args = parser.parse_args()

    sizes = [int(s) for s in (args.sizes or ("4096" if args.nps else "1024,4096")).split(",")]
    threads = [int(t) for t in (args.threads or ("14" if args.nps else "1,14")).split(",")]
    settings = [(s, t) for s in sizes for t in threads]
    results = {}  # (engine, size, threads, figure) -> values

    for run in range(args.runs):
        for size, count in settings:
            free = free_megabytes()
            if free is not None and size > free:
                print("run %d: Hash %d skipped, only %d MB free" % (run + 1, size, free))
                continue
            for path in args.engines:
                if args.nps:
                    figures, notes = nps_run(path, size, count, args.movetime, args.fen)
                else:
                    figures, notes = latency_run(path, size, count)
                for note in notes:
                    print("%s: %s" % (path, note))
                for name, value in figures.items():
                    results.setdefault((path, size, count, name), []).append(value)
        print("run %d of %d done, load average %.1f" % (run + 1, args.runs, os.getloadavg()[0]),
              file=sys.stderr)

    print("%-40s %7s %7s %-15s %12s %12s %12s" % ("engine", "Hash", "Threads", "figure", "median",
                                                   "lowest", "highest"))
    for (path, size, count, name), values in results.items():
        show = (lambda v: "%.3f s" % v) if isinstance(values[0], float) else (lambda v: "%d" % v)
        print("%-40s %7d %7d %-15s %12s %12s %12s" % (path, size, count, name,
                                                       show(statistics.median(values)),
                                                       show(min(values)), show(max(values))))


if __name__ == "__main__":
    main()
