#pragma once

// The evaluation network: 768 piece-square inputs per perspective, a 512-wide accumulator for
// each side kept up to date move by move, and one of eight output layers chosen by the number of
// pieces, applied to the squared and clipped accumulators. Every program computes the same
// integer result; the loader takes a network file (from memory or from a path) and checks it
// whole before anything of it is used.

#include <cstddef>
#include <cstdint>

#include "eval/nnue_format.h"

struct Board;

struct alignas(64) Network {
    int16_t ftWeights[NnueInputs][NnueHidden]; // row f: the hidden weights of feature f
    int16_t ftBias[NnueHidden];
    int16_t outWeights[NnueBuckets][2 * NnueHidden]; // the side to move's half first
    int16_t outBias[NnueBuckets];
};

// The hidden layer of both perspectives (WHITE, BLACK), before the activation.
struct alignas(64) Accumulator {
    int16_t values[2][NnueHidden];
};

// The network the engine evaluates with: the built-in one unless another file was loaded.
extern Network ActiveNetwork;

// The network built into the program, and its file name.
extern const unsigned char EmbeddedNetworkData[];
extern const size_t EmbeddedNetworkSize;
extern const char* const EmbeddedNetworkName;
// Whether the program was built for a network of its own choice: UseNNUE then starts on.
extern const bool EmbeddedNetworkWanted;

// Reads a network file held in memory into *network. Returns nullptr on success, else what is
// wrong with the file ("not a Tarnwick network", "checksum mismatch" ...), with *network
// untouched.
const char* loadNetwork(Network* network, const unsigned char* data, size_t size);
// The same from a path; message receives what is wrong (at most messageSize characters).
bool loadNetworkFile(Network* network, const char* path, char* message, size_t messageSize);
// FNV-1a, 32 bits: the checksum at the end of a network file.
uint32_t networkChecksum(const unsigned char* data, size_t size);

// Input index of a piece (colour, type) on sq, seen from perspective.
constexpr int nnueFeature(int perspective, int colour, int type, int sq)
{
    return ((colour == perspective ? 0 : 1) * 6 + type) * 64 + (perspective == 0 ? sq : sq ^ 56);
}

void refreshAccumulator(const Network* network, const Board* board, Accumulator* acc);

// The feature changes of one move: up to two pieces placed and two taken off, each as the
// input index from White's side ((colour * 6 + type) * 64 + square).
struct NnueDelta {
    int addCount;
    int subCount;
    uint16_t adds[2];
    uint16_t subs[2];
};

// What a move changes: the move, the piece it moves and the piece it takes (EMPTY for none; for
// castling, which "takes" the own rook, EMPTY as well).
void nnueDeltaOfMove(uint16_t move, int moving, int captured, NnueDelta* delta);
// to = from with the changes applied (to may not be from).
void applyNnueDelta(
    const Network* network, const Accumulator* from, Accumulator* to, const NnueDelta* delta);

// The output bucket of a position with this many pieces (2..32).
inline int nnueBucket(int pieceCount) { return (pieceCount - 2) / 4; }

// The network's value in centipawns from the side to move's view.
int nnueEvaluate(const Network* network, const Accumulator* acc, int sideToMove, int pieceCount);

// The values the engine's evaluation stays within, like the classical evaluation's and well
// away from the tablebase and mate scores.
constexpr int NnueValueLimit = 10000;

// What the search evaluates with when the network is on: the network's value plus the contempt
// (a packed score from White's side, blended at the position's phase), from the side to move's
// view, held within NnueValueLimit.
int evaluateNetwork(
    const Network* network, const Board* board, const Accumulator* acc, int contempt);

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
