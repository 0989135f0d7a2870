// Perft speed of one build, in process: "perft-<variant> [depth] [fen]" (default: depth 6 from
// the start position). Prints the leaf count, the time and the leaves per second.

#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "board/movegen.h"
#include "eval/psqt.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int depth = argc > 1 ? std::atoi(argv[1]) : 6;
    const char* fen = argc > 2 ? argv[2] : StartPosition;
    initAttacks();
    initMasks();
    buildPSQT();
    initZobrist();

    Board board;
    boardFromFEN(&board, fen, 0);
    const auto start      = std::chrono::steady_clock::now();
    const uint64_t leaves = perft(&board, depth);
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("perft %d: %llu leaves in %.3f s, %.0f leaves/s\n", depth,
        (unsigned long long)leaves, seconds, seconds > 0 ? leaves / seconds : 0.0);
    return 0;
}
