#pragma once

// Win/draw/loss and distance-to-zero probing of a ProbePosition, with the prober's own move
// maker, move generator and small capture search. Values are from the side to move's view.
//
// WDL: -2 loss, -1 loss saved by the fifty-move rule, 0 draw, 1 win spoiled by it, 2 win.
// DTZ: 0 draw, positive win, negative loss; the magnitude counts half-moves up to and including
// the next capture or pawn move, 100 more where the fifty-move rule decides.
// Every probe sets *success: 0 failed, 1 valid, 2 valid and reached by a capture or promotion.

#include <cstdint>

#include "tablebase/registry.h"

// Probe moves: bits 0-5 destination, 6-11 origin, 12-14 promotion (1 queen, 2 rook, 3 bishop,
// 4 knight, 0 none).
using ProbeMove = uint16_t;

constexpr int TB_MAX_MOVES = 256;

constexpr int probe_move_to(ProbeMove m) { return m & 63; }
constexpr int probe_move_from(ProbeMove m) { return (m >> 6) & 63; }
constexpr int probe_move_promotion(ProbeMove m) { return (m >> 12) & 7; }

extern const int wdl_to_dtz[5];
extern const int wdl_to_map[5];
extern const int pa_flags[5];

uint64_t tb_king_attacks(int sq);
uint64_t tb_knight_attacks(int sq);
uint64_t tb_bishop_attacks(int sq, uint64_t occupied);
uint64_t tb_rook_attacks(int sq, uint64_t occupied);
uint64_t tb_queen_attacks(int sq, uint64_t occupied);
uint64_t tb_pawn_attacks(int sq, int white); // squares a pawn of that colour attacks from sq

// Fills next with the position after the move; 1 when the mover's king is safe afterwards.
int do_move(ProbePosition* next, const ProbePosition* pos, ProbeMove move);
// Every pseudo-legal move of the side to move; returns the end of the list.
ProbeMove* gen_moves(const ProbePosition* pos, ProbeMove* moves);
// Captures, en passant and promotions (by capture or push): the moves of the capture search.
ProbeMove* gen_captures(const ProbePosition* pos, ProbeMove* moves);
// Whether the side to move is in check, and whether it has a legal move.
bool tb_in_check(const ProbePosition* pos);
bool has_legal_move(const ProbePosition* pos);

int probe_ab(const ProbePosition* pos, int alpha, int beta, int* success);
int probe_wdl(const ProbePosition* pos, int* success);
int probe_dtz(const ProbePosition* pos, int* success);
