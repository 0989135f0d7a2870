#pragma once

// Thin layer over POSIX threads: start a function on a new thread, join or detach it, and a
// mutex and a condition variable that can be statically initialised.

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
// Lets a started thread release its resources by itself when it ends; it can no longer be joined.
void detachThread(Thread* thread);

struct Mutex {
    pthread_mutex_t handle = PTHREAD_MUTEX_INITIALIZER;
};

inline void lockMutex(Mutex* m) { pthread_mutex_lock(&m->handle); }
inline void unlockMutex(Mutex* m) { pthread_mutex_unlock(&m->handle); }
inline bool tryLockMutex(Mutex* m) { return pthread_mutex_trylock(&m->handle) == 0; }

struct CondVar {
    pthread_cond_t handle = PTHREAD_COND_INITIALIZER;
};

// The caller holds m; it is released while waiting and held again on return. Wake-ups may be
// spurious: wait in a loop over the condition.
inline void waitCondVar(CondVar* c, Mutex* m) { pthread_cond_wait(&c->handle, &m->handle); }
// As waitCondVar, but returns after at most ms milliseconds.
void waitCondVarFor(CondVar* c, Mutex* m, int ms);
inline void wakeAllCondVar(CondVar* c) { pthread_cond_broadcast(&c->handle); }
