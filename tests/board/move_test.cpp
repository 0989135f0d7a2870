#include "board_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool sameBoard(const Board& a, const Board& b)
{
    return std::memcmp(&a, &b, offsetof(Board, keyHistory)) == 0
        && std::memcmp(a.keyHistory, b.keyHistory, sizeof(uint64_t) * (size_t)a.keyHistoryLength)
        == 0;
}

std::string text(Move m, int chess960 = 0)
{
    char s[6];
    moveToString(m, chess960, s);
    return s;
}

// The legal move of this text in this position (as the position command matches it).
Move findMove(Board* board, const std::string& uci)
{
    Move moves[MAX_MOVES];
    int count = 0;
    genAllLegalMoves(board, moves, &count);
    for (int i = 0; i < count; i++)
        if (text(moves[i], board->isChess960) == uci) return moves[i];
    return MOVE_NONE;
}

Board play(const char* fen, std::vector<std::string> moves, int chess960 = 0)
{
    Board board = boardOf(fen, chess960);
    for (const std::string& m : moves) {
        Move move = findMove(&board, m);
        EXPECT_NE(move, MOVE_NONE) << m;
        UndoRecord undo;
        applyMove(&board, move, &undo);
    }
    return board;
}

std::vector<std::string> generated(const Board& board, bool noisy)
{
    Move moves[MAX_MOVES];
    int count = 0;
    (noisy ? genAllNoisyMoves : genAllQuietMoves)(&board, moves, &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) out.push_back(text(moves[i], board.isChess960));
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Make, DoublePushKeysAndEnPassant)
{
    Board start = boardOf(StartPosition);
    Board b     = play(StartPosition, { "e2e4" });
    EXPECT_EQ(b.enPassantSquare, -1);
    EXPECT_EQ(b.key,
        start.key ^ ZobristKeys[WHITE_PAWN][sq("e2")] ^ ZobristKeys[WHITE_PAWN][sq("e4")]
            ^ ZobristTurnKey);
    EXPECT_EQ(b.fullMoveNumber, 1);
    EXPECT_EQ(b.keyHistoryLength, 1);
    EXPECT_EQ(b.keyHistory[0], start.key);

    b = play(StartPosition, { "e2e4", "a7a6", "e4e5", "d7d5" });
    EXPECT_EQ(b.enPassantSquare, sq("d6"));
    EXPECT_EQ(b.fullMoveNumber, 3);
    EXPECT_EQ(b.key ^ ZobristEnpassKeys[3], boardOf(fenOf(b).c_str()).key ^ ZobristEnpassKeys[3]);

    Move exd6 = findMove(&b, "e5d6");
    ASSERT_EQ(moveType(exd6), MOVE_ENPASS);
    Board before = b;
    UndoRecord undo;
    applyMove(&b, exd6, &undo);
    EXPECT_EQ(b.pieceOn[sq("d5")], EMPTY);
    EXPECT_EQ(b.pieceOn[sq("d6")], WHITE_PAWN);
    EXPECT_EQ(undo.capturedPiece, BLACK_PAWN);
    EXPECT_EQ(b.halfMoveClock, 0);
    EXPECT_EQ(b.enPassantSquare, -1);
    revertMove(&b, exd6, &undo);
    EXPECT_TRUE(sameBoard(before, b));
}

