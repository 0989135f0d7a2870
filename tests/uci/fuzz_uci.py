#!/usr/bin/env python3
"""Feeds the UCI loop random and malformed input and checks that the engine survives it.

Each round sends a batch of lines (random bytes, very long lines, broken FENs, illegal and
malformed moves, numbers that overflow, odd option values, damaged network files through
EvalFile, the network switched on and off, genfens with odd arguments and books, the terminal
commands, commands during a search), then "isready", and expects "readyok" within the ready
timeout (longer after the commands that work before answering: bench, genfens, perft). At the end of a session every "go"
must have been answered by exactly one well-formed bestmove, "quit" must end the program with
status 0, and standard error must hold no sanitizer report.

    fuzz_uci.py [--engine PATH] [--seed N] [--iterations N] [--ready-timeout S]

The engine defaults to $TARNWICK_PORTABLE, the iterations to $FUZZ_ITERATIONS (else 200), the
seed to $FUZZ_SEED (else a fresh one); the ready timeout to $FUZZ_READY_TIMEOUT (else 1 s).
On a failure the seed is printed and the session's input is written to a file that can be fed
to the engine directly (engine < file).
"""

import argparse
import atexit
import os
import queue
import random
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from uci_session import Failure  # noqa: E402

SHARED = os.path.join(HERE, "..", "..", "..", "shared")
SYZYGY = os.path.join(SHARED, "syzygy")
NETWORKS = os.path.join(HERE, "..", "..", "networks")
GENFENS_BOOK = os.path.join(HERE, "genfens_book.epd")

BESTMOVE = re.compile(
    r"bestmove (0000|[a-h][1-8][a-h][1-8][pnbrqk]?) (ponder [a-h][1-8][a-h][1-8][pnbrqk]?)?$")
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer", "SUMMARY: ")

# The lines of "help" that name the replies.
HELP_REPLIES = re.compile(r" +isready +readyok$| +searches, then prints bestmove$")

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
FENS = [
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "k7/8/1K6/8/8/8/8/7R w - - 0 1",
    "k7/8/1Q6/8/8/8/8/7K b - - 0 1",  # stalemate
    "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1",  # checkmate
    "8/8/8/8/8/8/8/K6k w - - 0 1",
    "6k1/8/1r6/8/8/8/2Q5/3K4 w - - 0 1",  # in the tablebases
    "8/4P3/8/8/8/8/k7/4K3 w - - 0 1",
    "QQQQQQQQ/QQQQQQQQ/8/8/8/8/qqqqqqqq/K6k w - - 0 1",
]

NUMBERS = ["0", "-1", "1", "3", "-0", "+5", "99999999999999999999", "-99999999999999999999",
           "2147483647", "2147483648", "-2147483648", "4294967296", "9223372036854775807",
           "9223372036854775808", "18446744073709551616", "1e9", "0x10", "3.5", "abc", "",
           "  7", "--3", "+-3", "007", "-", "+", "12abc", "\t4"]


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


