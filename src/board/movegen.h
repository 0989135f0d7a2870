#pragma once

// Pseudo-legal generation of noisy (captures, promotions) and quiet moves, the filtered legal
// list, the pseudo-legality test for remembered moves, and perft.

#include "board/move.h"

struct Board;

void genAllNoisyMoves(const Board* board, Move* moves, int* count);
void genAllQuietMoves(const Board* board, Move* moves, int* count);

// The same lists in the same order, with the move picker's ordering value of each move stored in
// values at the move's index, read while the generator has the moving piece at hand.
// Noisy moves: victimValues[type of the captured piece (6: none)] less the moving piece's type,
// plus victimValues[QUEEN] for a queen promotion; en passant captures a pawn.
void genValuedNoisyMoves(
    const Board* board, const int* victimValues, Move* moves, int* values, int* count);

// The same with a capture history on top: offset plus table[moving type][to][victim type] /
// divisor added to each value, the table that of the side to move.
struct CaptureHistories {
    const int16_t (*table)[64][8];
    int divisor;
    int offset;
};
void genCaptureHistoryNoisyMoves(const Board* board, const int* victimValues,
    const CaptureHistories* histories, Move* moves, int* values, int* count);

// Quiet moves: the sum of butterfly[from][to], counter[type][to] and followUp[type][to], type
// that of the moving piece.
struct QuietHistories {
    const int16_t (*butterfly)[64];
    const int16_t (*counter)[64];
    const int16_t (*followUp)[64];
};
void genValuedQuietMoves(
    const Board* board, const QuietHistories* histories, Move* moves, int* values, int* count);

void genAllLegalMoves(Board* board, Move* moves, int* count);
int moveIsPseudoLegal(const Board* board, Move move);
uint64_t perft(Board* board, int depth);
