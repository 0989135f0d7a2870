"""Writes a valid Tarnwick network with small random weights (the same ones for the same seed),
named tarnwick-<first 12 hex digits of its SHA-256>.nnue, and prints its path. It plays like a
guess: it stands in for a trained network, so that the network code runs and can be tested.
Needs only Python.

    python3 -m trainer.random_network [--seed N] [--dir networks] [--kings PRESET]

--kings makes a version-2 network with that preset's king buckets (halves, halves4, mirror4).
"""

import argparse
import os
import random

from . import network
from .network import BUCKETS, HIDDEN, INPUTS


def network_bytes(seed, kings=None):
    """kings: the KingBuckets of a version-2 network, None for version 1."""
    rng = random.Random(seed)
    # Biases that keep most hidden values inside the clipped range, and feature weights small
    # enough that no sum of 32 pieces can leave 16 bits.
    rows = INPUTS * (kings.count if kings else 1)
    feature_weights = [rng.randint(-16, 16) for _ in range(rows * HIDDEN)]
    feature_bias = [rng.randint(40, 120) for _ in range(HIDDEN)]
    output_weights = [rng.randint(-24, 24) for _ in range(BUCKETS * 2 * HIDDEN)]
    output_bias = [rng.randint(-200, 200) for _ in range(BUCKETS)]
    return network.to_bytes({"ft_weight": feature_weights, "ft_bias": feature_bias,
                             "out_weight": output_weights, "out_bias": output_bias, "kings": kings})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--dir", default="networks")
    parser.add_argument("--kings", choices=sorted(network.PRESETS))
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    kings = network.PRESETS[args.kings] if args.kings else None
    print(network.write(network_bytes(args.seed, kings), args.dir))


if __name__ == "__main__":
    main()
