#!/usr/bin/env python3
"""The eval command: the table of terms and its last line, White's view of the evaluation."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import Session, portable_or_skip, run_checks  # noqa: E402

ENGINE = portable_or_skip()

TERMS = ["Material", "Pawns", "Knights", "Bishops", "Rooks", "Queens", "King safety",
         "Passed pawns", "Threats", "Space", "Closedness", "Complexity", "Contempt"]
FINAL = "Final evaluation: "


def evaluate(s, position):
    """The rows of the table by name, and the final value."""
    s.send(position, "eval")
    lines = s.until_prefix(FINAL)
    assert lines[-1].endswith(" (White's view)"), lines[-1]
    rows = {}
    for line in lines:
        if "|" in line:
            cells = [c.split() for c in line.split("|")]
            rows[" ".join(cells[0])] = cells[1:]
    return rows, int(lines[-1][len(FINAL):].split()[0])


def mirror(fen):
    placement, side, castling, *rest = fen.split()
    placement = "/".join(reversed(placement.split("/"))).swapcase()
    castling = "".join(sorted(castling.swapcase())) if castling != "-" else "-"
    return " ".join([placement, "b" if side == "w" else "w", castling, "-"] + rest[1:])


def check_start_position():
    s = Session(ENGINE)
    rows, final = evaluate(s, "position startpos")
    assert all(t in rows for t in TERMS + ["Total"]), sorted(rows)
    # Symmetric: every term cancels, and what is left is the contempt (all middlegame at this
    # phase) and the tempo.
    for t in TERMS[:11]:
        assert rows[t][0] == rows[t][1] or t == "Closedness", (t, rows[t])
        assert rows[t][2] == ["0", "0"], (t, rows[t])
    assert rows["Contempt"][2] == ["24", "12"] and final == 24 + 20, (rows["Contempt"], final)
    s.send("setoption name ContemptDrawPenalty value 0", "setoption name ContemptComplexity value 0")
    s.sync()
    assert evaluate(s, "position startpos")[1] == 20
    assert s.close() == 0


def check_mirrored_pairs():
    s = Session(ENGINE)
    for fen in ["r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
                "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
                "3q1N2/k4r2/1r6/r3K1q1/1q4b1/8/q7/8 w - - 0 1"]:
        rows, final = evaluate(s, "position fen " + fen)
        mirrored_rows, mirrored = evaluate(s, "position fen " + mirror(fen))
        assert final == -mirrored, (fen, final, mirrored)
        for t in TERMS[:10]:
            assert rows[t][0] == mirrored_rows[t][1], (fen, t, rows[t], mirrored_rows[t])
    assert s.close() == 0


def check_overwhelming_material_reads_as_lost():
    # Four black queens around the white king: lost for White, not wrapped into a win.
    s = Session(ENGINE)
    rows, final = evaluate(s, "position fen 3q1N2/k4r2/1r6/r3K1q1/1q4b1/8/q7/8 w - - 0 1")
    assert final < -15000, final
    assert int(rows["King safety"][0][0]) < -10000, rows["King safety"]
    assert s.close() == 0


run_checks([
    ("start position", check_start_position),
    ("mirrored pairs", check_mirrored_pairs),
    ("overwhelming material", check_overwhelming_material_reads_as_lost),
])
