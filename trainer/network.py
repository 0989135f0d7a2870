"""The network as the engine knows it: its shape, its quantisation, the index of an input, the
bucket of a position, and the one reader and writer of its file.

The engine reads the same values from src/eval/nnue_format.h; tests/eval/test_network_format.py
compares the two. Everything here but the reader runs without numpy, so that the random network
maker and the engine's tests need only Python.

The file (little-endian): "TWNN", version 1, inputs 768, hidden 512, buckets 8, QA 255, QB 64,
SCALE 400, a reserved zero, then int16 feature weights [768][512], feature biases [512], output
weights [8][1024] (per bucket the side to move's 512 first), output biases [8], and the FNV-1a
32-bit checksum of every byte before it.
"""

import array
import hashlib
import math
import os
import struct
import sys

MAGIC = b"TWNN"
VERSION = 1
INPUTS, HIDDEN, BUCKETS = 768, 512, 8
# A feature weight or bias times QA and an output weight times QB are the stored integers; the
# output is divided by QA * QB and scaled by SCALE to centipawns.
QA, QB, SCALE = 255, 64, 400
# The engine multiplies a clipped activation by an output weight in 16 bits, so output weights
# stay within a signed byte.
MAX_OUTPUT_WEIGHT = 127

HEADER = struct.Struct("<4sIIIIHHHH")
HEADER_SIZE = HEADER.size
# The stored arrays in file order, with the scale each one is stored at.
SHAPES = [("ft_weight", (INPUTS, HIDDEN)), ("ft_bias", (HIDDEN,)),
          ("out_weight", (BUCKETS, 2 * HIDDEN)), ("out_bias", (BUCKETS,))]
SCALES = {"ft_weight": QA, "ft_bias": QA, "out_weight": QB, "out_bias": QA * QB}
COUNTS = {name: math.prod(shape) for name, shape in SHAPES}
FILE_SIZE = HEADER_SIZE + 2 * sum(COUNTS.values()) + 4

# The trainer keeps every float weight and bias within +-CLIP, the largest value whose output
# weight quantises to MAX_OUTPUT_WEIGHT exactly. The other arrays then fit their integers too:
# a feature weight or bias is at most 506 (32 pieces and the bias sum to 16,698 in an int16
# accumulator), and the output bias at most 32,385 of an int16 at scale QA * QB.
CLIP = MAX_OUTPUT_WEIGHT / QB


class NetworkError(Exception):
    pass


def feature_index(perspective, colour, piece_type, square):
    """The input index of one piece seen from one side (0 White, 1 Black): own pieces first, the
    board flipped vertically for Black. Works on ints and, element-wise, on integer arrays."""
    relative = colour ^ perspective
    return (relative * 6 + piece_type) * 64 + (square ^ (56 * perspective))


def bucket_of(piece_count):
    """The output bucket of a position with this many pieces (kings included)."""
    return (piece_count - 2) // 4


def fnv1a(data):
    h = 2166136261
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


def _int16_bytes(name, values):
    if hasattr(values, "shape"):  # a numpy array
        if values.size != COUNTS[name]:
            raise NetworkError("%s has %d values, expected %d" % (name, values.size, COUNTS[name]))
        return values.astype("<i2").tobytes()
    if len(values) != COUNTS[name]:
        raise NetworkError("%s has %d values, expected %d" % (name, len(values), COUNTS[name]))
    packed = array.array("h", values)
    if sys.byteorder == "big":
        packed.byteswap()
    return packed.tobytes()


def to_bytes(q):
    """The file of quantised arrays by name (int16 numpy arrays, or flat lists of ints). Output
    weights beyond MAX_OUTPUT_WEIGHT are refused, as the engine would refuse the file."""
    weights = q["out_weight"]
    weights = weights.ravel().tolist() if hasattr(weights, "shape") else weights
    if max(abs(int(w)) for w in weights) > MAX_OUTPUT_WEIGHT:
        raise NetworkError("output weights beyond +-%d" % MAX_OUTPUT_WEIGHT)
    body = HEADER.pack(MAGIC, VERSION, INPUTS, HIDDEN, BUCKETS, QA, QB, SCALE, 0)
    body += b"".join(_int16_bytes(name, q[name]) for name, _ in SHAPES)
    return body + struct.pack("<I", fnv1a(body))


def from_bytes(data):
    """The quantised arrays (int16 numpy arrays by name) of a network file's bytes;
    NetworkError says what is wrong."""
    import numpy as np
    if len(data) != FILE_SIZE:
        raise NetworkError("%d bytes, expected %d" % (len(data), FILE_SIZE))
    magic, version, inputs, hidden, buckets, qa, qb, scale, _ = HEADER.unpack_from(data)
    if magic != MAGIC:
        raise NetworkError("not a Tarnwick network")
    if version != VERSION:
        raise NetworkError("version %d, expected %d" % (version, VERSION))
    if (inputs, hidden, buckets, qa, qb, scale) != (INPUTS, HIDDEN, BUCKETS, QA, QB, SCALE):
        raise NetworkError("dimensions or scales %s do not match this engine's"
                           % ((inputs, hidden, buckets, qa, qb, scale),))
    if struct.unpack_from("<I", data, FILE_SIZE - 4)[0] != fnv1a(data[:-4]):
        raise NetworkError("checksum mismatch")
    out, offset = {}, HEADER_SIZE
    for name, shape in SHAPES:
        out[name] = np.frombuffer(data, dtype="<i2", count=COUNTS[name],
                                  offset=offset).reshape(shape)
        offset += 2 * COUNTS[name]
    if np.abs(out["out_weight"].astype(np.int32)).max() > MAX_OUTPUT_WEIGHT:
        raise NetworkError("output weights beyond +-%d" % MAX_OUTPUT_WEIGHT)
    return out


def read(path):
    with open(path, "rb") as f:
        return from_bytes(f.read())


def file_name(data):
    return "tarnwick-%s.nnue" % hashlib.sha256(data).hexdigest()[:12]


def write(data, path):
    """Writes a network file's bytes to path, or into the directory path under its hash name,
    through a temporary file. Returns the path written."""
    if os.path.isdir(path):
        path = os.path.join(path, file_name(data))
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return path
