#pragma once

// A non-local return that takes an aborted search from any depth of its recursion back to its
// iterative-deepening loop. Every frame it unwinds must hold only objects with trivial
// destructors (the search keeps plain arrays and records on its stack), which is what makes
// the jump well defined in C++.

#include <csetjmp>

struct AbortPoint {
    std::jmp_buf buffer;
};

// Marks the landing place. Evaluates to 0 when established and to 1 when reached by
// abortSearch. Must be used directly in the frame that stays alive (a macro for that reason);
// locals of that frame changed after the mark must not be read after landing.
#define establishAbortPoint(point) setjmp((point)->buffer)

[[noreturn]] inline void abortSearch(AbortPoint* point) { std::longjmp(point->buffer, 1); }
