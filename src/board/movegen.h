#pragma once

// Pseudo-legal generation of noisy (captures, promotions) and quiet moves, the filtered legal
// list, the pseudo-legality test for remembered moves, and perft.

#include "board/move.h"

struct Board;

void genAllNoisyMoves(const Board* board, Move* moves, int* count);
void genAllQuietMoves(const Board* board, Move* moves, int* count);

// The history tables that order quiet moves: a move's value is the sum of
// butterfly[from][to], counter[type][to] and followUp[type][to], type that of the moving piece.
struct QuietHistories {
    const int16_t (*butterfly)[64];
    const int16_t (*counter)[64];
    const int16_t (*followUp)[64];
};

// genAllQuietMoves, the same moves in the same order, with each move's history value stored in
// values at the move's index.
void genScoredQuietMoves(
    const Board* board, const QuietHistories* histories, Move* moves, int* values, int* count);
void genAllLegalMoves(Board* board, Move* moves, int* count);
int moveIsPseudoLegal(const Board* board, Move move);
uint64_t perft(Board* board, int depth);
