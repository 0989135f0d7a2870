// Tablebase probe speed: the in-search WDL probe (tablebasesProbeWDL) over the positions of
// ../shared/syzygy/probes.tsv, many passes, after a first pass has loaded every table.
// Prints probes per second.
//
// Run from the project root: tbprobe-<variant> [passes] [syzygy path]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "eval/psqt.h"
#include "tablebase/tablebases.h"

namespace {

double seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const char* path = argc > 2 ? argv[2] : "../shared/syzygy";

    initAttacks();
    initMasks();
    buildPSQT();
    initZobrist();
    tb_init_impl(path);

    // Positions the in-search gate lets through: no en passant square, counter 0.
    std::vector<Board> boards;
    std::ifstream in(std::string(path) + "/probes.tsv");
    std::string line;
    while (std::getline(in, line)) {
        Board board;
        boardFromFEN(&board, line.substr(0, line.find('\t')).c_str(), 0);
        if (board.enPassantSquare == -1) boards.push_back(board);
    }
    if (boards.empty()) {
        fprintf(stderr, "no positions in %s/probes.tsv\n", path);
        return 1;
    }

    unsigned long answered = 0;
    for (const Board& board : boards) answered += tablebasesProbeWDL(&board, 0, 1) != WDL_FAILED;

    const double start = seconds();
    unsigned long sum  = 0;
    for (int p = 0; p < passes; p++)
        for (const Board& board : boards) sum += tablebasesProbeWDL(&board, 0, 1);
    const double elapsed = seconds() - start;
    const double probes  = (double)passes * (double)boards.size();

    printf("%zu positions (%lu answered), %d passes: %.0f probes in %.3f s, %.0f probes/s "
           "(checksum %lu)\n",
        boards.size(), answered, passes, probes, elapsed, probes / elapsed, sum);
    return 0;
}
