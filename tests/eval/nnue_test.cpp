#include "../board/board_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "eval/nnue.h"
#include "eval/nnue_output.h"
#include "search/thread.h"

namespace {

// The network of these tests: the one built in.
Network* builtInNetwork()
{
    static Network network;
    initBoardTables();
    EXPECT_EQ(loadNetwork(&network, EmbeddedNetworkData, EmbeddedNetworkSize), nullptr);
    return &network;
}

// Walks every line of the given depth through the search's make and unmake (apply, revert, and
// a null move where one is allowed), asking for the accumulator only at some heights, so that
// the lazy update has several moves to catch up with, and compares it with a full refresh, both
// on the way down and again after each unmake. Returns the first line that differs.
struct AccumulatorWalk {
    SearchThread* thread;
    std::string path;

    bool matches(int height)
    {
        NnueState* state = &thread->evaluation.nnue;
        Accumulator fresh;
        refreshAccumulator(state->network, &thread->board, &fresh);
        const Accumulator* lazy
            = nnueAccumulatorAt(state, &thread->board, &thread->evaluation.path, height);
        return std::memcmp(lazy, &fresh, sizeof fresh) == 0;
    }

    bool walk(int depth, int height)
    {
        Board* board = &thread->board;
        if ((height % 2 == 1 || depth == 0) && !matches(height)) return false;
        if (depth == 0) return true;

        Move moves[MAX_MOVES];
        int count = 0;
        genAllLegalMoves(board, moves, &count);
        for (int i = 0; i < count; i++) {
            char text[6];
            moveToString(moves[i], board->isChess960, text);
            const size_t length = path.size();
            path += std::string(" ") + text;
            if (!apply(thread, board, moves[i], height)) return false;
            if (!walk(depth - 1, height + 1)) return false;
            revert(thread, board, moves[i], height);
            path.resize(length);
            if (!matches(height)) return false;
        }
        if (!board->checkers && depth >= 2) {
            path += " null";
            apply(thread, board, MOVE_NULL, height);
            if (!walk(1, height + 1)) return false;
            revert(thread, board, MOVE_NULL, height);
            path.resize(path.size() - 5);
        }
        return true;
    }
};

void checkSuiteAccumulators(const char* suite, int chess960, int depth)
{
    const Network* network = builtInNetwork();
    SearchThread* thread   = createThreadPool(1);
    ASSERT_NE(thread, nullptr);
    std::vector<PerftCase> cases = readPerftSuite(suite);
    ASSERT_GT(cases.size(), 100u);
    for (const PerftCase& c : cases) {
        boardFromFEN(&thread->board, c.fen.c_str(), chess960);
        resetEvalState(&thread->evaluation, network, &thread->board);
        AccumulatorWalk walk { thread, "" };
        EXPECT_TRUE(walk.walk(depth, 0)) << c.fen << " after" << walk.path;
    }
    deleteThreadPool(thread);
}

// Castling in both notations, en passant, promotions with and without a capture: the suites
// hold them all within two moves of their positions.
TEST(NnueAccumulator, IncrementalEqualsRefreshStandardSuite)
{
    checkSuiteAccumulators(StandardSuite, 0, 2);
}
TEST(NnueAccumulator, IncrementalEqualsRefreshChess960Suite)
{
    checkSuiteAccumulators(Chess960Suite, 1, 2);
}

// The vector forms against the plain one, on hidden values below zero, inside [0, 255] and
// above it, with weights over the whole allowed range; and at the corner where every term is
// largest, whose sum wraps in 32 bits.
TEST(NnueOutput, VectorFormsEqualPlainForm)
{
    struct Form {
        const char* name;
        int32_t (*sum)(const int16_t*, const int16_t*, const int16_t*);
    };
    const Form forms[]
        = { { "vector", nnueOutputSumVector },
#if defined(__SSE2__)
              { "SSE2", nnueOutputSumSSE2 },
#endif
#if defined(__AVX2__)
              { "AVX2", nnueOutputSumAVX2 },
#endif
#if defined(__ARM_NEON)
              { "NEON", nnueOutputSumNEON },
#endif
          };

    alignas(64) int16_t us[NnueHidden], them[NnueHidden], weights[2 * NnueHidden];
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> value(-2000, 2000), inside(-20, 300);
    std::uniform_int_distribution<int> weight(-NnueMaxOutputWeight, NnueMaxOutputWeight);
    for (int round = 0; round < 200; round++) {
        for (int j = 0; j < NnueHidden; j++) {
            us[j]   = (int16_t)(round % 2 ? value(rng) : inside(rng));
            them[j] = (int16_t)(round % 3 ? inside(rng) : value(rng));
        }
        for (int16_t& w : weights) w = (int16_t)weight(rng);
        if (round == 0) { // the largest sum: it leaves the int32 range
            for (int j = 0; j < NnueHidden; j++) us[j] = them[j] = 32767;
            for (int16_t& w : weights) w = NnueMaxOutputWeight;
        }
        const int32_t plain = nnueOutputSumPlain(us, them, weights);
        for (const Form& form : forms)
            ASSERT_EQ(form.sum(us, them, weights), plain) << form.name << " round " << round;
    }
    EXPECT_STRNE(NnueVectorForm, "");
}

// The scaling of the output sum, on a network of a known shape: one hidden value per side, so
// that the result can be worked out by hand, truncating toward zero at both divisions.
TEST(NnueOutput, ScalingTruncatesTowardZero)
{
    static Network network;
    std::memset(&network, 0, sizeof network);
    static Accumulator acc;
    std::memset(&acc, 0, sizeof acc);
    acc.values[WHITE][0]                  = 200; // clipped: 200
    acc.values[BLACK][0]                  = 300; // clipped: 255
    network.outWeights[3][0]              = 100;
    network.outWeights[3][NnueHidden + 0] = -127;
    network.outBias[3]                    = -5000;
    // bucket (14 - 2) / 4 = 3; White to move: 200*200*100 - 255*255*127 = -4258175
    // out = -4258175 / 255 - 5000 = -21698; eval = -21698 * 400 / 16320 = -531 (truncated)
    EXPECT_EQ(nnueEvaluate(&network, &acc, WHITE, 14), -531);
    // Black to move: 300 -> 255 with +100, 200 with -127: 6502500 - 5080000 = 1422500;
    // out = 5578 - 5000 = 578; eval = 578 * 400 / 16320 = 14
    EXPECT_EQ(nnueEvaluate(&network, &acc, BLACK, 14), 14);
}

// The writer is the loader's inverse: the built-in file comes back byte for byte, and so does a
// network that differs from it in every part of the layout.
TEST(NnueFile, WriteGivesBackTheLoadedBytes)
{
    std::vector<unsigned char> bytes(NnueFileSize);
    writeNetwork(builtInNetwork(), bytes.data());
    ASSERT_EQ(EmbeddedNetworkSize, NnueFileSize);
    EXPECT_EQ(std::memcmp(bytes.data(), EmbeddedNetworkData, NnueFileSize), 0);

    static Network changed, reread;
    changed                                           = *builtInNetwork();
    changed.ftWeights[NnueInputs - 1][NnueHidden - 1] = -32768;
    changed.ftBias[0]                                 = 12345;
    changed.outWeights[NnueBuckets - 1][0]            = -NnueMaxOutputWeight;
    changed.outBias[NnueBuckets - 1]                  = -1;
    writeNetwork(&changed, bytes.data());
    ASSERT_EQ(loadNetwork(&reread, bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(std::memcmp(&reread, &changed, sizeof changed), 0);
}
} // namespace
