#include "search/correction.h"

#include "eval/evaluation.h"
#include "search/see.h"

void updateCorrectionHistory(const CorrectionSlots& slots, int eval, int best, int bound, int depth)
{
    // Mates and tablebase results are no error of the evaluation's.
    if (std::abs(best) >= CorrectedEvalLimit || !correctionAgrees(bound, best, eval)) return;
    for (int16_t* entry : { slots.pawns, slots.white, slots.black })
        *entry = (int16_t)updatedCorrection(*entry, eval, best, depth);
}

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
    const int scaled = (int)((int64_t)value * factor / MaterialScaleUnit);
    return std::clamp(scaled, -NetworkValueLimit, NetworkValueLimit);
}
