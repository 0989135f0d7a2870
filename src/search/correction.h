#pragma once

// Correction history: per-thread tables that learn how far the searches of a pawn structure,
// and of each side's pieces, ended from the static evaluation, and move the evaluation the
// search prunes with by that much. The table stores the uncorrected evaluation; only the
// search's own decisions see the corrected one. Everything here is integer arithmetic, so that
// every build learns and corrects alike. Switched by entries of the search's table; the
// classical table keeps it off.

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "board/board.h"
#include "search/params.h"
#include "search/tt.h"

constexpr int CorrectionEntries   = 16384; // per side to move (and per colour for the pieces)
constexpr int CorrectionGrain     = 256; // an entry is the difference in 1/256 of a unit
constexpr int CorrectionLimit     = 32000; // |entry| <= this: 125 units, inside 16 bits
constexpr int CorrectionRate      = 256; // an update moves weight / CorrectionRate of the way
constexpr int CorrectionWeightMax = 16;
// A weight of 256 applies an entry in full.
constexpr int CorrectionWeightUnit = 256;
// A corrected evaluation stays below every tablebase and mate score.
constexpr int CorrectedEvalLimit = TablebaseWin - MaxPly - 1;

struct CorrectionHistory {
    int16_t pawns[2][CorrectionEntries]; // [side to move][pawn key]
    int16_t pieces[2][2][CorrectionEntries]; // [side to move][colour][that colour's piece key]
    // [side to move][the piece type of the move that led here][its destination]: what the
    // searches after such a move found (a switch of the tune build until a match keeps it).
    int16_t continuation[2][6][64];
    int16_t unused; // where a table of weight 0 points, so that its key is never computed
};

// The pawns of both sides and the kings: the board keeps this key already.
inline uint64_t pawnStructureKey(const Board* board) { return board->pawnKingKey; }

// One colour's knights, bishops, rooks, queens and king. Computed when asked (the board keeps
// no such key): only a search with the correction on asks. Each piece type's squares times an
// odd constant of its own, summed, then mixed so that the low bits (the index) depend on all.
inline uint64_t pieceStructureKey(const Board* board, int colour)
{
    constexpr uint64_t Factors[KING + 1] = { 0, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
        0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull, 0xFF51AFD7ED558CCDull };
    const Bitboard own                   = board->byColour[colour];
    uint64_t h                           = colour ? 0xBB67AE8584CAA73Bull : 0x3C6EF372FE94F82Bull;
    for (int type = KNIGHT; type <= KING; type++) h += (board->byType[type] & own) * Factors[type];
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return h;
}

// A node's three entries, found once when the node reads its correction and used again when
// it learns from its result (the board is then the same position again). A table the search's
// table gives no weight is neither read nor kept: its slots point to the unused entry.
struct CorrectionSlots {
    int16_t* pawns;
    int16_t* white;
    int16_t* black;
#ifdef TARNWICK_TUNE
    int16_t* continuation; // only a tune build can switch its table on; nullptr when unused
#endif
};

// previousPiece and previousTo: the piece type and destination of the move that led to the
// node, previousPiece -1 after a null move, at the root or where no such table is kept.
inline CorrectionSlots correctionSlots(CorrectionHistory* history, const SearchParams* params,
    const Board* board, int previousPiece = -1, int previousTo = 0)
{
    const int us   = board->sideToMove;
    const int mask = CorrectionEntries - 1;
    CorrectionSlots slot;
    slot.pawns = slot.white = slot.black = &history->unused;
    if (params->correctionPawnWeight)
        slot.pawns = &history->pawns[us][pawnStructureKey(board) & mask];
    if (params->correctionPieceWeight) {
        slot.white = &history->pieces[us][WHITE][pieceStructureKey(board, WHITE) & mask];
        slot.black = &history->pieces[us][BLACK][pieceStructureKey(board, BLACK) & mask];
    }
#ifdef TARNWICK_TUNE
    // None without a previous move: the unused entry holds what the other tables of weight 0
    // wrote, which this table's weight would read.
    slot.continuation = params->correctionContinuationWeight && previousPiece >= 0
        ? &history->continuation[us][previousPiece][previousTo]
        : nullptr;
#else
    (void)previousPiece;
    (void)previousTo;
#endif
    return slot;
}

// Whether a node's result says anything about the evaluation's error in this direction: a
// lower bound can only raise the entry, an upper bound only lower it.
inline bool correctionAgrees(int bound, int best, int eval)
{
    return !((bound == BoundLower && best <= eval) || (bound == BoundUpper && best >= eval));
}

// The entry after a node of depth whose result was best against the evaluation eval: a moving
// average towards the difference, weighted by the depth, kept within CorrectionLimit.
inline int updatedCorrection(int entry, int eval, int best, int depth)
{
    const int target
        = std::clamp((best - eval) * CorrectionGrain, -CorrectionLimit, CorrectionLimit);
    const int weight = std::min(depth + 1, CorrectionWeightMax);
    const int value  = (entry * (CorrectionRate - weight) + target * weight) / CorrectionRate;
    return std::clamp(value, -CorrectionLimit, CorrectionLimit);
}

// raw moved by the weighted entries, never into the tablebase or mate scores.
inline int correctedValue(int raw, int pawnEntry, int pieceEntry, int pawnWeight, int pieceWeight,
    int continuationEntry = 0, int continuationWeight = 0)
{
    const int64_t sum = (int64_t)pawnEntry * pawnWeight + (int64_t)pieceEntry * pieceWeight
        + (int64_t)continuationEntry * continuationWeight;
    const int64_t value = raw + sum / ((int64_t)CorrectionGrain * CorrectionWeightUnit);
    return (int)std::clamp<int64_t>(value, -CorrectedEvalLimit, CorrectedEvalLimit);
}

inline int correctedEvaluation(const CorrectionSlots& slots, const SearchParams* params, int raw)
{
    int continuationEntry = 0;
#ifdef TARNWICK_TUNE
    if (slots.continuation) continuationEntry = *slots.continuation;
#endif
    return correctedValue(raw, *slots.pawns, *slots.white + *slots.black,
        params->correctionPawnWeight, params->correctionPieceWeight, continuationEntry,
        params->correctionContinuationWeight);
}

// Learns from a finished node of depth, with eval its uncorrected evaluation. The caller has
// checked the rest (no check, a quiet best move or none, a full root).
void updateCorrectionHistory(
    const CorrectionSlots& slots, int eval, int best, int bound, int depth);
