#pragma once

// The root distance-to-zero probe: ranks every move of a tablebase position and chooses one.

#include <cstdint>

#include "board/move.h"
#include "tablebase/registry.h"

struct Board;

// The packed root result.
constexpr unsigned TB_RESULT_WDL_MASK       = 0x0000000F;
constexpr unsigned TB_RESULT_TO_SHIFT       = 4;
constexpr unsigned TB_RESULT_FROM_SHIFT     = 10;
constexpr unsigned TB_RESULT_PROMOTES_SHIFT = 16;
constexpr unsigned TB_RESULT_EP_MASK        = 0x00080000;
constexpr unsigned TB_RESULT_DTZ_SHIFT      = 20;
constexpr unsigned TB_RESULT_FAILED         = 0xFFFFFFFF;

// The WDL answer code (WDL_LOSS .. WDL_WIN) of a ready probe position, or WDL_FAILED.
unsigned tb_probe_wdl_impl(const ProbePosition* pos);

// Chooses the root move from the distance-to-zero values; half_move_clock is the board's full
// counter. Without the fifty-move rule, wins and losses it would spoil are ranked and answered
// as plain ones, their distances without the 100 that marks them. TB_RESULT_FAILED when the
// position is not sane or a probe fails.
unsigned tb_probe_root_impl(
    const ProbePosition* pos, int half_move_clock, bool fifty_move_rule = true);

// Prints the one "info" line of a root answered from the tablebases.
void uciReportTBRoot(const Board* board, unsigned result, Move move);
