#!/usr/bin/env python3
"""tarnwick-datagen end to end, at a few hundred nodes a move: the same seed gives the same
file with any number of workers; every record is a well-formed position; a stopped run
resumed, and a run cut short by a file size limit and resumed, equal an uninterrupted run;
other settings are refused unless appended; the PGN converter's command line."""

import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import portable_or_skip, run_checks, test_data  # noqa: E402


ENGINE = portable_or_skip()
# $TARNWICK_DATAGEN, else the program built next to the engine.
DATAGEN = os.environ.get("TARNWICK_DATAGEN") or \
    os.path.join(os.path.dirname(os.path.abspath(ENGINE)), "tarnwick-datagen")
if not os.path.exists(DATAGEN):
    print("%s is not built: skipped" % DATAGEN)
    sys.exit(77)
# Only against a hang: a sanitizer build takes several times as long as the normal one.
TIMEOUT = 600

WORK = tempfile.mkdtemp(prefix="datagen-test-")
SETTINGS = ["-nodes", "300", "-seed", "11"]


def run(out, *extra, positions=1500, threads=2, limit=None):
    def preexec():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    args = [DATAGEN, "-o", out, "-positions", str(positions), "-threads", str(threads)]
    return subprocess.run(args + SETTINGS + list(extra), capture_output=True, text=True,
                          timeout=TIMEOUT, preexec_fn=preexec)


def path(name):
    return os.path.join(WORK, name)


def data(name):
    with open(path(name), "rb") as f:
        return f.read()


def progress(name):
    fields = {}
    with open(path(name) + ".progress") as f:
        for line in f:
            key, _, value = line.strip().partition(" ")
            fields[key] = value
    return fields


REFERENCE = {}


def reference(positions):
    """The file of an uninterrupted run, made once per target."""
    if positions not in REFERENCE:
        name = "reference-%d.bin" % positions
        result = run(path(name), positions=positions, threads=3)
        assert result.returncode == 0, result.stderr
        REFERENCE[positions] = data(name)
    return REFERENCE[positions]


def check_same_with_any_thread_count():
    one = run(path("one.bin"), threads=1)
    assert one.returncode == 0, one.stderr
    assert data("one.bin") == reference(1500), "1 and 3 workers wrote different files"
    assert len(data("one.bin")) >= 1500 * 32
    assert "positions searched kept" in one.stderr


