#!/usr/bin/env python3
"""The network's bench signature: with UseNNUE on, bench at the defaults counts the nodes that
CMakeLists.txt records beside the name of the built-in network, in every program. The programs
run at the same time. Skipped for a build with another network built in (make EVALFILE=...)."""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "uci"))
from uci_session import Session, portable_or_skip, run_checks, runnable_builds  # noqa: E402

ENGINE = portable_or_skip()
with open(os.path.join(HERE, "..", "..", "CMakeLists.txt")) as cmake:
    text = cmake.read()
NETWORK = re.search(r"^set\(TARNWICK_NETWORK (\S+)\)$", text, re.M).group(1)
BENCH = int(re.search(r"^set\(TARNWICK_NETWORK_BENCH (\d+)\)$", text, re.M).group(1))


def built_in_network(path):
    s = Session(path)
    s.send("uci")
    lines = s.until_prefix("uciok")
    s.close()
    default = [l for l in lines if l.startswith("option name EvalFile type string default ")]
    return default[0].split()[-1]


if built_in_network(ENGINE) != NETWORK:
    print("another network than %s is built in: skipped" % NETWORK)
    sys.exit(77)


def check_every_program():
    # Each writes to a file of its own: a pipe not read yet would fill and stop its writer.
    runs = []
    for name, path in runnable_builds():
        out = tempfile.TemporaryFile("w+")
        runs.append((name, out, subprocess.Popen(
            [path, "setoption name UseNNUE value true", "bench", "quit"],
            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, text=True)))
    counts = {}
    for name, out, p in runs:
        assert p.wait(timeout=1200) == 0, (name, p.returncode)
        out.seek(0)
        counts[name] = re.findall(r"^Nodes : (\d+)$", out.read(), re.M)
    assert all(c == [str(BENCH)] for c in counts.values()), (BENCH, counts)


run_checks([
    ("network bench %d in every program" % BENCH, check_every_program),
])
