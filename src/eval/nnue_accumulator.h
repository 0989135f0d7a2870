#pragma once

// The network's hidden layer kept up to date move by move: the accumulator of both
// perspectives, the feature changes of a move, and the per-ply stack a search thread keeps,
// brought up to date lazily from the path the search records. With king buckets a perspective
// whose king moves into another bucket (or half, when mirrored) starts again from the thread's
// refresh cache.

#include <cstdint>

#include "board/board.h"
#include "board/move.h"
#include "eval/nnue.h"

// The hidden layer of both perspectives (WHITE, BLACK), before the activation.
struct alignas(64) Accumulator {
    int16_t values[2][NnueHidden];
};

// Input index of a piece (colour, type) on sq, seen from perspective, within a king bucket.
constexpr int nnueFeature(int perspective, int colour, int type, int sq)
{
    return ((colour == perspective ? 0 : 1) * 6 + type) * 64 + (perspective == 0 ? sq : sq ^ 56);
}

// What a perspective's own king square chooses: the first weight row of its bucket, and the
// flip of a square into its view (56 turns the board for Black, 7 mirrors it left to right).
struct KingView {
    int rowBase;
    int flip;
};

inline KingView kingView(const Network* network, int perspective, int kingSq)
{
    const int relative = perspective == 0 ? kingSq : kingSq ^ 56;
    const int mirror   = network->mirrored && (relative & 7) >= 4 ? 7 : 0;
    return { network->kingBucketOf[relative] * NnueInputs, (perspective == 0 ? 0 : 56) ^ mirror };
}
inline bool sameKingView(KingView a, KingView b)
{
    return a.rowBase == b.rowBase && a.flip == b.flip;
}

// The weight row of a piece (colour, type) on sq for perspective with its king on kingSq.
inline int nnueKingFeature(
    const Network* network, int perspective, int kingSq, int colour, int type, int sq)
{
    const KingView view = kingView(network, perspective, kingSq);
    return view.rowBase + ((colour == perspective ? 0 : 1) * 6 + type) * 64 + (sq ^ view.flip);
}

// Both perspectives from scratch, each in its own king's bucket.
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

// The path from the root as a search records it, by height: the move made there (MOVE_NULL
// for the null move), the type of the piece it moved, and its undo record (the key of the
// position it was made in and the piece it took).
struct SearchPath {
    const uint16_t* moveAtPly;
    const int* pieceAtPly;
    const UndoRecord* undoAtPly;
};

// One height of the accumulator stack: the accumulator of a position at that height, that
// position's key, and (kept with king buckets only) both kings' squares there.
struct NnueStackEntry {
    Accumulator acc;
    uint64_t key;
    uint8_t kingSq[2];
};

// For each king bucket, half of the board (unmirrored, mirrored) and perspective: the values
// last computed there and the pieces (colour * 6 + type) they were computed for. A refresh
// then adds and takes off only the pieces that differ, few when the king comes back to a bucket
// it has been in.
struct alignas(64) NnueCacheEntry {
    int16_t values[NnueHidden];
    Bitboard pieces[12];
};
struct NnueRefreshCache {
    NnueCacheEntry at[NnueMaxKingBuckets][2][2];
};

// perspective's values for board from the cache (which it brings up to date).
void refreshFromCache(const Network* network, NnueRefreshCache* cache, const Board* board,
    int perspective, int16_t* values);
// The cache emptied for network: each entry its biases and no pieces.
void clearRefreshCache(const Network* network, NnueRefreshCache* cache);

// A search thread's accumulators. They are computed only when an evaluation asks for one: from
// the nearest height below whose entry holds the key of the position on the current path there
// (the root's always does), through the moves of the path. So the search's make and unmake do
// nothing for the network, and an entry left by another line of the same position is used as
// it is.
struct NnueState {
    NnueStackEntry atPly[MaxPly + 1];
    const Network* network;
    NnueRefreshCache cache; // used with king buckets only
};

// The root's accumulator from scratch for a search from root with network, and every other
// entry emptied (the network may have changed since they were computed).
void resetNnueState(NnueState* state, const Network* network, const Board* root);
// The accumulator of board, the position at height on the path, brought up to date.
const Accumulator* nnueAccumulatorAt(
    NnueState* state, const Board* board, const SearchPath* path, int height);