TEST(Make, CastlingStandardAndChess960)
{
    const char* fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 10";
    Board b         = boardOf(fen);
    Move oo         = findMove(&b, "e1g1");
    ASSERT_EQ(oo, makeMove(sq("e1"), sq("h1"), MOVE_CASTLE));
    EXPECT_EQ(text(oo, 1), "e1h1");
    EXPECT_EQ(text(makeMove(sq("e8"), sq("a8"), MOVE_CASTLE)), "e8c8");

    Board before = b;
    UndoRecord undo;
    applyMove(&b, oo, &undo);
    EXPECT_EQ(b.pieceOn[sq("g1")], WHITE_KING);
    EXPECT_EQ(b.pieceOn[sq("f1")], WHITE_ROOK);
    EXPECT_EQ(b.pieceOn[sq("e1")], EMPTY);
    EXPECT_EQ(b.pieceOn[sq("h1")], EMPTY);
    EXPECT_EQ(b.castlingRooks, bits("a8 h8"));
    EXPECT_EQ(b.halfMoveClock, 4);
    EXPECT_EQ(b.key, boardOf(fenOf(b).c_str()).key);
    revertMove(&b, oo, &undo);
    EXPECT_TRUE(sameBoard(before, b));

    // King on f1, rook on g1: the king lands on the rook's square and the rook on the king's.
    b  = boardOf("r3k2r/8/8/8/8/8/8/1R3KR1 w GB - 0 1", 1);
    oo = findMove(&b, "f1g1");
    ASSERT_EQ(moveType(oo), MOVE_CASTLE);
    before = b;
    applyMove(&b, oo, &undo);
    EXPECT_EQ(b.pieceOn[sq("g1")], WHITE_KING);
    EXPECT_EQ(b.pieceOn[sq("f1")], WHITE_ROOK);
    EXPECT_EQ(b.byType[KING] & b.byColour[WHITE], bits("g1"));
    EXPECT_EQ(b.byType[ROOK] & b.byColour[WHITE], bits("b1 f1"));
    EXPECT_EQ(b.key, boardOf(fenOf(b).c_str(), 1).key);
    revertMove(&b, oo, &undo);
    EXPECT_TRUE(sameBoard(before, b));
}

TEST(Make, PromotionCaptureRemovesCastlingRight)
{
    Board b = boardOf("r3k2r/6P1/8/8/8/8/8/4K3 w kq - 0 1");
    Move m  = findMove(&b, "g7h8q");
    ASSERT_NE(m, MOVE_NONE);
    Board before = b;
    UndoRecord undo;
    applyMove(&b, m, &undo);
    EXPECT_EQ(b.castlingRooks, bits("a8"));
    EXPECT_EQ(b.pieceOn[sq("h8")], WHITE_QUEEN);
    EXPECT_EQ(undo.capturedPiece, BLACK_ROOK);
    EXPECT_EQ(b.key, boardOf(fenOf(b).c_str()).key);
    EXPECT_EQ(b.materialPsqt, boardOf(fenOf(b).c_str()).materialPsqt);
    revertMove(&b, m, &undo);
    EXPECT_TRUE(sameBoard(before, b));
}

