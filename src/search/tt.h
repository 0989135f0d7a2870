#pragma once

// The transposition table shared by every search thread, and the score conventions of the
// whole search. Buckets of three 10-byte entries fill 32 bytes, so two buckets share a cache
// line. Threads read and write entries without locks; every field is accessed as a relaxed
// atomic of its own width, so a torn entry (fields from two stores) is possible but no access
// is a data race. The key tag and the pseudo-legality test of the table move filter such
// entries.

#include <cstdint>

#include "board/move.h"

enum : int {
    MateScore     = 32000,
    MaxPly        = 128,
    MateBoundary  = MateScore - MaxPly, // scores at or beyond +-31872 are mate scores
    TablebaseWin  = MateBoundary - 1, // 31871 - height for a tablebase win
    NoScore       = 32001, // staticEval marker: nothing stored
    InfiniteScore = MateScore, // root and aspiration windows use +-32000
};

enum : int {
    BoundNone  = 0,
    BoundLower = 1, // failed high: the true value is at least the score
    BoundUpper = 2, // failed low: the true value is at most the score
    BoundExact = 3,
};

struct TTEntry {
    int8_t depth;
    uint8_t ageBound; // bits 2-7 the search age, bits 0-1 the bound
    int16_t staticEval;
    int16_t score;
    uint16_t move;
    uint16_t keyTag; // key >> 48
};

struct TTBucket {
    TTEntry slots[3];
    uint16_t padding;
};

static_assert(sizeof(TTEntry) == 10, "a table entry is 10 bytes");
static_assert(sizeof(TTBucket) == 32, "a table bucket is 32 bytes");

struct TTable {
    TTBucket* bucketArray;
    uint64_t indexMask; // buckets - 1
    uint8_t searchAge; // multiple of 4, wraps modulo 256
};

extern TTable Table;

// (Re)allocates a zeroed table of the largest power of two not above megabytes MB, at least
// 2 MB. Returns false when the memory cannot be had: the previous table (if any) is then kept
// unchanged, so the engine goes on with its old size. searchAge is kept either way.
bool initTT(uint64_t megabytes);
int hashSizeMBTT();
void clearTT();
void updateTT();
int hashfullTT();

// The bucket size rule of initTT as a pure function: log2 of the bucket count.
int bucketBitsForMegabytes(uint64_t megabytes);

inline void prefetchTTEntry(uint64_t key)
{
    __builtin_prefetch(&Table.bucketArray[key & Table.indexMask]);
}

// Scans the key's bucket; on a hit refreshes the entry's age and returns its fields, the score
// still in table form.
bool getTTEntry(uint64_t key, uint16_t* move, int* eval, int* value, int* depth, int* bound);
void storeTTEntry(uint64_t key, uint16_t move, int value, int eval, int depth, int bound);

// Mate scores are stored as the distance from the stored node, not from the root.
constexpr int valueToTT(int value, int height)
{
    return value >= MateBoundary ? value + height : value <= -MateBoundary ? value - height : value;
}
constexpr int valueFromTT(int value, int height)
{
    return value >= MateBoundary ? value - height : value <= -MateBoundary ? value + height : value;
}
