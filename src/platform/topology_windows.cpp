#include "platform/topology.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

// The processor-group functions are looked up in Kernel32 at run time, so that the program
// still starts on a Windows without them; where they are missing no thread is bound.

namespace {

using GetLogicalProcessorInformationExFn = BOOL(WINAPI*)(
    LOGICAL_PROCESSOR_RELATIONSHIP, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, PDWORD);
using GetNumaNodeProcessorMaskExFn = BOOL(WINAPI*)(USHORT, PGROUP_AFFINITY);
using SetThreadGroupAffinityFn     = BOOL(WINAPI*)(HANDLE, const GROUP_AFFINITY*, PGROUP_AFFINITY);

template <typename Fn> Fn kernel32Function(const char* name)
{
    HMODULE kernel32 = GetModuleHandleW(L"Kernel32.dll");
    if (!kernel32) return nullptr;
    // A procedure address is cast to its real signature, the documented way to call it.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel32, name)));
}

} // namespace

int bestGroup(int index)
{
    const auto getInformation
        = kernel32Function<GetLogicalProcessorInformationExFn>("GetLogicalProcessorInformationEx");
    if (!getInformation) return -1;

    // The first call only learns the size; its success would mean there is nothing to read.
    DWORD length = 0;
    if (getInformation(RelationAll, nullptr, &length) || length == 0) return -1;
    auto* buffer = static_cast<char*>(std::malloc(length));
    if (!buffer) return -1;
    if (!getInformation(RelationAll,
            reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer), &length)) {
        std::free(buffer);
        return -1;
    }

    int nodes = 0, cores = 0, logicalProcessors = 0;
    for (DWORD offset = 0; offset < length;) {
        const auto* record
            = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer + offset);
        if (record->Size == 0) break;
        if (record->Relationship == RelationNumaNode)
            nodes++;
        else if (record->Relationship == RelationProcessorCore) {
            cores++;
            logicalProcessors += record->Processor.Flags == LTP_PC_SMT ? 2 : 1;
        }
        offset += record->Size;
    }
    std::free(buffer);

    static thread_local int list[MAX_GROUP_ASSIGNMENTS];
    const int entries
        = buildGroupAssignment(nodes, cores, logicalProcessors, list, MAX_GROUP_ASSIGNMENTS);
    return index >= 0 && index < entries ? list[index] : -1;
}

void bindThisThread(int index)
{
    const int node = bestGroup(index);
    if (node < 0) return;

    const auto getNodeMask
        = kernel32Function<GetNumaNodeProcessorMaskExFn>("GetNumaNodeProcessorMaskEx");
    const auto setAffinity = kernel32Function<SetThreadGroupAffinityFn>("SetThreadGroupAffinity");
    if (!getNodeMask || !setAffinity) return;

    GROUP_AFFINITY affinity;
    if (!getNodeMask((USHORT)node, &affinity)) return;
    setAffinity(GetCurrentThread(), &affinity, nullptr);
}
