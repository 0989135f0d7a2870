#!/usr/bin/env python3
"""Feeds the PGN converter (tarnwick-datagen pgn IN OUT) real fastchess games with one of them
damaged, and checks that it survives and loses nothing else.

Each case takes a run of consecutive games of the fastchess sample and damages one in the
middle with a few edits: the game cut short (the next game then starts on a line of its own,
as when a file is appended to after a crash), a move replaced by bad SAN, a tag broken, a
comment or variation opened or closed where it should not be, a huge line, binary bytes. The
converter must end with its summary line and status 0, print no sanitizer report, write as many
records as the summary says, and the records of the undamaged games before and after the
damaged one must be exactly those of the games converted alone.

    fuzz_pgn.py [--datagen PATH] [--seed N] [--iterations N]

The program defaults to $TARNWICK_DATAGEN (else tarnwick-datagen next to $TARNWICK_PORTABLE),
the iterations to $FUZZ_ITERATIONS (else 200), the seed to $FUZZ_SEED (else a fresh one). On a
failure the seed is printed and the damaged file kept.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUMMARY = re.compile(r"(\d+) games read, (\d+) skipped, (\d+) positions written$")
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "SUMMARY: ")
RECORD = 32


class Failure(Exception):
    pass


def sample_path():
    """The fastchess PGN of a data-generation run, or None."""
    for path in (os.path.join(HERE, "..", "data", "openbench", "fastchess-datagen.pgn"),
                 os.path.join(HERE, "..", "..", "..", "shared", "openbench",
                              "fastchess-datagen.pgn")):
        if os.path.exists(path):
            return path
    return None


def datagen_path():
    path = os.environ.get("TARNWICK_DATAGEN")
    engine = os.environ.get("TARNWICK_PORTABLE")
    if not path and engine:
        path = os.path.join(os.path.dirname(os.path.abspath(engine)), "tarnwick-datagen")
    return path


def work_directory():
    return tempfile.TemporaryDirectory(prefix="fuzz-pgn-")


def split_games(text):
    """The games of a PGN file, each from its first tag to the blank lines after its result."""
    starts = [m.start() for m in re.finditer(r"^\[Event ", text, re.M)]
    return [text[a:b] for a, b in zip(starts, starts[1:] + [len(text)])]


class Converter:
    def __init__(self, path, work):
        self.path = path
        self.work = work
        self.alone = {}

    def run(self, data):
        """(summary numbers, records, standard error) of the converter on the bytes given."""
        source = os.path.join(self.work, "in.pgn")
        out = os.path.join(self.work, "out.bin")
        with open(source, "wb") as f:
            f.write(data)
        if os.path.exists(out):
            os.remove(out)
        try:
            result = subprocess.run([self.path, "pgn", source, out], capture_output=True,
                                    timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure("no end within 120 s")
        err = result.stderr.decode("latin-1")
        reports = [l for l in err.splitlines() if any(m in l for m in SANITIZER_MARKS)]
        if reports:
            raise Failure("sanitizer report: %s\n%s" % (reports[0], err[-3000:]))
        if result.returncode != 0:
            raise Failure("exit status %d: %s" % (result.returncode, err[-500:]))
        lines = result.stdout.decode("latin-1").splitlines()
        summary = SUMMARY.match(lines[-1]) if lines else None
        if not summary:
            raise Failure("no summary line: %r" % lines[-3:])
        with open(out, "rb") as f:
            records = f.read()
        numbers = tuple(int(n) for n in summary.groups())
        if len(records) != numbers[2] * RECORD:
            raise Failure("%d bytes written for %d positions" % (len(records), numbers[2]))
        return numbers, records, err

    def records_alone(self, game):
        if game not in self.alone:
            numbers, records, err = self.run(game.encode("latin-1"))
            if numbers[:2] != (1, 0):
                raise Failure("an undamaged game of the sample is not converted: %s" % err)
            self.alone[game] = records
        return self.alone[game]


def damage(rng, game):
    """The game's text with one to three random edits."""
    text = game
    for _ in range(rng.randint(1, 3)):
        text = rng.choice(EDITS)(rng, text)
    return text


def cut(rng, text):
    return text[:rng.randrange(len(text))] + "\n"


def bad_san(rng, text):
    moves = [m for m in re.finditer(r"(?<=[ .\n])([NBRQK]?[a-h]?x?[a-h][1-8][+#]?|O-O(-O)?)",
                                    text)]
    if not moves:
        return text
    m = rng.choice(moves)
    bad = rng.choice(["Ke9", "Nxx", "e4e5", "O-O-O-O", "Qh9", "P", "x", "Bb5+++", "e8=K",
                      "a1=Q", "Nf3" * 40, "\u00e9\u00e9", "e4", "Ke2", "Qxh7#", "--", "0-0"])
    return text[:m.start()] + bad + text[m.end():]


