#pragma once

// The transposition table shared by every search thread, and the score conventions of the
// whole search. Buckets of three 10-byte entries fill 32 bytes, so two buckets share a cache
// line. Threads read and write entries without locks; every field is accessed as a relaxed
// atomic of its own width, so a torn entry (fields from two stores) is possible but no access
// is a data race. The key tag and the pseudo-legality test of the table move filter such
// entries.

#include <atomic>
#include <cstdint>

#include "board/move.h"
#include "platform/memory.h"

enum : int {
    MateScore     = 32000,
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

// What a (re)allocation of the table took, in megabytes.
struct TTSizeReport {
    uint64_t requestedMB; // the size rule applied to the request
    uint64_t availableMB; // what the process may use, the old table included; UINT64_MAX: unknown
    uint64_t fittingMB; // the largest size within that (the requested size when it fits)
    uint64_t allocatedMB; // the size of the table now
};

// (Re)allocates a zeroed table of the largest power of two not above megabytes MB, at least 2 MB,
// and not beyond what fits into the memory the process may use. The new memory is reserved
// before the old table is released and is only touched after that, so a resize never has both
// tables resident (except with Windows large pages, which the system makes resident at once). When
// the system refuses the size, the old table is released and ever smaller sizes are tried, down to
// 2 MB kept in reserve for the purpose: there is always a working table. Returns whether the table
// has the requested size; report (optional) says what it got. searchAge is kept either way.
bool initTT(uint64_t megabytes, TTSizeReport* report = nullptr);
int hashSizeMBTT();
// Zeroes the table, split across the threads set by setThreadsTT.
void clearTT();
// How many threads share the clearing and the first touch of a new table (the Threads option).
void setThreadsTT(int count);

// A table put aside whole: its buckets, memory, age and clearing threads. A "bench" typed into
// a session searches a table of its own, as at start-up (no table, age 0, until its initTT),
// and then gives the session back its table as it was.
struct TTSetAside {
    TTable table;
    LargeMemory memory;
    int clearThreads;
};
void setAsideTT(TTSetAside* saved);
// Releases the table in use and puts the one set aside back.
void restoreTT(const TTSetAside* saved);
void updateTT();
int hashfullTT();

// The bucket size rule of initTT as a pure function: log2 of the bucket count.
int bucketBitsForMegabytes(uint64_t megabytes);

// The cap of initTT as a pure function: the bucket bits of the largest table, not above 2^bits
// buckets and at least 2 MB, that leaves room in availableBytes for the rest of the engine
// (64 MB and one thirty-second of it). UINT64_MAX means no known limit.
int fittingBucketBits(int bits, uint64_t availableBytes);

inline void prefetchTTEntry(uint64_t key)
{
    __builtin_prefetch(&Table.bucketArray[key & Table.indexMask]);
}

// Each field is read and written on its own as a relaxed atomic: plain moves on x86-64, and no
// data race between threads sharing the table. All 16-bit fields lie at even offsets.
template <typename T> T loadField(T& field)
{
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

template <typename T> void storeField(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// Scans the key's bucket; on a hit refreshes the entry's age and returns its fields, the score
// still in table form. Inline: every node probes, and the results stay in registers.
inline bool getTTEntry(uint64_t key, uint16_t* move, int* eval, int* value, int* depth, int* bound)
{
    const uint16_t tag = (uint16_t)(key >> 48);
    TTEntry* slots     = Table.bucketArray[key & Table.indexMask].slots;

    // The three tags compared one after the other (first match wins), without a loop counter.
    TTEntry* entry = loadField(slots[0].keyTag) == tag ? &slots[0]
        : loadField(slots[1].keyTag) == tag            ? &slots[1]
        : loadField(slots[2].keyTag) == tag            ? &slots[2]
                                                       : nullptr;
    if (!entry) return false;

    // A hit keeps the entry young, so that entries in use survive replacement.
    const uint8_t ageBound = loadField(entry->ageBound);
    storeField(entry->ageBound, (uint8_t)(Table.searchAge | (ageBound & 3)));

    *move  = loadField(entry->move);
    *eval  = loadField(entry->staticEval);
    *value = loadField(entry->score);
    *depth = loadField(entry->depth);
    *bound = ageBound & 3;
    return true;
}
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
