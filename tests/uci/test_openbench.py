#!/usr/bin/env python3
"""What an OpenBench worker relies on: the engine entry Tarnwick.json names only options the
engine has (and its network presets and tunes play with the network), and one bench per core at
once gives every process the same node count."""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import Session, portable_or_skip, run_checks, runnable_builds  # noqa: E402

ENGINE = portable_or_skip()
ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tarnwick.json")


def listed_options():
    s = Session(ENGINE)
    s.send("uci")
    lines = s.until_prefix("uciok")
    s.close()
    # "option name <Name> type ...": names may hold blanks (Clear Hash).
    return {l[len("option name "):l.index(" type ")] for l in lines if l.startswith("option name ")}


def check_entry_names_engine_options():
    with open(ENTRY) as f:
        entry = json.load(f)
    # OpenBench passes CXX= only for a compiler whose name holds "++"; the Makefile reads no CC.
    assert entry["build"]["path"] == "" and entry["build"]["compilers"] == ["g++"], entry["build"]
    options = listed_options()
    presets = [(group, name, preset) for group in ("test_presets", "tune_presets", "datagen_presets")
               for name, preset in entry[group].items()]
    named = 0
    for group, name, preset in presets:
        for setting in preset.get("both_options", "").split():
            option, _, value = setting.partition("=")
            assert value != "" and option in options, (group, name, setting)
            named += 1
    assert named >= 4, named
    network = [(group, name) for group, name, preset in presets
               if "UseNNUE=true" in preset.get("both_options", "").split()]
    assert ("test_presets", "STC NNUE") in network and ("test_presets", "LTC NNUE") in network \
        and ("tune_presets", "default") in network, network


def check_concurrent_benches_agree():
    # The fastest program, as a worker builds it; five benches at once, as on a five-core worker.
    engine = runnable_builds()[-1][1]
    # Each writes to a file of its own: a pipe not read yet would fill and stop its writer, and
    # the benches would no longer run at the same time.
    outs = [tempfile.TemporaryFile("w+") for _ in range(5)]
    procs = [subprocess.Popen([engine, "bench"], stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.DEVNULL, text=True) for out in outs]
    counts = []
    for p, out in zip(procs, outs):
        assert p.wait(timeout=300) == 0, p.returncode
        out.seek(0)
        counts.append([l for l in out.read().split("\n") if l.startswith("Nodes : ")])
    assert all(c == counts[0] for c in counts) and len(counts[0]) == 1, counts


run_checks([
    ("Tarnwick.json names engine options", check_entry_names_engine_options),
    ("concurrent benches agree", check_concurrent_benches_agree),
])