TEST(Make, IllegalAndNullMovesLeaveTheBoardUnchanged)
{
    Board b      = boardOf("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
    Board before = b;
    UndoRecord undo;
    EXPECT_EQ(applyLegal(&b, makeMove(sq("e2"), sq("c3"), MOVE_NORMAL), &undo), 0);
    EXPECT_TRUE(sameBoard(before, b));
    EXPECT_EQ(applyLegal(&b, makeMove(sq("e1"), sq("d1"), MOVE_NORMAL), &undo), 1);

    b      = boardOf("4k3/8/8/3pP3/8/8/8/4K3 w - d6 5 7");
    before = b;
    applyNullMove(&b, &undo);
    EXPECT_EQ(b.sideToMove, BLACK);
    EXPECT_EQ(b.enPassantSquare, -1);
    EXPECT_EQ(b.halfMoveClock, 6);
    EXPECT_EQ(b.key, boardOf("4k3/8/8/3pP3/8/8/8/4K3 b - - 6 7").key);
    revertNullMove(&b, &undo);
    EXPECT_TRUE(sameBoard(before, b));
}

TEST(Make, FullMoveNumber)
{
    Board b = boardOf(StartPosition);
    UndoRecord u1, u2;
    Move e4 = findMove(&b, "e2e4");
    applyMove(&b, e4, &u1);
    EXPECT_EQ(b.fullMoveNumber, 1);
    Move e5 = findMove(&b, "e7e5");
    applyMove(&b, e5, &u2);
    EXPECT_EQ(b.fullMoveNumber, 2);
    revertMove(&b, e5, &u2);
    EXPECT_EQ(b.fullMoveNumber, 1);
}

// A full history drops its oldest key, for real and null moves alike, and never grows past 512.
TEST(Make, KeyHistoryKeepsTheNewest512Keys)
{
    Board b               = boardOf(StartPosition);
    const char* shuffle[] = { "g1f3", "g8f6", "f3g1", "f6g8" };
    std::vector<uint64_t> keys;
    UndoRecord undo;
    for (int i = 0; i < 600; i++) {
        keys.push_back(b.key);
        applyMove(&b, findMove(&b, shuffle[i % 4]), &undo);
        ASSERT_LE(b.keyHistoryLength, KEY_HISTORY_SIZE);
    }
    EXPECT_EQ(b.keyHistoryLength, KEY_HISTORY_SIZE);
    for (int i = 0; i < KEY_HISTORY_SIZE; i++)
        ASSERT_EQ(b.keyHistory[i], keys[600 - KEY_HISTORY_SIZE + i]) << i;

    uint64_t last = b.key;
    applyNullMove(&b, &undo);
    EXPECT_EQ(b.keyHistoryLength, KEY_HISTORY_SIZE);
    EXPECT_EQ(b.keyHistory[KEY_HISTORY_SIZE - 1], last);
    EXPECT_EQ(b.keyHistory[0], keys[600 - KEY_HISTORY_SIZE + 1]);
}

TEST(MoveText, UciForm)
{
    EXPECT_EQ(text(makeMove(sq("e7"), sq("e8"), MOVE_PROMOTION | PROMOTE_TO_QUEEN)), "e7e8q");
    EXPECT_EQ(text(makeMove(sq("e2"), sq("d1"), MOVE_PROMOTION | PROMOTE_TO_KNIGHT)), "e2d1n");
    EXPECT_EQ(text(makeMove(sq("a7"), sq("b8"), MOVE_PROMOTION | PROMOTE_TO_BISHOP)), "a7b8b");
    EXPECT_EQ(text(makeMove(sq("h2"), sq("h1"), MOVE_PROMOTION | PROMOTE_TO_ROOK)), "h2h1r");
    EXPECT_EQ(text(makeMove(sq("g1"), sq("f3"), MOVE_NORMAL)), "g1f3");
    EXPECT_EQ(text(makeMove(sq("b1"), sq("a1"), MOVE_CASTLE)), "b1c1");
    EXPECT_EQ(text(makeMove(sq("b1"), sq("a1"), MOVE_CASTLE), 1), "b1a1");
}

TEST(Generate, CheckNarrowing)
{
    // Double check (rook e8, knight f3): king moves only, captures with the noisy generator.
    Board b = boardOf("4r1k1/8/8/8/8/5n2/3P4/R3K2R w KQ - 0 1");
    EXPECT_EQ(popcount(b.checkers), 2);
    EXPECT_EQ(sorted(generated(b, true)), std::vector<std::string> {});
    EXPECT_EQ(sorted(generated(b, false)), sorted({ "e1d1", "e1e2", "e1f1", "e1f2" }));

    // Knight check: no interpositions, no castling; captures of the checker, king captures,
    // e.p. and promotions.
    b = boardOf("4k3/1P6/8/3pP3/8/3n4/8/R3K2R w KQ d6 0 1");
    EXPECT_EQ(sorted(generated(b, false)), sorted({ "e1d1", "e1d2", "e1e2", "e1f1", "e1f2" }));
    EXPECT_EQ(generated(b, true),
        std::vector<std::string>({ "e5d6", "b7b8q", "b7b8r", "b7b8b", "b7b8n" }));

    // Slider check: interpositions strictly between king and checker, and king steps to every
    // empty neighbour, d2 on the checking line included.
    b = boardOf("4k3/8/8/b7/4N3/8/2P5/4K3 w - - 0 1");
    EXPECT_EQ(sorted(generated(b, false)),
        sorted({ "c2c3", "e4c3", "e4d2", "e1d1", "e1d2", "e1e2", "e1f1", "e1f2" }));
    // A double push that lands between king and checker is produced, the single push that
    // does not block is not.
    b                               = boardOf("7k/8/8/8/K6q/8/4P3/8 w - - 0 1");
    std::vector<std::string> quiets = generated(b, false);
    EXPECT_EQ(std::count(quiets.begin(), quiets.end(), "e2e4"), 1);
    EXPECT_EQ(std::count(quiets.begin(), quiets.end(), "e2e3"), 0);
}

// The whole order of both generators, which the search's move ordering inherits: en passant,
// pawn captures by direction, promotions, then knights, diagonal sliders, straight sliders and
// the king, each group ascending by square (queens appear in both slider groups).
TEST(Generate, FullOrderOfBothGenerators)
{
    Board b = boardOf("r1b3k1/1P6/8/2PpPp1p/6P1/n1nQN3/BP3n2/4K2R w - d6 0 1");
    EXPECT_EQ(generated(b, true),
        std::vector<std::string>({ "c5d6", "e5d6", "b2a3", "g4f5", "b2c3", "g4h5", "b7b8q", "b7b8r",
            "b7b8b", "b7b8n", "b7a8q", "b7a8r", "b7a8b", "b7a8n", "b7c8q", "b7c8r", "b7c8b",
            "b7c8n", "e3d5", "e3f5", "a2d5", "d3f5", "h1h5", "d3c3", "d3d5", "e1f2" }));

    // Black's first capture direction is towards the h-file, so e5 comes before c5.
    b = boardOf("1n1qk2r/p7/3p4/2N1N3/8/8/8/4K3 b k - 0 1");
    EXPECT_EQ(generated(b, true), std::vector<std::string>({ "d6e5", "d6c5" }));
    EXPECT_EQ(generated(b, false),
        std::vector<std::string>({ "d6d5", "a7a6", "a7a5", "b8a6", "b8c6", "b8d7", "d8h4", "d8a5",
            "d8g5", "d8b6", "d8f6", "d8c7", "d8e7", "d8d7", "d8c8", "h8h1", "h8h2", "h8h3", "h8h4",
            "h8h5", "h8h6", "h8h7", "h8f8", "h8g8", "e8d7", "e8e7", "e8f7", "e8f8", "e8g8" }));
}

TEST(Generate, OrderOfPromotionsPushesAndCastling)
{
    Board b                        = boardOf("4k3/P7/8/8/8/8/4P3/R3K2R w KQ - 0 1");
    std::vector<std::string> noisy = generated(b, true);
    EXPECT_EQ(noisy, std::vector<std::string>({ "a7a8q", "a7a8r", "a7a8b", "a7a8n" }));
    std::vector<std::string> quiet = generated(b, false);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "a7a8"), 0);
    EXPECT_EQ(quiet[0], "e2e3");
    EXPECT_EQ(quiet[1], "e2e4");
    // Castling comes last, queen side (lower rook square) first, encoded king takes rook.
    EXPECT_EQ(quiet[quiet.size() - 2], "e1c1");
    EXPECT_EQ(quiet.back(), "e1g1");

    // Blocked double push; castling through an attacked square or past a piece is not produced,
    // an attacked rook square does not matter (b1 on the queen side).
    b     = boardOf("1r2k3/8/8/8/4n3/8/4P3/RN2K2R w KQ - 0 1");
    quiet = generated(b, false);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "e2e4"), 0);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "e1c1"), 0); // knight on b1
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "e1g1"), 1);
    b     = boardOf("1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    quiet = generated(b, false);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "e1c1"), 1);
    b     = boardOf("3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    quiet = generated(b, false);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "e1c1"), 0); // d1 attacked
    b     = boardOf("4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    quiet = generated(b, false);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "e1g1"), 0); // f1 attacked

    // Chess960: king already on its destination g1, rook on h1; the rook on the king's target
    // square (rook on g1 for king on f1) does not block.
    b     = boardOf("4k3/8/8/8/8/8/8/6KR w H - 0 1", 1);
    quiet = generated(b, false);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "g1h1"), 1);
    b     = boardOf("4k3/8/8/8/8/8/8/5KR1 w G - 0 1", 1);
    quiet = generated(b, false);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "f1g1"), 1);
}

