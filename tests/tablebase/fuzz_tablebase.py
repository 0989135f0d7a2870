#!/usr/bin/env python3
"""Feeds the engine's tablebase loader damaged copies of real tablebase files.

Each round builds a fresh scratch directory holding links to every real table and damaged copies
of a few of them (truncated, bytes flipped, header zeroed, another table's bytes, junk appended,
random bytes, empty), points SyzygyPath at it and searches positions of the damaged materials
with "go depth 3". The engine must answer each search with a legal move (checked by playing it
in "position" and reading the board back), answer "isready" at once, end with status 0 on
"quit", and print nothing on standard error but the tablebase code's own messages.

    fuzz_tablebase.py [--engine PATH] [--seed N] [--iterations N] [--timeout S]

The engine defaults to $TARNWICK_PORTABLE, the iterations to $FUZZ_ITERATIONS (else 100), the
seed to $FUZZ_SEED (else a fresh one), the search timeout to $FUZZ_SEARCH_TIMEOUT (else 10 s).
On a failure the seed is printed and the damaged files are kept.
"""

import argparse
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import Failure, Session, test_data, test_tables  # noqa: E402

# The five-piece test tables where they are found, else the repository's smaller ones.
TB_DIR = os.path.abspath(test_tables()[0])
LARGEST_COPIED = 1 << 20  # damaged copies are made of the tables up to this size
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "ThreadSanitizer", "SUMMARY: ")
ORDER = "QRBNP"


def material(fen):
    board = fen.split()[0]
    white = "".join(sorted((c for c in board if c.isupper() and c != "K"), key=ORDER.index))
    black = "".join(sorted((c.upper() for c in board if c.islower() and c != "k"),
                           key=ORDER.index))
    strong, weak = ("K" + white, "K" + black)
    return [strong + "v" + weak, weak + "v" + strong]


def load_probes():
    """Positions of probes.tsv by the table names of their material."""
    by_name = {}
    with open(test_data("syzygy", "probes.tsv")) as f:
        for line in f:
            fen = line.split("\t")[0]
            for name in material(fen):
                by_name.setdefault(name, []).append(fen)
    return by_name


