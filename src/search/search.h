#pragma once

// The alpha-beta search, the quiescence search and the node tests they share (the draws are
// in draw.h).

#include <cstdint>

struct Board;
struct SearchThread;
struct PrincipalLine;

// Each runs the network's search when the thread evaluates with the network, the classical
// search otherwise: one search, compiled twice, the classical one without the features only the
// network's table has.
int search(SearchThread* thread, PrincipalLine* line, int alpha, int beta, int depth, int height);
int qsearch(SearchThread* thread, PrincipalLine* line, int alpha, int beta, int height);

// Leaves the search (to the abort point), from depth 2 on and not while pondering, when its
// hard time limit has passed or the pool has searched its node limit (exactly, with one
// thread).
void terminateSearchEarly(SearchThread* thread);
// The next count of the thread's nodes at which terminateSearchEarly looks at the limits.
uint64_t nextNodeCheck(const SearchThread* thread, uint64_t nodes);

// The most the side to move can gain with one move.
int moveBestCaseValue(const Board* board);
