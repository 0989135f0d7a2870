#pragma once

// Pseudo-legal generation of noisy (captures, promotions) and quiet moves, the filtered legal
// list, the pseudo-legality test for remembered moves, and perft.

#include "board/move.h"

struct Board;

void genAllNoisyMoves(const Board* board, Move* moves, int* count);
void genAllQuietMoves(const Board* board, Move* moves, int* count);
void genAllLegalMoves(Board* board, Move* moves, int* count);
int moveIsPseudoLegal(const Board* board, Move move);
uint64_t perft(Board* board, int depth);
