#pragma once

// The search driver: one search from a position to a best move and a move to ponder on.

#include <cstdint>

struct Board;
struct SearchThread;
struct SearchLimits;

// Contempt options (centipawns): the draw penalty and the extra middlegame contempt.
extern int ContemptDrawPenalty;
extern int ContemptComplexity;

// Answers from the tablebases when they know the root; otherwise searches with the whole pool
// and returns the main thread's result of its last completed depth. best is a legal move
// whenever the position has one (the first legal move if not even depth 1 finished) and
// MOVE_NONE when it has none; ponder is MOVE_NONE when there is no expected reply. score, when
// given, receives the score of the last completed depth (side to move's view), or NoScore when
// no depth completed or the tablebases answered.
void getBestMove(SearchThread* threads, Board* board, SearchLimits* limits, uint16_t* best,
    uint16_t* ponder, int* score = nullptr);
