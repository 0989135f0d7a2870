#!/usr/bin/env python3
"""Tablebases through the engine: the SyzygyPath replies, root answers with their one info line
and a move that keeps the result, roots that must be searched instead, and tablebase hits
counted by the search."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import (Session, five_piece_tables, need_five_pieces,  # noqa: E402
                         portable_or_skip, run_checks, test_data, test_tables)

ENGINE = portable_or_skip()
TB_DIR, TB_COUNT, _ = test_tables()
TB_WIN = 31871


def listed_probes():
    """(fen, wdl, dtz) of every listed position whose material has a distance-to-zero file."""
    found = []
    with open(test_data("syzygy", "probes.tsv")) as f:
        for line in f:
            fen, wdl, dtz = line.rstrip("\n").split("\t")
            white = "".join(sorted(c for c in fen.split()[0] if c.isupper() and c != "K"))
            black = "".join(sorted(c.upper() for c in fen.split()[0] if c.islower() and c != "k"))
            order = "QRBNP"
            name = lambda s: "K" + "".join(sorted(s, key=order.index))  # noqa: E731
            names = [name(white) + "v" + name(black), name(black) + "v" + name(white)]
            if any(os.path.exists(os.path.join(TB_DIR, n + ".rtbz")) for n in names):
                found.append((fen, int(wdl), int(dtz)))
    return found


PROBES = listed_probes()


def session_with_tables(path=TB_DIR):
    s = Session(ENGINE)
    s.send("setoption name SyzygyPath value " + path)
    s.sync()
    return s


def go(s, fen, moves="", limit="depth 4"):
    """The info lines and the bestmove line of one search."""
    s.send("position fen " + fen + (" moves " + moves if moves else ""), "go " + limit)
    lines = s.until_prefix("bestmove", timeout=30)
    return [l for l in lines if l.startswith("info")], lines[-1].split()[1]


def root_line(info):
    """The score and move of the tablebase root line, or None when the root was searched."""
    roots = [l for l in info if l.startswith("info depth 127 ")]
    if not roots:
        return None
    assert len(info) == 1, info
    f = roots[0].split()
    assert f[:7] == ["info", "depth", "127", "seldepth", "127", "multipv", "1"], f
    assert f[7:9] == ["score", "cp"] and f[10:] == ["time", "0", "nodes", "0", "tbhits", "1", "nps",
                                                      "0", "hashfull", "0", "pv", f[-1]], f
    return int(f[9]), f[-1]


def check_registration_replies():
    s = Session(ENGINE)
    s.send("setoption name SyzygyPath value " + TB_DIR)
    assert s.sync() == ["info string found %d tablebases" % TB_COUNT,
                        "info string set SyzygyPath to " + TB_DIR]
    s.send("setoption name SyzygyPath value ;/nonexistent;;" + TB_DIR + ";")
    assert s.sync() == ["info string found %d tablebases" % TB_COUNT,
                        "info string set SyzygyPath to ;/nonexistent;;" + TB_DIR + ";"]
    s.send("setoption name SyzygyPath value <empty>")
    assert s.sync() == ["info string set SyzygyPath to <empty>"]
    # Released: a tablebase position is searched again.
    info, _ = go(s, "8/8/8/4k3/8/8/2KR4/8 w - - 0 1", limit="depth 3")
    assert root_line(info) is None, info
    s.close()


def check_won_and_lost_roots():
    s = session_with_tables()
    wins = [p for p in PROBES if p[1] == 2 and 1 < p[2] <= 60 and "-" == p[0].split()[3]][:6]
    losses = [p for p in PROBES if p[1] == -2 and -60 <= p[2] < -1 and "-" == p[0].split()[3]][:6]
    assert len(wins) == 6 and len(losses) == 6
    for fen, _, dtz in wins + losses:
        info, best = go(s, fen)
        answer = root_line(info)
        assert answer is not None, (fen, info)
        score, move = answer
        assert move == best, (fen, info, best)
        assert score == (TB_WIN - dtz if dtz > 0 else -dtz - TB_WIN), (fen, score, dtz)

        # The move keeps the result, and for a win it goes straight for the next zeroing move
        # (tables that store full moves may be one half-move off).
        child_info, _ = go(s, fen, best)
        child = root_line(child_info)
        assert child is not None, (fen, best, child_info)
        if dtz > 0:
            assert child[0] < 0 and abs(abs(child[0] + TB_WIN) - (dtz - 1)) <= 1, (fen, best, child)
        else:
            assert child[0] > 0 and TB_WIN - child[0] <= -dtz, (fen, best, child)
    s.close()


def check_spoiled_win_and_drawn_root():
    s = session_with_tables()
    fen, _, dtz = next(p for p in PROBES if p[1] == 2 and 20 < p[2] <= 60 and p[0].split()[3] == "-")
    _, best = go(s, fen)
    # The same win with a fifty-move counter that spoils it: score 0, the same move.
    f = fen.split()
    f[4] = str(101 - dtz)
    info, spoiled = go(s, " ".join(f))
    assert root_line(info) == (0, best), (info, best)
    # A counter past 255 must not make quiet moves look like zeroing ones.
    f[4] = "255"
    info, _ = go(s, " ".join(f))
    assert root_line(info) == (0, best), (info, best)

    draws = [p for p in PROBES if p[1] == 0 and p[0].split()[3] == "-"][:4]
    assert len(draws) == 4
    for fen, _, _ in draws:
        info, first = go(s, fen)
        assert root_line(info) == (0, first), (fen, info)
        go(s, draws[0][0] if fen != draws[0][0] else draws[1][0])
        _, again = go(s, fen)
        assert again == first, (fen, first, again)
        child_info, _ = go(s, fen, first)
        child = root_line(child_info)
        assert child is not None and child[0] == 0, (fen, first, child_info)
    s.close()


def check_searched_roots():
    s = session_with_tables()
    searched = [
        "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1",        # castling rights
        "4k3/8/8/8/8/8/8/R3K3 w - - 0 1",        # the same without them: answered
        "3r2k1/p7/8/8/8/8/P7/3R2K1 w - - 0 1",   # six pieces
        "8/8/3k4/8/8/2n5/8/1BB1K3 w - - 0 1",   # KBBvKN: no distance-to-zero file
    ][:4 if five_piece_tables() else 3]
    answered = [root_line(go(s, fen, limit="depth 3")[0]) is not None for fen in searched]
    assert answered == [False, True, False, False][:len(searched)], answered
    s.close()
    need_five_pieces()


def check_searchmoves_at_a_root():
    # The rook is attacked: a1a2 lets the king take it, the table's own choice keeps the win.
    s = session_with_tables()
    fen = "8/8/8/8/8/8/1k6/R3K3 w - - 0 1"
    info, choice = go(s, fen)
    assert root_line(info) is not None and choice != "a1a2", info
    # A list with the table's choice is answered by the table; one without it is searched.
    info, best = go(s, fen, limit="searchmoves a1a2 %s depth 4" % choice)
    assert root_line(info) is not None and best == choice, info
    info, best = go(s, fen, limit="searchmoves a1a2 depth 4")
    assert root_line(info) is None and best == "a1a2", info
    assert abs(int(info[-1].split()[info[-1].split().index("cp") + 1])) <= 2, info[-1]
    s.close()


def check_search_counts_tbhits():
    def last_tbhits(path):
        s = session_with_tables(path)
        info, _ = go(s, "3r2k1/p7/8/8/8/8/P7/3R2K1 w - - 0 1", limit="depth 6")
        s.close()
        fields = info[-1].split()
        return int(fields[fields.index("tbhits") + 1])

    assert last_tbhits(TB_DIR) > 0
    assert last_tbhits("<empty>") == 0


def check_probe_limit_and_fifty_move_rule():
    s = session_with_tables()
    for value, shown in [("4", "4"), ("9", "7"), ("-1", "0"), ("7", "7")]:
        s.send("setoption name SyzygyProbeLimit value " + value)
        replies = s.sync()
        # A value outside 0..7 is named before it is brought into range.
        assert replies[-1] == "info string set SyzygyProbeLimit to " + shown, value
        assert len(replies) == (1 if value == shown else 2), replies
    if not five_piece_tables():
        s.close()
        need_five_pieces()
    # A five-piece root is answered by the tables only when the limit reaches five pieces.
    krbkr = "8/5K1k/1r6/8/1B6/8/3R4/8 w - - 0 1"   # cursed win
    for limit, answered in [(4, False), (5, True)]:
        s.send("setoption name SyzygyProbeLimit value %d" % limit)
        s.sync()
        assert (root_line(go(s, krbkr)[0]) is not None) == answered, limit
    assert root_line(go(s, krbkr)[0])[0] == 0

    # The rule switched between searches, with no ucinewgame: the only move reaches a blessed
    # loss of the opponent, a draw with the rule and a win without it.
    into_blessed_loss = "8/8/8/8/R4P1K/8/k6p/1R6 b - - 0 1"
    score = lambda info: int(info[-1].split()[info[-1].split().index("cp") + 1])  # noqa: E731
    assert score(go(s, into_blessed_loss)[0]) == 0
    s.send("setoption name Syzygy50MoveRule value false")
    assert s.sync() == ["info string set Syzygy50MoveRule to false"]
    assert score(go(s, into_blessed_loss)[0]) >= TB_WIN - 128
    assert root_line(go(s, krbkr)[0])[0] > TB_WIN - 128
    s.send("setoption name Syzygy50MoveRule value true")
    assert s.sync() == ["info string set Syzygy50MoveRule to true"]
    assert score(go(s, into_blessed_loss)[0]) == 0
    s.close()


run_checks([
    ("SyzygyPath replies", check_registration_replies),
    ("won and lost roots", check_won_and_lost_roots),
    ("spoiled win, drawn roots", check_spoiled_win_and_drawn_root),
    ("roots that are searched", check_searched_roots),
    ("searchmoves at a tablebase root", check_searchmoves_at_a_root),
    ("search counts tbhits", check_search_counts_tbhits),
    ("SyzygyProbeLimit and Syzygy50MoveRule", check_probe_limit_and_fifty_move_rule),
])