class Files:
    """Files for EvalFile, genfens books and exports, in a temporary directory removed at exit:
    the shipped network, damaged copies of it (truncated, flipped bytes, a wrong header, the
    wrong size, a changed weight with its checksum made right, so a network that loads), an
    empty file, a directory and missing paths; the test book and damaged books."""

    _made = None

    @classmethod
    def get(cls):
        if cls._made is None:
            cls._made = cls()
        return cls._made

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="fuzz-uci-")
        atexit.register(shutil.rmtree, self.dir, True)
        shipped = sorted(f for f in os.listdir(NETWORKS) if f.endswith(".nnue")) \
            if os.path.isdir(NETWORKS) else []
        good = b""
        if shipped:
            with open(os.path.join(NETWORKS, shipped[0]), "rb") as f:
                good = f.read()
        rng = random.Random(len(good))
        flipped = bytearray(good)
        for _ in range(8):
            if flipped:
                flipped[rng.randrange(len(flipped))] ^= 1 << rng.randrange(8)
        changed = bytearray(good)
        if len(good) > 100:
            struct.pack_into("<h", changed, 28 + 2 * 1234, 77)
            changed[-4:] = struct.pack("<I", fnv1a(bytes(changed[:-4])))
        header = bytearray(good)
        if len(good) > 100:
            struct.pack_into("<I", header, 8, 769)  # the inputs, checksum made right
            header[-4:] = struct.pack("<I", fnv1a(bytes(header[:-4])))
        contents = {
            "good.nnue": good, "changed.nnue": bytes(changed), "flipped.nnue": bytes(flipped),
            "truncated.nnue": good[:len(good) // 2], "cut.nnue": good[:-1],
            "long.nnue": good + b"\0", "header.nnue": bytes(header),
            "magic.nnue": b"XXNN" + good[4:], "empty.nnue": b"", "tiny.nnue": b"TWNN\1",
            "noise.nnue": bytes(rng.getrandbits(8) for _ in range(len(good) or 4096)),
        }
        for name, data in contents.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(self.dir, "directory.nnue"))
        self.networks = [os.path.join(self.dir, n) for n in contents] + [
            os.path.join(self.dir, "directory.nnue"), os.path.join(self.dir, "missing.nnue"),
            "/nonexistent/net.nnue", "/dev/null", "", "<empty>", "x" * 5000]
        if shipped:
            self.networks += [shipped[0], os.path.join(NETWORKS, shipped[0])]  # built-in name

        books = {
            "broken.epd": "\n".join([
                "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                "rnbqkbnr/pppppppp/8/8 w KQkq - hmvc x; fmvn -3;",
                "8/8/8/8/8/8/8/8 w - - 0 1", "# a comment", "", "p" * 3000,
                "4k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", "\x00\xff binary \x01",
                "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1",  # checkmate: no game to play
                "4k3/8/8/8/8/8/8/4K3 w - - 0 1 extra words"]),
            "mates.epd": "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1\nk7/8/1Q6/8/8/8/8/7K b - - 0 1\n",
            "empty.epd": "",
        }
        for name, text in books.items():
            with open(os.path.join(self.dir, name), "w", encoding="latin-1") as f:
                f.write(text)
        self.books = [GENFENS_BOOK, "None", "none", "/dev/null", "/nonexistent/book.epd",
                      self.dir] + [os.path.join(self.dir, n) for n in books]
        self.exports = [os.path.join(self.dir, "export.nnue"), self.dir,
                        "/nonexistent/dir/export.nnue", os.path.join(self.dir, "good.nnue")]
        self.logs = [os.path.join(self.dir, "debug.log"), self.dir, "/nonexistent/dir/log",
                     "<empty>", ""]


def load_fens():
    fens = list(FENS)
    for name in ("standard.epd", "chess960.epd"):
        try:
            with open(os.path.join(SHARED, "perft", name)) as f:
                fens += [l.split(";")[0].strip() for l in f if l.strip()]
        except OSError:
            pass
    return fens


