#pragma once

// Static exchange evaluation: whether the capture sequence a move starts on its destination
// square gains at least a threshold for the side to move.

#include <cstdint>

struct Board;

// Indexed by piece type; slot 6 is the type of an empty square.
extern const int SEEPieceValues[8];

int staticExchangeEvaluation(const Board* board, uint16_t move, int threshold);
