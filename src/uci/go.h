#pragma once

// The "go" command: the thread that parses the limits, runs the search driver, holds the answer
// back while a ponder search is not released and prints the bestmove line. Also the loop's side
// of it: starting go threads, releasing a ponder search, stopping and waiting for searches.

#include "board/board.h"
#include "platform/thread.h"
#include "search/thread.h"

// Room for a "go" line with every legal move of a position after searchmoves.
constexpr int GoCommandSize = 4096;

// The record handed to a go thread. The thread copies it before the loop goes on, so the loop
// may reuse it for the next "go" at once.
struct GoRequest {
    int multiPV;
    int limitStrength; // UCI_LimitStrength
    int elo; // UCI_Elo
    char command[GoCommandSize]; // the "go" line, at most GoCommandSize - 1 characters kept
    Board* board; // the loop's position (not a copy)
    SearchThread* threads;
    const Network* network; // UseNNUE's network, nullptr when it is off
};

// Held by a go thread from just after it starts until after its bestmove line, so searches
// never overlap.
extern Mutex READYLOCK;

// Thread function: one search, exactly one bestmove line. The argument is a GoRequest.
void* uciGo(void* request);

// The search limits of a "go" line for the given side to move; movesToGo is -1 when absent.
// *ponder is set to 1 when the line has the "ponder" keyword, else 0. Leaves the root moves to
// parseSearchMoves (searchMoveCount 0).
void parseGoLimits(
    const char* command, int sideToMove, double start, SearchLimits* limits, int* ponder);

// The root moves of the line's "searchmoves" list (which runs to the next keyword or the end
// of the line): the legal moves of the board among them, each once, in the order given. Text
// that is not a legal move is dropped; when nothing is left searchMoveCount is 0, which
// means every legal move.
void parseSearchMoves(const char* command, Board* board, SearchLimits* limits);

// Starts a go thread for the request and returns once the thread has taken its copy. Returns
// false (after saying so on an "info string" line) when no thread could be started.
bool startGo(GoRequest* request);
// "ponderhit": releases the ponder wait of every go started so far.
void ponderhitGo();
// "stop": aborts and releases every go started so far and returns when all have printed their
// bestmove. Safe to call when nothing runs (it then only sets the flags).
void stopGo();
// Whether a go thread started by startGo has not ended yet.
bool goRunning();
// Returns when every go started so far has printed its bestmove, without stopping any: a "go"
// given on the command line runs to its own end before the next argument.
void waitGo();
