#pragma once

// What the engine sees of the Syzygy endgame tablebases: registration from the SyzygyPath
// option, the in-search win/draw/loss probe and the root distance-to-zero probe, with the
// gates that decide whether a position is worth probing at all.

#include <atomic>
#include <cstdint>

#include "board/move.h"

struct Board;

// Answers of tablebasesProbeWDL, for the side to move.
enum : unsigned {
    WDL_LOSS         = 0,
    WDL_BLESSED_LOSS = 1, // lost, but the fifty-move rule saves the draw
    WDL_DRAW         = 2,
    WDL_CURSED_WIN   = 3, // won, but the fifty-move rule spoils it to a draw
    WDL_WIN          = 4,
    WDL_FAILED       = 0xFFFFFFFFu, // refused by the gate or the probe failed
};

// The greatest piece count (kings included) among the registered tables; 0 when none.
extern std::atomic<int> TB_LARGEST;
// The SyzygyProbeLimit option: no table of more pieces is probed; 0 probes none.
extern std::atomic<int> TB_PROBE_LIMIT;
// The greatest piece count the gates let through: the smaller of TB_LARGEST and TB_PROBE_LIMIT.
// Kept by tablebasesUpdateProbePieces whenever either changes, so that a gate reads one value.
extern std::atomic<int> TB_PROBE_PIECES;
// The least search depth at which positions with exactly TB_PROBE_PIECES pieces are probed.
extern std::atomic<int> TB_PROBE_DEPTH;
// The Syzygy50MoveRule option. When 0, the wins and losses that the fifty-move rule spoils
// (cursed wins, blessed losses) count as wins and losses, in the search and at the root.
extern std::atomic<int> TB_FIFTY_MOVE_RULE;

void tablebasesUpdateProbePieces();

// (Re)initialises the tablebase set from the SyzygyPath option text: directories separated by
// ';'. An empty text or "<empty>" releases everything. Otherwise prints
// "info string found N tablebases".
void tb_init_impl(const char* path);

// In-search probe: depth already at least 0, height the distance from the root. Answers
// WDL_LOSS .. WDL_WIN, or WDL_FAILED; never the fifty-move values when that rule is off.
unsigned tablebasesProbeWDL(const Board* board, int depth, int height);

// Root probe: when the position is in the tablebases, chooses the move, prints the one "info"
// line, sets *best to the move and *ponder to MOVE_NONE and returns 1; otherwise returns 0 and
// leaves both untouched. With allowedCount > 0 the root is restricted to the allowed moves: a
// chosen move outside them also returns 0 (the caller then searches them). report 0 leaves the
// line out.
int tablebasesProbeDTZ(Board* board, Move* best, Move* ponder, const Move* allowed = nullptr,
    int allowedCount = 0, int report = 1);
