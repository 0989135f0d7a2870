#!/usr/bin/env python3
"""The engine at the terminal: the banner, help, the answers to mistakes, command-line
arguments, bench typed into a session, and the debug log."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uci_session import Session, portable_or_skip, run_checks  # noqa: E402

ENGINE = portable_or_skip()

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
E4_FEN = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"
INFO = re.compile(r"info depth \d+ seldepth \d+ multipv \d+ score (cp|mate) -?\d+"
                  r"( lowerbound| upperbound)? time \d+ nodes \d+ nps \d+ tbhits \d+ hashfull \d+"
                  r" pv( [a-h][1-8][a-h][1-8][qrbn]?)+ ")
BESTMOVE = re.compile(r"bestmove [a-h][1-8][a-h][1-8][qrbn]?( ponder [a-h][1-8][a-h][1-8][qrbn]?| )")


def unknown(line):
    return "info string unknown command: '%s' (type help for the commands)" % line


def fens(lines):
    return [l for l in lines if l.count("/") == 7 and " " in l]


def search(s, command, timeout=60):
    s.send(command)
    return s.until(lambda l: l.startswith("bestmove"), timeout)


# Lines a search prints only once it has run for a while: a slow machine or a sanitizer build
# can pass that mark in one run and not in the other.
LATE_LINES = re.compile(r" (currmove|lowerbound|upperbound) ")


def masked(lines):
    """The lines without their time and speed, which differ from run to run, and without the
    lines whose printing depends on the time (LATE_LINES)."""
    return [re.sub(r"^(Time  :|NPS   :) \d+", r"\1 _", re.sub(r" (time|nps) \d+", r" \1 _", l))
            for l in lines if not LATE_LINES.search(l)]


BENCH_WORD = "info string bench takes numbers (bench [depth [threads [hashMB]]]), not '%s': " \
    "nothing run"


def check_mistakes():
    # What the session holds shows in the replies that keep a value: Hash 32, Threads 3.
    s = Session(ENGINE)
    s.send("setoption name Hash value 32", "setoption name Threads value 3")
    s.sync()
    cases = [
        ("frobnicate now", [unknown("frobnicate now")]),
        ("uci ", [unknown("uci ")]),  # whole-line commands are the whole line
        ("gopher", [unknown("gopher")]),  # no search
        ("perft5", [unknown("perft5")]),
        ("", []),
        ("   ", []),
        ("setoption name Clear Hashes", ["info string no such option: Clear Hashes"]),
        ("setoption", ["info string setoption needs a name: setoption name <name> "
                       "[value <value>]"]),
        ("setoption name Hash value 1GB",
         ["info string Hash needs a number from 2 to 65536, not '1GB': keeping 32MB"]),
        ("setoption name Hash value", ["info string Hash needs a number from 2 to 65536, "
                                       "not '': keeping 32MB"]),
        ("setoption name Threads value 2.5",
         ["info string Threads needs a number from 1 to 2048, not '2.5': keeping 3"]),
        ("setoption name MoveOverhead value 99999999999999999999",
         ["info string MoveOverhead 99999999999999999999 is outside 0 to 10000: taking 10000",
          "info string set MoveOverhead to 10000"]),
        ("setoption name UCI_Elo value +1800", ["info string set UCI_Elo to 1800"]),
        ("setoption name UCI_Chess960 value maybe",
         ["info string UCI_Chess960 needs true or false, not 'maybe': keeping false"]),
        ("setoption name UCI_ShowWDL value 1",
         ["info string UCI_ShowWDL needs true or false, not '1': keeping false"]),
        ("position startpos moves e2e4 e2e4 e7e5",
         ["info string move 2 of the list, e2e4, is not legal in its position: skipped"]),
        ("position startpos moves e2e4 e7e5 zz g1f3",
         ["info string move 3 of the list, 'zz', is no move: the moves end before it"]),
        ("position", ["info string position needs startpos, fen <FEN> or moves: 'position'"]),
        ("position fen 8/8/8/8/8/8/8/8 w - - 0 1",
         ["info string invalid FEN each side needs exactly one king"]),
        # A word that is no number would have run a different benchmark: nothing runs.
        ("bench foo", [BENCH_WORD % "foo"]),
        ("bench 10 x", [BENCH_WORD % "x"]),
        ("bench 4 1 16MB", [BENCH_WORD % "16MB"]),
    ]
    for command, replies in cases:
        s.send(command)
        got = s.sync()
        assert got == replies, (command, got)
    # The table was kept through the refused Hash values, the position through the refused FEN.
    s.send("setoption name Hash value x", "print")
    got = s.sync()
    assert got[0].endswith("keeping 32MB"), got
    assert fens(got) == ["rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"], got
    assert s.close() == 0


def check_help_d_and_go_perft():
    s = Session(ENGINE)
    assert s.banner == "Tarnwick 12.00 by Orlenfeld", s.banner
    s.send("help")
    text = "\n".join(s.sync())
    for command in ["uci", "isready", "setoption", "ucinewgame", "position", "go", "stop",
                    "ponderhit", "perft", "go perft", "print", "d", "flip", "eval", "bench",
                    "compiler", "help", "quit", "README"]:
        assert re.search(r"(^|\s|, )%s(\s|,|$)" % re.escape(command), text), command

    s.send("position startpos moves e2e4", "print")
    printed = s.sync()
    s.send("d")
    assert s.sync() == printed and fens(printed) == [E4_FEN]
    s.send("perft 3")
    assert s.sync() == ["13160"]
    s.send("go perft 3")
    assert s.sync()[-1] == "13160"
    assert s.quiet(0.3) == []  # "go perft" started no search: no bestmove follows
    assert s.close() == 0


def check_bench_words_on_the_command_line():
    done = subprocess.run([ENGINE, "bench", "13", "one"], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 1, done.returncode
    assert done.stdout.split("\n")[1:] == [BENCH_WORD % "one", ""], done.stdout


def check_command_line():
    # With quit: the search runs to its end before the next argument, then the program ends
    # although its input stays open.
    s = Session(ENGINE, ["position startpos moves e2e4", "go depth 6", "d", "quit"])
    assert s.proc.wait(timeout=30) == 0
    lines = s.quiet(1)
    best = [i for i, l in enumerate(lines) if l.startswith("bestmove")]
    assert len(best) == 1 and all(INFO.fullmatch(l) for l in lines[:best[0]]), lines
    assert fens(lines[best[0]:]) == [E4_FEN], lines

    # Without quit the input is read afterwards, in the state the arguments left.
    s = Session(ENGINE, ["position startpos moves e2e4", "setoption name MultiPV value 3"])
    assert s.next_line(10) == "info string set MultiPV to 3"
    s.send("print")
    assert fens(s.sync()) == [E4_FEN]
    assert s.close() == 0

    # "go infinite" is not waited for: a later "stop" argument ends it.
    s = Session(ENGINE, ["go infinite", "stop"])
    lines = s.until(lambda l: l.startswith("bestmove"))
    assert BESTMOVE.fullmatch(lines[-1]), lines
    assert s.sync() == []
    assert s.close() == 0


def bench_lines(lines):
    """A bench's output from its first position on, without times and speeds."""
    first = lines.index(next(l for l in lines if l.startswith("Position #1:"))) - 1
    return masked(lines[first:])


