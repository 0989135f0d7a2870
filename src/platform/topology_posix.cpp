/*
 * Picks a NUMA node for a pool index from the Linux sysfs tree and restricts the calling thread to
 * that node's processors. bindThisThread asks bestGroup, which counts nodes and cores afresh on
 * each call, builds the assignment list and turns the chosen ordinal into the system's node
 * number. That number then names the cpulist file whose processors are intersected with the
 * thread's present affinity. A step that fails ends the work early, before the affinity is
 * changed.
 */
#include "platform/topology.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

namespace {

bool readFile(const std::string& path, std::string* text)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char buffer[4096];
    // One byte stays free for the terminator, so at most 4095 bytes are kept.
    const size_t length = std::fread(buffer, 1, sizeof(buffer) - 1, file);
    std::fclose(file);
    buffer[length] = '\0';
    *text          = buffer;
    return true;
}

bool readNumber(const std::string& path, long* value)
{
    std::string text;
    if (!readFile(path, &text) || text.empty()) return false;
    char* end;
    *value = std::strtol(text.c_str(), &end, 10);
    // strtol leaves end at the start when it finds no digits, which tells such text from a real 0.
    return end != text.c_str();
}

// The numbers of the directory entries called <prefix><number>, sorted.
std::vector<int> numberedEntries(const char* directory, const char* prefix)
{
    std::vector<int> numbers;
    DIR* dir = opendir(directory);
    if (!dir) return numbers;
    const size_t prefixLength = std::strlen(prefix);
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix, prefixLength) != 0) continue;
        const char* digits = name + prefixLength;
        // Skips names such as cpufreq, and also the signs and spaces strtol would accept.
        if (*digits < '0' || *digits > '9') continue;
        char* end;
        const long number = std::strtol(digits, &end, 10);
        if (*end == '\0') numbers.push_back((int)number);
    }
    closedir(dir);
    // readdir promises no order; sorting makes a node's position in the list the same for every
    // thread that computes it.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Parses a processor list such as "0-7,16-23" into the set.
bool parseCpuList(const std::string& text, cpu_set_t* set)
{
    CPU_ZERO(set);
    bool any      = false;
    const char* p = text.c_str();
    // Stops at the first character that is no digit, normally the closing newline: "0-2,5" sets 0,
    // 1, 2 and 5.
    while (*p >= '0' && *p <= '9') {
        char* end;
        long first = std::strtol(p, &end, 10), last = first;
        p = end;
        if (*p == '-') {
            last = std::strtol(p + 1, &end, 10);
            p    = end;
        }
        // CPU_SETSIZE bounds the loop because a cpu_set_t has no bit for higher numbers.
        for (long cpu = first; cpu <= last && cpu < CPU_SETSIZE; cpu++) {
            CPU_SET((int)cpu, set);
            any = true;
        }
        if (*p == ',') p++;
    }
    return any;
}

// The assignment works with positions in nodeIds, not with the system numbers, which may have
// gaps.
struct Topology {
    std::vector<int> nodeIds; // system numbers of the NUMA nodes, in order
    int cores;
    int logicalProcessors;
};

bool readTopology(Topology* topology)
{
    topology->nodeIds = numberedEntries("/sys/devices/system/node", "node");
    if (topology->nodeIds.empty()) return false;

    // Physical cores are the distinct (package, core) pairs; a core with more than one
    // hardware thread counts as two logical processors.
    std::vector<std::pair<long, long>> coreIds;
    std::vector<int> threadsPerCore;
    for (int cpu : numberedEntries("/sys/devices/system/cpu", "cpu")) {
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        long package, core;
        // A processor lacking either file is left out of both counts.
        if (!readNumber(base + "physical_package_id", &package)
            || !readNumber(base + "core_id", &core))
            continue;
        // Core numbers can repeat in another package, so the core number alone would merge
        // distinct cores.
        const auto id    = std::make_pair(package, core);
        const auto found = std::find(coreIds.begin(), coreIds.end(), id);
        if (found == coreIds.end()) {
            coreIds.push_back(id);
            threadsPerCore.push_back(1);
        } else
            threadsPerCore[found - coreIds.begin()]++;
    }
    if (coreIds.empty()) return false;

    topology->cores             = (int)coreIds.size();
    topology->logicalProcessors = 0;
    for (int threads : threadsPerCore) topology->logicalProcessors += threads > 1 ? 2 : 1;
    return true;
}

// The pool index's node as an ordinal (0 .. nodes - 1), or -1.
int assignedNode(const Topology& topology, int index)
{
    // Each thread fills its own list, so pool threads binding at the same time cannot overwrite
    // one another.
    static thread_local int list[MAX_GROUP_ASSIGNMENTS];
    const int length = buildGroupAssignment((int)topology.nodeIds.size(), topology.cores,
        topology.logicalProcessors, list, MAX_GROUP_ASSIGNMENTS);
    return index >= 0 && index < length ? list[index] : -1;
}

} // namespace

int bestGroup(int index)
{
    Topology topology;
    if (!readTopology(&topology)) return -1;
    const int node = assignedNode(topology, index);
    // With system nodes 0 and 2, ordinal 1 becomes node 2.
    return node < 0 ? -1 : topology.nodeIds[node];
}

void bindThisThread(int index)
{
    const int node = bestGroup(index);
    if (node < 0) return;

    std::string cpus;
    cpu_set_t set;
    if (!readFile("/sys/devices/system/node/node" + std::to_string(node) + "/cpulist", &cpus))
        return;
    if (!parseCpuList(cpus, &set)) return;

    // Stay within the processors this process was given (taskset, cgroups): binding only
    // narrows the current affinity, and an empty intersection leaves the thread as it is.
    cpu_set_t allowed;
    if (pthread_getaffinity_np(pthread_self(), sizeof(allowed), &allowed) != 0) return;
    CPU_AND(&set, &set, &allowed);
    if (CPU_COUNT(&set) == 0) return;
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}
