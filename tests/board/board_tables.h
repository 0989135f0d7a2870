#pragma once

// Start-up tables for the board tests, built once per test binary, plus small helpers.

#include "../data_paths.h"
#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "board/move.h"
#include "board/movegen.h"
#include "eval/psqt.h"
#include "uci/uci.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline void initBoardTables()
{
    static bool done = false;
    if (done) return;
    initTables();
    done = true;
}

inline Board boardOf(const char* fen, int chess960 = 0)
{
    initBoardTables();
    Board board;
    boardFromFEN(&board, fen, chess960);
    return board;
}

inline std::string fenOf(const Board& board)
{
    char fen[128];
    boardToFEN(&board, fen);
    return fen;
}

// Squares from names: bits("a1 h8") has two bits.
inline Bitboard bits(const char* names)
{
    Bitboard b = 0;
    for (const char* p = names; p[0] && p[1]; p++)
        if (p[0] >= 'a' && p[0] <= 'h' && p[1] >= '1' && p[1] <= '8')
            b |= 1ull << square(p[1] - '1', p[0] - 'a'), p++;
    return b;
}

inline int sq(const char* name) { return square(name[1] - '1', name[0] - 'a'); }

// One line of a perft suite: the FEN and the (depth, leaf count) pairs listed after it.
struct PerftCase {
    std::string fen;
    std::vector<std::pair<int, uint64_t>> counts;
};

inline std::vector<PerftCase> readPerftSuite(const char* path)
{
    std::vector<PerftCase> cases;
    std::ifstream in(path);
    // A suite that cannot be read must fail its tests, not pass them with no case at all (the
    // paths are relative to the project root, where ctest runs the tests).
    if (!in) ADD_FAILURE() << "cannot read the perft suite " << path;
    std::string line;
    while (std::getline(in, line)) {
        size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        PerftCase c;
        c.fen = line.substr(0, semi);
        while (!c.fen.empty() && c.fen.back() == ' ') c.fen.pop_back();
        std::stringstream rest(line.substr(semi));
        std::string token;
        while (rest >> token) {
            if (token.size() < 3 || token[0] != ';' || token[1] != 'D') continue;
            int depth = std::stoi(token.substr(2));
            uint64_t count;
            rest >> count;
            c.counts.push_back({ depth, count });
        }
        cases.push_back(c);
    }
    return cases;
}