def broken_tag(rng, text):
    tags = list(re.finditer(r"^\[.*\]$", text, re.M))
    if not tags:
        return text
    t = rng.choice(tags)
    tag = t.group(0)
    kind = rng.randrange(7)
    if kind == 0:
        tag = tag.replace('"', "", rng.randint(1, 2))
    elif kind == 1:
        tag = tag[:rng.randrange(len(tag))]
    elif kind == 2:
        tag = tag.replace(" ", "", 1)
    elif kind == 3:
        tag = '[FEN "%s"]' % rng.choice(["", "8/8/8/8/8/8/8/8 w - - 0 1", "garbage",
                                          "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x"])
    elif kind == 4:
        tag = '[Result "%s"]' % rng.choice(["", "2-0", "*", "1/2", "0-1", "1-0"])
    elif kind == 5:
        tag = tag + "\n" + tag  # the same tag twice
    else:
        tag = '[Annotator "%s"]' % ("x" * rng.choice([1000, 100000]))
    return text[:t.start()] + tag + text[t.end():]


def broken_comment(rng, text):
    kind = rng.randrange(4)
    marks = [i for i, c in enumerate(text) if c in "{}"]
    if kind == 0 and marks:  # a brace dropped: a comment left open, or a stray close
        at = rng.choice(marks)
        return text[:at] + text[at + 1:]
    at = rng.randrange(len(text))
    insert = ["{", "}", "(", ")", "{+M", "{-1.5", "(1. e4 (", ";"][rng.randrange(8)] \
        if kind != 3 else "{" + "+0.5/3 " * rng.randint(1, 5)
    return text[:at] + insert + text[at:]


def huge_line(rng, text):
    at = rng.randrange(len(text))
    n = rng.choice([70000, 300000, 1000000])
    line = rng.choice(["e4 ", "{", "x", "1. ", "[Tag \"", "("]) * (n // 3)
    return text[:at] + "\n" + line + "\n" + text[at:]


def binary_bytes(rng, text):
    at = rng.randrange(len(text))
    noise = "".join(chr(rng.randrange(256)) for _ in range(rng.randint(1, 200)))
    return text[:at] + noise + text[at:]


EDITS = [cut, bad_san, broken_tag, broken_comment, huge_line, binary_bytes]


def run_case(converter, rng, games):
    """One file: a run of games with the middle one damaged."""
    count = rng.randint(3, 6)
    first = rng.randrange(len(games) - count + 1)
    run = games[first:first + count]
    bad = rng.randrange(1, count - 1)
    damaged = damage(rng, run[bad])
    before = b"".join(converter.records_alone(g) for g in run[:bad])
    after = b"".join(converter.records_alone(g) for g in run[bad + 1:])
    data = "".join(run[:bad] + [damaged] + run[bad + 1:]).encode("latin-1")
    numbers, records, err = converter.run(data)
    if not records.startswith(before):
        raise Failure("the games before the damaged one lost records")
    if not records.endswith(after) or len(records) < len(before) + len(after):
        raise Failure("the games after the damaged one lost records: %s" % err[-1000:])
    if numbers[0] < count - 1:
        raise Failure("%d games read of %d" % (numbers[0], count))
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--datagen", default=datagen_path())
    parser.add_argument("--seed", type=int, default=int(os.environ.get("FUZZ_SEED", "0")) or None)
    parser.add_argument("--iterations", type=int,
                        default=int(os.environ.get("FUZZ_ITERATIONS", "200")))
    args = parser.parse_args()
    if not args.datagen or not os.path.exists(args.datagen):
        print("no tarnwick-datagen given (--datagen, TARNWICK_DATAGEN or TARNWICK_PORTABLE): "
              "skipped")
        return 77
    sample = sample_path()
    if not sample:
        print("no fastchess-datagen.pgn in tests/data or ../shared/openbench: skipped")
        return 77
    with open(sample, encoding="latin-1") as f:
        games = split_games(f.read())
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 2 ** 32)
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="fuzz-pgn-")
    converter = Converter(args.datagen, work)
    start = time.monotonic()
    try:
        for i in range(args.iterations):
            case_seed = rng.randrange(2 ** 32)
            try:
                run_case(converter, random.Random(case_seed), games)
            except Failure as e:
                fd, name = tempfile.mkstemp(prefix="fuzz_pgn_input_", suffix=".pgn")
                os.close(fd)
                shutil.copy(os.path.join(work, "in.pgn"), name)
                print("FAIL at case %d: %s" % (i, e))
                print("seed %d (case seed %d); the file is in %s" % (seed, case_seed, name))
                return 1
    finally:
        shutil.rmtree(work, True)
    print("fuzz_pgn: %d files, seed %d, %.1f s, no fault"
          % (args.iterations, seed, time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
