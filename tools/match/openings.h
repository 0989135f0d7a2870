#pragma once

// The openings of a match: read from a file, or made of random legal moves.

#include <cstdint>
#include <string>
#include <vector>

// One "fen" opening per line of the file: the text before a ';', trimmed.
bool readOpenings(const char* path, std::vector<std::string>* openings);

// A random opening: the given one followed by random legal moves. The position it reaches
// still has a legal move; false when none could be found in a few attempts.
bool randomOpening(const std::string& base, int plies, uint64_t* state, std::string* opening);
