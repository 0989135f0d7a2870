"""Training records: reading .bin files, decoding batches to network features, FEN conversion.

A record is 32 bytes (little-endian): the occupancy bitboard, one 4-bit piece code per occupied
square in ascending square order (colour * 8 + type), the search score and the game's result
from the side to move's view, the move counters, the side to move and a Chess960 flag. Files are
headerless and may be concatenated.

Decoding works on whole batches with numpy: the occupancy bits and the nibbles are unpacked into
arrays and matched up by rank, so no Python loop runs per record.

    python3 -m trainer.data check FILE...        counts the records and validates every one
    python3 -m trainer.data show FILE [N]        prints the first N records as FENs with score
                                                 and result
    python3 -m trainer.data encode OUT FEN ...   writes one record per FEN (score 0, draw) for
                                                 tools and tests
"""

import os
import sys

import numpy as np

from .network import bucket_of, king_feature_index

RECORD = np.dtype([("occupied", "<u8"), ("pieces", "u1", (16,)), ("score", "<i2"),
                   ("fullmove", "<u2"), ("halfmove", "u1"), ("stm", "u1"), ("result", "u1"),
                   ("flags", "u1")])
assert RECORD.itemsize == 32

SCORE_LIMIT = 4000
PIECE_LETTERS = "PNBRQK"


class DataError(Exception):
    pass


def _unpack(records):
    """(rows, squares, colours, types) of every piece in a batch, and the piece count per record.

    rows/squares run in record order and, within a record, in ascending square order, which is
    the order of the nibbles."""
    occupied = np.ascontiguousarray(records["occupied"]).view(np.uint8).reshape(-1, 8)
    bits = np.unpackbits(occupied, axis=1, bitorder="little").astype(bool)
    counts = bits.sum(axis=1)
    rows, squares = np.nonzero(bits)
    # The k-th occupied square of a record takes the k-th nibble.
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    rank = np.arange(rows.size) - np.repeat(starts, counts)
    packed = records["pieces"]
    nibbles = np.empty((len(records), 32), dtype=np.uint8)
    nibbles[:, 0::2] = packed & 15
    nibbles[:, 1::2] = packed >> 4
    codes = nibbles[rows, np.minimum(rank, 31)]
    return rows, squares, codes >> 3, codes & 7, counts


def validate(records, first_index=0):
    """Raises DataError naming the first record that no position can have produced."""
    occupied = np.ascontiguousarray(records["occupied"]).view(np.uint8).reshape(-1, 8)
    counts = np.unpackbits(occupied, axis=1).sum(axis=1)
    bad = (counts < 2) | (counts > 32) | (records["stm"] > 1) | (records["result"] > 2)
    bad |= np.abs(records["score"].astype(np.int32)) > SCORE_LIMIT
    # Nibbles above the piece count must be zero and every used one a valid code.
    packed = records["pieces"]
    nibbles = np.empty((len(records), 32), dtype=np.uint8)
    nibbles[:, 0::2] = packed & 15
    nibbles[:, 1::2] = packed >> 4
    used = np.arange(32)[None, :] < counts[:, None]
    bad |= np.any(used & ((nibbles & 7) > 5), axis=1)
    bad |= np.any(~used & (nibbles != 0), axis=1)
    if bad.any():
        i = int(np.argmax(bad))
        raise DataError("record %d is not a valid position (%s)"
                        % (first_index + i, describe(records[i])))


def describe(record):
    return "occupied %016x pieces %s score %d stm %d result %d" % (
        int(record["occupied"]), bytes(record["pieces"]).hex(), int(record["score"]),
        int(record["stm"]), int(record["result"]))


def features(records, kings=None):
    """The sparse inputs of a batch, as the network sees them; kings: the network's KingBuckets
    (None for version 1).

    Returns (rows, us, them, stm, bucket): for every piece of the batch its record's row and its
    input index from the side to move's perspective (us) and from the other side's (them), then
    per record the side to move and the output bucket."""
    rows, squares, colours, types, counts = _unpack(records)
    stm = records["stm"].astype(np.int64)
    squares = squares.astype(np.int64)
    colours = colours.astype(np.int64)
    types = types.astype(np.int64)
    king_at = np.zeros((2, len(records)), dtype=np.int64)
    if kings is not None:
        is_king = types == 5
        king_at[colours[is_king], rows[is_king]] = squares[is_king]
    white = king_feature_index(kings, 0, king_at[0][rows], colours, types, squares)
    black = king_feature_index(kings, 1, king_at[1][rows], colours, types, squares)
    black_to_move = stm[rows] == 1
    us = np.where(black_to_move, black, white)
    them = np.where(black_to_move, white, black)
    return rows, us, them, stm, bucket_of(counts.astype(np.int64))


