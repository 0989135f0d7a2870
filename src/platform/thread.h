#pragma once

// Thin layer over the system's threads (POSIX threads, or Windows threads and slim reader/writer
// locks): start a function on a new thread, join or detach it, and a mutex and a condition
// variable that can be statically initialised.

#if defined(_WIN32)

// The Windows forms hold the system's own objects without bringing <windows.h> into every
// source: a thread HANDLE is a pointer, and SRWLOCK_INIT and CONDITION_VARIABLE_INIT are a
// single null pointer (thread_windows.cpp checks both against the system headers).
struct Thread {
    void* handle;
    bool started;
};

struct Mutex {
    void* handle = nullptr;
};

struct CondVar {
    void* handle = nullptr;
};

#else

#include <pthread.h>

struct Thread {
    pthread_t handle;
    bool started;
};

struct Mutex {
    pthread_mutex_t handle = PTHREAD_MUTEX_INITIALIZER;
};

struct CondVar {
    pthread_cond_t handle = PTHREAD_COND_INITIALIZER;
};

#endif

using ThreadFunction = void* (*)(void*);

// Starts fn(arg) on a new thread with a stack large enough for the deepest search path.
// Returns false when the thread could not be created.
bool startThread(Thread* thread, ThreadFunction fn, void* arg);
void joinThread(Thread* thread);
// Lets a started thread release its resources by itself when it ends; it can no longer be joined.
void detachThread(Thread* thread);

// The caller holds m for waitCondVar and waitCondVarFor; it is released while waiting and held
// again on return. Wake-ups may be spurious: wait in a loop over the condition.
#if defined(_WIN32)

void lockMutex(Mutex* m);
void unlockMutex(Mutex* m);
bool tryLockMutex(Mutex* m);
void waitCondVar(CondVar* c, Mutex* m);
void wakeAllCondVar(CondVar* c);

#else

inline void lockMutex(Mutex* m) { pthread_mutex_lock(&m->handle); }
inline void unlockMutex(Mutex* m) { pthread_mutex_unlock(&m->handle); }
inline bool tryLockMutex(Mutex* m) { return pthread_mutex_trylock(&m->handle) == 0; }
inline void waitCondVar(CondVar* c, Mutex* m) { pthread_cond_wait(&c->handle, &m->handle); }
inline void wakeAllCondVar(CondVar* c) { pthread_cond_broadcast(&c->handle); }

#endif

// As waitCondVar, but returns after at most ms milliseconds.
void waitCondVarFor(CondVar* c, Mutex* m, int ms);
