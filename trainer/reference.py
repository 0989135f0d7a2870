"""The network's evaluation in exact integer arithmetic, as every build of the engine computes it.

    python3 -m trainer.reference eval NET FEN...   prints, for each FEN, the evaluation in
                                                   centipawns from the side to move's view, then
                                                   the FEN

Accumulators are int16 sums of the feature biases and weights; the output sums v * w * v over
both halves (v the accumulator clipped to [0, 255]) in wrapping int32, divides by QA truncating
toward zero, adds the bucket's bias, and scales by SCALE / (QA * QB), truncating again. numpy's
// rounds toward minus infinity, so the truncating divisions are written out.
"""

import sys

import numpy as np

from . import data, network
from .network import HIDDEN, QA, QB, SCALE


def wrap(x, bits):
    half = 1 << (bits - 1)
    return (x + half) % (1 << bits) - half


def div_trunc(a, b):
    """a / b rounded toward zero (C++ integer division) for int64 arrays a and a positive b."""
    return np.sign(a) * (np.abs(a) // b)


def evaluate_records(net, records):
    """The evaluation (side to move's view) of every record, as int64."""
    rows, us, them, _, bucket = data.features(records, net.get("kings"))
    n = len(records)
    w = net["ft_weight"].astype(np.int64)
    acc = np.tile(net["ft_bias"].astype(np.int64), (2 * n, 1))
    np.add.at(acc, rows, w[us])
    np.add.at(acc, rows + n, w[them])
    v = np.clip(wrap(acc, 16), 0, QA)
    out_w = net["out_weight"].astype(np.int64)[bucket]
    total = (v[:n] * out_w[:, :HIDDEN] * v[:n]).sum(1) + (v[n:] * out_w[:, HIDDEN:] * v[n:]).sum(1)
    out = div_trunc(wrap(total, 32), QA) + net["out_bias"].astype(np.int64)[bucket]
    return div_trunc(out * SCALE, QA * QB)


def evaluate_fens(net, fens):
    records = np.concatenate([data.encode_fen(f) for f in fens])
    return evaluate_records(net, records)


def main(argv):
    if len(argv) < 3 or argv[0] != "eval":
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    net = network.read(argv[1])
    for fen, value in zip(argv[2:], evaluate_fens(net, argv[2:])):
        print("%d %s" % (value, fen))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (network.NetworkError, data.DataError, OSError) as e:
        print("trainer.reference: %s" % e, file=sys.stderr)
        sys.exit(1)
