#pragma once

// The static evaluation a search asks for: the classical evaluation or the network, whichever
// the search evaluates with, contempt included, from the side to move's view. A search thread
// keeps the state of its evaluations here: the network it evaluates with (none for the
// classical evaluation) and that network's accumulators along the thread's path.

#include "eval/classical.h"
#include "eval/nnue_accumulator.h"

// The values the network's evaluation stays within, like the classical evaluation's and well
// away from the tablebase and mate scores.
constexpr int NetworkValueLimit = 10000;

struct EvalState {
    NnueState nnue;
    SearchPath path; // where the search records its path, set once for the thread
};

// Once for each thread, before its first search.
inline void initEvalState(EvalState* state, const SearchPath& path) { state->path = path; }

// For a search from root: with network (nullptr: the classical evaluation), whose root
// accumulator is computed afresh and whose other accumulators are forgotten.
void resetEvalState(EvalState* state, const Network* network, const Board* root);

inline bool evaluatesWithNetwork(const EvalState* state) { return state->nnue.network != nullptr; }

// The network's value with the contempt (a packed score from White's side, blended at the
// position's phase), from the side to move's view, held within NetworkValueLimit.
int evaluateNetwork(
    const Network* network, const Board* board, const Accumulator* acc, int contempt);

// evaluateNetwork of board, the position at height on the search's path. Out of line: with the
// network off the search carries none of it.
[[gnu::noinline]] int evaluateWithNetwork(
    EvalState* state, const Board* board, int height, int contempt);
