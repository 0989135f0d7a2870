#pragma once

// The classical evaluation: a tapered sum of packed middlegame/endgame terms, blended by the game
// phase and returned from the side to move's point of view. Each search thread owns a
// pawn-king cache that remembers the pawn-structure and king-shelter part of the sum.

#include <cstdint>

#include "board/bitboard.h"
#include "eval/score.h"

struct Board;

constexpr int PK_CACHE_SIZE = 1 << 16;

// The bonus of the side to move, added after the phase blend.
constexpr int Tempo = 20;

struct PawnKingEntry {
    uint64_t key; // pawnKingKey of the position that filled the slot
    Bitboard passed; // passed pawns of both colours
    PackedScore score; // White's pawn-king score minus Black's
};

// Direct-mapped on the top 16 bits of pawnKingKey, full-key verified, always replaced.
struct PawnKingCache {
    PawnKingEntry entries[PK_CACHE_SIZE];
};

// The evaluations of recent positions. Searches reach the same position again and again
// (re-searches, the next depth, the quiescence search, which stores nothing in the table), and
// a lookup costs a small fraction of an evaluation. The entry holds the whole key and the
// contempt it was computed with, so a hit returns exactly what evaluateBoard would.
constexpr int EVAL_CACHE_SIZE = 1 << 15;

struct EvalCacheEntry {
    uint64_t key; // Board::key of the position
    int32_t contempt;
    int32_t value;
};

// Direct-mapped on the low 15 bits of the key, always replaced.
struct EvalCache {
    EvalCacheEntry entries[EVAL_CACHE_SIZE];
};

// Everything one evaluation computes about the position; lives on evaluateBoard's stack.
struct EvalContext {
    Bitboard pawnAttackMap[COLOUR_NB];
    Bitboard pawnDoubleAttackMap[COLOUR_NB];
    Bitboard facingPawns[COLOUR_NB];
    int kingSq[COLOUR_NB];
    Bitboard kingZone[COLOUR_NB];
    Bitboard mobilityZone[COLOUR_NB];
    Bitboard attackMap[COLOUR_NB];
    Bitboard doubleAttackMap[COLOUR_NB];
    Bitboard pieceAttackMap[COLOUR_NB][6];
    Bitboard diagonalXrayOcc[COLOUR_NB];
    Bitboard straightXrayOcc[COLOUR_NB];
    int zoneAttacks[COLOUR_NB];
    int zoneAttackers[COLOUR_NB];
    int zoneAttackWeight[COLOUR_NB];
    Bitboard zoneTargets[COLOUR_NB]; // the king zone less the squares two of its pawns defend
    Bitboard passedPawns;
    PackedScore pawnKingScore[COLOUR_NB];
};

// Score for the side to move, tempo included. contempt is a packed score from White's side.
int evaluateBoard(const Board* board, PawnKingCache* cache, int contempt);

void clearPawnKingCache(PawnKingCache* cache);

// evaluateBoard through the cache: the stored value when the same position was evaluated last
// in its slot with the same contempt, else a fresh evaluation that then takes the slot.
inline int evaluateCached(
    const Board* board, uint64_t key, PawnKingCache* pkCache, EvalCache* cache, int contempt)
{
    EvalCacheEntry* entry = &cache->entries[key & (EVAL_CACHE_SIZE - 1)];
    if (entry->key == key && entry->contempt == contempt) return entry->value;
    const int value = evaluateBoard(board, pkCache, contempt);
    *entry          = { key, contempt, value };
    return value;
}

// The stages of evaluateBoard, exposed so that single terms can be checked on their own. Each
// per-colour routine returns c's score (White's view is formed by the caller) or, for the pawn
// structure and the shelter, adds to ei->pawnKingScore[colour].
void initEvalInfo(EvalContext* ei, const Board* board);
void evaluatePawns(EvalContext* ei, const Board* board, int colour);
PackedScore evaluateKnights(EvalContext* ei, const Board* board, int colour);
PackedScore evaluateBishops(EvalContext* ei, const Board* board, int colour);
PackedScore evaluateRooks(EvalContext* ei, const Board* board, int colour);
PackedScore evaluateQueens(EvalContext* ei, const Board* board, int colour);
PackedScore evaluatePieces(EvalContext* ei, const Board* board); // White minus Black
PackedScore evaluateKings(EvalContext* ei, const Board* board, int colour);
void evaluateKingShelter(EvalContext* ei, const Board* board, int colour);
PackedScore evaluatePassed(EvalContext* ei, const Board* board, int colour);
PackedScore evaluateThreats(EvalContext* ei, const Board* board, int colour);
PackedScore evaluateSpace(EvalContext* ei, const Board* board, int colour);
PackedScore evaluateClosedness(EvalContext* ei, const Board* board);
PackedScore evaluateComplexity(const Board* board, PackedScore sum);
int evaluateScaleFactor(const Board* board, PackedScore sum);

// The pieces of the arithmetic that are easiest to get wrong.
int closednessIndex(int closedness);
int complexityEndgameShift(int eg, int complexity);
float kingDanger(int zoneAttacks, int zoneSize, int weakInZone, int safePawnsInZone,
    bool enemyHasNoQueen, int queenChecks, int rookChecks, int bishopChecks, int knightChecks,
    int zoneAttackers, int zoneAttackWeight);
PackedScore kingDangerPenalty(int danger);
int blendPhase(PackedScore sum, int phase, int scaleFactor);
int gamePhase(const Board* board);
// A packed score (White's view) blended at the position's phase with no scale factor: how the
// contempt is added to an evaluation that has no phases of its own.
int blendAtPhase(const Board* board, PackedScore score);

PawnKingEntry* getPKEntry(PawnKingCache* cache, uint64_t pawnKingKey); // nullptr on a miss
void storePKEntry(PawnKingCache* cache, uint64_t key, Bitboard passed, PackedScore score);
