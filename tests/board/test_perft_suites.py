#!/usr/bin/env python3
"""Perft of both suites through the real programs.

Each of the three builds is started once and fed "position fen <fen>" then "perft <depth>"
for every position and every listed depth whose count is at most 5,000,000 (every depth when
PERFT_FULL=1). The Chess960 suite runs with UCI_Chess960 on. The builds run in parallel.
A build whose processor feature is missing is skipped; exit status 77 when none can run.
"""

import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "uci"))
from uci_session import BUILDS, runnable_builds, test_data  # noqa: E402

SUITES = [("standard.epd", False), ("chess960.epd", True)]
LIMIT = None if os.environ.get("PERFT_FULL") == "1" else 5_000_000


def read_suite(name):
    cases = []
    with open(test_data("perft", name)) as f:
        for line in f:
            if ";" not in line:
                continue
            fen, *depths = line.strip().split(";")
            counts = []
            for d in depths:
                d = d.strip()
                if d.startswith("D"):
                    depth, count = d[1:].split()
                    counts.append((int(depth), int(count)))
            cases.append((fen.strip(), counts))
    return cases


def run_build(name, path, jobs, failures):
    proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True, bufsize=1)

    def send(line):
        proc.stdin.write(line + "\n")
        proc.stdin.flush()

    def read_count():
        # The reply is one decimal number; option confirmations and other info lines are skipped.
        while True:
            line = proc.stdout.readline()
            if not line:
                return None
            line = line.strip()
            if line.isdigit():
                return int(line)

    try:
        current = None
        for chess960, fen, depth, want in jobs:
            if chess960 != current:
                send("setoption name UCI_Chess960 value " + ("true" if chess960 else "false"))
                current = chess960
            send("position fen " + fen)
            send("perft %d" % depth)
            got = read_count()
            if got != want:
                failures.append("%s: %s perft %d gave %s, expected %d" % (name, fen, depth, got, want))
                if got is None:
                    return
        send("quit")
        proc.stdin.close()
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()


def main():
    jobs = []
    for suite, chess960 in SUITES:
        for fen, counts in read_suite(suite):
            for depth, count in counts:
                if LIMIT is None or count <= LIMIT:
                    jobs.append((chess960, fen, depth, count))

    builds = runnable_builds()
    for name, var, _ in BUILDS:
        if name not in dict(builds):
            print("skipping %s: no program, or the processor lacks its instructions" % var)
    if not builds:
        return 77

    failures = []
    threads = [threading.Thread(target=run_build, args=(name, path, jobs, failures))
               for name, path in builds]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    for f in failures:
        print(f)
    print("%d builds, %d perft runs each, %d failures" % (len(builds), len(jobs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
