/*
 * Compares the traced evaluation with the one computed afresh, for each collected position under a
 * neutral, a positive and a negative contempt. The trace's own rows are then added up and checked
 * against its packed sum and its final value.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "eval/trace.h"
#include "eval_fixture.h"
#include "uci/bench.h"

namespace {

std::vector<std::string> tracePositions()
{
    std::vector<std::string> fens(BenchmarkFENs, BenchmarkFENs + BenchmarkCount);
    std::ifstream in(StandardSuite);
    std::string line;
    while (std::getline(in, line))
        if (line.find(';') != std::string::npos) fens.push_back(line.substr(0, line.find(';')));
    EXPECT_GT(fens.size(), 100u) << "perft suite not found: run from the project root";
    fens.push_back("3q1N2/k4r2/1r6/r3K1q1/1q4b1/8/q7/8 w - - 0 1");
    return fens;
}

} // namespace

// The trace runs the stages on its own; it must come to the evaluation the search uses, and its
// rows must add up to what it blends.
TEST(EvalTrace, AgreesWithTheEvaluationOfTheSearch)
{
    for (const std::string& fen : tracePositions()) {
        const Board board = boardOf(fen);
        for (PackedScore contempt : { 0, S(24, 12), S(-24, -12) }) {
            SCOPED_TRACE(fen);
            EvalTrace trace;
            traceEvaluation(&board, contempt, &trace);
            const int value = evaluateFresh(board, contempt);
            // The trace reports from White's side, the evaluation from the mover's: 30 with Black
            // to move must be traced as -30.
            EXPECT_EQ(trace.finalValue, board.sideToMove == WHITE ? value : -value);

            PackedScore sum = 0;
            for (int t = 0; t < TERM_NB; t++) {
                if (t < TERM_CLOSEDNESS) {
                    EXPECT_EQ(trace.total[t], trace.white[t] - trace.black[t]);
                }
                sum += trace.total[t];
            }
            EXPECT_EQ(sum, trace.sum);
            EXPECT_EQ(trace.total[TERM_CONTEMPT], contempt);
            EXPECT_EQ(trace.blended + trace.tempo, trace.finalValue);
        }
    }
}
