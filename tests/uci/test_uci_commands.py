#!/usr/bin/env python3
"""The UCI loop without searching: identification, options, positions, perft and print."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import (Session, built_in_network, network_line, portable_or_skip,  # noqa: E402
                         run_checks, runnable_builds, test_tables)

ENGINE = portable_or_skip()

# The shipped network, as CMakeLists.txt names it.
NETWORK = os.path.basename(built_in_network())

OPTION_LINES = [
    "id author Orlenfeld",
    "option name Hash type spin default 16 min 2 max 65536",
    "option name Clear Hash type button",
    "option name Threads type spin default 1 min 1 max 2048",
    "option name MultiPV type spin default 1 min 1 max 256",
    "option name ContemptDrawPenalty type spin default 12 min -300 max 300",
    "option name ContemptComplexity type spin default 12 min -100 max 100",
    "option name MoveOverhead type spin default 100 min 0 max 10000",
    "option name SyzygyPath type string default <empty>",
    "option name SyzygyProbeDepth type spin default 0 min 0 max 127",
    "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
    "option name Syzygy50MoveRule type check default true",
    "option name Ponder type check default false",
    "option name UCI_Chess960 type check default false",
    "option name UCI_LimitStrength type check default false",
    "option name UCI_Elo type spin default 1500 min 1350 max 2500",
    "option name UCI_ShowWDL type check default false",
    "option name UseNNUE type check default false",
    "option name EvalFile type string default " + NETWORK,
    "option name Debug Log File type string default <empty>",
    "uciok",
]
NAMES = {"portable": "Tarnwick 12.00", "popcnt": "Tarnwick 12.00 (POPCNT)",
         "pext": "Tarnwick 12.00 (PEXT)"}

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
CASTLING_FEN = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"


def fen_of(s):
    """The FEN line of the "print" reply just asked for."""
    return [l for l in s.sync() if l.count("/") == 7 and " " in l][-1]


def check_uci_reply():
    for name, path in runnable_builds():
        s = Session(path)
        assert s.banner == NAMES[name] + " by Orlenfeld", (name, s.banner)
        s.send("uci")
        lines = s.until(lambda l: l == "uciok")
        assert lines == ["id name " + NAMES[name]] + OPTION_LINES, (name, lines)
        assert s.sync() == []
        assert s.close() == 0


def check_setoption_replies():
    s = Session(ENGINE)
    cases = [
        ("setoption name Hash value 24", "info string set Hash to 16MB"),
        ("setoption name Hash value 0", ["info string Hash 0 is outside 2 to 65536: taking 2",
                                          "info string set Hash to 2MB"]),
        ("setoption name Hash value -5", ["info string Hash -5 is outside 2 to 65536: taking 2",
                                           "info string set Hash to 2MB"]),
        ("setoption name Hash value 100", "info string set Hash to 64MB"),
        ("setoption name Threads value 3", "info string set Threads to 3"),
        ("setoption name Threads value 0", ["info string Threads 0 is outside 1 to 2048: taking 1",
                                             "info string set Threads to 1"]),
        ("setoption name MultiPV value 4", "info string set MultiPV to 4"),
        ("setoption name MultiPV value 0", ["info string MultiPV 0 is outside 1 to 256: taking 1",
                                             "info string set MultiPV to 1"]),
        ("setoption name ContemptDrawPenalty value -20", "info string set ContemptDrawPenalty to -20"),
        ("setoption name ContemptComplexity value 7", "info string set ContemptComplexity to 7"),
        ("setoption name MoveOverhead value 30", "info string set MoveOverhead to 30"),
        ("setoption name SyzygyPath value <empty>", "info string set SyzygyPath to <empty>"),
        ("setoption name SyzygyProbeDepth value 5", "info string set SyzygyProbeDepth to 5"),
        ("setoption name Syzygy50MoveRule value false", "info string set Syzygy50MoveRule to false"),
        ("setoption name Syzygy50MoveRule value true", "info string set Syzygy50MoveRule to true"),
        ("setoption name UCI_Chess960 value true", "info string set UCI_Chess960 to true"),
        ("setoption name UCI_Chess960 value false", "info string set UCI_Chess960 to false"),
        ("setoption name Clear Hash", "info string Hash cleared"),
        ("setoption name Clear Hash value ", "info string Hash cleared"),
        ("setoption name UCI_LimitStrength value true", "info string set UCI_LimitStrength to true"),
        ("setoption name UCI_LimitStrength value false",
         "info string set UCI_LimitStrength to false"),
        ("setoption name UCI_Elo value 1800", "info string set UCI_Elo to 1800"),
        ("setoption name UCI_Elo value 100", ["info string UCI_Elo 100 is outside 1350 to 2500: "
                                               "taking 1350", "info string set UCI_Elo to 1350"]),
        ("setoption name UCI_Elo value 99999", ["info string UCI_Elo 99999 is outside 1350 to "
                                                 "2500: taking 2500",
                                                 "info string set UCI_Elo to 2500"]),
        ("setoption name UCI_ShowWDL value true", "info string set UCI_ShowWDL to true"),
        ("setoption name UCI_ShowWDL value false", "info string set UCI_ShowWDL to false"),
    ]
    for command, reply in cases:
        s.send(command)
        got = s.sync()
        assert got == (reply if isinstance(reply, list) else [reply]), (command, got)
    # The Ponder option is accepted in silence (a GUI sends it); the mistakes are in
    # test_terminal.py.
    s.send("setoption name Ponder value true")
    assert s.sync() == []
    assert s.close() == 0


def check_option_names_in_any_case():
    # The replies spell the name the engine's way; check values are taken in any case too,
    # string values keep theirs.
    s = Session(ENGINE)
    cases = [
        ("setoption name hash value 24", "info string set Hash to 16MB"),
        ("setoption name MULTIPV value 2", "info string set MultiPV to 2"),
        ("setoption name multipv value 0", ["info string MultiPV 0 is outside 1 to 256: taking 1",
                                             "info string set MultiPV to 1"]),
        ("setoption name threads value two",
         "info string Threads needs a number from 1 to 2048, not 'two': keeping 1"),
        ("setoption name clear hash", "info string Hash cleared"),
        ("setoption name UseNNUE value True", ["info string set UseNNUE to true",
         network_line(built_in_network())]),
        ("setoption name usennue value FALSE", "info string set UseNNUE to false"),
        ("setoption name uci_chess960 value tRUE", "info string set UCI_Chess960 to true"),
        ("setoption name UCI_Chess960 value Yes",
         "info string UCI_Chess960 needs true or false, not 'Yes': keeping true"),
        ("setoption name syzygypath value <Empty>",
         ["info string found 0 tablebases", "info string set SyzygyPath to <Empty>"]),
        ("setoption name HASHES value 8", "info string no such option: HASHES"),
    ]
    for command, reply in cases:
        s.send(command)
        got = s.sync()
        assert got == (reply if isinstance(reply, list) else [reply]), (command, got)
    assert s.close() == 0


def check_compiler():
    # Each program names the instruction sets it was built for, and no more.
    sets = {"portable": [], "popcnt": ["popcnt"], "pext": ["popcnt", "bmi2", "avx2"]}
    for name, path in runnable_builds():
        s = Session(path)
        s.send("compiler")
        got = s.sync()
        assert len(got) == 1, got
        match = re.fullmatch(r"info string compiler (g\+\+|clang\+\+) \d+\.\d+\.\d+, C\+\+2\d, "
                             r"(x86-64|arm64)((?: \w+)*)", got[0])
        assert match, got
        named = match.group(3).split()
        assert [w for w in named if w in ("popcnt", "bmi2", "avx2")] == sets[name], (name, got)
        assert match.group(2) != "x86-64" or "sse2" in named, got
        assert s.close() == 0


def check_syzygy_path():
    path = test_tables()[0]
    s = Session(ENGINE)
    s.send("setoption name SyzygyPath value " + path)
    got = s.sync(30)
    assert len(got) == 2 and got[0].startswith("info string found ") and \
        got[0].endswith(" tablebases") and int(got[0].split()[3]) > 0, got
    assert got[1] == "info string set SyzygyPath to " + path, got
    assert s.close() == 0


def check_positions():
    s = Session(ENGINE)
    # Castling is the king's two-square step, and in Chess960 the king taking its rook.
    s.send("position fen %s moves e1g1" % CASTLING_FEN, "print")
    assert fen_of(s) == "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"
    s.send("setoption name UCI_Chess960 value true")
    s.send("position fen %s moves e1g1" % CASTLING_FEN, "print")
    # e1g1 is no move in Chess960: skipped (the FEN names the rooks by file there)
    assert fen_of(s) == "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"
    s.send("position fen %s moves e1h1 e8a8" % CASTLING_FEN, "print")
    assert fen_of(s) == "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2"
    s.send("setoption name UCI_Chess960 value false")
    s.sync()

    # Illegal moves are skipped, the list goes on; malformed text ends the list.
    s.send("position startpos moves e2e4 e2e4 e7e5", "print")
    assert fen_of(s) == "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"
    s.send("position startpos moves e2e4 zz e7e5", "print")
    assert fen_of(s) == "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"
    s.send("position startpos moves e2", "print")
    assert fen_of(s) == START_FEN
    s.send("position startpos moves", "print")
    assert fen_of(s) == START_FEN
    # Moves without fen or startpos continue from the current position; promotions in lower case.
    s.send("position fen 7k/P7/8/8/8/8/8/K7 w - - 0 1", "position moves a7a8q", "print")
    assert fen_of(s) == "Q6k/8/8/8/8/8/8/K7 b - - 0 1"

    # A refused FEN keeps the current position and says why.
    s.send("position startpos moves d2d4")
    for bad in ["8/8/8/8/8/8/8/8 w - - 0 1", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
                "kK6/8/8/8/8/8/8/8 w - - 0 1 moves e2e4", ""]:
        s.send("position fen " + bad)
        got = s.sync()
        assert len(got) == 1 and got[0].startswith("info string invalid FEN "), (bad, got)
        s.send("print")
        assert fen_of(s).startswith("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b"), bad

    # A line far beyond any buffer is read whole: 20,000 characters of knight moves.
    shuffle = " g1f3 g8f6 f3g1 f6g8" * 1000
    line = "position startpos moves" + shuffle
    assert len(line) > 20000
    s.send(line, "print")
    assert fen_of(s) == "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4000 2001"
    assert s.sync() == []
    assert s.close() == 0


def check_perft_and_print():
    s = Session(ENGINE)
    for command, reply in [("perft 1", "20"), ("perft 3", "8902"), ("perft 0", "1"),
                           ("perft", "1"), ("perft -2", "1")]:
        s.send(command)
        got = s.sync()
        assert got == [reply], (command, got)

    s.send("print")
    sep = "     |----|----|----|----|----|----|----|----|"
    expected = []
    for rank, row in zip(range(8, 0, -1), ["rnbqkbnr", "pppppppp"] + ["........"] * 4 +
                         ["PPPPPPPP", "RNBQKBNR"]):
        cells = "".join("|    " if c == "." else "| *%s " % c if c.isupper() else "|  %s " % c
                        for c in row)
        expected += [sep, "   %d %s|" % (rank, cells)]
    expected = [""] + expected + [sep, "        A    B    C    D    E    F    G    H", "", START_FEN, ""]
    got = s.sync()
    assert got == expected, "\n".join(got)
    assert s.close() == 0


def check_go_perft_and_flip():
    # "go perft N": each root move's count, then the total that "perft N" prints.
    s = Session(ENGINE)
    for position, chess960, depth, castles in [
            ("startpos", "false", 3, []),
            ("fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "false",
             2, ["e1g1", "e1c1"]),
            ("fen " + CASTLING_FEN, "true", 2, ["e1h1", "e1a1"])]:
        s.send("setoption name UCI_Chess960 value " + chess960, "position " + position)
        s.sync()
        s.send("go perft %d" % depth)
        got = s.sync()
        s.send("perft %d" % depth, "perft 1")
        total, moves = s.sync()[-2:]
        assert got[-1] == total, (position, got[-1], total)
        counts = [re.fullmatch(r"([a-h][1-8][a-h][1-8][qrbn]?): (\d+)", l) for l in got[:-1]]
        assert all(counts), got
        assert sum(int(m.group(2)) for m in counts) == int(total), position
        played = [m.group(1) for m in counts]
        assert len(set(played)) == len(played) == int(moves), played
        assert all(c in played for c in castles), (castles, played)
    s.send("setoption name UCI_Chess960 value false", "position startpos", "go perft 0")
    assert s.sync()[-1:] == ["1"]

    # "flip": the colours swapped; twice, the position as it was.
    for position, chess960, flipped in [
            ("startpos moves e2e4 g8f6 e4e5 d7d5", "false",
             "rnbqkbnr/pppp1ppp/8/8/3Pp3/5N2/PPP1PPPP/RNBQKB1R b KQkq d3 0 3"),
            ("fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w Gb - 0 1", "true",
             "1r2k1r1/8/8/8/8/8/8/1R2K1R1 b Bg - 0 1")]:
        s.send("setoption name UCI_Chess960 value " + chess960, "position " + position, "print")
        before = fen_of(s)
        s.send("flip", "print")
        assert fen_of(s) == flipped, position
        s.send("flip", "print")
        assert fen_of(s) == before, position
    assert s.close() == 0


def check_line_ends():
    # Windows GUIs end lines with CRLF: the CR is no part of a command or of an option value.
    s = Session(ENGINE)
    tables, count, _ = test_tables()
    s.proc.stdin.write("uci\r\nsetoption name SyzygyPath value " + tables + "\r\n"
                       "setoption name Hash value 32\r\nposition startpos moves e2e4 e7e5\r\n")
    assert s.until(lambda l: l == "uciok")[-1] == "uciok"
    assert s.sync() == ["info string found %d tablebases" % count,
                        "info string set SyzygyPath to " + tables,
                        "info string set Hash to 32MB"]
    s.send("print")
    assert fen_of(s) == "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"
    # A line far longer than any buffer (a long game), then a last line without a line end.
    s.proc.stdin.write("position startpos moves " + " ".join(["g1f3 g8f6 f3g1 f6g8"] * 600) +
                       "\r\nprint\r\nisready")
    s.proc.stdin.close()
    lines = s.until(lambda l: l == "readyok")
    assert START_FEN.replace(" 0 1", " 2400 1201") in lines, lines[-3:]
    assert s.proc.wait(timeout=10) == 0


def check_end_of_input():
    s = Session(ENGINE)
    s.proc.stdin.close()
    assert s.proc.wait(timeout=10) == 0


run_checks([
    ("uci reply in every build", check_uci_reply),
    ("setoption replies", check_setoption_replies),
    ("SyzygyPath registration", check_syzygy_path),
    ("position: castling, illegal, malformed, FEN", check_positions),
    ("perft and print", check_perft_and_print),
    ("option names and check values in any case", check_option_names_in_any_case),
    ("compiler in every build", check_compiler),
    ("go perft and flip", check_go_perft_and_flip),
    ("CRLF, long and unterminated lines", check_line_ends),
    ("end of input", check_end_of_input),
])