def targets(records, blend):
    """blend * sigmoid(score / 400) + (1 - blend) * result / 2, as float32."""
    score = records["score"].astype(np.float32)
    wdl = records["result"].astype(np.float32) / 2
    return (blend / (1 + np.exp(-score / 400)) + (1 - blend) * wdl).astype(np.float32)


class Records:
    """One or more record files read as one array; memory-mapped, so any size works."""

    def __init__(self, paths):
        self.maps = []
        for path in paths:
            size = os.path.getsize(path)
            if size % RECORD.itemsize:
                raise DataError("%s: %d bytes is not a whole number of %d-byte records"
                                % (path, size, RECORD.itemsize))
            if size:
                self.maps.append(np.memmap(path, dtype=RECORD, mode="r"))
        self.paths = list(paths)
        self.sizes = [len(m) for m in self.maps]
        self.starts = np.concatenate(([0], np.cumsum(self.sizes))).astype(np.int64)

    def __len__(self):
        return int(self.starts[-1])

    def read(self, start, stop):
        """Records [start, stop) of the concatenation, copied into memory."""
        parts = []
        for m, first in zip(self.maps, self.starts[:-1]):
            lo, hi = max(start - first, 0), min(stop - first, len(m))
            if lo < hi:
                parts.append(np.array(m[lo:hi]))
        return np.concatenate(parts) if parts else np.empty(0, dtype=RECORD)

    def check(self, chunk=1 << 20):
        for start in range(0, len(self), chunk):
            validate(self.read(start, min(start + chunk, len(self))), start)


class Split:
    """The training and validation records of a set of files.

    The last `fraction` of every file is held out for validation: records are written game by
    game, so this keeps whole games (but one) out of training, and every file takes its part.
    Training records are read in chunks; each pass over them visits the chunks in an order drawn
    from the seed and the pass number, and shuffles the records of `group` chunks at a time. A
    position in this stream is (pass, group, batch), enough to resume it exactly."""

    def __init__(self, records, fraction=0.01, chunk=1 << 16, group=16):
        self.records = records
        self.train = []  # (start, stop) of the training part of each file
        self.valid = []
        for first, size in zip(records.starts[:-1], records.sizes):
            held = int(size * fraction) if size > 1 else 0
            if fraction > 0 and size > 1:
                held = max(held, 1)
            self.train.append((int(first), int(first + size - held)))
            self.valid.append((int(first + size - held), int(first + size)))
        self.chunks = []
        for lo, hi in self.train:
            self.chunks += [(s, min(s + chunk, hi)) for s in range(lo, hi, chunk)]
        self.group = group
        self.train_size = sum(hi - lo for lo, hi in self.train)
        self.valid_size = sum(hi - lo for lo, hi in self.valid)

    def validation(self, limit, batch):
        """Batches of up to `limit` validation records, taken evenly from every file."""
        if self.valid_size == 0:
            return
        share = min(1.0, limit / self.valid_size)
        for lo, hi in self.valid:
            n = int(round((hi - lo) * share))
            for s in range(lo, lo + n, batch):
                yield self.records.read(s, min(s + batch, lo + n))

    def _group_records(self, seed, pass_, group):
        order = np.random.default_rng([seed, pass_]).permutation(len(self.chunks))
        ids = order[group * self.group:(group + 1) * self.group]
        data = np.concatenate([self.records.read(*self.chunks[i]) for i in ids])
        return data[np.random.default_rng([seed, pass_, group, 1]).permutation(len(data))]

    def batches(self, seed, batch, position=(0, 0, 0)):
        """An endless stream of (position after this batch, batch of records)."""
        if self.train_size < batch:
            raise DataError("%d training records are fewer than one batch of %d"
                            % (self.train_size, batch))
        pass_, group, index = position
        groups = (len(self.chunks) + self.group - 1) // self.group
        while True:
            data = self._group_records(seed, pass_, group)
            full = len(data) // batch
            while index < full:
                chunk = data[index * batch:(index + 1) * batch]
                index += 1
                if index < full:
                    yield (pass_, group, index), chunk
                else:
                    after = (pass_, group + 1, 0) if group + 1 < groups else (pass_ + 1, 0, 0)
                    yield after, chunk
            index = 0
            group += 1
            if group >= groups:
                pass_, group = pass_ + 1, 0