def mutate(rng, data, others):
    """A damaged version of the bytes of one table, and what was done to them."""
    kind = rng.randrange(8)
    n = len(data)
    if kind == 0:
        keep = rng.choice([0, 1, 4, 5, 16, 32, 64, rng.randrange(n), n - 1, n // 2])
        return data[:keep], "truncated to %d bytes" % keep
    if kind in (1, 2):
        out = bytearray(data)
        span = min(n, 1024) if kind == 1 else n  # the headers and index tables, or anywhere
        flips = rng.randint(1, 8)
        for _ in range(flips):
            out[rng.randrange(span)] ^= rng.randint(1, 255)
        return bytes(out), "%d bytes flipped in the first %d" % (flips, span)
    if kind == 3:
        zeros = rng.choice([4, 5, 16, 32, 64, 256])
        return bytes(zeros) + data[zeros:], "first %d bytes zeroed" % zeros
    if kind == 4:
        name, other = rng.choice(others)
        return other, "the bytes of " + name
    if kind == 5:
        junk = bytes(rng.randrange(256) for _ in range(rng.choice([1, 7, 64, 4096])))
        return data + junk, "%d junk bytes appended" % len(junk)
    if kind == 6:
        size = rng.choice([n, 64, 1000])
        return bytes(rng.randrange(256) for _ in range(size)), "%d random bytes" % size
    return b"", "empty"


def build_round(rng, base, targets, sizes):
    """A scratch directory of links to the real tables with a few damaged copies."""
    directory = tempfile.mkdtemp(dir=base)
    chosen = rng.sample(targets, rng.randint(1, 3))
    damage = {}
    small = [t for t in targets if sizes[t] <= 64 << 10]
    for name in chosen:
        with open(os.path.join(TB_DIR, name), "rb") as f:
            data = f.read()
        others = []
        for other in rng.sample(small, 2):
            with open(os.path.join(TB_DIR, other), "rb") as f:
                others.append((other, f.read()))
        damaged, how = mutate(rng, data, others)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(damaged)
        damage[name] = how
    for entry in os.listdir(TB_DIR):
        if entry.endswith((".rtbw", ".rtbz")) and entry not in damage:
            os.symlink(os.path.join(TB_DIR, entry), os.path.join(directory, entry))
    return directory, damage


class ErrSession(Session):
    """A session whose standard error goes to the given file."""

    def __init__(self, path, stderr):
        super().__init__(path, stderr=stderr)


def board_of(s, fen, move):
    """The board field of the position after the move, read back with "print"."""
    s.send("position fen %s moves %s" % (fen, move), "print")
    lines = s.sync()
    fens = [l for l in lines if l.count("/") == 7 and " " in l]
    if not fens:
        raise Failure("no board drawn after %s: %r" % (move, lines[-5:]))
    return fens[-1].split()[0]


def run_round(path, rng, base, targets, sizes, probes, timeout, errors):
    directory, damage = build_round(rng, base, targets, sizes)
    s = ErrSession(path, errors)
    try:
        s.send("setoption name Threads value %d" % rng.randint(1, 2),
               "setoption name SyzygyProbeDepth value %d" % rng.choice([0, 0, 1, 3]),
               "setoption name SyzygyPath value " + directory)
        lines = s.sync(timeout)
        if not any(l.startswith("info string found ") for l in lines):
            raise Failure("no tablebase count after SyzygyPath: %r" % lines)
        fens = []
        for name in damage:
            stem = name.rsplit(".", 1)[0]
            fens += rng.sample(probes.get(stem, []), min(3, len(probes.get(stem, []))))
        for fen in fens:
            s.send("position fen " + fen, "go depth 3")
            best = s.until_prefix("bestmove", timeout)[-1].split()[1]
            start = time.monotonic()
            s.sync(timeout)
            if time.monotonic() - start > 1.0 and timeout <= 10:
                raise Failure("isready took %.1f s" % (time.monotonic() - start))
            if best != "0000" and board_of(s, fen, best) == fen.split()[0]:
                raise Failure("bestmove %s is not legal in %s" % (best, fen))
        status = s.close(timeout)
        if status != 0:
            raise Failure("exit status %d" % status)
        return damage, len(fens)
    except Failure as e:
        raise Failure("%s (files in %s: %s)" % (e, directory, damage))
    finally:
        if s.proc.poll() is None:
            s.proc.kill()
            s.proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", default=os.environ.get("TARNWICK_PORTABLE"))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("FUZZ_SEED", "0")) or None)
    parser.add_argument("--iterations", type=int,
                        default=int(os.environ.get("FUZZ_ITERATIONS", "100")))
    parser.add_argument("--timeout", type=float,
                        default=float(os.environ.get("FUZZ_SEARCH_TIMEOUT", "10")))
    args = parser.parse_args()
    if not args.engine or not os.path.exists(args.engine):
        print("no engine given (--engine or TARNWICK_PORTABLE): skipped")
        return 77
    if not os.path.isdir(TB_DIR):
        print("no tablebase files in %s: skipped" % TB_DIR)
        return 77
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 2 ** 32)
    rng = random.Random(seed)
    probes = load_probes()
    sizes = {e: os.path.getsize(os.path.join(TB_DIR, e)) for e in os.listdir(TB_DIR)
             if e.endswith((".rtbw", ".rtbz"))}
    targets = sorted(e for e in sizes if sizes[e] <= LARGEST_COPIED
                     and e.rsplit(".", 1)[0] in probes)
    base = tempfile.mkdtemp(prefix="fuzz_tablebase_")
    start = time.monotonic()
    searched = messages = 0
    keep = False
    try:
        for i in range(args.iterations):
            with tempfile.TemporaryFile() as errors:
                try:
                    _, n = run_round(args.engine, random.Random(rng.randrange(2 ** 32)), base,
                                     targets, sizes, probes, args.timeout, errors)
                    searched += n
                finally:
                    errors.seek(0)
                    text = errors.read().decode("latin-1")
                reports = [l for l in text.split("\n") if any(m in l for m in SANITIZER_MARKS)]
                if reports:
                    print(text[-4000:])
                    raise Failure("sanitizer report: " + reports[0])
                messages += sum(1 for l in text.split("\n") if l)
                # Messages of the tablebase code about the damage are expected; nothing else.
                for line in text.split("\n"):
                    if line and not line.startswith("info") and "table" not in line.lower() \
                            and "failed" not in line.lower():
                        raise Failure("unexpected standard error line %r" % line)
    except Failure as e:
        keep = True
        print("FAIL in round %d: %s" % (i, e))
        print("seed %d; the damaged files are kept under %s" % (seed, base))
        return 1
    finally:
        if not keep:
            shutil.rmtree(base, ignore_errors=True)
    print("fuzz_tablebase: %d rounds, %d searches, %d tablebase messages, seed %d, %.1f s, no fault"
          % (args.iterations, searched, messages, seed, time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
