/*
 * Reads CLOCK_MONOTONIC and joins its seconds and nanoseconds into fractional milliseconds.
 */
#include "platform/clock.h"

#include <time.h>

double getRealTime()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1000000.0;
}
