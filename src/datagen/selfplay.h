#pragma once

// One self-play game for training data: a balanced random opening, then the engine against
// itself at a fixed node budget per move, without contempt, adjudicated; the positions that
// pass the filters become records, and the game's result is written into each at the end.

#include <cstdint>
#include <vector>

#include "board/move.h"
#include "datagen/record.h"
#include "search/openings.h"

struct Network;
struct SearchThread;

struct SelfPlaySettings {
    uint64_t seed;
    uint64_t nodes; // node budget per move
    OpeningSettings opening;
    int skipPlies; // plies after the opening whose positions are never kept
    int maxPlies; // game length cap after the opening (a draw)
    int useTablebases; // end the game with the tablebases' verdict when they know the position
    int winScore; // adjudicated win: this many centipawns or more ...
    int winPlies; // ... on this many consecutive plies, from the same side's view
    int drawScore; // adjudicated draw: within this many centipawns ...
    int drawPlies; // ... on this many consecutive plies ...
    int drawMove; // ... from this full move on
};

constexpr SelfPlaySettings DefaultSelfPlaySettings = {
    .seed          = 1,
    .nodes         = 5000,
    .opening       = DefaultOpeningSettings,
    .skipPlies     = 8,
    .maxPlies      = 400,
    .useTablebases = 0,
    .winScore      = 2000,
    .winPlies      = 8,
    .drawScore     = 10,
    .drawPlies     = 8,
    .drawMove      = 40,
};

// How a game ended.
enum : int {
    EndCheckmate,
    EndStalemate,
    EndFiftyMoves,
    EndRepetition,
    EndMaterial,
    EndTablebase,
    EndWinAdjudicated,
    EndDrawAdjudicated,
    EndPlyCap,
    EndNoOpening,
};

struct GameSummary {
    int whiteResult; // WhiteLoses, GameDrawn, WhiteWins
    int end; // one of the End... values
    int plies; // plies played after the opening
    int searched; // positions searched (the candidates for records)
};

// The move is a capture, en passant or a promotion: its position teaches the evaluation
// little, its score being mostly the material the move wins.
bool moveIsNoisy(const Board* board, Move move);
// The filters of a position searched in a game (the opening's plies aside): the side to move is
// not in check, the move chosen is not noisy and the score is not a mate or tablebase score.
bool positionIsKept(const Board* board, Move move, int score);

// Plays game number game of the settings' seed with the pool (one thread; its table and
// histories are cleared first, as for a new game), evaluating with network (nullptr: the
// classical evaluation), and appends its records to records. The game depends only on the
// settings, the network, the game number and the table size.
GameSummary playSelfPlayGame(SearchThread* pool, const Network* network,
    const SelfPlaySettings* settings, uint64_t game, std::vector<TrainingRecord>* records);
