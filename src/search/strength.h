#pragma once

// Playing strength for people at the board (UCI_LimitStrength, UCI_Elo). A level plays with a
// node budget per move that grows with the rating, and below a certain rating it searches
// several lines and may play one that looks a little worse than the best: a random bonus of
// up to the level's spread is added to each line's score and the highest sum is played. Moves that
// lose more than the spread are never chosen, so the mistakes are those of a player who misjudges a
// position, not random moves. The scale was calibrated against Stockfish 15.1's own UCI_Elo (see
// docs/results.md).

#include <cstdint>

constexpr int StrengthEloMin     = 1350;
constexpr int StrengthEloMax     = 2500; // the full engine, on one thread
constexpr int StrengthEloDefault = 1500;

struct StrengthPlan {
    uint64_t nodes; // node budget of the move, all threads together; 0 = none (the top level)
    int lines; // MultiPV lines to choose among (at least 1)
    int spread; // centipawns: the largest bonus a line may get; 0 plays the best line
};

// The plan for a rating (clamped to the range).
StrengthPlan strengthPlan(int elo);

// The line to play among count >= 1 line scores (any order) for the spread, drawing the
// bonuses from random.
int chooseStrengthLine(const int* scores, int count, int spread, uint64_t random);

// A new random number for chooseStrengthLine (one generator for the process, seeded from the
// clock at the first call). Thread-safe.
uint64_t strengthRandom();
