// The output layer's sum in every form: the plain one, and the vector forms of the processors
// the programs are built for. All give the same 32-bit result, wrapped like the plain form: each
// clipped activation v times its weight fits in 16 bits (|w| <= 127), so a vector form multiplies
// v by w in 16 bits, then multiplies that by v again while adding neighbouring pairs into 32 bits
// (madd); integer addition wraps the same in any order. Loads are unaligned: the Windows stack
// gives no 32-byte alignment, and on aligned data they cost the same.

#include "eval/nnue_output.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

int32_t nnueOutputSumPlain(const int16_t* us, const int16_t* them, const int16_t* weights)
{
    uint32_t sum = 0;
    for (int j = 0; j < NnueHidden; j++) {
        const int v = us[j] < 0 ? 0 : us[j] > NnueQA ? NnueQA : us[j];
        const int w = weights[j];
        sum += (uint32_t)(v * w * v);
    }
    for (int j = 0; j < NnueHidden; j++) {
        const int v = them[j] < 0 ? 0 : them[j] > NnueQA ? NnueQA : them[j];
        const int w = weights[NnueHidden + j];
        sum += (uint32_t)(v * w * v);
    }
    return (int32_t)sum;
}

#if defined(__SSE2__)
int32_t nnueOutputSumSSE2(const int16_t* us, const int16_t* them, const int16_t* weights)
{
    const __m128i zero = _mm_setzero_si128(), qa = _mm_set1_epi16(NnueQA);
    __m128i sum              = zero;
    const int16_t* halves[2] = { us, them };
    for (int h = 0; h < 2; h++) {
        const int16_t* values = halves[h];
        const int16_t* w      = weights + h * NnueHidden;
        for (int j = 0; j < NnueHidden; j += 8) {
            const __m128i x = _mm_loadu_si128((const __m128i*)(values + j));
            const __m128i v = _mm_min_epi16(_mm_max_epi16(x, zero), qa);
            const __m128i p = _mm_mullo_epi16(v, _mm_loadu_si128((const __m128i*)(w + j)));
            sum             = _mm_add_epi32(sum, _mm_madd_epi16(p, v));
        }
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return _mm_cvtsi128_si32(sum);
}
#endif

#if defined(__AVX2__)
int32_t nnueOutputSumAVX2(const int16_t* us, const int16_t* them, const int16_t* weights)
{
    const __m256i zero = _mm256_setzero_si256(), qa = _mm256_set1_epi16(NnueQA);
    __m256i sum              = zero;
    const int16_t* halves[2] = { us, them };
    for (int h = 0; h < 2; h++) {
        const int16_t* values = halves[h];
        const int16_t* w      = weights + h * NnueHidden;
        for (int j = 0; j < NnueHidden; j += 16) {
            const __m256i x = _mm256_loadu_si256((const __m256i*)(values + j));
            const __m256i v = _mm256_min_epi16(_mm256_max_epi16(x, zero), qa);
            const __m256i p = _mm256_mullo_epi16(v, _mm256_loadu_si256((const __m256i*)(w + j)));
            sum             = _mm256_add_epi32(sum, _mm256_madd_epi16(p, v));
        }
    }
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    half         = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    half         = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
    return _mm_cvtsi128_si32(half);
}
#endif

#if defined(__ARM_NEON)
int32_t nnueOutputSumNEON(const int16_t* us, const int16_t* them, const int16_t* weights)
{
    const int16x8_t zero = vdupq_n_s16(0), qa = vdupq_n_s16(NnueQA);
    int32x4_t sum            = vdupq_n_s32(0);
    const int16_t* halves[2] = { us, them };
    for (int h = 0; h < 2; h++) {
        const int16_t* values = halves[h];
        const int16_t* w      = weights + h * NnueHidden;
        for (int j = 0; j < NnueHidden; j += 8) {
            const int16x8_t v = vminq_s16(vmaxq_s16(vld1q_s16(values + j), zero), qa);
            const int16x8_t p = vmulq_s16(v, vld1q_s16(w + j));
            sum               = vmlal_s16(sum, vget_low_s16(p), vget_low_s16(v));
            sum               = vmlal_high_s16(sum, p, v);
        }
    }
    // Added as unsigned lanes: the total wraps like the plain form's.
    return (int32_t)vaddvq_u32(vreinterpretq_u32_s32(sum));
}
#endif

int32_t nnueOutputSumVector(const int16_t* us, const int16_t* them, const int16_t* weights)
{
#if defined(__AVX2__)
    return nnueOutputSumAVX2(us, them, weights);
#elif defined(__SSE2__)
    return nnueOutputSumSSE2(us, them, weights);
#elif defined(__ARM_NEON)
    return nnueOutputSumNEON(us, them, weights);
#else
    return nnueOutputSumPlain(us, them, weights);
#endif
}

#if defined(__AVX2__)
const char* const NnueVectorForm = "AVX2";
#elif defined(__SSE2__)
const char* const NnueVectorForm = "SSE2";
#elif defined(__ARM_NEON)
const char* const NnueVectorForm = "NEON";
#else
const char* const NnueVectorForm = "plain";
#endif

int nnueEvaluate(const Network* network, const Accumulator* acc, int sideToMove, int pieceCount)
{
    const int bucket  = nnueBucket(pieceCount);
    const int32_t sum = nnueOutputSumVector(
        acc->values[sideToMove], acc->values[!sideToMove], network->outWeights[bucket]);
    const int out = sum / NnueQA + network->outBias[bucket];
    return (int)((int64_t)out * NnueScale / (NnueQA * NnueQB));
}
