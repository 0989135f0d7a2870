#!/usr/bin/env python3
"""Writes a valid Tarnwick network with small random weights (the same ones for the same seed),
named tarnwick-<first 12 hex digits of its SHA-256>.nnue, and prints its path. It plays like a
guess: it stands in for a trained network, so that the network code runs and can be tested.

    random_network.py [--seed N] [--dir networks]
"""

import argparse
import hashlib
import os
import random
import struct

INPUTS, HIDDEN, BUCKETS = 768, 512, 8
QA, QB, SCALE = 255, 64, 400


def fnv1a(data):
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def network_bytes(seed):
    rng = random.Random(seed)
    header = b"TWNN" + struct.pack("<IIIIHHHH", 1, INPUTS, HIDDEN, BUCKETS, QA, QB, SCALE, 0)
    # Biases that keep most hidden values inside the clipped range, and feature weights small
    # enough that no sum of 32 pieces can leave 16 bits.
    feature_weights = [rng.randint(-16, 16) for _ in range(INPUTS * HIDDEN)]
    feature_bias = [rng.randint(40, 120) for _ in range(HIDDEN)]
    output_weights = [rng.randint(-24, 24) for _ in range(BUCKETS * 2 * HIDDEN)]
    output_bias = [rng.randint(-200, 200) for _ in range(BUCKETS)]
    values = feature_weights + feature_bias + output_weights + output_bias
    body = header + struct.pack("<%dh" % len(values), *values)
    return body + struct.pack("<I", fnv1a(body))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--dir", default="networks")
    args = parser.parse_args()
    data = network_bytes(args.seed)
    name = "tarnwick-%s.nnue" % hashlib.sha256(data).hexdigest()[:12]
    os.makedirs(args.dir, exist_ok=True)
    path = os.path.join(args.dir, name)
    with open(path, "wb") as f:
        f.write(data)
    print(path)


if __name__ == "__main__":
    main()
