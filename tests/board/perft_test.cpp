#include "board_tables.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

const char* const Kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

TEST(Perft, StartPositionAndKiwipete)
{
    Board start                  = boardOf(StartPosition);
    const uint64_t startCounts[] = { 1, 20, 400, 8902, 197281, 4865609 };
    for (int depth = 0; depth <= 5; depth++) EXPECT_EQ(perft(&start, depth), startCounts[depth]);

    Board kiwi                  = boardOf(Kiwipete);
    const uint64_t kiwiCounts[] = { 1, 48, 2039, 97862, 4085603 };
    for (int depth = 0; depth <= 4; depth++) EXPECT_EQ(perft(&kiwi, depth), kiwiCounts[depth]);
}

TEST(Perft, NonPositiveDepthCountsOneLeaf)
{
    Board board = boardOf(Kiwipete);
    EXPECT_EQ(perft(&board, 0), 1u);
    EXPECT_EQ(perft(&board, -3), 1u);
}

// Every position of both suites at the depths whose counts stay small, so the whole run takes
// seconds; the full suites run through the program (tests/board/test_perft_suites.py).
void checkSuite(const char* path, int chess960, uint64_t maxCount)
{
    std::vector<PerftCase> cases = readPerftSuite(path);
    ASSERT_GT(cases.size(), 100u) << path;
    for (const PerftCase& c : cases) {
        Board board = boardOf(c.fen.c_str(), chess960);
        for (auto [depth, count] : c.counts) {
            if (count <= maxCount) {
                EXPECT_EQ(perft(&board, depth), count) << c.fen << " depth " << depth;
            }
        }
    }
}

TEST(Perft, StandardSuiteShallow) { checkSuite(StandardSuite, 0, 20000); }
TEST(Perft, Chess960SuiteShallow) { checkSuite(Chess960Suite, 1, 20000); }

// A Board must come back bit for bit; history entries beyond the length carry no meaning.
void expectSameBoard(const Board& a, const Board& b, const char* what)
{
    EXPECT_EQ(0, std::memcmp(&a, &b, offsetof(Board, keyHistory))) << what;
    EXPECT_EQ(
        0, std::memcmp(a.keyHistory, b.keyHistory, sizeof(uint64_t) * (size_t)a.keyHistoryLength))
        << what;
}

// After every make the incremental fields equal a from-scratch setup of the same position,
// and every unmake restores the Board exactly. applyLegal, which skips the test after the make
// for the moves it knows to be legal, answers as the make-and-test does and leaves the same Board,
// and keyAfterMove foretells the key of every move for which it promises the exact one.
void walk(Board* board, int depth, const std::string& root)
{
    if (depth == 0) return;
    Move moves[MAX_MOVES];
    int count = 0;
    genAllNoisyMoves(board, moves, &count);
    genAllQuietMoves(board, moves, &count);

    for (int i = 0; i < count; i++) {
        Board before = *board;
        Board tested = *board;
        UndoRecord undo;
        const int legal = applyLegal(&tested, moves[i], &undo);
        if (!legal) expectSameBoard(before, tested, root.c_str());
        const uint64_t predicted = keyAfterMove(board, moves[i]);
        applyMove(board, moves[i], &undo);
        ASSERT_EQ(legal, moveWasLegal(board)) << root << " move " << moves[i];
        if (moveType(moves[i]) == MOVE_NORMAL && board->castlingRooks == before.castlingRooks
            && before.enPassantSquare == -1 && board->enPassantSquare == -1) {
            ASSERT_EQ(predicted, board->key) << root << " move " << moves[i];
        }
        if (legal) {
            expectSameBoard(tested, *board, root.c_str());
            Board fresh = boardOf(fenOf(*board).c_str(), board->isChess960);
            char text[6];
            moveToString(moves[i], board->isChess960, text);
            std::string where = root + " after " + text;
            ASSERT_EQ(board->key, fresh.key) << where;
            ASSERT_EQ(board->pawnKingKey, fresh.pawnKingKey) << where;
            ASSERT_EQ(board->materialPsqt, fresh.materialPsqt) << where;
            ASSERT_EQ(board->checkers, fresh.checkers) << where;
            ASSERT_EQ(board->castlingRooks, fresh.castlingRooks) << where;
            ASSERT_EQ(0, std::memcmp(board->pieceOn, fresh.pieceOn, sizeof(fresh.pieceOn)))
                << where;
            for (int t = PAWN; t <= KING; t++)
                ASSERT_EQ(board->byType[t], fresh.byType[t]) << where;
            ASSERT_EQ(board->byColour[WHITE], fresh.byColour[WHITE]) << where;
            ASSERT_EQ(board->byColour[BLACK], fresh.byColour[BLACK]) << where;
            walk(board, depth - 1, root);
        }
        revertMove(board, moves[i], &undo);
        expectSameBoard(before, *board, root.c_str());
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(MakeUnmake, IncrementalStateMatchesRecomputation)
{
    for (auto [path, chess960] :
        { std::pair { StandardSuite, 0 }, std::pair { Chess960Suite, 1 } }) {
        for (const PerftCase& c : readPerftSuite(path)) {
            Board board = boardOf(c.fen.c_str(), chess960);
            walk(&board, 2, c.fen);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(MakeUnmake, LegalListMatchesPerftOne)
{
    for (const PerftCase& c : readPerftSuite(StandardSuite)) {
        Board board  = boardOf(c.fen.c_str());
        Board before = board;
        Move moves[MAX_MOVES];
        int count = 0;
        genAllLegalMoves(&board, moves, &count);
        EXPECT_EQ((uint64_t)count, perft(&board, 1)) << c.fen;
        expectSameBoard(before, board, c.fen.c_str());
    }
}

} // namespace
