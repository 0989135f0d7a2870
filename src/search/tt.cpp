#include "search/tt.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

TTable Table = { nullptr, 0, 0 };

namespace {

// The block the table lies in: malloc's, with the table at its first 64-byte boundary (C++'s
// aligned_alloc is missing from the Windows C runtime).
void* TableBlock = nullptr;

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

void writeEntry(
    TTEntry* entry, uint16_t tag, uint16_t move, int value, int eval, int depth, int bound)
{
    storeField(entry->depth, (int8_t)depth);
    storeField(entry->ageBound, (uint8_t)(Table.searchAge | bound));
    storeField(entry->staticEval, (int16_t)eval);
    storeField(entry->score, (int16_t)value);
    storeField(entry->move, move);
    storeField(entry->keyTag, tag);
}

} // namespace

int bucketBitsForMegabytes(uint64_t megabytes)
{
    // Largest power of two not above the request, but never below 2 MB (2^16 buckets).
    if (megabytes >= (1ull << 40)) megabytes = 1ull << 40; // far beyond any machine
    const uint64_t half = megabytes * (1ull << 20) / 2;
    if (half < (1ull << 21)) return 16;
    int bits = 17;
    while (bits < 47 && 32 * (1ull << bits) <= half) bits++;
    return bits;
}

bool initTT(uint64_t megabytes)
{
    const int bits      = bucketBitsForMegabytes(megabytes);
    const uint64_t size = (1ull << bits) * sizeof(TTBucket);

    // The new table is allocated before the old one is released, so that a failure leaves the
    // engine with its working table, contents and all.
    void* block = std::malloc(size + 63);
    if (!block) return false;
    void* memory = (void*)(((uintptr_t)block + 63) & ~(uintptr_t)63);

    std::memset(memory, 0, size);
    std::free(TableBlock);
    TableBlock        = block;
    Table.bucketArray = (TTBucket*)memory;
    Table.indexMask   = (1ull << bits) - 1;
    return true;
}

int hashSizeMBTT() { return (int)((Table.indexMask + 1) * sizeof(TTBucket) >> 20); }

void clearTT()
{
    if (Table.bucketArray)
        std::memset(Table.bucketArray, 0, (Table.indexMask + 1) * sizeof(TTBucket));
}

void updateTT() { Table.searchAge = (uint8_t)(Table.searchAge + 4); }

int hashfullTT()
{
    int used = 0;
    for (int i = 0; i < 1000; i++) {
        for (TTEntry& entry : Table.bucketArray[i].slots) {
            const uint8_t ageBound = loadField(entry.ageBound);
            used += (ageBound & 3) != 0 && (ageBound & 0xFC) == Table.searchAge;
        }
    }
    return used / 3;
}

bool getTTEntry(uint64_t key, uint16_t* move, int* eval, int* value, int* depth, int* bound)
{
    const uint16_t tag = (uint16_t)(key >> 48);
    TTBucket* bucket   = &Table.bucketArray[key & Table.indexMask];

    for (TTEntry& entry : bucket->slots) {
        if (loadField(entry.keyTag) != tag) continue;

        // A hit keeps the entry young, so that entries in use survive replacement.
        const uint8_t ageBound = loadField(entry.ageBound);
        storeField(entry.ageBound, (uint8_t)(Table.searchAge | (ageBound & 3)));

        *move  = loadField(entry.move);
        *eval  = loadField(entry.staticEval);
        *value = loadField(entry.score);
        *depth = loadField(entry.depth);
        *bound = ageBound & 3;
        return true;
    }
    return false;
}

void storeTTEntry(uint64_t key, uint16_t move, int value, int eval, int depth, int bound)
{
    const uint16_t tag = (uint16_t)(key >> 48);
    TTEntry* slots     = Table.bucketArray[key & Table.indexMask].slots;

    for (int i = 0; i < 3; i++) {
        if (loadField(slots[i].keyTag) != tag) continue;
        // A much deeper non-exact result of the same position survives.
        if (bound != BoundExact && depth < loadField(slots[i].depth) - 3) return;
        writeEntry(&slots[i], tag, move, value, eval, depth, bound);
        return;
    }

    // Replace the least worthy entry: one search of age costs as much as four plies of depth.
    // Ties go to the later entry.
    TTEntry* target = &slots[0];
    int lowest      = 1 << 30;
    for (int i = 0; i < 3; i++) {
        const int age   = (259 + Table.searchAge - loadField(slots[i].ageBound)) & 0xFC;
        const int worth = loadField(slots[i].depth) - age;
        if (worth <= lowest) {
            lowest = worth;
            target = &slots[i];
        }
    }
    writeEntry(target, tag, move, value, eval, depth, bound);
}
