#pragma once

// The network's value scaled by the material left on the board, for a network that overrates
// or underrates the endings. Switched by entries of the search's table; the classical table
// keeps it off.

#include <algorithm>
#include <cstdint>

#include "board/board.h"
#include "eval/evaluation.h"
#include "search/params.h"
#include "search/see.h"

constexpr int MaterialScaleUnit = 1024;

// Non-pawn material in the units of the search's exchange values (pawns excluded). Inline, as
// every evaluation of the network's search asks for it.
inline int nonPawnMaterial(const Board* board)
{
    int material = 0;
    for (int type = KNIGHT; type <= QUEEN; type++)
        material += popcount(board->byType[type]) * SEEPieceValues[type];
    return material;
}

// value * (base + nonPawnMaterial / divisor) / MaterialScaleUnit, for params that switch the
// scaling on, held within the network's value limit.
inline int scaledByMaterial(const SearchParams* params, const Board* board, int value)
{
    const int factor
        = params->materialScaleBase + nonPawnMaterial(board) / params->materialScaleDivisor;
    const int scaled = (int)((int64_t)value * factor / MaterialScaleUnit);
    return std::clamp(scaled, -NetworkValueLimit, NetworkValueLimit);
}