TEST(Generate, PseudoLegality)
{
    Board b = boardOf("r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1");
    struct {
        Move move;
        int accepted;
    } cases[] = {
        { MOVE_NONE, 0 }, { MOVE_NULL, 0 }, { makeMove(sq("e1"), sq("h1"), MOVE_CASTLE), 1 },
        { makeMove(sq("e1"), sq("a1"), MOVE_CASTLE), 1 },
        { makeMove(sq("e1"), sq("h1"), MOVE_CASTLE | PROMOTE_TO_QUEEN), 0 },
        { makeMove(sq("e1"), sq("g1"), MOVE_CASTLE), 0 },
        { makeMove(sq("e1"), sq("d2"), MOVE_NORMAL), 1 },
        { makeMove(sq("e1"), sq("d2"), MOVE_NORMAL | PROMOTE_TO_QUEEN), 0 },
        { makeMove(sq("b7"), sq("b8"), MOVE_NORMAL), 0 },
        { makeMove(sq("b7"), sq("b8"), MOVE_PROMOTION | PROMOTE_TO_KNIGHT), 1 },
        { makeMove(sq("b7"), sq("a8"), MOVE_PROMOTION | PROMOTE_TO_QUEEN), 1 },
        { makeMove(sq("b7"), sq("c8"), MOVE_PROMOTION | PROMOTE_TO_QUEEN), 0 },
        { makeMove(sq("e5"), sq("e6"), MOVE_PROMOTION | PROMOTE_TO_QUEEN), 0 },
        { makeMove(sq("e5"), sq("d6"), MOVE_ENPASS), 1 },
        { makeMove(sq("e5"), sq("f6"), MOVE_ENPASS), 0 },
        { makeMove(sq("e5"), sq("e6"), MOVE_NORMAL), 1 },
        { makeMove(sq("e5"), sq("d6"), MOVE_NORMAL), 0 },
        { makeMove(sq("a1"), sq("a8"), MOVE_NORMAL), 1 },
        { makeMove(sq("a1"), sq("b2"), MOVE_NORMAL), 0 },
        { makeMove(sq("a1"), sq("e1"), MOVE_NORMAL), 0 },
        { makeMove(sq("a8"), sq("a1"), MOVE_NORMAL), 0 }, // not the side to move
        { makeMove(sq("c3"), sq("c4"), MOVE_NORMAL), 0 }, // empty square
    };
    for (auto& c : cases) EXPECT_EQ(moveIsPseudoLegal(&b, c.move), c.accepted) << text(c.move);

    b = boardOf("4k3/8/8/8/8/8/P7/4K3 w - - 0 1");
    EXPECT_EQ(moveIsPseudoLegal(&b, makeMove(sq("a2"), sq("a4"), MOVE_NORMAL)), 1);
    EXPECT_EQ(moveIsPseudoLegal(&b, makeMove(sq("a2"), sq("a3"), MOVE_NORMAL)), 1);
    b = boardOf("4k3/8/8/8/8/n7/P7/4K3 w - - 0 1");
    EXPECT_EQ(moveIsPseudoLegal(&b, makeMove(sq("a2"), sq("a4"), MOVE_NORMAL)), 0);
    // Castling is refused in check.
    b = boardOf("4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1");
    EXPECT_EQ(moveIsPseudoLegal(&b, makeMove(sq("e1"), sq("h1"), MOVE_CASTLE)), 0);

    // Every generated move is pseudo-legal, in every suite position.
    for (const PerftCase& c : readPerftSuite(StandardSuite)) {
        Board p = boardOf(c.fen.c_str());
        Move moves[MAX_MOVES];
        int count = 0;
        genAllNoisyMoves(&p, moves, &count);
        genAllQuietMoves(&p, moves, &count);
        for (int i = 0; i < count; i++) EXPECT_TRUE(moveIsPseudoLegal(&p, moves[i])) << c.fen;
    }
}

} // namespace
