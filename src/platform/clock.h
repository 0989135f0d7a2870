#pragma once

// Millisecond tick counter of a monotonic clock, as a double.
double getRealTime();
