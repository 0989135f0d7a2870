#pragma once

// Training records from PGN games as tournament managers write them: every move's comment
// begins with the mover's score ("{+0.35/12 0.123s, ...}", "{-M3/20 ...}" for mates), and the
// games of a data-generation workload start from a FEN tag.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datagen/record.h"

struct PgnTotals {
    uint64_t games     = 0; // games read, the skipped ones included
    uint64_t skipped   = 0; // damaged games: an illegal or unreadable move, no result, a bad FEN
    uint64_t positions = 0; // records made
};

// Converts the PGN text of one file (name is for the messages) and appends the records of its
// games to records. Each damaged game is skipped with one line on errors ("name:line: ...").
// A position becomes a record under the self-play generator's filters: its move carries a
// score that is not a mate, the side to move is not in check, the move is not a capture, en
// passant or promotion, and it is at least 8 plies into the game.
void convertPgnText(const std::string& text, const char* name, std::vector<TrainingRecord>* records,
    PgnTotals* totals, FILE* errors);

// The whole command: reads each of the files, writes the records to output (replacing it) and
// ends with the line "<G> games read, <S> skipped, <P> positions written". Returns the exit
// status: 0, or 1 when a file cannot be read or the output cannot be written.
int convertPgnFiles(const char* const* inputs, int count, const char* output);
