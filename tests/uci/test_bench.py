#!/usr/bin/env python3
"""The command-line benchmark: its output format, and the same node count on every run and in
every build with one thread."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import portable_or_skip, run_checks, runnable_builds  # noqa: E402

ENGINE = portable_or_skip()
DEPTH = "8"


def bench(path, *args):
    done = subprocess.run([path, "bench", *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.returncode
    return done.stdout.split("\n")


def check_format(lines):
    headers = [l for l in lines if l.startswith("Position #")]
    assert [int(h.split("#")[1].split(":")[0]) for h in headers] == list(range(1, 51)), headers
    for h in headers:
        assert re.fullmatch(r"Position #\d+: \S+ [wb] \S+ \S+ \d+ \d+", h), h
        assert lines[lines.index(h) - 1] == "", h  # each header opens with an empty line
    assert not any(l.startswith("bestmove") for l in lines)
    summary = lines[-4:]
    assert summary[3] == "", summary
    assert re.fullmatch(r"Time  : \d+ms", summary[0]), summary
    assert re.fullmatch(r"Nodes : \d+", summary[1]), summary
    assert re.fullmatch(r"NPS   : \d+", summary[2]), summary
    assert int(summary[1].split()[2]) > 0
    return summary[1]


def check_reproducible():
    first = check_format(bench(ENGINE, DEPTH))
    assert check_format(bench(ENGINE, DEPTH)) == first
    for name, path in runnable_builds():
        if name != "portable":
            assert check_format(bench(path, DEPTH)) == first, name


def check_small_settings():
    # Two threads and a table asked below the smallest size still run all 50 positions.
    check_format(bench(ENGINE, "3", "2", "1"))


run_checks([
    ("same nodes twice and in every build", check_reproducible),
    ("two threads, 1 MB asked", check_small_settings),
])
