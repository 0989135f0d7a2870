#pragma once

// The network's output layer: the squared and clipped accumulators of both sides against the
// output weights of the bucket the number of pieces chooses, scaled to centipawns.

#include <cstdint>

#include "eval/nnue.h"
#include "eval/nnue_accumulator.h"

// The output bucket of a position with this many pieces (2..32).
inline int nnueBucket(int pieceCount) { return (pieceCount - 2) / 4; }

// The network's value in centipawns from the side to move's view.
int nnueEvaluate(const Network* network, const Accumulator* acc, int sideToMove, int pieceCount);

// The output sum before the scaling, in the plain form and in each vector form this program
// has: us and them are the two halves of the accumulator, weights the bucket's 2 * NnueHidden
// weights.
int32_t nnueOutputSumPlain(const int16_t* us, const int16_t* them, const int16_t* weights);
int32_t nnueOutputSumVector(const int16_t* us, const int16_t* them, const int16_t* weights);
#if defined(__SSE2__)
int32_t nnueOutputSumSSE2(const int16_t* us, const int16_t* them, const int16_t* weights);
#endif
#if defined(__AVX2__)
int32_t nnueOutputSumAVX2(const int16_t* us, const int16_t* them, const int16_t* weights);
#endif
#if defined(__ARM_NEON)
int32_t nnueOutputSumNEON(const int16_t* us, const int16_t* them, const int16_t* weights);
#endif
// The name of the form nnueOutputSumVector uses: "AVX2", "SSE2", "NEON" or "plain".
extern const char* const NnueVectorForm;