def check_bench_forms():
    # The same output in both forms, with and without numbers; the default counts 5,132,900.
    for numbers in [["7", "1", "8"], []]:
        done = subprocess.run([ENGINE, "bench", *numbers], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.returncode
        command_line = bench_lines(done.stdout.split("\n"))
        s = Session(ENGINE)
        s.send(" ".join(["bench"] + numbers))
        typed = bench_lines(s.until(lambda l: l.startswith("NPS"), 120) + [""])
        assert typed == command_line, numbers
        if not numbers:
            assert "Nodes : 5132900" in typed
        assert s.close() == 0


def check_session_after_bench():
    # Table and histories: the second search of a pair counts the same nodes with a bench
    # between the two as without one.
    counts = []
    for between in [[], ["bench 4 2 8"]]:
        s = Session(ENGINE)
        s.send("position startpos moves d2d4")
        search(s, "go depth 9")
        s.send(*between)
        if between:
            s.until(lambda l: l.startswith("NPS"), 60)
        counts.append(masked(search(s, "go depth 9")))
        assert s.close() == 0
    assert counts[0] == counts[1], counts

    # Threads, Hash, options and position as set before the bench, which had its own numbers.
    s = Session(ENGINE, ["setoption name Threads value 3", "setoption name Hash value 64",
                         "setoption name ContemptDrawPenalty value 0",
                         "position startpos moves e2e4", "bench 3 2 4"])
    s.until(lambda l: l.startswith("NPS"), 60)
    s.send("setoption name Threads value ?", "setoption name Hash value ?",
           "setoption name ContemptDrawPenalty value ?", "print")
    got = s.sync()
    assert [l.split(": ")[-1] for l in got[:3]] == ["keeping 3", "keeping 64MB", "keeping 0"], got
    assert fens(got) == [E4_FEN], got
    assert s.close() == 0


def log_entries(path):
    with open(path) as f:
        entries = f.read().split("\n")
    assert entries[-1] == "", entries[-1:]
    return entries[:-1]


def check_debug_log():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "engine log.txt")  # a blank in the path
        with open(path, "w") as f:
            f.write("earlier\n")
        s = Session(ENGINE)
        s.send("setoption name Debug Log File value " + path)
        written = [s.next_line(10)]
        assert written == ["info string set Debug Log File to " + path], written
        sent = ["position startpos moves e2e4", "go depth 8", "setoption name Threads value 3",
                "go depth 10", "isready", "frobnicate"]
        s.send("position startpos moves e2e4")
        written += search(s, "go depth 8")
        s.send("setoption name Threads value 3")
        written += search(s, "go depth 10")
        s.send("isready", "frobnicate")
        written += s.until(lambda l: l.startswith("info string unknown"))
        # A log that cannot be opened: said so, and the old one is closed (logging is off).
        bad = os.path.join(tmp, "missing", "log.txt")
        sent.append("setoption name Debug Log File value " + bad)
        s.send(sent[-1])
        reply = s.next_line(10)
        assert reply.startswith("info string could not open the debug log file %s: " % bad)
        assert reply.endswith("; logging is off"), reply
        assert s.sync() == [] and not os.path.exists(os.path.dirname(bad))  # not logged
        entries = log_entries(path)

        assert entries[0] == "earlier"  # appended to
        assert [e[3:] for e in entries if e.startswith("<< ")] == written
        assert [e[3:] for e in entries if e.startswith(">> ")] == sent
        assert len(entries) == 1 + len(written) + len(sent)
        # In the order of events: each command before its first reply.
        order = entries.index(">> go depth 8"), entries.index("<< " + written[1])
        assert order[0] < order[1], order
        assert entries.index(">> isready") < entries.index("<< readyok")

        # A search's lines are the same with the log as without it; <empty> turns it off.
        s.send("setoption name Debug Log File value " + path, "setoption name Threads value 1",
               "ucinewgame", "position startpos moves e2e4")
        s.sync()
        logged = search(s, "go depth 9")
        s.send("setoption name Debug Log File value <empty>")
        assert s.sync() == ["info string set Debug Log File to <empty>"]
        s.send("ucinewgame")
        unlogged = search(s, "go depth 9")
        assert masked(logged) == masked(unlogged), (logged, unlogged)
        assert all(INFO.fullmatch(l) for l in logged[:-1]) and BESTMOVE.fullmatch(logged[-1])
        assert log_entries(path)[-1] == ">> setoption name Debug Log File value <empty>"
        assert s.close() == 0


run_checks([
    ("mistakes and their answers", check_mistakes),
    ("banner, help, d and go perft", check_help_d_and_go_perft),
    ("command-line commands", check_command_line),
    ("bench typed and on the command line", check_bench_forms),
    ("bench with a word on the command line", check_bench_words_on_the_command_line),
    ("the session after a bench", check_session_after_bench),
    ("debug log file", check_debug_log),
])
