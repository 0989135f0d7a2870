#!/usr/bin/python3
"""The network file: quantising trained weights, writing and reading the engine's format.

    nnue_export.py CHECKPOINT OUT     writes the network of a trainer checkpoint (.pt); OUT is a
                                      file name, or a directory that receives
                                      tarnwick-<first 12 hex digits of its SHA-256>.nnue

The file (little-endian): "TWNN", version 1, inputs 768, hidden 512, buckets 8, QA 255, QB 64,
SCALE 400, a reserved zero, then int16 feature weights [768][512], feature biases [512], output
weights [8][1024] (per bucket the side to move's 512 first), output biases [8], and the FNV-1a
32-bit checksum of every byte before it. Only numpy is needed to read and write it.
"""

import hashlib
import os
import struct
import sys

import numpy as np

MAGIC = b"TWNN"
VERSION = 1
INPUTS, HIDDEN, BUCKETS = 768, 512, 8
QA, QB, SCALE = 255, 64, 400
HEADER = struct.Struct("<4sIIIIHHHH")
SHAPES = [("ft_weight", (INPUTS, HIDDEN)), ("ft_bias", (HIDDEN,)),
          ("out_weight", (BUCKETS, 2 * HIDDEN)), ("out_bias", (BUCKETS,))]
SIZE = HEADER.size + 2 * sum(int(np.prod(s)) for _, s in SHAPES) + 4
assert SIZE == 803888


class NetworkError(Exception):
    pass


def fnv1a(data):
    h = 2166136261
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


def quantise(params):
    """int16 arrays of float parameters (numpy, by name) in the engine's fixed-point scales."""
    scales = {"ft_weight": QA, "ft_bias": QA, "out_weight": QB, "out_bias": QA * QB}
    out = {}
    for name, shape in SHAPES:
        value = np.asarray(params[name], dtype=np.float64).reshape(shape)
        q = np.round(value * scales[name])
        if np.abs(q).max(initial=0) > 32767:
            raise NetworkError("%s does not fit 16 bits after scaling (max %g)"
                               % (name, np.abs(value).max()))
        out[name] = q.astype(np.int16)
    return out


def to_bytes(q):
    body = HEADER.pack(MAGIC, VERSION, INPUTS, HIDDEN, BUCKETS, QA, QB, SCALE, 0)
    body += b"".join(np.ascontiguousarray(q[name], dtype="<i2").tobytes() for name, _ in SHAPES)
    return body + struct.pack("<I", fnv1a(body))


def from_bytes(data):
    """The quantised arrays of a network file's bytes; NetworkError says what is wrong."""
    if len(data) != SIZE:
        raise NetworkError("%d bytes, expected %d" % (len(data), SIZE))
    magic, version, inputs, hidden, buckets, qa, qb, scale, _ = HEADER.unpack_from(data)
    if magic != MAGIC:
        raise NetworkError("not a Tarnwick network")
    if version != VERSION:
        raise NetworkError("version %d, expected %d" % (version, VERSION))
    if (inputs, hidden, buckets, qa, qb, scale) != (INPUTS, HIDDEN, BUCKETS, QA, QB, SCALE):
        raise NetworkError("dimensions or scales %s do not match this engine's"
                           % ((inputs, hidden, buckets, qa, qb, scale),))
    if struct.unpack_from("<I", data, SIZE - 4)[0] != fnv1a(data[:-4]):
        raise NetworkError("checksum mismatch")
    out, offset = {}, HEADER.size
    for name, shape in SHAPES:
        n = int(np.prod(shape))
        out[name] = np.frombuffer(data, dtype="<i2", count=n, offset=offset).reshape(shape)
        offset += 2 * n
    return out


def read(path):
    with open(path, "rb") as f:
        return from_bytes(f.read())


def write(params, path):
    """Writes the quantised network; a directory gets the file named for its hash. Returns the
    path written."""
    data = to_bytes(quantise(params))
    if os.path.isdir(path):
        path = os.path.join(path, "tarnwick-%s.nnue" % hashlib.sha256(data).hexdigest()[:12])
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return path


def checkpoint_params(path):
    import torch
    state = torch.load(path, map_location="cpu")
    return {name: t.numpy() for name, t in state["model"].items()}


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    print(write(checkpoint_params(argv[0]), argv[1]))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (NetworkError, OSError, KeyError) as e:
        print("nnue_export: %s" % e, file=sys.stderr)
        sys.exit(1)
