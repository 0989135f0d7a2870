#!/usr/bin/python3
"""How well the engine's win/draw/loss model describes the games of record files.

    wdl_check.py [--network] NAME=FILE.bin [NAME=FILE.bin ...]

For each set of training records (tarnwick-datagen's or the converter's), compares the score the
model expects from each position's search score and material (the chance of a win plus half the
chance of a draw, src/search/wdl.cpp's formula and the classical model's constants, or the
network's with --network) with the game's result, in bins of the search score. Prints a table
per set and its Brier score (the mean squared difference of expected and actual result; lower is
better). Needs numpy.
"""

import os
import re
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
from trainer import data as nnue_data  # noqa: E402

BINS = [-4000, -400, -200, -100, -50, -20, 20, 50, 100, 200, 400, 4001]
VALUE = np.array([1, 3, 3, 5, 9, 0])  # pawn .. king


def model_constants(model):
    with open(os.path.join(ROOT, "src", "search", "wdl.cpp")) as f:
        text = f.read()
    number = r"\s*(-?[0-9.]+)"
    row = re.search(r"\{%s,%s,%s,%s\s*\},\s*// %s" % (number, number, number, number, model), text)
    return [float(x) for x in row.groups()]


def expected_score(score, material, model):
    centre_at, centre_slope, width_at, width_slope = model_constants(model)
    m = (np.clip(material, 0, 78) - 40) / 40.0
    centre = centre_at + centre_slope * m
    width = np.maximum(width_at + width_slope * m, 1.0)
    win = 1 / (1 + np.exp(-(score - centre) / width))
    loss = 1 / (1 + np.exp(-(-score - centre) / width))
    return win + (1 - win - np.minimum(loss, 1 - win)) / 2


def material_of(records):
    rows, _, _, types, _ = nnue_data._unpack(records)
    return np.bincount(rows, weights=VALUE[types], minlength=len(records))


def report(name, path, model):
    records = np.fromfile(path, dtype=nnue_data.RECORD)
    score = records["score"].astype(np.float64)
    actual = records["result"].astype(np.float64) / 2
    expected = expected_score(score, material_of(records), model)
    print("%s (%s, %d positions): Brier %.4f" % (name, path, len(records),
                                                  np.mean((expected - actual) ** 2)))
    print("  score bin        positions  actual  expected")
    for low, high in zip(BINS, BINS[1:]):
        inside = (score >= low) & (score < high)
        if inside.sum() == 0:
            continue
        print("  %5d .. %5d  %10d  %6.3f  %8.3f" % (low, high, inside.sum(), actual[inside].mean(),
                                                   expected[inside].mean()))


def main(argv):
    model = "WdlClassical"
    if argv[:1] == ["--network"]:
        model, argv = "WdlNetwork", argv[1:]
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for arg in argv:
        name, _, path = arg.rpartition("=")
        report(name or path, path, model)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
