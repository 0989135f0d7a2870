// Evaluation speed: evaluateBoard over every position of both perft suites, many passes, once
// with the pawn-king cache cleared before every pass (each position misses) and once with it
// warm (each position hits). Prints evaluations per second for both.
//
// Run from the project root: eval-<variant> [passes]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "eval/classical.h"
#include "eval/psqt.h"

namespace {

void readSuite(const char* path, int chess960, std::vector<Board>* boards)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        Board board;
        boardFromFEN(&board, line.substr(0, semi).c_str(), chess960);
        boards->push_back(board);
    }
}

double seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    initAttacks();
    initMasks();
    buildPSQT();
    initZobrist();

    std::vector<Board> boards;
    readSuite("../shared/perft/standard.epd", 0, &boards);
    readSuite("../shared/perft/chess960.epd", 1, &boards);
    if (boards.empty()) {
        std::fprintf(stderr, "no positions: run from the project root\n");
        return 1;
    }

    auto cache         = std::make_unique<PawnKingCache>();
    long long checksum = 0;

    // Cold: the cache is cleared before each pass, so every evaluation misses. The clearing
    // is timed separately and taken off.
    double clearTime = 0, coldTime = 0;
    for (int pass = 0; pass < passes; pass++) {
        double t0 = seconds();
        clearPawnKingCache(cache.get());
        double t1 = seconds();
        for (const Board& board : boards) checksum += evaluateBoard(&board, cache.get(), 0);
        double t2 = seconds();
        clearTime += t1 - t0;
        coldTime += t2 - t1;
    }

    // Warm: the last cold pass left every entry in place; position keys do not collide within
    // the suites often enough to matter.
    double t0 = seconds();
    for (int pass = 0; pass < passes; pass++)
        for (const Board& board : boards) checksum += evaluateBoard(&board, cache.get(), 0);
    double warmTime = seconds() - t0;

    const double evals = (double)passes * boards.size();
    std::printf("positions %zu, passes %d, checksum %lld\n", boards.size(), passes, checksum);
    std::printf("cold cache: %.0f evaluations per second\n", evals / coldTime);
    std::printf("warm cache: %.0f evaluations per second\n", evals / warmTime);
    std::printf("(cache clearing, not counted: %.3f s)\n", clearTime);
    return 0;
}
