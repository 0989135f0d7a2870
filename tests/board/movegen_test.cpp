/*
 * Holds the generators that return a value beside each move to the plain generators. For each
 * suite position and each of its legal children the noisy lists are compared first, then the quiet
 * ones, move for move, and the values are worked out again from the same tables the generators
 * were given. The tables come from a fixed seed, so a failure can be repeated.
 */
#include "board_tables.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The valued generators give the plain lists, in the same order, and beside each move the value
// their comment promises, in every position of both perft suites and their children.
TEST(MoveGeneration, ValuedListsMatchThePlainOnes)
{
    static const int VictimValues[8] = { 100, 450, 475, 700, 1300, 0, 0, 0 };
    static int16_t butterfly[64][64], counter[6][64], followUp[6][64];
    std::mt19937 rng(7);
    // The cast keeps the low 16 bits, so the entries cover negative numbers as well as positive
    // ones.
    for (auto& row : butterfly)
        for (int16_t& v : row) v = (int16_t)rng();
    for (int t = 0; t < 6; t++)
        for (int sq = 0; sq < 64; sq++) {
            counter[t][sq]  = (int16_t)rng();
            followUp[t][sq] = (int16_t)rng();
        }
    const QuietHistories histories { butterfly, counter, followUp };
    // A divisor that does not divide most entries, so that the rounding of negative ones shows.
    static int16_t captureTable[6][64][8];
    for (auto& piece : captureTable)
        for (auto& square : piece)
            for (int16_t& v : square) v = (int16_t)rng();
    const CaptureHistories captures { captureTable, 7, 1 << 15 };

    int positions = 0;
    for (int chess960 = 0; chess960 < 2; chess960++) {
        const char* path                   = chess960 ? Chess960Suite : StandardSuite;
        const std::vector<PerftCase> cases = readPerftSuite(path);
        ASSERT_GT(cases.size(), 100u) << path;
        for (const PerftCase& c : cases) {
            Board root = boardOf(c.fen.c_str(), chess960);
            Move children[MAX_MOVES];
            int childCount = 0;
            genAllLegalMoves(&root, children, &childCount);
            // Index -1 stands for the root itself. Each round starts from a fresh copy of it, so
            // the move made need not be taken back.
            for (int i = -1; i < childCount; i++) {
                Board board = root;
                UndoRecord undo;
                if (i >= 0) applyMove(&board, children[i], &undo);

                Move plain[MAX_MOVES], valued[MAX_MOVES], withHistory[MAX_MOVES];
                int values[MAX_MOVES], historyValues[MAX_MOVES];
                int plainCount = 0, valuedCount = 0, historyCount = 0;
                genAllNoisyMoves(&board, plain, &plainCount);
                genValuedNoisyMoves(&board, VictimValues, valued, values, &valuedCount);
                genCaptureHistoryNoisyMoves(
                    &board, VictimValues, &captures, withHistory, historyValues, &historyCount);
                ASSERT_EQ(valuedCount, plainCount) << fenOf(board);
                ASSERT_EQ(historyCount, plainCount) << fenOf(board);
                for (int m = 0; m < plainCount; m++) {
                    const Move move = plain[m];
                    ASSERT_EQ(valued[m], move) << fenOf(board);
                    ASSERT_EQ(withHistory[m], move) << fenOf(board);
                    const int to = moveTo(move);
                    // En passant lands on an empty square, so the victim cannot be read from the
                    // board there.
                    const int victim
                        = moveType(move) == MOVE_ENPASS ? PAWN : pieceType(board.pieceOn[to]);
                    const int mover = pieceType(board.pieceOn[moveFrom(move)]);
                    const int queen = (move & 0xF000) == 0xF000 ? VictimValues[QUEEN] : 0;
                    // The victim decides and the mover only breaks ties: for a victim worth 700,
                    // mover type 0 gives 700 and type 4 gives 696, still far above the 475 of the
                    // next victim down.
                    const int value = VictimValues[victim] - mover + queen;
                    EXPECT_EQ(values[m], value) << fenOf(board) << " move " << m;
                    // Integer division rounds towards zero: an entry of -10 with divisor 7 adds
                    // -1, where rounding down would add -2.
                    EXPECT_EQ(historyValues[m],
                        value + captures.offset
                            + captureTable[mover][to][victim] / captures.divisor)
                        << fenOf(board) << " move " << m;
                }

                // genAllQuietMoves writes on from the count it is given, so without this reset the
                // noisy moves would stay at the head of the list.
                plainCount = valuedCount = 0;
                genAllQuietMoves(&board, plain, &plainCount);
                genValuedQuietMoves(&board, &histories, valued, values, &valuedCount);
                ASSERT_EQ(valuedCount, plainCount) << fenOf(board);
                for (int m = 0; m < plainCount; m++) {
                    const Move move = plain[m];
                    ASSERT_EQ(valued[m], move) << fenOf(board);
                    const int from = moveFrom(move), to = moveTo(move);
                    const int type = pieceType(board.pieceOn[from]);
                    EXPECT_EQ(
                        values[m], butterfly[from][to] + counter[type][to] + followUp[type][to])
                        << fenOf(board) << " move " << m;
                }
                positions++;
            }
        }
    }
    EXPECT_GT(positions, 5000);
}

} // namespace
