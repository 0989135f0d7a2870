#!/usr/bin/env python3
"""The two descriptions of the network agree: the engine's constants in src/eval/nnue_format.h and
the trainer's in trainer/network.py (shape, quantisation, version, header and file size, the
output weight bound), and the header the trainer writes is the one the engine's layout spells."""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "uci"))
from trainer import network  # noqa: E402
from uci_session import run_checks  # noqa: E402

HEADER = os.path.join(ROOT, "src", "eval", "nnue_format.h")

# The engine's constant -> the trainer's.
PAIRS = {
    "NnueVersion1": network.VERSION_1,
    "NnueVersion2": network.VERSION_2,
    "NnueMaxKingBuckets": network.MAX_KING_BUCKETS,
    "NnueHeaderSizeV1": network.HEADER_SIZE,
    "NnueHeaderSizeV2": network.HEADER_SIZE_V2,
    "NnueKingBucketSize": network.KING_BUCKET_SIZE,
    "NnueFileSizeV1": network.FILE_SIZE,
    "NnueFileSizeV2One": network.FILE_SIZE_V2_ONE,
    "NnueMaxFileSize": network.file_size(network.MAX_KING_BUCKETS),
    "NnueInputs": network.INPUTS,
    "NnueHidden": network.HIDDEN,
    "NnueBuckets": network.BUCKETS,
    "NnueQA": network.QA,
    "NnueQB": network.QB,
    "NnueScale": network.SCALE,
    "NnueMaxOutputWeight": network.MAX_OUTPUT_WEIGHT,
}


def engine_constants(text):
    """name -> value of every constexpr integer of the header; an expression is evaluated over
    the names before it (sizes are written as sums and products of the dimensions)."""
    text = re.sub(r"//[^\n]*", "", text)
    values = {}
    for name, expr in re.findall(r"constexpr\s+(?:int|size_t|unsigned)\s+(\w+)\s*=\s*([^;{]+);",
                                 text):
        expr = " ".join(re.sub(r"\(\s*(?:size_t|int)\s*\)", "", expr).split())
        assert re.fullmatch(r"[\w\s+*()-]+", expr), (name, expr)
        values[name] = eval(expr, {"__builtins__": {}}, dict(values))
    return values


def check_constants_agree():
    with open(HEADER) as f:
        engine = engine_constants(f.read())
    missing = sorted(set(PAIRS) - set(engine))
    assert not missing, "the engine's header no longer has %s" % ", ".join(missing)
    differ = ["%s: engine %d, trainer %d" % (name, engine[name], value)
              for name, value in PAIRS.items() if engine[name] != value]
    assert not differ, "; ".join(differ)
    assert network.FILE_SIZE == 803888
    assert network.file_size(2) == 803960 + 786432


def check_parser_sees_a_difference():
    # The parser itself: a header with another width or an expression over it is read as such.
    text = ("constexpr int NnueHidden = 256; // was 512\n"
            "constexpr size_t NnueFileSize = 2 * ((size_t)NnueHidden + 1)\n    + 4;\n")
    assert engine_constants(text) == {"NnueHidden": 256, "NnueFileSize": 518}


def check_written_header():
    # The header the trainer writes, field by field, as the engine's layout comment spells it.
    data = network.to_bytes({name: [0] * count for name, count in network.COUNTS.items()})
    assert len(data) == network.FILE_SIZE
    fields = [(0, 4, network.MAGIC), (4, 4, network.VERSION_1), (8, 4, network.INPUTS),
              (12, 4, network.HIDDEN), (16, 4, network.BUCKETS), (20, 2, network.QA),
              (22, 2, network.QB), (24, 2, network.SCALE), (26, 2, 0)]
    for offset, size, want in fields:
        got = data[offset:offset + size]
        if not isinstance(want, bytes):
            got = int.from_bytes(got, "little")
        assert got == want, (offset, got, want)
    assert network.HEADER_SIZE == 28

    # Version 2: the king buckets after the same 28 bytes, then the weights of every bucket.
    kings = network.PRESETS["mirror4"]
    q = {name: [0] * count for name, count in network.COUNTS.items()}
    q["ft_weight"] = [0] * (kings.count * network.INPUTS * network.HIDDEN)
    data = network.to_bytes({**q, "kings": kings})
    assert len(data) == network.file_size(kings.count) == network.HEADER_SIZE_V2 + (
        network.FILE_SIZE - network.HEADER_SIZE) + (kings.count - 1) * network.KING_BUCKET_SIZE
    fields = [(4, 4, network.VERSION_2), (28, 4, kings.count), (32, 2, 1), (34, 2, 0),
              (36, 64, bytes(kings.bucket_of))]
    for offset, size, want in fields:
        got = data[offset:offset + size]
        if not isinstance(want, bytes):
            got = int.from_bytes(got, "little")
        assert got == want, (offset, got, want)
    assert network.HEADER_SIZE_V2 == 100


run_checks([
    ("engine and trainer constants", check_constants_agree),
    ("header parser", check_parser_sees_a_difference),
    ("written header", check_written_header),
])
