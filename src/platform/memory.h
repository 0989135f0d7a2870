#pragma once

// Large blocks of memory, as the transposition table needs them, and how much memory the process
// may still take. A block reads as zeros and starts on a 2 MB boundary on Linux (on Windows on
// the system's allocation granularity, 64 KB, or a large page). On Linux it is asked for
// in transparent huge pages (madvise), on Windows in large pages where the process may lock
// memory; elsewhere, or when refused, it gets ordinary pages. The pages of a block become
// resident when first written (except Windows large pages, which are resident at once), so a
// block can be reserved before an older one is released without both being in memory.

#include <cstddef>
#include <cstdint>

// Blocks are reserved in multiples of this, the size of a huge page on x86-64.
constexpr size_t LargeMemoryUnit = 2u << 20;

struct LargeMemory {
    void* data; // null when nothing is reserved
    size_t size;
    bool largePages; // the system was asked for large pages and accepted the request
};

// Reserves size bytes, a multiple of LargeMemoryUnit. Returns false, and leaves the record empty,
// when the system refuses (address space or commit limits).
bool reserveLargeMemory(size_t size, LargeMemory* memory);

// Returns a block to the system; an empty record is accepted and ignored.
void releaseLargeMemory(LargeMemory* memory);

// The bytes this process may still take before it runs out: the smaller of the physical memory
// available on the machine and the room left below the memory limit of its control group (Linux,
// cgroup v1 or v2, every level up to the root) or job (Windows). UINT64_MAX when none of these
// can be read.
uint64_t availableMemoryBytes();

// The room left below the memory limits of a cgroup and of every cgroup above it that is
// visible: limit minus usage, where the inactive file cache counts as free (the kernel reclaims
// it before it runs out). The cgroup is found through files in the formats of /proc/self/cgroup
// and /proc/self/mountinfo, in the hierarchy of cgroup v2 or of v1 with the memory controller.
// UINT64_MAX when no level has a limit, and on systems without cgroups.
uint64_t cgroupMemoryRoom(const char* cgroupFile, const char* mountInfoFile, bool v2);
