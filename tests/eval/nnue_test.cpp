#include "../board/board_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "../data_paths.h"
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

// A random version-2 network of the given king buckets, its weights small enough that no sum of
// pieces leaves 16 bits and its biases such that the activations are partly clipped.
Network* kingBucketNetwork(int kingBuckets, bool mirrored, const uint8_t* bucketOf, unsigned seed)
{
    static Network network;
    initBoardTables();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> weight(-40, 40), bias(-50, 300), out(-60, 60);
    network.version     = NnueVersion2;
    network.kingBuckets = kingBuckets;
    network.mirrored    = mirrored;
    std::memcpy(network.kingBucketOf, bucketOf, 64);
    for (int r = 0; r < kingBuckets * NnueInputs; r++)
        for (int16_t& w : network.ftWeights[r]) w = (int16_t)weight(rng);
    for (int16_t& b : network.ftBias) b = (int16_t)bias(rng);
    for (auto& row : network.outWeights)
        for (int16_t& w : row) w = (int16_t)out(rng);
    for (int16_t& b : network.outBias) b = (int16_t)out(rng);
    return &network;
}

// Bucket maps whose borders most king moves cross: a square's own bucket out of eight,
// mirrored, and the two halves of the board unmirrored.
struct KingMap {
    const char* name;
    int buckets;
    bool mirrored;
    uint8_t bucketOf[64];
};
const KingMap* kingMaps(int* count)
{
    static KingMap maps[2] = { { "scattered, mirrored", 8, true, {} }, { "halves", 2, false, {} } };
    for (int sq = 0; sq < 64; sq++) {
        maps[0].bucketOf[sq] = (uint8_t)((sq * 5 + (sq >> 3)) % 8);
        maps[1].bucketOf[sq] = (uint8_t)((sq & 7) < 4 ? 0 : 1);
    }
    *count = 2;
    return maps;
}

