#pragma once

// One game between two engine processes, played and checked on the driver's own board.

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "engine_process.h"

// What the match is asked for, from the arguments.
struct Settings {
    std::string paths[2];
    std::vector<std::string> options[2];
    std::vector<std::string> openings;
    int games       = 2;
    int baseMs      = 2000;
    int incMs       = 20;
    int maxPlies    = 400;
    int toleranceMs = 100;
    bool verbose    = false;
    bool chess960   = false;
    int randomPlies = 0;
    uint64_t seed   = 1;
    std::string record; // file the positions and results are appended to
};

// Chess960 for the driver's own board and move texts, set once from the arguments.
extern int Chess960;

// Sets up a position given as the text after "position"; false when a move is not legal.
bool setUpPosition(Board* board, const std::string& text, std::vector<std::string>* moves);

struct Totals {
    int games      = 0;
    int crashes    = 0;
    int illegal    = 0;
    int badPonder  = 0;
    int timeLosses = 0;
    int wins[2]    = { 0, 0 };
    int draws      = 0;
};

enum Result { WhiteWins, BlackWins, Draw };

// One move of a game for the record: the ply, material and score before it, and its mover.
struct Sample {
    int ply; // from the move number of the board, so openings given as FEN count right
    int material;
    int mover;
    std::string score;
};

// Plays one game; engines[c] plays colour c. Returns the result and the reason in *why.
Result playGame(const Settings& s, Engine* engines[2], const std::string& opening, Totals* t,
    std::string* why, std::vector<Sample>* samples);
