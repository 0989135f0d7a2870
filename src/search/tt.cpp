#include "search/tt.h"

#include <atomic>
#include <cstring>

#include "platform/memory.h"
#include "platform/thread.h"

TTable Table = { nullptr, 0, 0 };

namespace {

constexpr int MinimumBits      = 16; // 2 MB
constexpr int MaximumThreads   = 2048; // the Threads option's maximum
constexpr size_t SliceUnit     = LargeMemoryUnit; // slices of whole huge pages
constexpr size_t PageSize      = 4096; // the smallest page of any supported system
constexpr uint64_t RoomForRest = 64ull << 20;

// The table's memory when it comes from the system; empty while the reserve is in use.
LargeMemory TableMemory = { nullptr, 0, false };

// The last resort when the system refuses even 2 MB: static memory that costs nothing (it is
// never touched) until it is needed.
alignas(64) TTBucket ReserveBuckets[1 << MinimumBits];

int ClearThreads = 1;

uint64_t bytesForBits(int bits) { return (1ull << bits) * sizeof(TTBucket); }

uint64_t tableBytes() { return Table.bucketArray ? (Table.indexMask + 1) * sizeof(TTBucket) : 0; }

void releaseTable()
{
    releaseLargeMemory(&TableMemory);
    Table.bucketArray = nullptr;
    Table.indexMask   = 0;
}

struct Slice {
    char* begin;
    size_t length;
    bool fresh; // memory that reads as zeros already: writing one byte per page is enough
    Thread thread;
};

Slice Slices[MaximumThreads];

void* zeroSlice(void* argument)
{
    const Slice* slice = (const Slice*)argument;
    if (slice->fresh) {
        // A write makes the page resident; a read would only map the shared zero page.
        volatile char* bytes = slice->begin;
        for (size_t i = 0; i < slice->length; i += PageSize) bytes[i] = 0;
    } else
        std::memset(slice->begin, 0, slice->length);
    return nullptr;
}

// Zeroes the table with up to ClearThreads threads, each taking an equal share (to one 2 MB
// page) of whole 2 MB pages; the calling thread takes the first share, and any share whose
// thread cannot start.
void zeroTable(bool fresh)
{
    const uint64_t units = tableBytes() / SliceUnit; // a table is a whole number of them
    const int count      = (int)(units < (uint64_t)ClearThreads ? units : ClearThreads);
    char* base           = (char*)Table.bucketArray;
    for (int i = 0; i < count; i++) {
        const uint64_t first = units * i / count, last = units * (i + 1) / count;
        Slices[i].begin  = base + first * SliceUnit;
        Slices[i].length = (size_t)((last - first) * SliceUnit);
        Slices[i].fresh  = fresh;
    }
    for (int i = 1; i < count; i++)
        if (!startThread(&Slices[i].thread, zeroSlice, &Slices[i])) zeroSlice(&Slices[i]);
    zeroSlice(&Slices[0]);
    for (int i = 1; i < count; i++) joinThread(&Slices[i].thread);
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

int fittingBucketBits(int bits, uint64_t availableBytes)
{
    if (availableBytes == UINT64_MAX) return bits;
    const uint64_t room = RoomForRest + availableBytes / 32;
    const uint64_t fit  = availableBytes > room ? availableBytes - room : 0;
    while (bits > MinimumBits && bytesForBits(bits) > fit) bits--;
    return bits;
}

bool initTT(uint64_t megabytes, TTSizeReport* report)
{
    const int requested = bucketBitsForMegabytes(megabytes);

    // The old table is released before the new one is touched: its memory counts as available.
    uint64_t available = availableMemoryBytes();
    if (available != UINT64_MAX) available += TableMemory.size;
    const int fitting = fittingBucketBits(requested, available);

    // Reserved while the old table still stands (an address range, nothing resident yet). When
    // that is refused, the old table's address space may be what is missing: the sizes are
    // tried again without it, down to the smallest.
    int bits = fitting;
    LargeMemory memory;
    bool reserved = reserveLargeMemory(bytesForBits(bits), &memory);
    releaseTable();
    while (!reserved && bits >= MinimumBits)
        if (!(reserved = reserveLargeMemory(bytesForBits(bits), &memory))) bits--;

    if (reserved) {
        TableMemory       = memory;
        Table.bucketArray = (TTBucket*)memory.data;
    } else {
        bits              = MinimumBits;
        Table.bucketArray = ReserveBuckets;
    }
    Table.indexMask = (1ull << bits) - 1;
    zeroTable(reserved);

    if (report) {
        report->requestedMB = bytesForBits(requested) >> 20;
        report->availableMB = available == UINT64_MAX ? UINT64_MAX : available >> 20;
        report->fittingMB   = bytesForBits(fitting) >> 20;
        report->allocatedMB = bytesForBits(bits) >> 20;
    }
    return bits == requested;
}

int hashSizeMBTT() { return (int)(tableBytes() >> 20); }

void clearTT()
{
    if (Table.bucketArray) zeroTable(false);
}

void setThreadsTT(int count)
{
    ClearThreads = count < 1 ? 1 : count > MaximumThreads ? MaximumThreads : count;
}

void setAsideTT(TTSetAside* saved)
{
    saved->table        = Table;
    saved->memory       = TableMemory;
    saved->clearThreads = ClearThreads;
    Table               = TTable { nullptr, 0, 0 };
    TableMemory         = LargeMemory { nullptr, 0, false };
}

void restoreTT(const TTSetAside* saved)
{
    // Both tables can be the static reserve only when the system refused even 2 MB twice: the
    // session then gets it back emptied rather than holding the other search's entries.
    const bool shared = Table.bucketArray == saved->table.bucketArray;
    releaseTable();
    Table        = saved->table;
    TableMemory  = saved->memory;
    ClearThreads = saved->clearThreads;
    if (shared) clearTT();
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