// Walks every line of the given depth through the search's make and unmake (apply, revert, and
// a null move where one is allowed), asking for the accumulator only at some heights, so that
// the lazy update has several moves to catch up with, and compares it with a full refresh, both
// on the way down and again after each unmake. Returns the first line that differs.
struct AccumulatorWalk {
    SearchThread* thread;
    std::string path;
    bool leavesOnly = false; // ask at the leaves and the root only: catch-ups of whole lines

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
        Board* board    = &thread->board;
        const bool asks = leavesOnly ? depth == 0 : height % 2 == 1 || depth == 0;
        if (asks && !matches(height)) return false;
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
            if ((!leavesOnly || height == 0) && !matches(height)) return false;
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

void checkSuiteAccumulators(
    const char* suite, int chess960, int depth, const Network* network, bool leavesOnly = false)
{
    SearchThread* thread = createThreadPool(1);
    ASSERT_NE(thread, nullptr);
    std::vector<PerftCase> cases = readPerftSuite(suite);
    ASSERT_GT(cases.size(), 100u);
    for (const PerftCase& c : cases) {
        boardFromFEN(&thread->board, c.fen.c_str(), chess960);
        resetEvalState(&thread->evaluation, network, &thread->board);
        AccumulatorWalk walk { thread, "", leavesOnly };
        EXPECT_TRUE(walk.walk(depth, 0)) << c.fen << " after" << walk.path;
    }
    deleteThreadPool(thread);
}

// Castling in both notations, en passant, promotions with and without a capture: the suites
// hold them all within two moves of their positions.
TEST(NnueAccumulator, IncrementalEqualsRefreshStandardSuite)
{
    checkSuiteAccumulators(StandardSuite, 0, 2, builtInNetwork());
}
TEST(NnueAccumulator, IncrementalEqualsRefreshChess960Suite)
{
    checkSuiteAccumulators(Chess960Suite, 1, 2, builtInNetwork());
}

// The same with king buckets: king moves and castling then cross bucket borders and halves, and
// the side that crosses starts again from the refresh cache. Asked at the leaves only, the
// accumulators catch up two moves at once, a crossing among them.
TEST(NnueAccumulator, IncrementalEqualsRefreshWithKingBuckets)
{
    int count;
    const KingMap* maps = kingMaps(&count);
    for (int m = 0; m < count; m++) {
        SCOPED_TRACE(maps[m].name);
        const Network* network
            = kingBucketNetwork(maps[m].buckets, maps[m].mirrored, maps[m].bucketOf, 7 + m);
        for (bool leavesOnly : { false, true }) {
            checkSuiteAccumulators(StandardSuite, 0, 2, network, leavesOnly);
            checkSuiteAccumulators(Chess960Suite, 1, 2, network, leavesOnly);
        }
    }
}

// One cache carried from each position of the suites to the next, so that every refresh has
// pieces to add and take off: always the accumulator of a refresh from nothing.
TEST(NnueAccumulator, RefreshCacheEqualsFullRefresh)
{
    int count;
    const KingMap* map     = kingMaps(&count);
    const Network* network = kingBucketNetwork(map->buckets, map->mirrored, map->bucketOf, 3);
    static NnueRefreshCache cache;
    clearRefreshCache(network, &cache);
    for (const char* suite : { StandardSuite, Chess960Suite })
        for (const PerftCase& c : readPerftSuite(suite)) {
            Board board;
            boardFromFEN(&board, c.fen.c_str(), suite == Chess960Suite);
            Accumulator fresh, cached;
            refreshAccumulator(network, &board, &fresh);
            for (int p = 0; p < 2; p++)
                refreshFromCache(network, &cache, &board, p, cached.values[p]);
            ASSERT_EQ(std::memcmp(&fresh, &cached, sizeof fresh), 0) << c.fen;
        }
}

// The sixth generation's network, a version-1 file built in until the ninth.
static const Network* sixthNetwork()
{
    static Network sixth;
    static bool    loaded = false;
    char           reason[160];
    if (!loaded)
        loaded = loadNetworkFile(
            &sixth, testDataPath("networks/tarnwick-bf240d18003e.nnue").c_str(), reason,
            sizeof reason);
    return loaded ? &sixth : nullptr;
}

// A version-1 network (the sixth generation's) evaluates every position as it did before king
// buckets: the values were recorded with the engine of that time.
TEST(NnueFile, VersionOneEvaluatesAsRecorded)
{
    const Network* network = sixthNetwork();
    ASSERT_NE(network, nullptr) << "tests/data/networks/tarnwick-bf240d18003e.nnue";
    std::ifstream file("tests/eval/network_v1_evals.txt");
    ASSERT_TRUE(file) << "tests/eval/network_v1_evals.txt";
    std::string line;
    int checked = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        int chess960, white;
        in >> chess960 >> white;
        std::string fen;
        std::getline(in >> std::ws, fen);
        Board board;
        boardFromFEN(&board, fen.c_str(), chess960);
        Accumulator acc;
        refreshAccumulator(network, &board, &acc);
        const int value
            = nnueEvaluate(network, &acc, board.sideToMove, popcount(occupiedSquares(&board)));
        EXPECT_EQ(board.sideToMove == WHITE ? value : -value, white) << fen;
        checked++;
    }
    EXPECT_GT(checked, 300);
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

// Whether two networks hold the same file: header fields and the weights of their buckets.
bool sameNetwork(const Network* a, const Network* b)
{
    return a->version == b->version && a->kingBuckets == b->kingBuckets
        && a->mirrored == b->mirrored && std::memcmp(a->kingBucketOf, b->kingBucketOf, 64) == 0
        && std::memcmp(
               a->ftWeights, b->ftWeights, (size_t)a->kingBuckets * NnueInputs * NnueHidden * 2)
        == 0
        && std::memcmp(a->ftBias, b->ftBias, sizeof a->ftBias) == 0
        && std::memcmp(a->outWeights, b->outWeights, sizeof a->outWeights) == 0
        && std::memcmp(a->outBias, b->outBias, sizeof a->outBias) == 0;
}

// The writer is the loader's inverse: the built-in file comes back byte for byte, and so do a
// network that differs from it in every part of the layout and a version-2 one, its last
// bucket's last weight changed.
TEST(NnueFile, WriteGivesBackTheLoadedBytes)
{
    std::vector<unsigned char> bytes(networkFileSize(builtInNetwork()));
    ASSERT_EQ(bytes.size(), EmbeddedNetworkSize);
    writeNetwork(builtInNetwork(), bytes.data());
    EXPECT_EQ(std::memcmp(bytes.data(), EmbeddedNetworkData, bytes.size()), 0);

    static Network changed, reread;
    ASSERT_NE(sixthNetwork(), nullptr);
    changed = *sixthNetwork();
    bytes.assign(NnueFileSizeV1, 0);
    ASSERT_EQ(networkFileSize(&changed), NnueFileSizeV1);
    changed.ftWeights[NnueInputs - 1][NnueHidden - 1] = -32768;
    changed.ftBias[0]                                 = 12345;
    changed.outWeights[NnueBuckets - 1][0]            = -NnueMaxOutputWeight;
    changed.outBias[NnueBuckets - 1]                  = -1;
    writeNetwork(&changed, bytes.data());
    ASSERT_EQ(loadNetwork(&reread, bytes.data(), bytes.size()), nullptr);
    EXPECT_TRUE(sameNetwork(&reread, &changed));

    int count;
    const KingMap* map = kingMaps(&count);
    changed            = *kingBucketNetwork(map->buckets, map->mirrored, map->bucketOf, 5);
    changed.ftWeights[map->buckets * NnueInputs - 1][NnueHidden - 1] = 32767;
    bytes.assign(networkFileSize(&changed), 0);
    ASSERT_EQ(bytes.size(), NnueFileSizeV2One + (map->buckets - 1) * NnueKingBucketSize);
    writeNetwork(&changed, bytes.data());
    ASSERT_EQ(loadNetwork(&reread, bytes.data(), bytes.size()), nullptr);
    EXPECT_TRUE(sameNetwork(&reread, &changed));
    std::vector<unsigned char> again(bytes.size());
    writeNetwork(&reread, again.data());
    EXPECT_EQ(again, bytes);
}

// The loader's checks of the version-2 header, each on a file otherwise sound (the checksum
// sealed again after the damage), and a version-1 file beside it.
TEST(NnueFile, DamagedVersionTwoHeaders)
{
    int count;
    const KingMap* map     = kingMaps(&count);
    const Network* network = kingBucketNetwork(map->buckets, map->mirrored, map->bucketOf, 9);
    std::vector<unsigned char> good(networkFileSize(network));
    writeNetwork(network, good.data());
    auto seal = [](std::vector<unsigned char>& bytes) {
        const uint32_t sum = networkChecksum(bytes.data(), bytes.size() - 4);
        for (int i = 0; i < 4; i++) bytes[bytes.size() - 4 + i] = (unsigned char)(sum >> (8 * i));
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> damage;
        const char* message;
    };
    const Case cases[] = {
        { "version 3", [](auto& b) { b[4] = 3; }, "unsupported version 3 (expected 1 or 2)" },
        { "no king buckets", [](auto& b) { b[28]= 0; },
            "king buckets out of range (0; expected 1 to 32)" },
        { "33 king buckets", [](auto& b) { b[28]= 33; },
            "king buckets out of range (33; expected 1 to 32)" },
        { "mirror flag 2", [](auto& b) { b[32]= 2; },
            "mismatched mirror flag (2; expected 0 or 1)" },
        { "map beyond the buckets", [](auto& b) { b[36 + 63]= 8; },
            "king bucket out of range (square h8: bucket 8; expected below 8)" },
        { "header cut", [](auto& b) { b.resize(60); }, "truncated (60 bytes, expected 803960)" },
        { "one bucket fewer",
            [](auto& b) {
                b[28]  = 7;
                for (int sq = 0; sq < 64; sq++) b[36 + sq] %= 7;
            },
            "too long (6308984 bytes, expected 5522552)" },
        { "one bucket more", [](auto& b) { b[28]= 9; },
            "truncated (6308984 bytes, expected 7095416)" },
        { "output weight", [](auto& b) { b[b.size() - 4 - 16 - 2]= 128; },
            "output weights out of range (beyond 127)" },
    };
    static Network loaded;
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = good;
        c.damage(bytes);
        if (bytes.size() > 100) seal(bytes);
        const char* reason = loadNetwork(&loaded, bytes.data(), bytes.size());
        EXPECT_STREQ(reason ? reason : "(loaded)", c.message) << c.name;
    }
    std::vector<unsigned char> bytes = good;
    bytes[200] ^= 1;
    EXPECT_STREQ(loadNetwork(&loaded, bytes.data(), bytes.size()), "checksum mismatch");
    EXPECT_EQ(loadNetwork(&loaded, good.data(), good.size()), nullptr);
}
} // namespace
