#include "platform/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>

namespace {

constexpr size_t Alignment = LargeMemoryUnit; // the size of a transparent huge page on x86-64

// A cgroup v1 limit at or above this reads as "no limit" (the kernel shows about 2^63).
constexpr uint64_t NoLimit = 1ull << 62;

bool readNumber(const std::string& path, uint64_t* value)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    unsigned long long number;
    // A cgroup v2 limit of "max" is no number, and so no limit.
    const bool found = std::fscanf(file, "%llu", &number) == 1;
    std::fclose(file);
    if (found) *value = number;
    return found;
}

// The number after key in a file of "key value" or "key: value kB" lines (memory.stat,
// /proc/meminfo).
bool readKeyedNumber(const std::string& path, const char* key, uint64_t* value)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    const size_t length = std::strlen(key);
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, length) != 0) continue;
        const char* rest = line + length;
        if (*rest != ' ' && *rest != ':' && *rest != '\t') continue;
        while (*rest == ' ' || *rest == ':' || *rest == '\t') rest++;
        char* end;
        const unsigned long long number = std::strtoull(rest, &end, 10);
        found                           = end != rest;
        if (found) *value = number;
    }
    std::fclose(file);
    return found;
}

bool hasListItem(const std::string& list, const char* item)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (list.compare(start, end - start, item) == 0) return true;
        start = end + 1;
    }
    return false;
}

// This process's cgroup path in the hierarchy of the given version (for v1 the one with the
// memory controller), from a file in the format of /proc/self/cgroup.
bool cgroupPath(const char* cgroupFile, bool v2, std::string* path)
{
    FILE* file = std::fopen(cgroupFile, "r");
    if (!file) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t first  = text.find(':');
        const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id          = text.substr(0, first);
        const std::string controllers = text.substr(first + 1, second - first - 1);
        found = v2 ? id == "0" && controllers.empty() : hasListItem(controllers, "memory");
        if (found) *path = text.substr(second + 1);
    }
    std::fclose(file);
    return found;
}

// Where that hierarchy is mounted, and which of its paths the mount shows as its top, from a
// file in the format of /proc/self/mountinfo: "id parent dev root mountpoint options [tags] -
// type source superoptions".
bool cgroupMount(
    const char* mountInfoFile, bool v2, std::string* mountPoint, std::string* mountRoot)
{
    FILE* file = std::fopen(mountInfoFile, "r");
    if (!file) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        char root[2048], point[2048], type[64], superOptions[1024] = "";
        const char* tail = std::strstr(line, " - ");
        if (!tail || std::sscanf(line, "%*s %*s %*s %2047s %2047s", root, point) != 2) continue;
        if (std::sscanf(tail, " - %63s %*s %1023s", type, superOptions) < 1) continue;
        found = v2 ? std::strcmp(type, "cgroup2") == 0
                   : std::strcmp(type, "cgroup") == 0 && hasListItem(superOptions, "memory");
        if (found) {
            *mountPoint = point;
            *mountRoot  = root;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace

uint64_t cgroupMemoryRoom(const char* cgroupFile, const char* mountInfoFile, bool v2)
{
    std::string path, mountPoint, mountRoot;
    if (!cgroupPath(cgroupFile, v2, &path)
        || !cgroupMount(mountInfoFile, v2, &mountPoint, &mountRoot))
        return UINT64_MAX;
    if (mountRoot != "/") {
        // A mount of a subtree (a container's namespace): the path must lie inside it.
        const size_t length = mountRoot.size();
        if (path.compare(0, length, mountRoot) != 0
            || (path.size() > length && path[length] != '/'))
            return UINT64_MAX;
        path.erase(0, length);
    }
    while (!path.empty() && path.back() == '/') path.pop_back();

    const char* limitFile = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* usageFile = v2 ? "/memory.current" : "/memory.usage_in_bytes";
    const char* cacheKey  = v2 ? "inactive_file" : "total_inactive_file";
    uint64_t room         = UINT64_MAX;
    for (;;) {
        const std::string directory = mountPoint + path;
        uint64_t limit, usage, cache = 0;
        if (readNumber(directory + limitFile, &limit) && limit < NoLimit
            && readNumber(directory + usageFile, &usage)) {
            readKeyedNumber(directory + "/memory.stat", cacheKey, &cache);
            const uint64_t used = usage > cache ? usage - cache : 0;
            const uint64_t left = limit > used ? limit - used : 0;
            if (left < room) room = left;
        }
        if (path.empty()) break;
        const size_t slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : slash);
    }
    return room;
}

bool reserveLargeMemory(size_t size, LargeMemory* memory)
{
    *memory = { nullptr, 0, false };

    // Map 2 MB more than asked, then return the unaligned ends.
    void* mapped = mmap(
        nullptr, size + Alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    char* base        = (char*)mapped;
    char* start       = (char*)(((uintptr_t)base + Alignment - 1) & ~(uintptr_t)(Alignment - 1));
    const size_t head = (size_t)(start - base);
    if (head) munmap(base, head);
    if (Alignment - head) munmap(start + size, Alignment - head);

    memory->data = start;
    memory->size = size;
#ifdef MADV_HUGEPAGE
    memory->largePages = madvise(start, size, MADV_HUGEPAGE) == 0;
#endif
    return true;
}

void releaseLargeMemory(LargeMemory* memory)
{
    if (memory->data) munmap(memory->data, memory->size);
    *memory = { nullptr, 0, false };
}

uint64_t availableMemoryBytes()
{
    uint64_t available = UINT64_MAX, kilobytes;
    if (readKeyedNumber("/proc/meminfo", "MemAvailable", &kilobytes)) available = kilobytes << 10;
    const uint64_t v1 = cgroupMemoryRoom("/proc/self/cgroup", "/proc/self/mountinfo", false);
    const uint64_t v2 = cgroupMemoryRoom("/proc/self/cgroup", "/proc/self/mountinfo", true);
    if (v1 < available) available = v1;
    if (v2 < available) available = v2;
    return available;
}
