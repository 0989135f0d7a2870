"""The network as the engine knows it: its shape, its quantisation, the index of an input, the
bucket of a position, and the one reader and writer of its file.

The engine reads the same values from src/eval/nnue_format.h; tests/eval/test_network_format.py
compares the two. Everything here but the reader runs without numpy, so that the random network
maker and the engine's tests need only Python.

The file (little-endian): "TWNN", version 1 or 2, inputs 768, hidden 512, buckets 8, QA 255,
QB 64, SCALE 400, a reserved zero; version 2 then: the number of king buckets K (uint32, 1..32),
the mirror flag (uint16, 0 or 1), a reserved zero (uint16) and the 64-byte map of the own king's
square (from that side's view, a1..h8) to its bucket. Then int16 feature weights [K * 768][512]
(K = 1 for version 1), feature biases [512], output weights [8][1024] (per bucket the side to
move's 512 first), output biases [8], and the FNV-1a 32-bit checksum of every byte before it.

A perspective's inputs are those of its own king's bucket; with mirroring, a perspective whose
king stands on files e-h sees the board mirrored left to right (the map is read at the king's
square before the mirror).
"""

import array
import hashlib
import math
import os
import struct
import sys
from typing import NamedTuple

MAGIC = b"TWNN"
VERSION_1, VERSION_2 = 1, 2
INPUTS, HIDDEN, BUCKETS = 768, 512, 8
MAX_KING_BUCKETS = 32
# A feature weight or bias times QA and an output weight times QB are the stored integers; the
# output is divided by QA * QB and scaled by SCALE to centipawns.
QA, QB, SCALE = 255, 64, 400
# The engine multiplies a clipped activation by an output weight in 16 bits, so output weights
# stay within a signed byte.
MAX_OUTPUT_WEIGHT = 127

HEADER = struct.Struct("<4sIIIIHHHH")
HEADER_SIZE = HEADER.size
KING_HEADER = struct.Struct("<IHH64s")  # follows HEADER in version 2
HEADER_SIZE_V2 = HEADER_SIZE + KING_HEADER.size


class KingBuckets(NamedTuple):
    """A version-2 network's king buckets: how many, whether it mirrors, and the bucket of each
    square of the own king (64 ints, from that side's view, before the mirror)."""
    count: int
    mirrored: bool
    bucket_of: tuple


def _by_square(f):
    return tuple(f(sq & 7, sq >> 3) for sq in range(64))


# The bucket maps a run may choose by name. halves: the king on files a-d or e-h, two buckets
# without mirroring (from a version-1 start exactly the start network). mirror4: mirrored, so
# that the files e-h reuse a-d, and four buckets by the king's rank: the first, the second, the
# third and fourth, and beyond. halves4: halves, each split into the king on its first rank and
# the king beyond it (from a halves start exactly the start network).
PRESETS = {
    "halves": KingBuckets(2, False, _by_square(lambda f, r: 0 if f < 4 else 1)),
    "halves4": KingBuckets(4, False, _by_square(lambda f, r: (0 if f < 4 else 2) + (r > 0))),
    "mirror4": KingBuckets(4, True, _by_square(lambda f, r: min(r, 2) if r < 4 else 3)),
}


def shapes(king_buckets=1):
    """The stored arrays in file order, for a network of this many king buckets."""
    return [("ft_weight", (king_buckets * INPUTS, HIDDEN)), ("ft_bias", (HIDDEN,)),
            ("out_weight", (BUCKETS, 2 * HIDDEN)), ("out_bias", (BUCKETS,))]


def file_size(king_buckets=None):
    """The size of a file: version 1 for None, else version 2 with this many king buckets."""
    counts = sum(math.prod(shape) for _, shape in shapes(king_buckets or 1))
    return (HEADER_SIZE if king_buckets is None else HEADER_SIZE_V2) + 2 * counts + 4


# The stored arrays of a version-1 file, with the scale each one is stored at.
SHAPES = shapes(1)
SCALES = {"ft_weight": QA, "ft_bias": QA, "out_weight": QB, "out_bias": QA * QB}
COUNTS = {name: math.prod(shape) for name, shape in SHAPES}
FILE_SIZE = file_size()
KING_BUCKET_SIZE = 2 * INPUTS * HIDDEN
FILE_SIZE_V2_ONE = file_size(1)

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


def king_feature_index(kings, perspective, king_square, colour, piece_type, square):
    """feature_index within the king bucket that perspective's own king on king_square chooses
    (kings a KingBuckets, None for version 1); element-wise on integer numpy arrays too."""
    if kings is None:
        return feature_index(perspective, colour, piece_type, square)
    relative = king_square ^ (56 * perspective)
    if hasattr(relative, "shape"):
        import numpy as np
        bucket = np.asarray(kings.bucket_of, dtype=np.int64)[relative]
        mirror = np.where((relative & 7) >= 4, 7, 0) if kings.mirrored else 0
    else:
        bucket = kings.bucket_of[relative]
        mirror = 7 if kings.mirrored and (relative & 7) >= 4 else 0
    return bucket * INPUTS + feature_index(perspective, colour, piece_type, square ^ mirror)


