#pragma once

// The network's value scaled by the material left on the board, for a network that overrates
// or underrates the endings. Switched by entries of the search's table; the classical table
// keeps it off.

#include "board/board.h"
#include "search/params.h"

constexpr int MaterialScaleUnit = 1024;

// Non-pawn material in the units of the search's exchange values (pawns excluded).
int nonPawnMaterial(const Board* board);

// value * (base + nonPawnMaterial / divisor) / MaterialScaleUnit, for params that switch the
// scaling on, held within the network's value limit.
int scaledByMaterial(const SearchParams* params, const Board* board, int value);
