/*
 * Starts, joins and detaches POSIX threads, and waits on a condition variable with a timeout. The
 * started flag ties these together: joining or detaching clears it, so a handle is given up once.
 */
#include "platform/thread.h"

#include <ctime>

bool startThread(Thread* thread, ThreadFunction fn, void* arg)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 16u << 20);
    thread->started = pthread_create(&thread->handle, &attr, fn, arg) == 0;
    pthread_attr_destroy(&attr);
    return thread->started;
}

void joinThread(Thread* thread)
{
    if (thread->started) pthread_join(thread->handle, nullptr);
    thread->started = false;
}

void detachThread(Thread* thread)
{
    if (thread->started) pthread_detach(thread->handle);
    thread->started = false;
}

void waitCondVarFor(CondVar* c, Mutex* m, int ms)
{
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until); // the clock of a default condition variable
    // The deadline is absolute, and its nanoseconds must stay below one second: 1500 ms from 10.7
    // s gives 11 s and 1200000000 ns, carried to 12.2 s.
    until.tv_sec += ms / 1000;
    until.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&c->handle, &m->handle, &until);
}
