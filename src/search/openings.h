#pragma once

// Seeded random numbers that every build and platform draws alike, the Chess960 start
// positions by number, and balanced random openings: a few random legal plies from a start
// position, kept when a short search finds the result still open.

#include <cstdint>

struct Board;
struct Network;
struct SearchThread;

// splitmix64: one 64-bit word of state, the same sequence everywhere.
struct Random {
    uint64_t state;
};

inline uint64_t nextRandom(Random* random)
{
    uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
    z          = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z          = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A number in [0, bound), bound > 0 (the remainder's bias is below 2^-50 for the bounds used).
inline uint64_t randomBelow(Random* random, uint64_t bound) { return nextRandom(random) % bound; }

// A generator for one of many independent streams (a game, an opening) of one seed.
Random randomStream(uint64_t seed, uint64_t stream);

// The FEN of Chess960 start position number (0..959, 518 is the standard position), with the
// castling rights in the engine's Chess960 notation; fen must hold 128 characters.
void chess960StartFEN(int number, char* fen);

// Empties the table (its age too) and the pool's histories: the searches that follow depend on
// nothing searched before.
void forgetSearches(SearchThread* pool);

struct OpeningSettings {
    int randomPlies; // random legal plies from the start position
    int bound; // the balance search's score must be within +-bound centipawns
    uint64_t nodes; // the balance search's node budget
    int chess960; // the start position is a random Chess960 one (when no start is given)
    int tries; // openings drawn before the most balanced one so far is taken
};

constexpr OpeningSettings DefaultOpeningSettings = { 8, 150, 5000, 0, 100 };

struct OpeningResult {
    int score; // the balance search's score, side to move's view
    int balanced; // 0: no try was within the bound, the closest one was taken
    int tries; // openings drawn
};

// Draws openings until one is balanced, at most settings->tries of them, and leaves it in *out
// (its key history starting at the opening). Each try takes a start position (one of the
// startCount FENs of starts chosen at random, read with chess960 for their castling rights; with
// none, the standard start position or, with settings->chess960, a random Chess960 one), plays
// the random plies, redraws when the game ends on the way or at the end, and searches the result
// quietly within the node budget, from an empty table and histories. The pool must hold one
// thread: the outcome then depends only on the settings, the table size and the generator's
// state. The searches evaluate with network (nullptr: the classical evaluation). When no try is
// balanced the closest one is taken. Returns 0 only when no try reached the end of its plies
// with the game still going (start positions without enough moves).
int balancedOpening(SearchThread* pool, const Network* network, const char* const* starts,
    int startCount, const OpeningSettings* settings, Random* random, Board* out,
    OpeningResult* result);
