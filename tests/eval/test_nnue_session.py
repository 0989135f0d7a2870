#!/usr/bin/env python3
"""The network through the program: UseNNUE and EvalFile, damaged network files, the eval
command, export_net, and the same searches in every build."""

import os
import random
import re
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "uci"))
sys.path.insert(0, os.path.join(HERE, "..", ".."))
from uci_session import (Session, built_in_network, network_line, portable_or_skip,  # noqa: E402
                         run_checks, runnable_builds)
from trainer import network  # noqa: E402
from trainer.network import HIDDEN, fnv1a  # noqa: E402
from trainer.random_network import network_bytes  # noqa: E402

ENGINE = portable_or_skip()
SIZE = 803888
BUILT_IN_PATH = built_in_network()
BUILT_IN = os.path.basename(BUILT_IN_PATH)

# Positions searched with the network on by every build: the middlegame, castling both ways,
# en passant and promotions.
SEARCHES = [
    ("startpos", 9),
    ("fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 8),
    ("fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 10),
    ("fen n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 8),
]


def network_value(s):
    """The network's and the final value of "eval" for the current position."""
    s.send("eval")
    lines = s.until_prefix("Final evaluation: ")
    net = [l for l in lines if l.startswith("Network evaluation: ")]
    return (int(net[0].split()[2]) if net else None), int(lines[-1].split()[2])


def resealed(data):
    """The file with its checksum made right again."""
    return data[:-4] + struct.pack("<I", fnv1a(data[:-4]))


def damaged_files(good):
    header = bytearray(good)
    struct.pack_into("<I", header, 4, 3)
    dims = bytearray(good)
    struct.pack_into("<I", dims, 12, 256)
    quant = bytearray(good)
    struct.pack_into("<H", quant, 20, 256)
    weight = bytearray(good)
    weight[1000] ^= 1
    out_weight = bytearray(good)
    struct.pack_into("<h", out_weight, 28 + 2 * (768 * HIDDEN + HIDDEN) + 2 * 77, 200)
    noise = bytes(random.Random(5).getrandbits(8) for _ in range(SIZE))
    # A version-2 file of two king buckets, whole, too long and with a square of its map beyond
    # the buckets.
    kings = bytearray(network_bytes(7, network.PRESETS["halves"]))
    kings_size = len(kings)
    bad_map = bytearray(kings)
    bad_map[36 + 4] = 2
    return [
        ("empty", b"", "truncated (0 bytes, expected %d)" % SIZE),
        ("short", good[:1000], "truncated (1000 bytes, expected %d)" % SIZE),
        ("long", good + b"\0", "too long (more than %d bytes)" % SIZE),
        ("magic", b"XWNN" + good[4:], "not a Tarnwick network"),
        ("noise", noise, "not a Tarnwick network"),
        ("version", resealed(bytes(header)), "unsupported version 3 (expected 1 or 2)"),
        ("dims", resealed(bytes(dims)), "mismatched dimensions (768 inputs, 256 hidden, "
         "8 buckets; expected 768, 512, 8)"),
        ("quant", resealed(bytes(quant)), "mismatched quantisation (QA 256, QB 64, SCALE 400; "
         "expected 255, 64, 400)"),
        ("checksum", bytes(weight), "checksum mismatch"),
        ("outweight", resealed(bytes(out_weight)), "output weights out of range (beyond 127)"),
        ("kings long", bytes(kings) + b"\0", "too long (more than %d bytes)" % kings_size),
        ("kings short", bytes(kings[:-1]), "truncated (%d bytes, expected %d)"
         % (kings_size - 1, kings_size)),
        ("kings map", resealed(bytes(bad_map)),
         "king bucket out of range (square e1: bucket 2; expected below 2)"),
    ]


def check_eval_file_changes_and_damaged_files():
    with tempfile.TemporaryDirectory() as tmp:
        other = os.path.join(tmp, "other.nnue")
        good = network_bytes(99)
        with open(other, "wb") as f:
            f.write(good)
        s = Session(ENGINE)
        s.send("position fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3")
        # The network is named when it comes into use, and only then.
        s.send("setoption name EvalFile value " + BUILT_IN)
        assert s.sync() == ["info string set EvalFile to " + BUILT_IN]
        s.send("setoption name UseNNUE value true")
        assert s.sync() == ["info string set UseNNUE to true", network_line(BUILT_IN_PATH)]
        s.send("setoption name UseNNUE value true")
        assert s.sync() == ["info string set UseNNUE to true"]
        built_in = network_value(s)
        s.send("setoption name EvalFile value " + other)
        assert s.sync() == ["info string set EvalFile to " + other, network_line(other)]
        loaded = network_value(s)
        assert loaded != built_in, (loaded, built_in)

        # Each damaged file is refused in one line, and the loaded network stays.
        cases = damaged_files(good) + [("missing", None, "cannot be opened"),
                                       ("directory", "dir", "cannot be read")]
        for name, data, message in cases:
            path = os.path.join(tmp, name + ".nnue")
            if data == "dir":
                os.mkdir(path)
            elif data is not None:
                with open(path, "wb") as f:
                    f.write(data)
            s.send("setoption name EvalFile value " + path)
            assert s.sync(timeout=2) == ["info string EvalFile %s: %s" % (path, message)], name
            assert network_value(s) == loaded, name

        # The built-in network by its name.
        s.send("setoption name EvalFile value " + BUILT_IN)
        assert s.sync() == ["info string set EvalFile to " + BUILT_IN, network_line(BUILT_IN_PATH)]
        assert network_value(s) == built_in
        assert s.close() == 0


def check_export_net():
    """The network in use comes out byte for byte, under its own name by default, and no file
    is ever overwritten."""
    with tempfile.TemporaryDirectory() as tmp:
        other = os.path.join(tmp, "other.nnue")
        with open(other, "wb") as f:
            f.write(network_bytes(7))
        with open(BUILT_IN_PATH, "rb") as f:
            built_in = f.read()
        os.mkdir(os.path.join(tmp, "out"))
        s = Session(ENGINE, cwd=os.path.join(tmp, "out"))
        s.send("export_net")
        assert s.sync() == ["info string export_net: wrote %s (%d bytes)"
                            % (BUILT_IN, len(built_in))]
        s.send("setoption name EvalFile value " + other)
        s.sync()
        copy = os.path.join(tmp, "copy.nnue")
        s.send("export_net " + copy)
        assert s.sync() == ["info string export_net: wrote %s (%d bytes)" % (copy, SIZE)]
        # The file that exists stays as it was, whether named or the default.
        s.send("export_net " + copy, "export_net " + other)
        assert s.sync() == ["info string export_net: %s exists" % copy,
                            "info string export_net: %s exists" % other]
        # A version-2 network comes out as it went in, and is named with its king buckets.
        kings = os.path.join(tmp, "kings.nnue")
        with open(kings, "wb") as f:
            f.write(network_bytes(8, network.PRESETS["mirror4"]))
        s.send("setoption name UseNNUE value true", "setoption name EvalFile value " + kings)
        assert s.sync()[-1] == ("info string network kings.nnue (768 -> 2 x 512, 8 output "
                                "buckets, 4 king buckets mirrored)")
        kings_copy = os.path.join(tmp, "kings-copy.nnue")
        s.send("export_net " + kings_copy)
        assert s.sync() == ["info string export_net: wrote %s (%d bytes)"
                            % (kings_copy, network.file_size(4))]
        with open(kings, "rb") as f, open(kings_copy, "rb") as g:
            assert f.read() == g.read()
        s.send("export_net " + os.path.join(tmp, "no", "such", "folder.nnue"))
        assert s.sync() == ["info string export_net: %s cannot be created"
                            % os.path.join(tmp, "no", "such", "folder.nnue")]
        assert s.close() == 0
        with open(os.path.join(tmp, "out", BUILT_IN), "rb") as f:
            assert f.read() == built_in
        with open(copy, "rb") as f, open(other, "rb") as g:
            assert f.read() == g.read()


def check_eval_command():
    s = Session(ENGINE)
    s.send("position startpos moves e2e4")
    s.send("eval")
    classical = s.until_prefix("Final evaluation: ")
    s.send("setoption name UseNNUE value true", "eval")
    lines = s.until_prefix("Final evaluation: ")
    assert lines[:2] == ["info string set UseNNUE to true", network_line(BUILT_IN_PATH)], lines[:2]
    lines = lines[2:]
    # The classical table as before, then the network's line, and its value as the final one.
    assert lines[:-2] == classical[:-1], lines
    assert re.fullmatch(r"Network evaluation: [-+]\d+ \(White's view\)", lines[-2]), lines[-2]
    # A limited strength plays with the classical evaluation: eval says what it plays with.
    s.send("setoption name UCI_LimitStrength value true", "eval")
    assert s.until_prefix("Final evaluation: ")[1:] == classical
    assert s.close() == 0


def truncated_division(n, d):
    return abs(n) // d * (1 if n >= 0 else -1)


def check_final_is_network_plus_contempt():
    # The network has no phases of its own: the contempt (the draw penalty on both halves, the
    # complexity term on the middlegame's) is blended at the position's phase and given to the
    # side to move. Worked out here from the printed phase and network value alone.
    positions = [
        "startpos",
        "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
        "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "fen 4k3/8/8/3q4/8/8/3PP3/3QK3 b - - 0 1",
        "fen 8/8/4k3/8/8/4K3/4P3/8 b - - 0 1",
    ]
    s = Session(ENGINE)
    s.send("setoption name UseNNUE value true")
    phases = set()
    for penalty, complexity in ((0, 0), (40, 30), (-50, 20), (300, -100)):
        s.send("setoption name ContemptDrawPenalty value %d" % penalty,
               "setoption name ContemptComplexity value %d" % complexity)
        for position in positions:
            s.send("position " + position, "eval")
            lines = s.until_prefix("Final evaluation: ")
            phase = int([l for l in lines if l.startswith("Phase: ")][0].split()[1])
            net = int([l for l in lines if l.startswith("Network evaluation: ")][0].split()[2])
            final = int(lines[-1].split()[2])
            bonus = truncated_division((penalty + complexity) * (256 - phase) + penalty * phase,
                                       256)
            white = position == "startpos" or position.split()[2] == "w"
            expected = max(-10000, min(10000, net + (bonus if white else -bonus)))
            assert final == expected, (position, penalty, complexity, phase, net, final)
            phases.add(phase)
    assert len(phases) >= 4 and min(phases) < 64 and max(phases) > 192, phases
    assert s.close() == 0


def search_nodes(path, use_nnue, searches=SEARCHES, extra=()):
    """The node count of the last depth of each search, and its best move."""
    s = Session(path)
    s.send("setoption name UseNNUE value %s" % ("true" if use_nnue else "false"), *extra)
    results = []
    for position, depth in searches:
        s.send("ucinewgame", "position " + position, "go depth %d" % depth)
        lines = s.until_prefix("bestmove", timeout=60)
        last = [l for l in lines if l.startswith("info depth %d " % depth)][-1]
        results.append((int(last.split(" nodes ")[1].split()[0]), lines[-1].split()[1]))
    assert s.close() == 0
    return results


def check_builds_search_alike():
    runs = {name: search_nodes(path, True) for name, path in runnable_builds()}
    first = next(iter(runs.values()))
    for name, result in runs.items():
        assert result == first, (name, result, first)
    assert first != search_nodes(ENGINE, False), "the network changes nothing"
    print("      network-on node counts: %s (total %d)"
          % (" ".join(str(n) for n, _ in first), sum(n for n, _ in first)))


def check_limited_strength_is_classical():
    searches = SEARCHES[:2]
    extra = ("setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 2300")
    assert search_nodes(ENGINE, True, searches, extra) == search_nodes(ENGINE, False, searches,
                                                                       extra)


run_checks([
    ("EvalFile and damaged network files", check_eval_file_changes_and_damaged_files),
    ("eval with the network", check_eval_command),
    ("export_net", check_export_net),
    ("final value is the network's plus contempt", check_final_is_network_plus_contempt),
    ("network searches alike in every build", check_builds_search_alike),
    ("limited strength evaluates classically", check_limited_strength_is_classical),
])
