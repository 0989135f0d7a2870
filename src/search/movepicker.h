#pragma once

// Staged move ordering: the table move, winning captures and promotions, two killers, the
// counter move, quiet moves by history, then the losing captures. Each class is generated only
// when it is reached, so an early cutoff saves the rest of the work.

#include <cstdint>

#include "board/movegen.h"
#include "search/thread.h"

enum : int {
    PICK_TABLE_MOVE = 0,
    PICK_GEN_NOISY  = 1,
    PICK_GOOD_NOISY = 2,
    PICK_KILLER_1   = 3,
    PICK_KILLER_2   = 4,
    PICK_COUNTER    = 5,
    PICK_GEN_QUIET  = 6,
    PICK_QUIET      = 7,
    PICK_BAD_NOISY  = 8,
    PICK_DONE       = 9,
};

extern const int MVVLVAValues[8];

struct MovePicker {
    int noisySize;
    int noisyLeft;
    int quietLeft;
    int stage;
    int height;
    int noisyOnly;
    int threshold;
    int values[256]; // each ordering value packed with its entry's index, see bestIndex
    uint16_t moves[256];
    uint16_t tableMove;
    uint16_t killer1;
    uint16_t killer2;
    uint16_t counterMove;
    QuietHistories histories; // the node's history rows; not set in a noisy-only picker
    SearchThread* thread;
};

void initMovePicker(MovePicker* picker, SearchThread* thread, uint16_t tableMove, int height);
void initSingularMovePicker(
    MovePicker* picker, SearchThread* thread, uint16_t tableMove, int height);
void initNoisyMovePicker(MovePicker* picker, SearchThread* thread, int threshold);
uint16_t selectNextMove(MovePicker* picker, Board* board, int skipQuiets);

// The history rows of a node at a height: the butterfly table of the side to move and the
// counter-move and follow-up rows keyed by the moves one and two plies back (rows of zeros
// without such a move). They point into the live tables, so that a value read through them later
// in the node is the current one.
QuietHistories quietHistoriesAt(const SearchThread* thread, int height);

// The three history values of a quiet move through the rows of its node. Inline, as the search
// asks for them at every quiet move.
inline void historyScores(const QuietHistories* rows, const Board* board, uint16_t move, int* hist,
    int* cmHist, int* fmHist)
{
    const int from = moveFrom(move), to = moveTo(move);
    const int type = pieceType(board->pieceOn[from]);
    *hist          = rows->butterfly[from][to];
    *cmHist        = rows->counter[type][to];
    *fmHist        = rows->followUp[type][to];
}

// The capture-history entry of a noisy move of the side to move, before it is made.
inline int16_t* captureHistoryEntry(SearchThread* thread, const Board* board, uint16_t move)
{
    const int from = moveFrom(move), to = moveTo(move);
    const int victim = moveType(move) == MOVE_ENPASS ? PAWN : pieceType(board->pieceOn[to]);
    return &thread->captureHistory[board->sideToMove][pieceType(board->pieceOn[from])][to][victim];
}
// Larger than any capture history / divisor can take away.
constexpr int CaptureOrderOffset = 1 << 15;

// The same for a single move at a height.
inline void getHistoryScores(
    const SearchThread* thread, uint16_t move, int height, int* hist, int* cmHist, int* fmHist)
{
    const QuietHistories rows = quietHistoriesAt(thread, height);
    historyScores(&rows, &thread->board, move, hist, cmHist, fmHist);
}
