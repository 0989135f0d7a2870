#pragma once

// The draws the search scores without searching: the fifty-move rule, repetition and
// insufficient material.

#include <algorithm>

#include "board/bitboard.h"
#include "board/board.h"

// The tests, inlined into both searches (every node asks them) and behind the functions
// below, which the rest of the engine calls.
[[gnu::always_inline]] inline bool drawnByFiftyMoveRule(const Board* board)
{
    return board->halfMoveClock > 99;
}

// One earlier occurrence inside the search path is enough; a position that also occurred at or
// before the root must have occurred twice before. Only positions since the last capture or
// pawn move, with the same side to move, can repeat.
[[gnu::always_inline]] inline bool drawnByRepetition(const Board* board, int height)
{
    const int n     = board->keyHistoryLength;
    const int first = std::max(n - board->halfMoveClock, 0);
    bool seen       = false;
    for (int i = n - 2; i >= first; i -= 2) {
        if (board->keyHistory[i] != board->key) continue;
        if (i > n - height || seen) return true;
        seen = true;
    }
    return false;
}

[[gnu::always_inline]] inline bool drawnByInsufficientMaterial(const Board* board)
{
    if (board->byType[PAWN] | board->byType[ROOK] | board->byType[QUEEN]) return false;
    if (popcount(board->byColour[WHITE]) > 1 && popcount(board->byColour[BLACK]) > 1) return false;
    const int knights = popcount(board->byType[KNIGHT]);
    const int bishops = popcount(board->byType[BISHOP]);
    return knights + bishops <= 1 || (bishops == 0 && knights <= 2);
}

[[gnu::always_inline]] inline bool drawnAtNode(const Board* board, int height)
{
    return drawnByFiftyMoveRule(board) || drawnByInsufficientMaterial(board)
        || drawnByRepetition(board, height);
}

int boardIsDrawn(const Board* board, int height);
int boardDrawnByFiftyMoveRule(const Board* board);
int boardDrawnByRepetition(const Board* board, int height);
int boardDrawnByInsufficientMaterial(const Board* board);
