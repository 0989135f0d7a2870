#include "platform/memory.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <psapi.h>

namespace {

// Large pages need the right to lock pages in memory, which an administrator grants to the
// account ("Lock pages in memory"); the process must then enable it in its token. Asked once.
bool largePagesAllowed()
{
    static const bool allowed = [] {
        HANDLE token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return false;
        TOKEN_PRIVILEGES privileges         = {};
        privileges.PrivilegeCount           = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        const bool enabled                  = LookupPrivilegeValueA(
                                                  nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid)
            && AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)
            // Succeeds also when the account lacks the right; this error then says so.
            && GetLastError() != ERROR_NOT_ALL_ASSIGNED;
        CloseHandle(token);
        return enabled && GetLargePageMinimum() != 0;
    }();
    return allowed;
}

} // namespace

bool reserveLargeMemory(size_t size, LargeMemory* memory)
{
    *memory = { nullptr, 0, false };

    // Large pages are committed and resident at once, in whole large pages; they may be refused
    // when physical memory is too fragmented, and ordinary pages are taken then.
    if (largePagesAllowed()) {
        const size_t page    = GetLargePageMinimum();
        const size_t rounded = (size + page - 1) / page * page;
        void* data           = VirtualAlloc(
                      nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
        if (data) {
            *memory = { data, rounded, true };
            return true;
        }
    }

    // Committed, but resident only when first written.
    void* data = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!data) return false;
    *memory = { data, size, false };
    return true;
}

void releaseLargeMemory(LargeMemory* memory)
{
    if (memory->data) VirtualFree(memory->data, 0, MEM_RELEASE);
    *memory = { nullptr, 0, false };
}

uint64_t availableMemoryBytes()
{
    uint64_t available    = UINT64_MAX;
    MEMORYSTATUSEX status = {};
    status.dwLength       = sizeof status;
    if (GlobalMemoryStatusEx(&status)) available = status.ullAvailPhys;

    // A job limits the memory committed by the process or by all of the job's processes; the
    // latter is taken as the process's own, as other members' use cannot be read.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job = {};
    PROCESS_MEMORY_COUNTERS_EX counters      = {};
    counters.cb                              = sizeof counters;
    if (QueryInformationJobObject(
            nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr)
        && K32GetProcessMemoryInfo(
            GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&counters, sizeof counters)) {
        const uint64_t used  = counters.PrivateUsage;
        const DWORD flags    = job.BasicLimitInformation.LimitFlags;
        const uint64_t limit = (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) ? job.ProcessMemoryLimit
            : (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)                      ? job.JobMemoryLimit
                                                                         : UINT64_MAX;
        if (limit != UINT64_MAX) {
            const uint64_t room = limit > used ? limit - used : 0;
            if (room < available) available = room;
        }
    }
    return available;
}

uint64_t cgroupMemoryRoom(const char*, const char*, bool) { return UINT64_MAX; }
