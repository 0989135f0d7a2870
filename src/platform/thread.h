#pragma once

// Thin layer over POSIX threads: start a function on a new thread, join it, and a mutex that
// can be statically initialised.

#include <pthread.h>

struct Thread {
    pthread_t handle;
    bool started;
};

using ThreadFunction = void* (*)(void*);

// Starts fn(arg) on a new thread with a stack large enough for the deepest search path.
// Returns false when the thread could not be created.
bool startThread(Thread* thread, ThreadFunction fn, void* arg);
void joinThread(Thread* thread);

struct Mutex {
    pthread_mutex_t handle = PTHREAD_MUTEX_INITIALIZER;
};

inline void lockMutex(Mutex* m) { pthread_mutex_lock(&m->handle); }
inline void unlockMutex(Mutex* m) { pthread_mutex_unlock(&m->handle); }
inline bool tryLockMutex(Mutex* m) { return pthread_mutex_trylock(&m->handle) == 0; }
