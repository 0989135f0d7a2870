#!/usr/bin/env python3
"""The tune build (make EXE=<path> TUNE=1): every entry of the network search's table is a spin
option, and setting one changes what the search does with the network on and nothing with it
off; make spsa-inputs lists the same entries with their values, and a normal build has none of
these options. One build directory of its own, one program (plain, no profile)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import Session, portable_or_skip, run_checks  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ENGINE = portable_or_skip()
if not shutil.which("cmake") or not shutil.which("make"):
    print("skipped: no cmake or make")
    sys.exit(77)

TMP = tempfile.mkdtemp(prefix="tarnwick-tune-")
BUILD = os.path.join(TMP, "build")
EXE = os.path.join(TMP, "bin", "tarnwick-tune")
MAKE = ["make", "BUILD=" + BUILD, "PGO=0", "JOBS=4", "CMAKE_ARGS=-DTARNWICK_TESTS=OFF"]
SPSA = re.compile(r"(\w+), int, (-?\d+), (-?\d+), (-?\d+), ([\d.]+), 0\.002")


def spin_options(engine):
    s = Session(engine)
    s.send("uci")
    lines = s.until_prefix("uciok")
    s.close()
    spins = {}
    for line in lines:
        m = re.fullmatch(r"option name (\S+) type spin default (-?\d+) min (-?\d+) max (-?\d+)",
                         line)
        if m:
            spins[m.group(1)] = tuple(int(v) for v in m.group(2, 3, 4))
    return spins


def spsa_inputs():
    done = subprocess.run(MAKE + ["--no-print-directory", "spsa-inputs"], cwd=ROOT,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-600:]
    entries = {}
    for line in done.stdout.splitlines():
        m = SPSA.fullmatch(line)
        assert m, line
        name, value, low, high, step = m.group(1), *map(int, m.group(2, 3, 4)), float(m.group(5))
        assert low <= value <= high and 0 < step <= (high - low) / 2, line
        entries[name] = (value, low, high)
    return entries


def depth_nodes(lines, depth=9):
    line = [l for l in lines if l.startswith("info depth %d " % depth)][-1]
    return line.split(" nodes ")[1].split()[0]


def nodes(engine, *options, depth=9):
    s = Session(engine)
    s.send(*["setoption name %s value %s" % o for o in options], "position startpos",
           "go depth %d" % depth)
    lines = s.until_prefix("bestmove")
    s.close()
    return depth_nodes(lines, depth)


CORRECTION = [("CorrectionPawnWeight", 256), ("CorrectionPieceWeight", 256)]
NO_PAWN_CORRECTION = [("CorrectionPawnWeight", 0)]
SCALING = [("MaterialScaling", 0)]
NO_IIR = [("IirDepth", 0)]
# The singular test starts above depth 7, so its reduction needs a deeper search to show.
NO_SINGULAR_REDUCTION = [("SingularReduction", 0)]
NO_CAPTURE_HISTORY = [("CaptureHistoryDivisor", 0)]
# The switches off at their defaults, no match having kept them: the table's value, razoring,
# double extensions, the correction by the previous move and the two reductions by captures.
OFF_SWITCHES = [[("TableValueEval", 1)], [("RazorDepth", 3)], [("DoubleExtensionMargin", 20)],
                [("CorrectionContinuationWeight", 128)], [("LmrNoisyReduction", 1)],
                [("LmrTableNoisy", 1)]]
MIDDLEGAME = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"


def check_clearing_points():
    """With the correction on, every clearing action forgets what earlier searches taught it:
    the search after it counts the nodes of a fresh engine's."""
    def search(s):
        s.send("position fen " + MIDDLEGAME, "go depth 9")
        return depth_nodes(s.until_prefix("bestmove"))

    s = Session(EXE)
    s.send("uci")
    network = [l.split(" default ")[1] for l in s.until_prefix("uciok")
               if l.startswith("option name EvalFile ")][0]
    actions = [["ucinewgame"], ["setoption name Clear Hash"],
               ["setoption name UseNNUE value false", "setoption name UseNNUE value true"],
               ["setoption name EvalFile value " + network]]
    s.send(*["setoption name %s value %s" % o for o in [("UseNNUE", "true")] + CORRECTION])
    fresh = search(s)
    for action in actions:
        s.send("position startpos", "go depth 9")
        s.until_prefix("bestmove")
        s.send(*action)
        assert search(s) == fresh, action
    s.close()


def check_tune_build():
    done = subprocess.run(MAKE + ["EXE=" + EXE, "TUNE=1"], cwd=ROOT, capture_output=True,
                          text=True, timeout=900)
    assert done.returncode == 0, done.stdout[-600:] + done.stderr[-600:]

    entries = spsa_inputs()
    assert len(entries) > 40 and entries["FutilityMargin"] == (90, 0, 300), entries
    tune = spin_options(EXE)
    normal = spin_options(ENGINE)
    for name, entry in entries.items():
        assert tune.get(name) == entry, (name, tune.get(name), entry)
        assert name not in normal, name

    # A margin changes the network's search and leaves the classical one as it was.
    wider = ("FutilityMargin", 200)
    for network, changes in [("true", True), ("false", False)]:
        before = nodes(EXE, ("UseNNUE", network))
        after = nodes(EXE, ("UseNNUE", network), wider)
        assert (before != after) == changes, (network, before, after)

    # The pieces' correction history is off until its entry turns it on, the pawns' and the
    # material scaling are on until theirs turn them off; each changes the network's search only.
    assert entries["CorrectionPieceWeight"][0] == 0, entries["CorrectionPieceWeight"]
    assert entries["CorrectionPawnWeight"][0] == 256, entries["CorrectionPawnWeight"]
    assert entries["MaterialScaling"][0] == 1, entries["MaterialScaling"]
    # The internal iterative reduction (from depth 4) and the singular test's reduction are on
    # until their entries turn them off.
    assert entries["IirDepth"][0] == 4 and entries["SingularReduction"][0] == 1, entries
    # The capture history orders captures from its divisor 16 until its entry turns it off.
    assert entries["CaptureHistoryDivisor"][0] == 16, entries["CaptureHistoryDivisor"]
    assert all(entries[name][0] == 0 for (name, _), in OFF_SWITCHES), entries
    switches = [(CORRECTION, 9), (SCALING, 9), (NO_PAWN_CORRECTION, 9), (NO_IIR, 9),
                (NO_SINGULAR_REDUCTION, 12), (NO_CAPTURE_HISTORY, 12)]
    switches += [(switch, 12) for switch in OFF_SWITCHES]
    for switched, depth in switches:
        for network, changes in [("true", True), ("false", False)]:
            before = nodes(EXE, ("UseNNUE", network), depth=depth)
            after = nodes(EXE, ("UseNNUE", network), *switched, depth=depth)
            assert (before != after) == changes, (switched, network, before, after)
    # The time by the best move's share of the root's nodes changes no fixed-depth search;
    # a search on the clock with it plays a move.
    assert entries["TimeNodeShareBase"][0] == 0, entries["TimeNodeShareBase"]
    s = Session(EXE)
    s.send("setoption name UseNNUE value true", "setoption name TimeNodeShareBase value 1500",
           "position startpos moves e2e4", "go wtime 400 btime 400")
    assert s.until_prefix("bestmove")[-1].split()[1] not in ("(none)", "0000")
    s.close()
    check_clearing_points()


try:
    run_checks([("tune build options and spsa-inputs", check_tune_build)])
finally:
    shutil.rmtree(TMP, ignore_errors=True)
