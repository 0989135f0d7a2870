#include "search/correction.h"

#include "eval/evaluation.h"
#include "search/see.h"

void updateCorrectionHistory(
    CorrectionHistory* history, const Board* board, int eval, int best, int bound, int depth)
{
    // Mates and tablebase results are no error of the evaluation's.
    if (std::abs(best) >= CorrectedEvalLimit || !correctionAgrees(bound, best, eval)) return;
    const int us        = board->sideToMove;
    const int mask      = CorrectionEntries - 1;
    int16_t* entries[3] = {
        &history->pawns[us][pawnStructureKey(board) & mask],
        &history->pieces[us][WHITE][pieceStructureKey(board, WHITE) & mask],
        &history->pieces[us][BLACK][pieceStructureKey(board, BLACK) & mask],
    };
    for (int16_t* entry : entries) *entry = (int16_t)updatedCorrection(*entry, eval, best, depth);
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
