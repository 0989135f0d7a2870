/*
 * Implements threads, locks and condition variables on the Windows API. startThread passes the
 * function and its argument to threadEntry in a heap record, which the new thread frees. Joining
 * or detaching closes the thread handle and clears started, so it is closed once.
 */
#include "platform/thread.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <process.h>
#include <type_traits>

static_assert(std::is_same_v<HANDLE, void*>, "a thread handle is held as void*");
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
    "a lock and a condition variable are held as one pointer");

namespace {

SRWLOCK* lockOf(Mutex* m) { return reinterpret_cast<SRWLOCK*>(&m->handle); }
CONDITION_VARIABLE* condOf(CondVar* c) { return reinterpret_cast<CONDITION_VARIABLE*>(&c->handle); }

// Lives on the heap because startThread may return before the new thread has read it.
struct Start {
    ThreadFunction fn;
    void* arg;
};

// _beginthreadex (rather than CreateThread) sets up the C runtime for the new thread.
unsigned __stdcall threadEntry(void* start)
{
    // Copied first, so the record can be freed before fn runs, however long that takes.
    const Start s = *static_cast<Start*>(start);
    std::free(start);
    s.fn(s.arg);
    return 0;
}

} // namespace

bool startThread(Thread* thread, ThreadFunction fn, void* arg)
{
    thread->started = false;
    Start* start    = static_cast<Start*>(std::malloc(sizeof(Start)));
    if (!start) return false;
    *start = Start { fn, arg };
    // The size is reserved, not committed: pages are taken as the stack grows.
    const uintptr_t handle = _beginthreadex(
        nullptr, 16u << 20, threadEntry, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // No thread exists to take over the record, so it is freed here.
    if (handle == 0) {
        std::free(start);
        return false;
    }
    thread->handle  = reinterpret_cast<HANDLE>(handle);
    thread->started = true;
    return true;
}

void joinThread(Thread* thread)
{
    if (thread->started) {
        WaitForSingleObject(thread->handle, INFINITE);
        CloseHandle(thread->handle);
    }
    thread->started = false;
}

void detachThread(Thread* thread)
{
    // Closing the handle does not stop the thread; it only gives up the means to wait for it.
    if (thread->started) CloseHandle(thread->handle);
    thread->started = false;
}

void lockMutex(Mutex* m) { AcquireSRWLockExclusive(lockOf(m)); }
void unlockMutex(Mutex* m) { ReleaseSRWLockExclusive(lockOf(m)); }
bool tryLockMutex(Mutex* m) { return TryAcquireSRWLockExclusive(lockOf(m)) != 0; }

void waitCondVar(CondVar* c, Mutex* m)
{
    // The last 0 says that the lock is held exclusively, as lockMutex takes it.
    SleepConditionVariableSRW(condOf(c), lockOf(m), INFINITE, 0);
}

void waitCondVarFor(CondVar* c, Mutex* m, int ms)
{
    // A negative ms becomes 0, since -1 cast to DWORD would equal INFINITE and wait without limit.
    SleepConditionVariableSRW(condOf(c), lockOf(m), ms < 0 ? 0 : (DWORD)ms, 0);
}

void wakeAllCondVar(CondVar* c) { WakeAllConditionVariable(condOf(c)); }
