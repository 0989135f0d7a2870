#pragma once

// Shared helpers of the tablebase tests: probe positions from FEN text and the real table
// files in ../shared/syzygy (read in place).

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "board/attacks.h"
#include "tablebase/registry.h"
#include "tablebase/tablebases.h"

inline const char* const TB_DIR = "../shared/syzygy";

// Board part, side to move and en passant square of a FEN; the counters are left at 0.
inline ProbePosition probePositionFromFEN(const std::string& fen)
{
    ProbePosition pos {};
    size_t i = 0;
    int rank = 7, file = 0;
    for (; i < fen.size() && fen[i] != ' '; i++) {
        char c = fen[i];
        if (c == '/') {
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8')
            file += c - '0';
        else {
            uint64_t bit = 1ull << (8 * rank + file++);
            (c >= 'a' ? pos.black : pos.white) |= bit;
            switch (c | 0x20) {
                case 'k':
                    pos.kings |= bit;
                    break;
                case 'q':
                    pos.queens |= bit;
                    break;
                case 'r':
                    pos.rooks |= bit;
                    break;
                case 'b':
                    pos.bishops |= bit;
                    break;
                case 'n':
                    pos.knights |= bit;
                    break;
                case 'p':
                    pos.pawns |= bit;
                    break;
            }
        }
    }
    pos.white_to_move = fen.compare(i + 1, 1, "w") == 0;
    size_t ep         = fen.find(' ', i + 3) + 1;
    if (fen[ep] != '-') pos.ep_square = (uint8_t)(fen[ep] - 'a' + 8 * (fen[ep + 1] - '1'));
    return pos;
}

// Registers the shared table files once per test program (quietly).
inline void registerSharedTables()
{
    static bool done = false;
    initAttacks();
    if (done && TB_LARGEST.load() == 5) return;
    testing::internal::CaptureStdout();
    tb_init_impl(TB_DIR);
    testing::internal::GetCapturedStdout();
    done = true;
}