def check_records_are_positions():
    raw = reference(1500)
    assert len(raw) % 32 == 0
    for at in range(0, len(raw), 32):
        occupied, = struct.unpack_from("<Q", raw, at)
        score, move, clock, side, result, flags = struct.unpack_from("<hHBBBB", raw, at + 24)
        squares = [s for s in range(64) if occupied >> s & 1]
        assert 3 <= len(squares) <= 32, at
        codes = [raw[at + 8 + i // 2] >> (4 * (i % 2)) & 15 for i in range(len(squares))]
        assert all(raw[at + 8 + i // 2] >> (4 * (i % 2)) & 15 == 0
                   for i in range(len(squares), 32)), "unused nibbles must be 0"
        assert all(c & 7 <= 5 for c in codes), codes
        assert codes.count(5) == 1 and codes.count(13) == 1, "one king a side"
        pawns = [s for s, c in zip(squares, codes) if c & 7 == 0]
        assert all(8 <= s < 56 for s in pawns), "pawn on the first or last rank"
        assert abs(score) <= 4000 and side in (0, 1) and result in (0, 1, 2) and flags == 0
        assert move >= 9, "a position from the opening plies"


def check_stopped_run_resumes():
    out = path("stopped.bin")
    args = [DATAGEN, "-o", out, "-positions", "20000", "-threads", "2"] + SETTINGS
    proc = subprocess.Popen(args, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            if int(progress("stopped.bin").get("games", "0")) >= 5:
                break
        except (OSError, ValueError):
            pass
        time.sleep(0.05)
    proc.send_signal(signal.SIGTERM)
    _, err = proc.communicate(timeout=30)
    assert proc.returncode == 130 and "whole games" in err, (proc.returncode, err)
    state = progress("stopped.bin")
    stopped = data("stopped.bin")
    assert len(stopped) == int(state["bytes"]), "the file holds exactly the recorded games"
    assert reference(20000).startswith(stopped)

    resumed = run(out, positions=20000, threads=1)
    assert resumed.returncode == 0 and "resuming at game" in resumed.stderr, resumed.stderr
    assert data("stopped.bin") == reference(20000)
    again = run(out, positions=20000)
    assert again.returncode == 0 and "already holds" in again.stderr, again.stderr


def check_file_size_limit_keeps_whole_games():
    out = path("limited.bin")
    limited = run(out, positions=6000, limit=40000)
    assert limited.returncode == 2, (limited.returncode, limited.stderr)
    assert "File too large" in limited.stderr, limited.stderr
    kept = data("limited.bin")
    assert 0 < len(kept) <= 40000 and len(kept) == int(progress("limited.bin")["bytes"])
    assert reference(6000).startswith(kept), "only whole games of the run are kept"
    resumed = run(out, positions=6000)
    assert resumed.returncode == 0, resumed.stderr
    assert data("limited.bin") == reference(6000)


def check_other_settings_refused_or_appended():
    out = path("append.bin")
    assert run(out, positions=300).returncode == 0
    first = data("append.bin")
    other = run(out, "-seed", "12", positions=300)
    assert other.returncode == 1 and "other settings" in other.stderr, other.stderr
    assert data("append.bin") == first
    appended = run(out, "-seed", "12", "-append", positions=300)
    assert appended.returncode == 0, appended.stderr
    grown = data("append.bin")
    assert grown.startswith(first) and len(grown) >= len(first) + 300 * 32
    assert int(progress("append.bin")["base"]) == len(first)

    with open(path("plain.bin"), "wb") as f:
        f.write(first)
    refused = run(path("plain.bin"), positions=300)
    assert refused.returncode == 1 and "-append" in refused.stderr, refused.stderr
    bad = run(path("bad.bin"), "-nodes", "many")
    assert bad.returncode == 1 and "-nodes needs a number" in bad.stderr, bad.stderr


def check_network_games():
    # The network's games are other games than the classical evaluation's, and repeatable.
    first = run(path("nnue1.bin"), "-nnue", "builtin", positions=300)
    assert first.returncode == 0, first.stderr
    again = run(path("nnue2.bin"), "-nnue", "builtin", positions=300, threads=1)
    assert again.returncode == 0, again.stderr
    assert data("nnue1.bin") == data("nnue2.bin")
    assert not reference(1500).startswith(data("nnue1.bin")[:32 * 300])
    assert progress("nnue1.bin")["settings"].endswith(" nnue builtin")
    # The network really evaluates: its scores are not all those of an empty network.
    scores = [int.from_bytes(data("nnue1.bin")[i + 24:i + 26], "little", signed=True)
              for i in range(0, len(data("nnue1.bin")), 32)]
    assert sum(abs(x) > 50 for x in scores) > len(scores) // 10, scores[:20]
    missing = run(path("nnue3.bin"), "-nnue", path("none.nnue"), positions=300)
    assert missing.returncode == 1 and "cannot be opened" in missing.stderr, missing.stderr


def check_pgn_command():
    sample = test_data("openbench", "fastchess-datagen.pgn")
    damaged = path("damaged.pgn")
    with open(damaged, "w") as f:
        f.write('[Result "1-0"]\n\n1. e4 e5 2. Ke3 1-0\n')
    out = path("games.bin")
    result = subprocess.run([DATAGEN, "pgn", sample, damaged, out], capture_output=True,
                            text=True, timeout=TIMEOUT)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-1] == "25 games read, 1 skipped, 1984 positions written"
    assert result.stderr == damaged + ":3: illegal or unreadable move Ke3: game skipped\n"
    assert os.path.getsize(out) == 1984 * 32
    missing = subprocess.run([DATAGEN, "pgn", path("none.pgn"), out], capture_output=True,
                             text=True, timeout=60)
    assert missing.returncode == 1 and "cannot read" in missing.stderr


run_checks([
    ("same file with any thread count", check_same_with_any_thread_count),
    ("records are positions", check_records_are_positions),
    ("stopped run resumes", check_stopped_run_resumes),
    ("file size limit keeps whole games", check_file_size_limit_keeps_whole_games),
    ("other settings refused or appended", check_other_settings_refused_or_appended),
    ("network games", check_network_games),
    ("pgn command", check_pgn_command),
])