class Fuzzer:
    def __init__(self, rng, fens, files=None):
        self.r = rng
        self.fens = fens
        self.files = files or Files.get()
        self.slow = 0  # commands of the batch that work before the loop reads on

    def number(self):
        r = self.r
        if r.random() < 0.5:
            return r.choice(NUMBERS)
        return str(r.randint(-10 ** r.randint(0, 25), 10 ** r.randint(0, 25)))

    def small(self, top):
        return str(self.r.randint(0, top)) if self.r.random() < 0.8 else self.number()

    def square(self):
        r = self.r
        if r.random() < 0.9:
            return r.choice("abcdefgh") + r.choice("12345678")
        return r.choice("abcdefghijz@A`") + r.choice("0123456789")

    def move_text(self):
        r = self.r
        kind = r.random()
        if kind < 0.6:
            text = self.square() + self.square()
            if r.random() < 0.15:
                text += r.choice("qrbnkpQxz1")
            return text
        return r.choice(["e2", "e2e", "e7e8qq", "0000", "a1a1", "e1g1", "e1h1", "e1c1", "e8g8",
                         "e2e4,", "E2E4", "e2-e4", "O-O", "o-o-o", "h7h8=Q", "\xe9\xe9\xe9\xe9",
                         "e2e4e5", "a7a8k", "e7e8p", "moves", "fen", "startpos", ""])

    def moves(self):
        return " ".join(self.move_text() for _ in range(self.r.randint(0, 12)))

    def broken_fen(self):
        r = self.r
        fen = r.choice(self.fens)
        fields = fen.split(" ")
        kind = r.randrange(9)
        if kind == 0:  # wrong field count
            fields = fields[:r.randint(0, 5)] if r.random() < 0.6 else fields + ["0"] * r.randint(1, 3)
        elif kind == 1:  # a character replaced, inserted or deleted
            chars = list(fen)
            for _ in range(r.randint(1, 4)):
                at = r.randrange(len(chars) + 1)
                c = r.choice("pnbrqkPNBRQKxX0123456789/ -wbKQkqAHah")
                op = r.randrange(3)
                if op == 0 and at < len(chars):
                    chars[at] = c
                elif op == 1:
                    chars.insert(at, c)
                elif at < len(chars):
                    del chars[at]
            return "".join(chars)
        elif kind == 2:  # ranks too long, too short, too many, too few
            ranks = fields[0].split("/")
            choice = r.randrange(5)
            if choice == 0:
                ranks[r.randrange(len(ranks))] = r.choice(["ppppppppp", "9", "44", "17", "p7p"])
            elif choice == 1:
                ranks[r.randrange(len(ranks))] = r.choice(["7", "", "ppp", "1"])
            elif choice == 2:
                ranks += ["8"] * r.randint(1, 3)
            elif choice == 3:
                ranks = ranks[:r.randint(0, 7)]
            else:
                ranks = ranks * r.randint(2, 30)
            fields[0] = "/".join(ranks)
        elif kind == 3:  # kings missing or doubled, too many pieces
            board = fields[0]
            choice = r.randrange(4)
            if choice == 0:
                board = board.replace("K", "1")
            elif choice == 1:
                board = board.replace("k", "1").replace("K", "1")
            elif choice == 2:
                board = "kkkkkkkk/KKKKKKKK/8/8/8/8/8/8"
            else:
                board = "/".join(["QQQQQQQQ"] * 7 + ["K6k"])
            fields[0] = board
        elif kind == 4:  # pawns on the first or last rank, side not to move in check
            fields[0] = r.choice(["P3k3/8/8/8/8/8/8/4K3", "4k3/8/8/8/8/8/8/p3K3",
                                  "4k3/4R3/8/8/8/8/8/4K3", "4k3/8/8/8/8/8/8/4K2p"])
            if len(fields) > 1:
                fields[1] = "w"
        elif kind == 5 and len(fields) > 1:
            fields[1] = r.choice(["x", "W", "B", "", "wb", "-", "1"])
        elif kind == 6 and len(fields) > 2:
            fields[2] = r.choice(["KQkqKQkq", "Z", "HAha", "AHah", "KQkq-", "kqKQ", "Kk", "a",
                                  "BGbg", "KQkqabcdefgh", "-" * 30])
        elif kind == 7 and len(fields) > 3:
            fields[3] = r.choice(["e3", "e6", "z9", "e", "a1", "h8", "--", "e3e6", "d6"])
        elif len(fields) > 5:
            fields[r.choice([4, 5])] = self.number()
        return " ".join(fields)

    def position(self):
        r = self.r
        kind = r.randrange(7)
        moves = " moves " + self.moves() if r.random() < 0.6 else ""
        if kind == 0:
            return "position startpos" + moves
        if kind == 1:
            return "position fen " + r.choice(self.fens) + moves
        if kind in (2, 3):
            return "position fen " + self.broken_fen() + moves
        if kind == 4:
            return r.choice(["position", "position ", "position fen", "position fen ",
                             "position moves", "position startpos moves", "position moves ",
                             "position fenmoves e2e4", "position fen moves e2e4",
                             "position startposfen", "positionfen 8/8/8/8/8/8/8/K6k w - - 0 1",
                             "position startpos moves  e2e4   e7e5  ",
                             "position startpos moves e2e4\te7e5"])
        if kind == 5:
            return "position" + moves  # on the current position
        # A legal game far longer than the kept history: knights out and back.
        n = r.choice([10, 200, 3000])
        return "position startpos moves " + " ".join(["g1f3 g8f6 f3g1 f6g8"] * n)

    def go(self):
        r = self.r
        words = ["go"]
        for _ in range(r.randint(0, 5)):
            key = r.choice(["wtime", "btime", "winc", "binc", "movestogo", "depth", "movetime",
                            "infinite", "ponder", "searchmoves", "nodes", "mate", "depth",
                            "movetime", "wtime", "xyz"])
            words.append(key)
            if key in ("wtime", "btime"):
                words.append(self.small(3000) if r.random() < 0.7 else self.number())
            elif key in ("winc", "binc", "movestogo", "nodes", "mate"):
                words.append(self.small(50))
            elif key == "depth":
                words.append(self.small(6))
            elif key == "movetime":
                words.append(self.small(200))
            elif key == "searchmoves":
                words.append(self.moves())
        if r.random() < 0.05:
            words.append(r.choice(["depth", "movetime", "wtime"]))  # keyword ending the line
        line = " ".join(words)
        if r.random() < 0.05:
            line = r.choice(["goodbye", "go\t", "go  depth  2", "gopher", "go" + " depth 1" * 200])
        return line

    def setoption(self):
        r = self.r
        name = r.choice(["Hash", "Threads", "MultiPV", "ContemptDrawPenalty",
                         "ContemptComplexity", "MoveOverhead", "SyzygyPath", "SyzygyProbeDepth",
                         "Ponder", "UCI_Chess960", "hash", "threads", "Clear Hash", "Nonsense",
                         "EvalFile", "EvalFile", "UseNNUE", "UseNNUE", "UCI_LimitStrength",
                         "UCI_Elo", "UCI_ShowWDL", "SyzygyProbeLimit", "Syzygy50MoveRule",
                         "Debug Log File", "evalfile", "UseNNUE "])
        # Names are taken in any case: "hash" and "threads" get the values of their options.
        if name.lower() == "hash":
            # Not the largest table: it is cut to what the machine can give, which would make
            # every such session clear gigabytes (test_hash_memory.py covers large requests).
            value = r.choice(["1", "2", "8", "16", "17", "0", "-5", "abc", "",
                              "-99999999999999999999"])
        elif name.lower() == "threads":
            value = r.choice(["0", "1", "2", "3", "4", "-1", "abc", "", "2.5", "-99999999999"])
        elif name == "MoveOverhead":
            value = r.choice(["0", "10", "100", "-5", "10000", "99999999999999999999"])
        elif name == "SyzygyPath":
            value = r.choice(["<empty>", "", SYZYGY, SYZYGY + ";" + SYZYGY, ";;;", "/nonexistent",
                              "/nonexistent;" + SYZYGY, "/dev/null", "/etc/passwd", "~",
                              "x" * r.choice([200, 5000]), (SYZYGY + ";") * 40, SYZYGY + "/",
                              "%s%n%s", "\\\\server\\share"])
        elif name in ("UCI_Chess960", "UseNNUE", "UCI_LimitStrength", "UCI_ShowWDL",
                      "Syzygy50MoveRule", "UseNNUE "):
            value = r.choice(["true", "false", "true", "false", "TRUE", "1", "", "truely",
                              "false false"])
        elif name in ("EvalFile", "evalfile"):
            value = r.choice(self.files.networks)
        elif name == "Debug Log File":
            value = r.choice(self.files.logs)
        elif name == "UCI_Elo":
            value = r.choice(["1320", "1500", "2300", "3190", "0", "99999", "-5", "abc"])
        elif name == "MultiPV":
            value = r.choice(["1", "2", "3", "5", "256", "0", "300"]) if r.random() < 0.7 \
                else self.number()
        else:
            value = self.number()
        kind = r.random()
        if kind < 0.8:
            return "setoption name %s value %s" % (name, value)
        return r.choice(["setoption", "setoption ", "setoption name", "setoption name " + name,
                         "setoption name %s value" % name, "setoption value %s" % value,
                         "setoption name %s  value %s" % (name, value),
                         "setoption name %s value %s extra words" % (name, value)])

    def random_bytes(self):
        r = self.r
        n = r.choice([0, 1, 3, 10, 100, 1000])
        data = bytes(r.randrange(256) for _ in range(r.randint(0, n)))
        prefix = r.choice([b"", b"", b"go ", b"position fen ", b"setoption name ", b"print"])
        return (prefix + data).replace(b"\n", b" ")

    def long_line(self):
        r = self.r
        n = r.choice([8191, 8192, 8193, 20000, 200000])
        kind = r.randrange(5)
        if kind == 0:
            return "a" * n
        if kind == 1:
            return "position fen " + "p" * n
        if kind == 2:
            return "go " + " ".join(["depth 1"] * (n // 8))
        if kind == 3:
            return "position startpos moves " + " ".join(
                self.move_text() for _ in range(n // 5))
        return "setoption name SyzygyPath value " + "/" * n

    def other(self):
        r = self.r
        return r.choice(["uci", "isready ", "ucinewgame", "ucinewgame ", "stop", "ponderhit",
                         "print", "printx", "perft", "perft 0", "perft -3", "perft 1",
                         "perft 2", "perft2", "perftabc", "perft -99999999999999999999",
                         "", " ", "\r", "\t", "uci\r", "stop\r", "quit ", "QUIT", "debug on",
                         "register later", "isready\r\n"[:8], "eval", "eval ", "evalx", "d",
                         "flip", "flip", "compiler", "help", "go perft 2", "go perft 1",
                         "go perft", "go perft -1", "go perft x", "bench x"])

    def terminal(self):
        """The commands a person types: some work a while before the loop reads on."""
        r = self.r
        kind = r.randrange(4)
        if kind == 0:
            self.slow += 1
            return r.choice(["bench 1", "bench 2 1 2", "bench 1 2 2", "bench 0", "bench -3",
                             "bench abc", "bench 1 0 0", "bench 1 -4 -9", "bench 2 3 1",
                             "bench 1 1 -99999999999999999999", "bench 1 2 3 4 5 6 7 8 9"])
        if kind == 1:
            return "export_net " + r.choice(self.files.exports) if r.random() < 0.9 \
                else r.choice(["export_net", "export_net ", "export_net a b"])
        if kind == 2:
            return r.choice(["eval", "print", "flip", "compiler", "go perft 2", "perft 2"])
        return "setoption name %s value %s" % (
            r.choice(["EvalFile", "UseNNUE"]),
            r.choice(self.files.networks) if r.random() < 0.6 else r.choice(["true", "false"]))

    def genfens(self):
        r = self.r
        self.slow += 1
        if r.random() < 0.15:
            return r.choice(["genfens", "genfens ", "genfens x", "genfens 0 seed 1 book None",
                             "genfens -1", "genfens 99999999999999999999 seed 1",
                             "genfens 2 seed", "genfens 2 book", "genfens 1 seed 1 book None x",
                             "genfens 1 seed -1 book None", "genfens 1 seed 1 plies 101",
                             "genfens 1 seed 1 nodes 0", "genfens 1 bound 99999",
                             "genfens 1 seed 1 book " + "b" * 2000])
        words = ["genfens", str(r.randint(1, 3))]
        extra = [("seed", lambda: str(r.randrange(2 ** 64)) if r.random() < 0.8
                  else self.number()),
                 ("book", lambda: r.choice(self.files.books)),
                 ("plies", lambda: str(r.randint(0, 12)) if r.random() < 0.8 else self.number()),
                 ("bound", lambda: str(r.randint(0, 400)) if r.random() < 0.8 else self.number()),
                 ("nodes", lambda: str(r.randint(1, 1000)) if r.random() < 0.9 else "0")]
        r.shuffle(extra)
        for key, value in extra[:r.randint(0, len(extra))]:
            words += [key, value()]
        # An opening that no try balances takes a hundred searches, and one drawn again as a
        # duplicate twenty times that: small budgets, or one command takes minutes.
        if "nodes" not in words:
            words += ["nodes", str(r.randint(1, 1000))]
        if "bound" in words and not 50 <= int_or(words[words.index("bound") + 1], 0) <= 32000:
            words[words.index("nodes") + 1] = str(r.randint(1, 100))
        if r.random() < 0.2:
            words.append(r.choice(["chess960", "frc"]))
        return " ".join(words)

    def during_search(self):
        """A search and commands that arrive while it runs."""
        r = self.r
        lines = [self.position(), r.choice(["go infinite", "go ponder infinite",
                                            "go ponder wtime 2000 btime 2000", "go depth 30",
                                            "go movetime 300", self.go()])]
        for _ in range(r.randint(1, 5)):
            pick = r.randrange(16)
            if pick == 12:
                lines.append(self.terminal())  # the network switched, a file loaded, bench
            elif pick == 13:
                lines.append("setoption name UseNNUE value " + r.choice(["true", "false"]))
            elif pick == 14:
                lines.append("setoption name EvalFile value " + r.choice(self.files.networks))
            elif pick == 15 and r.random() < 0.3:
                lines.append(self.genfens())
            else:
                lines.append(r.choice([
                    "isready", "stop", "ponderhit", "print", "perft 2", "ucinewgame",
                    "go depth 2", "go infinite", self.position(), self.setoption(), self.go(),
                    self.other(), "eval", "ponderhit"]))
        return lines

    def batch(self):
        r = self.r
        self.slow = 0
        makers = [(self.random_bytes, 3), (self.long_line, 1), (self.position, 6), (self.go, 4),
                  (self.setoption, 3), (self.other, 3), (self.during_search, 3),
                  (self.terminal, 2), (self.genfens, 0.5)]
        total = sum(w for _, w in makers)
        lines = []
        for _ in range(r.randint(1, 12)):
            pick = r.uniform(0, total)
            for fn, weight in makers:
                pick -= weight
                if pick <= 0:
                    break
            made = fn()
            for line in made if isinstance(made, list) else [made]:
                lines.append(line if isinstance(line, bytes)
                             else line.encode("latin-1", errors="replace"))
        return lines


def int_or(text, default):
    try:
        return int(text)
    except ValueError:
        return default


def effective(line):
    """The command the engine sees in a line: cut at its first NUL, then its first CR."""
    return line.split(b"\0", 1)[0].split(b"\r", 1)[0]


def starts_search(line):
    """Whether the engine answers the line with a search (and one bestmove): its first word is
    "go", and it is no "go perft"."""
    seen = effective(line)
    return seen.split(b" ", 1)[0] == b"go" and seen != b"go perft" \
        and not seen.startswith(b"go perft ")


def is_sanitized(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return b"__asan_init" in data or b"__tsan_init" in data


class Engine:
    def __init__(self, path):
        limit = None
        if not is_sanitized(path):
            limit = 8 << 30  # a runaway allocation fails instead of taking the machine
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + \
            ":allocator_may_return_null=1:max_allocation_size_mb=4096"
        env["UBSAN_OPTIONS"] = env.get("UBSAN_OPTIONS", "") + ":print_stacktrace=1"

        def limit_memory():
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        # In the fuzz files' directory: what export_net and the debug log write without a path
        # lands there, not in the working tree.
        self.proc = subprocess.Popen([os.path.abspath(path)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=limit_memory, env=env, cwd=Files.get().dir)
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_errors, daemon=True).start()
        self.bestmoves = 0
        self.readyoks = 0

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("latin-1").rstrip("\n"))
        self.lines.put(None)

    def _read_errors(self):
        for raw in self.proc.stderr:
            self.errors.append(raw.decode("latin-1").rstrip("\n"))

    def send(self, lines, timeout):
        data = b"".join(l + b"\n" for l in lines)
        done = []

        def write():
            try:
                self.proc.stdin.write(data)
                self.proc.stdin.flush()
                done.append(True)
            except (BrokenPipeError, OSError):
                done.append(False)

        writer = threading.Thread(target=write, daemon=True)
        writer.start()
        writer.join(timeout)
        if writer.is_alive():
            raise Failure("the engine stopped reading its input")
        if not done[0]:
            raise Failure("the engine closed its input (exit status %s)" % self.proc.poll())

    def take(self, line):
        if line.startswith("bestmove"):
            if not BESTMOVE.match(line):
                raise Failure("malformed bestmove line %r" % line)
            self.bestmoves += 1
        elif line == "readyok":
            self.readyoks += 1
        if ("bestmove" in line[1:] or "readyok" in line[1:]) and not HELP_REPLIES.match(line):
            raise Failure("a reply inside another line: %r" % line)

    def wait_ready(self, expected, timeout):
        deadline = time.monotonic() + timeout
        while self.readyoks < expected:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("no readyok within %.1f s" % timeout)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise Failure("the engine ended (exit status %s)" % self.proc.wait())
            self.take(line)

    def finish(self, timeout):
        try:
            self.send([b"quit"], timeout)
        except Failure:
            pass
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure("the engine did not end after quit")
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None:
                break
            self.take(line)
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# The time a bench at a depth of 1 or 2, or a genfens of at most three small openings, may add
# to the wait for readyok, in multiples of the ready timeout.
SLOW_COMMAND_ALLOWANCE = 10


def run_session(path, rng, fens, rounds, ready_timeout, log):
    """One engine process through several rounds; raises Failure on the first fault."""
    fuzz = Fuzzer(rng, fens)
    engine = Engine(path)
    gos = isreadys = 0
    try:
        setup = [b"setoption name Threads value %d" % rng.randint(1, 4)]
        if rng.random() < 0.3:
            setup.append(("setoption name SyzygyPath value " + SYZYGY).encode())
        for r in range(rounds):
            lines = setup + fuzz.batch() if r == 0 else fuzz.batch()
            wait = ready_timeout * (1 + SLOW_COMMAND_ALLOWANCE * fuzz.slow)
            log.extend(lines)
            for l in lines:
                seen = effective(l)
                gos += starts_search(l)
                isreadys += seen == b"isready"
                if seen == b"quit":
                    raise AssertionError("the fuzzer must not send quit inside a round")
            # Writing may wait while the engine finishes a command (a stop, a new table).
            engine.send(lines, 10 + wait)
            if rng.random() < 0.3:
                time.sleep(rng.uniform(0, 0.3))  # let a search get somewhere
            log.append(b"isready")
            isreadys += 1
            engine.send([b"isready"], 10 + wait)
            engine.wait_ready(isreadys, wait)
            if rng.random() < 0.5:
                log.append(b"stop")
                engine.send([b"stop"], 10)
        status = engine.finish(10)
        if status != 0:
            raise Failure("exit status %d after quit" % status)
        if engine.bestmoves != gos:
            raise Failure("%d go commands, %d bestmove lines" % (gos, engine.bestmoves))
        return len(log), gos
    finally:
        engine.kill()
        reports = [e for e in engine.errors if any(m in e for m in SANITIZER_MARKS)]
        if reports:
            print("\n".join(engine.errors[-40:]))
            raise Failure("sanitizer report: " + reports[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", default=os.environ.get("TARNWICK_PORTABLE"))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("FUZZ_SEED", "0")) or None)
    parser.add_argument("--iterations", type=int,
                        default=int(os.environ.get("FUZZ_ITERATIONS", "200")))
    parser.add_argument("--rounds", type=int, default=8, help="rounds per engine process")
    parser.add_argument("--ready-timeout", type=float,
                        default=float(os.environ.get("FUZZ_READY_TIMEOUT", "1.0")))
    args = parser.parse_args()
    if not args.engine or not os.path.exists(args.engine):
        print("no engine given (--engine or TARNWICK_PORTABLE): skipped")
        return 77
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 2 ** 32)
    rng = random.Random(seed)
    fens = load_fens()
    start = time.monotonic()
    done = lines = gos = 0
    while done < args.iterations:
        rounds = min(args.rounds, args.iterations - done)
        session_seed = rng.randrange(2 ** 32)
        log = []
        try:
            sent, searches = run_session(args.engine, random.Random(session_seed), fens, rounds,
                        args.ready_timeout, log)
        except Failure as e:
            fd, name = tempfile.mkstemp(prefix="fuzz_uci_input_", suffix=".txt")
            with os.fdopen(fd, "wb") as f:
                f.write(b"".join(l + b"\n" for l in log) + b"quit\n")
            print("FAIL after %d rounds: %s" % (done, e))
            print("seed %d (session seed %d); the session's input is in %s"
                  % (seed, session_seed, name))
            return 1
        done += rounds
        lines += sent
        gos += searches
    print("fuzz_uci: %d rounds, %d lines, %d searches, seed %d, %.1f s, no fault"
          % (done, lines, gos, seed, time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
