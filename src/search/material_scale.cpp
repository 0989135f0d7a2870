/*
 * Scales an evaluation by a factor that grows with the non-pawn material, then clamps it to the
 * network's limit.
 */
#include "search/material_scale.h"

#include <algorithm>
#include <cstdint>

#include "eval/evaluation.h"
#include "search/see.h"

int nonPawnMaterial(const Board* board)
{
    int material = 0;
    for (int type = KNIGHT; type <= QUEEN; type++)
        material += popcount(board->byType[type]) * SEEPieceValues[type];
    return material;
}

int scaledByMaterial(const SearchParams* params, const Board* board, int value)
{
    const int factor
        = params->materialScaleBase + nonPawnMaterial(board) / params->materialScaleDivisor;
    // The product is formed in 64 bits, so it cannot overflow before the division.
    const int scaled = (int)((int64_t)value * factor / MaterialScaleUnit);
    return std::clamp(scaled, -NetworkValueLimit, NetworkValueLimit);
}
