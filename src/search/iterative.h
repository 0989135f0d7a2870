#pragma once

// Iterative deepening: the body of every search thread. Depth by depth and MultiPV line by
// line, each root search runs inside an aspiration window around the latest score. The main
// thread reports progress and decides when to stop; the secondary threads skip depths by a
// fixed schedule and help only through the shared transposition table.

struct Board;
struct PrincipalLine;
struct SearchThread;

extern const int SkipDepths[16];
extern const int SkipSize[16];

int iterativeDeepening(SearchThread* thread);

// The depth a secondary thread of this pool index searches after completing depth.
int nextSecondaryDepth(int index, int depth);

// Writes the score part of a progress line ("cp 25", "mate 3", "mate -2") for a value already
// clamped to the window; text must hold 24 characters.
void formatScore(int score, char* text);

// Prints one progress line of the pool's first thread.
void uciReport(SearchThread* pool, int alpha, int beta, int value);

// Prints one finished line of the depth the pool's first thread has just completed, as the
// multipv'th line of that depth.
void uciReportLine(SearchThread* pool, int multipv, int score, const PrincipalLine* pv);

// After a search that ended inside a depth: repeats the best line of the last completed depth with
// the final node count and time of the whole search. Prints nothing when the latest progress line
// already has that count. The root position is the one searched (the threads' boards are left
// inside the aborted depth).
void uciReportFinal(SearchThread* pool, const Board* root);
