/*
 * Applies one finished node's result to the correction entries its slots point to.
 */
#include "search/correction.h"

#include <cstdlib>

void updateCorrectionHistory(const CorrectionSlots& slots, int eval, int best, int bound, int depth)
{
    // Mates and tablebase results are no error of the evaluation's.
    if (std::abs(best) >= CorrectedEvalLimit || !correctionAgrees(bound, best, eval)) return;
    // From entry 0, a depth 7 result 32 above eval stores 32 * 256 * 8 / 256 = 256, one unit.
    for (int16_t* entry : { slots.pawns, slots.white, slots.black })
        *entry = (int16_t)updatedCorrection(*entry, eval, best, depth);
#ifdef TARNWICK_TUNE
    if (slots.continuation)
        *slots.continuation = (int16_t)updatedCorrection(*slots.continuation, eval, best, depth);
#endif
}
