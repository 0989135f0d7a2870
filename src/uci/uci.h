#pragma once

// The program's main thread: start-up, the UCI command loop and the option handlers.

#include "board/board.h"
#include "search/thread.h"
#include "uci/go.h"

// What the loop owns for the whole run.
struct UciState {
    Board board;
    SearchThread* threads;
    int threadCount;
    int multiPV;
    int chess960;
    int limitStrength; // UCI_LimitStrength
    int elo; // UCI_Elo
    GoRequest go;
    // The network in use (the built-in one or the EvalFile), its file name, and UseNNUE. The
    // network is replaced only while no search runs.
    Network network;
    char networkName[256];
    int useNnue;
};

// The network searches of the session evaluate with: nullptr while UseNNUE is off.
inline const Network* sessionNetwork(const UciState* state)
{
    return state->useNnue ? &state->network : nullptr;
}

// Builds the read-only tables every thread shares (attacks, masks, piece-square table,
// reductions, Zobrist keys), in start-up order. Safe to call more than once.
void initTables();

// Builds every table, the 16 MB transposition table, a pool of one thread and the start
// position. Prints nothing.
void initEngine(UciState* state);

// The whole program: the banner line and start-up, then either "bench" with its numbers (when
// it is the first argument) or the arguments run as commands, one each, and the command loop.
// Returns the exit status (0 on every ordinary path).
int uciMain(int argc, char** argv);

// Reads commands from standard input until "quit" or its end.
int uciLoop(UciState* state);

// Handles one line; returns false when the line ends the program ("quit"). A line that is no
// command is answered on an "info string" line; blank lines are skipped.
bool uciCommand(UciState* state, char* line);

// Commands that replace what a search works with wait for it to end first ("stop").
void stopRunningSearch();

// "ucinewgame" and the Clear Hash button: the next search starts with no memory of earlier
// ones (the table and every thread's history tables emptied).
void clearSearchMemory(UciState* state);
