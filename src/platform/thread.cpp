/*
 * Starts POSIX threads with a 16 MB stack and joins them; the started flag makes joining a failed
 * or already joined thread harmless.
 */
#include "platform/thread.h"

bool startThread(Thread* thread, ThreadFunction fn, void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 16u << 20);
    thread->started = pthread_create(&thread->handle, &attr, fn, arg) == 0;
    pthread_attr_destroy(&attr);
    return thread->started;
}

void joinThread(Thread* thread) {
    if (thread->started) pthread_join(thread->handle, nullptr);
    thread->started = false;
}
