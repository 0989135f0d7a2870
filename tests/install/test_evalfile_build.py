#!/usr/bin/env python3
"""make EXE=<path> EVALFILE=<network>, as an engine testing framework builds a network test: the
program carries that network as its default one, with UseNNUE on, and evaluates exactly as the
reference arithmetic of trainer/reference.py does; a missing or damaged network stops the
configuration with the reason. One build directory of its own serves every case, and only one
program is built (plain, no profile)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import Session, portable_or_skip, run_checks  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
portable_or_skip()
if not shutil.which("cmake") or not shutil.which("make"):
    print("skipped: no cmake or make")
    sys.exit(77)

TMP = tempfile.mkdtemp(prefix="tarnwick-evalfile-")
BUILD = os.path.join(TMP, "build")
EXE = os.path.join(TMP, "bin", "tarnwick-net")

# White to move, black to move, castling rights and en passant, few pieces.
FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1",
]


def make_exe(evalfile):
    return subprocess.run(["make", "EXE=" + EXE, "EVALFILE=" + evalfile, "BUILD=" + BUILD,
                           "PGO=0", "JOBS=4", "CMAKE_ARGS=-DTARNWICK_TESTS=OFF"],
                          cwd=ROOT, capture_output=True, text=True, timeout=1500)


def write_network(seed):
    out = subprocess.run([sys.executable, "-m", "trainer.random_network", "--seed", str(seed),
                          "--dir", TMP], cwd=ROOT, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout.strip()


NETWORK = write_network(11)


def check_bad_networks():
    with open(NETWORK, "rb") as f:
        data = bytearray(f.read())
    data[5000] ^= 1
    damaged = os.path.join(TMP, "damaged.nnue")
    with open(damaged, "wb") as f:
        f.write(data)
    for path, reason in [(os.path.join(TMP, "missing.nnue"), "cannot be opened"),
                         (damaged, "checksum mismatch")]:
        done = make_exe(path)
        assert done.returncode != 0, path
        # CMake folds long messages over several lines.
        said = " ".join(done.stderr.split())
        assert "Tarnwick: the network %s: %s" % (path, reason) in said, done.stderr[-600:]
        assert not os.path.exists(EXE), "built with " + path


def engine_evaluations():
    s = Session(EXE)
    s.send("uci")
    options = s.until_prefix("uciok")
    values = []
    for fen in FENS:
        s.send("position fen " + fen, "eval")
        lines = s.until_prefix("Final evaluation: ")
        net = [l for l in lines if l.startswith("Network evaluation: ")]
        assert len(net) == 1, lines[-3:]
        values.append(int(re.fullmatch(r"Network evaluation: ([-+]\d+) \(White's view\)",
                                       net[0]).group(1)))
    assert s.close() == 0
    return options, values


def reference_evaluations():
    """trainer/reference.py's values from White's view; None without Debian's numpy."""
    python = "/usr/bin/python3"
    if not os.path.exists(python) or subprocess.run([python, "-c", "import numpy"],
                                                   capture_output=True).returncode != 0:
        return None
    out = subprocess.run([python, "-m", "trainer.reference", "eval", NETWORK, *FENS],
                         cwd=ROOT, capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    values = [int(l.split()[0]) for l in out.stdout.splitlines()]
    return [v if fen.split()[1] == "w" else -v for v, fen in zip(values, FENS)]


def check_network_built_in():
    done = make_exe(NETWORK)
    assert done.returncode == 0, done.stdout[-600:] + done.stderr[-600:]
    options, values = engine_evaluations()
    assert "option name UseNNUE type check default true" in options, options
    assert ("option name EvalFile type string default " + os.path.basename(NETWORK)) in options
    reference = reference_evaluations()
    if reference is None:
        print("      /usr/bin/python3 with numpy missing: not compared with the reference")
    else:
        assert values == reference, (values, reference)


try:
    run_checks([
        ("missing and damaged EVALFILE", check_bad_networks),
        ("EVALFILE built in", check_network_built_in),
    ])
finally:
    shutil.rmtree(TMP, ignore_errors=True)
