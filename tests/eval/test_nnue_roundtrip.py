#!/usr/bin/env python3
"""A network written by the trainer's export, loaded by the engine: its evaluation of every
position of the perft suites equals the trainer's integer reference exactly. Skipped while the
engine has no UseNNUE option."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "trainer"))
from trainer_env import ROOT, torch_or_skip  # noqa: E402

torch_or_skip()
sys.path.insert(0, os.path.join(ROOT, "tests", "uci"))
import numpy as np  # noqa: E402

from trainer import network  # noqa: E402
from trainer import reference as nnue_reference  # noqa: E402
from trainer.network import HIDDEN  # noqa: E402
from uci_session import (Session, portable_or_skip, run_checks, runnable_builds,  # noqa: E402
                         test_data)

ENGINE = portable_or_skip()
PREFIX = "Network evaluation: "


def suite_fens():
    fens = []
    for name in ("standard.epd", "chess960.epd"):
        with open(test_data("perft", name)) as f:
            fens += [line.split(";")[0].strip() for line in f if line.strip()]
    return fens


def random_network(seed, kings=None):
    """Quantised weights of training's sizes, with accumulators past both ends of [0, 255];
    version 2 with the KingBuckets kings."""
    rng = np.random.default_rng(seed)
    rows = 768 * (kings.count if kings else 1)
    return {"kings": kings,
            "ft_weight": np.clip(rng.normal(0, 50, (rows, HIDDEN)), -505, 505).astype(np.int16),
            "ft_bias": rng.integers(-60, 380, HIDDEN).astype(np.int16),
            "out_weight": rng.integers(-40, 41, (8, 2 * HIDDEN)).astype(np.int16),
            "out_bias": rng.integers(-8000, 8000, 8).astype(np.int16)}


def engine_has_network():
    s = Session(ENGINE)
    s.send("uci")
    lines = s.until(lambda l: l == "uciok")
    s.close()
    return any(l.startswith("option name UseNNUE ") for l in lines)


def check_engine_agrees(kings=None):
    fens = suite_fens()
    assert len(fens) > 100, len(fens)
    with tempfile.TemporaryDirectory() as tmp:
        net = random_network(11, kings)
        path = os.path.join(tmp, "roundtrip.nnue")
        with open(path, "wb") as f:
            f.write(network.to_bytes(net))
        want = nnue_reference.evaluate_fens(net, fens)
        assert len(set(want.tolist())) > len(fens) // 2, "the network hardly tells positions apart"
        for build, engine in runnable_builds():
            s = Session(engine)
            s.send("setoption name EvalFile value " + path, "setoption name UseNNUE value true")
            replies = s.sync()
            assert not any("EvalFile" in l and "set EvalFile" not in l for l in replies), replies
            for fen, value in zip(fens, want):
                s.send("position fen " + fen, "eval")
                line = s.until_prefix(PREFIX)[-1]
                assert line.endswith(" (White's view)"), line
                white = int(line[len(PREFIX):].split()[0])
                stm = white if fen.split()[1] == "w" else -white
                assert stm == value, (build, fen, stm, int(value))
            assert s.close() == 0


if not engine_has_network():
    print("the engine has no UseNNUE option yet: skipped")
    sys.exit(77)

run_checks([("engine evaluation = reference", check_engine_agrees)]
           + [("king buckets %s: engine = reference" % name,
               lambda kings=kings: check_engine_agrees(kings))
              for name, kings in sorted(network.PRESETS.items())])