def encode_fen(fen, score=0, result=1, chess960=False):
    """One record of a FEN (placement, side to move, counters; castling and en passant are not
    kept by the format)."""
    fields = fen.split()
    if len(fields) < 2:
        raise DataError("FEN needs at least the placement and the side to move: %r" % fen)
    ranks = fields[0].split("/")
    if len(ranks) != 8:
        raise DataError("FEN placement needs 8 ranks: %r" % fen)
    squares = {}
    for r, text in enumerate(ranks):
        file = 0
        for ch in text:
            if ch.isdigit():
                file += int(ch)
            elif ch.upper() in PIECE_LETTERS:
                if file > 7:
                    raise DataError("FEN rank too long: %r" % fen)
                colour = 0 if ch.isupper() else 1
                squares[(7 - r) * 8 + file] = colour * 8 + PIECE_LETTERS.index(ch.upper())
                file += 1
            else:
                raise DataError("FEN has an unknown piece %r: %r" % (ch, fen))
        if file != 8:
            raise DataError("FEN rank %d does not have 8 squares: %r" % (8 - r, fen))
    if not 2 <= len(squares) <= 32 or fields[1] not in ("w", "b"):
        raise DataError("FEN cannot be a record (piece count or side to move): %r" % fen)
    rec = np.zeros(1, dtype=RECORD)
    occupied = 0
    nibbles = []
    for s in sorted(squares):
        occupied |= 1 << s
        nibbles.append(squares[s])
    nibbles += [0] * (32 - len(nibbles))
    rec["occupied"] = occupied
    rec["pieces"][0] = [nibbles[2 * i] | nibbles[2 * i + 1] << 4 for i in range(16)]
    rec["score"] = max(-SCORE_LIMIT, min(SCORE_LIMIT, score))
    rec["halfmove"] = min(int(fields[4]), 255) if len(fields) > 4 else 0
    rec["fullmove"] = int(fields[5]) if len(fields) > 5 else 1
    rec["stm"] = 0 if fields[1] == "w" else 1
    rec["result"] = result
    rec["flags"] = 1 if chess960 else 0
    return rec


def decode_fen(record):
    """The FEN of a record: placement, side to move, no castling or en passant, the counters."""
    rows, squares, colours, types, _ = _unpack(np.asarray(record).reshape(1))
    board = {int(s): (PIECE_LETTERS[t] if c == 0 else PIECE_LETTERS[t].lower())
             for s, c, t in zip(squares, colours, types)}
    ranks = []
    for r in range(7, -1, -1):
        text, empty = "", 0
        for f in range(8):
            piece = board.get(r * 8 + f)
            if piece is None:
                empty += 1
            else:
                text += (str(empty) if empty else "") + piece
                empty = 0
        ranks.append(text + (str(empty) if empty else ""))
    record = np.asarray(record).reshape(1)[0]
    return "%s %s - - %d %d" % ("/".join(ranks), "wb"[int(record["stm"])],
                                int(record["halfmove"]), int(record["fullmove"]))


def main(argv):
    if len(argv) >= 2 and argv[0] == "check":
        records = Records(argv[1:])
        records.check()
        print("%d records, all valid" % len(records))
    elif len(argv) in (2, 3) and argv[0] == "show":
        records = Records([argv[1]])
        for rec in records.read(0, min(len(records), int(argv[2]) if len(argv) > 2 else 10)):
            print("%s | score %d result %s" % (decode_fen(rec), rec["score"],
                                              ["loss", "draw", "win"][rec["result"]]))
    elif len(argv) >= 3 and argv[0] == "encode":
        with open(argv[1], "wb") as out:
            for fen in argv[2:]:
                out.write(encode_fen(fen).tobytes())
    else:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (DataError, OSError, ValueError) as e:
        print("trainer.data: %s" % e, file=sys.stderr)
        sys.exit(1)