def bucket_of(piece_count):
    """The output bucket of a position with this many pieces (kings included)."""
    return (piece_count - 2) // 4


def fnv1a(data):
    h = 2166136261
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


def _int16_bytes(name, values, count):
    if hasattr(values, "shape"):  # a numpy array
        if values.size != count:
            raise NetworkError("%s has %d values, expected %d" % (name, values.size, count))
        return values.astype("<i2").tobytes()
    if len(values) != count:
        raise NetworkError("%s has %d values, expected %d" % (name, len(values), count))
    packed = array.array("h", values)
    if sys.byteorder == "big":
        packed.byteswap()
    return packed.tobytes()


def check_king_buckets(kings):
    """NetworkError unless kings is a king bucket layout the engine accepts."""
    if not 1 <= kings.count <= MAX_KING_BUCKETS:
        raise NetworkError("king buckets %d, expected 1 to %d" % (kings.count, MAX_KING_BUCKETS))
    if len(kings.bucket_of) != 64 or not all(0 <= b < kings.count for b in kings.bucket_of):
        raise NetworkError("king bucket map %s does not fit %d buckets"
                           % (list(kings.bucket_of), kings.count))


def to_bytes(q):
    """The file of quantised arrays by name (int16 numpy arrays, or flat lists of ints): version
    2 when q["kings"] holds the KingBuckets, else version 1. Output weights beyond
    MAX_OUTPUT_WEIGHT are refused, as the engine would refuse the file."""
    weights = q["out_weight"]
    weights = weights.ravel().tolist() if hasattr(weights, "shape") else weights
    if max(abs(int(w)) for w in weights) > MAX_OUTPUT_WEIGHT:
        raise NetworkError("output weights beyond +-%d" % MAX_OUTPUT_WEIGHT)
    kings = q.get("kings")
    body = HEADER.pack(MAGIC, VERSION_1 if kings is None else VERSION_2, INPUTS, HIDDEN, BUCKETS,
                       QA, QB, SCALE, 0)
    if kings is not None:
        check_king_buckets(kings)
        body += KING_HEADER.pack(kings.count, int(kings.mirrored), 0, bytes(kings.bucket_of))
    body += b"".join(_int16_bytes(name, q[name], math.prod(shape))
                     for name, shape in shapes(kings.count if kings else 1))
    return body + struct.pack("<I", fnv1a(body))


def from_bytes(data):
    """The quantised arrays (int16 numpy arrays by name) of a network file's bytes, and under
    "kings" its KingBuckets (None for version 1); NetworkError says what is wrong."""
    import numpy as np
    if len(data) < HEADER_SIZE:
        raise NetworkError("%d bytes, expected %d" % (len(data), FILE_SIZE))
    magic, version, inputs, hidden, buckets, qa, qb, scale, _ = HEADER.unpack_from(data)
    if magic != MAGIC:
        raise NetworkError("not a Tarnwick network")
    if version not in (VERSION_1, VERSION_2):
        raise NetworkError("version %d, expected %d or %d" % (version, VERSION_1, VERSION_2))
    if (inputs, hidden, buckets, qa, qb, scale) != (INPUTS, HIDDEN, BUCKETS, QA, QB, SCALE):
        raise NetworkError("dimensions or scales %s do not match this engine's"
                           % ((inputs, hidden, buckets, qa, qb, scale),))
    kings, offset = None, HEADER_SIZE
    if version == VERSION_2:
        if len(data) < HEADER_SIZE_V2:
            raise NetworkError("%d bytes, expected %d" % (len(data), FILE_SIZE_V2_ONE))
        count, mirrored, _, bucket_of = KING_HEADER.unpack_from(data, HEADER_SIZE)
        if mirrored > 1:
            raise NetworkError("mirror flag %d, expected 0 or 1" % mirrored)
        kings = KingBuckets(count, bool(mirrored), tuple(bucket_of))
        check_king_buckets(kings)
        offset = HEADER_SIZE_V2
    size = file_size(kings.count if kings else None)
    if len(data) != size:
        raise NetworkError("%d bytes, expected %d" % (len(data), size))
    if struct.unpack_from("<I", data, size - 4)[0] != fnv1a(data[:-4]):
        raise NetworkError("checksum mismatch")
    out = {"kings": kings}
    for name, shape in shapes(kings.count if kings else 1):
        count = math.prod(shape)
        out[name] = np.frombuffer(data, dtype="<i2", count=count, offset=offset).reshape(shape)
        offset += 2 * count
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
