/*
 * Plays the search's move picker against a slow model, pick by pick, and checks the history lookup
 * on its own. For each sampled position the test fills one SearchThread with random histories,
 * killers and counter moves, starts a picker and copies its starting state into the model. Both
 * then work from the same thread and board until they return MOVE_NONE together. The generator has
 * a fixed seed, so a failure repeats, and adding or moving a draw changes all the cases after it.
 */
#include "search/movepicker.h"
#include "search/see.h"
#include "search/thread.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <vector>

namespace {

// The picker's order written the plain way, as a model to hold the fast picker to: every pick
// scans for the first entry of the highest value, a taken entry is replaced by the last one, and
// the stages follow one another as in the search's picker. The node counts of the search rest on
// this exact order, ties included.
struct ModelPicker {
    // Runs parallel to values. Noisy moves fill the first noisySize places and quiet moves follow.
    std::vector<uint16_t> moves;
    std::vector<int> values;
    // The live entries are the first noisyLeft of the noisy part and the first quietLeft after
    // noisySize; noisySize stays fixed while moves are taken, so the quiets keep their offset.
    int noisySize = 0, noisyLeft = 0, quietLeft = 0, stage = 0, threshold = 0;
    bool noisyOnly     = false;
    uint16_t tableMove = MOVE_NONE, killer1 = MOVE_NONE, killer2 = MOVE_NONE,
             counterMove = MOVE_NONE;
};

// True for a move that has a stage of its own. A slot cleared to MOVE_NONE in the good noisy stage
// no longer holds a move back.
bool isDuplicate(const ModelPicker& p, uint16_t move)
{
    return move == p.tableMove || move == p.killer1 || move == p.killer2 || move == p.counterMove;
}

// The strict comparison keeps the earliest of equal values: 5, 9, 9 gives index 1. The range must
// not be empty, since start is returned without a check; the callers test their counts first.
int firstBest(const std::vector<int>& values, int start, int length)
{
    int best = start;
    for (int i = start + 1; i < start + length; i++)
        if (values[i] > values[best]) best = i;
    return best;
}

// Guards the reading of a previous move's target square, which neither of these two values has.
bool validMove(uint16_t move) { return move != MOVE_NONE && move != MOVE_NULL; }

// The sum is an int because three entries of 32767 make 98301, far beyond int16_t.
int historySum(const SearchThread* thread, uint16_t move, int height)
{
    int hist, cmHist, fmHist;
    getHistoryScores(thread, move, height, &hist, &cmHist, &fmHist);
    return hist + cmHist + fmHist;
}

// With a capture-history divisor, each value moves by the entry / divisor, above an offset.
void modelGenerateNoisy(ModelPicker& p, const SearchThread* thread, const Board* board)
{
    uint16_t list[MAX_MOVES];
    int count = 0;
    genAllNoisyMoves(board, list, &count);
    p.moves.assign(list, list + count);
    p.values.assign(count, 0);
    const int divisor = thread->params.captureHistoryDivisor;
    for (int i = 0; i < count; i++) {
        const uint16_t move = list[i];
        const int mover = pieceType(board->pieceOn[moveFrom(move)]), to = moveTo(move);
        // The target square of an en passant capture is empty, so the victim has to be named here.
        const int victim = moveType(move) == MOVE_ENPASS ? PAWN : pieceType(board->pieceOn[to]);
        // Subtracting the mover's type puts the lower-numbered attacker first against the same
        // victim. En passant gets a flat 100 that leaves the mover out.
        p.values[i]      = moveType(move) == MOVE_ENPASS
                 ? 100
                 : MVVLVAValues[victim] - mover + ((move & 0xF000) == 0xF000 ? 1300 : 0);
        // Zero switches the capture history off and must not reach the division. With 16, an entry
        // of 300 adds 18 on top of the offset.
        if (divisor)
            p.values[i] += CaptureOrderOffset
                + thread->captureHistory[board->sideToMove][mover][to][victim] / divisor;
    }
    p.noisySize = p.noisyLeft = count;
}

void modelGenerateQuiet(ModelPicker& p, const SearchThread* thread, int height)
{
    uint16_t list[MAX_MOVES];
    int count = 0;
    genAllQuietMoves(&thread->board, list, &count);
    // Quiets start at noisySize and not at noisyLeft, so the losing captures still waiting below
    // are kept.
    p.moves.resize(p.noisySize);
    p.values.resize(p.noisySize);
    for (int i = 0; i < count; i++) {
        p.moves.push_back(list[i]);
        p.values.push_back(historySum(thread, list[i], height));
    }
    p.quietLeft = count;
}

// The stages form a chain of ifs, so one that yields nothing falls through to the next within the
// same call. Each stage that returns a special move advances first, so the next call resumes
// behind it. The caller may change skipQuiets between calls.
uint16_t modelNext(ModelPicker& p, const SearchThread* thread, int height, bool skipQuiets)
{
    const Board* board = &thread->board;
    if (p.stage == PICK_TABLE_MOVE) {
        p.stage = PICK_GEN_NOISY;
        // The table move may come from another position, so it is returned only if it is
        // pseudo-legal here. Nothing has been generated yet.
        if (moveIsPseudoLegal(board, p.tableMove)) return p.tableMove;
    }
    if (p.stage == PICK_GEN_NOISY) {
        modelGenerateNoisy(p, thread, board);
        p.stage = PICK_GOOD_NOISY;
    }
    if (p.stage == PICK_GOOD_NOISY) {
        while (p.noisyLeft) {
            const int best = firstBest(p.values, 0, p.noisyLeft);
            // A negative best value means that whatever is left waits for the bad noisy stage.
            if (p.values[best] < 0) break;
            const uint16_t move = p.moves[best];
            if (!staticExchangeEvaluation(board, move, p.threshold)) {
                // The mark leaves the move in the live range, where the last stage finds it, but
                // keeps this loop from testing it again.
                p.values[best] = -1;
                continue;
            }
            p.noisyLeft--;
            // This replacement decides ties: equal captures A, B, C come out as A, C, B, because C
            // fills A's place.
            p.moves[best]  = p.moves[p.noisyLeft];
            p.values[best] = p.values[p.noisyLeft];
            // The first stage has already returned it; the entry is still removed, so the last
            // stage cannot meet it.
            if (move == p.tableMove) continue;
            // A special move that comes out as a capture is cleared, or its own stage would return
            // it again. This relies on MOVE_NONE failing the pseudo-legal test.
            if (move == p.killer1) p.killer1 = MOVE_NONE;
            if (move == p.killer2) p.killer2 = MOVE_NONE;
            if (move == p.counterMove) p.counterMove = MOVE_NONE;
            return move;
        }
        // Skipping quiets here passes over the killers and the counter move too.
        p.stage = skipQuiets ? PICK_BAD_NOISY : PICK_KILLER_1;
    }
    // Each special move's stage is passed once, whether it is played or skipped.
    if (p.stage == PICK_KILLER_1) {
        p.stage = PICK_KILLER_2;
        if (!skipQuiets && p.killer1 != p.tableMove && moveIsPseudoLegal(board, p.killer1))
            return p.killer1;
    }
    if (p.stage == PICK_KILLER_2) {
        p.stage = PICK_COUNTER;
        if (!skipQuiets && p.killer2 != p.tableMove && moveIsPseudoLegal(board, p.killer2))
            return p.killer2;
    }
    if (p.stage == PICK_COUNTER) {
        p.stage = PICK_GEN_QUIET;
        // Both killers have had their stages by now, so a counter move equal to one of them would
        // be a repeat.
        if (!skipQuiets && p.counterMove != p.tableMove && p.counterMove != p.killer1
            && p.counterMove != p.killer2 && moveIsPseudoLegal(board, p.counterMove))
            return p.counterMove;
    }
    if (p.stage == PICK_GEN_QUIET && !skipQuiets) {
        modelGenerateQuiet(p, thread, height);
        p.stage = PICK_QUIET;
    }
    // PICK_GEN_QUIET reaches this point only when quiets are skipped before any were generated;
    // the loop then does nothing and the losing captures follow.
    if (p.stage == PICK_QUIET || p.stage == PICK_GEN_QUIET) {
        // The flag can also end the stage halfway. The remaining quiets are then dropped for good,
        // since the stage moves on.
        while (!skipQuiets && p.stage == PICK_QUIET && p.quietLeft) {
            const int best      = firstBest(p.values, p.noisySize, p.quietLeft);
            const uint16_t move = p.moves[best];
            p.quietLeft--;
            const int last = p.noisySize + p.quietLeft;
            p.moves[best]  = p.moves[last];
            p.values[best] = p.values[last];
            if (!isDuplicate(p, move)) return move;
        }
        p.stage = PICK_BAD_NOISY;
    }
    if (p.stage == PICK_BAD_NOISY) {
        // Losing captures come out in storage order, not by value: the front one is taken and the
        // last fills its place. A noisy-only picker leaves them out and ends here.
        while (p.noisyLeft && !p.noisyOnly) {
            const uint16_t move = p.moves[0];
            p.noisyLeft--;
            p.moves[0] = p.moves[p.noisyLeft];
            if (!isDuplicate(p, move)) return move;
        }
        p.stage = PICK_DONE;
    }
    return MOVE_NONE;
}

struct SuitePosition {
    std::string fen;
    int chess960;
};

// Keeps the text before the first semicolon and passes over lines without one. A file that cannot
// be opened adds nothing, so the caller checks the size against an empty run.
std::vector<SuitePosition> suitePositions()
{
    std::vector<SuitePosition> positions;
    // The index doubles as the Chess960 flag, so the standard suite has to come first.
    const char* paths[2] = { StandardSuite, Chess960Suite };
    for (int chess960 = 0; chess960 < 2; chess960++) {
        std::ifstream in(paths[chess960]);
        std::string line;
        while (std::getline(in, line))
            if (line.find(';') != std::string::npos)
                positions.push_back({ line.substr(0, line.find(';')), chess960 });
    }
    return positions;
}

// Histories drawn from a few values, so that many moves tie, and a few large ones.
void fillHistories(SearchThread* thread, std::mt19937& rng)
{
    const int16_t pool[] = { 0, 0, 0, 7, -7, 300, -300, 16000, -16000, 32767, -32768 };
    std::uniform_int_distribution<int> pick(0, sizeof(pool) / sizeof(pool[0]) - 1);
    for (auto& side : thread->history)
        for (auto& from : side)
            for (int16_t& entry : from) entry = pool[pick(rng)];
    // Walks the nested arrays as one flat run of int16_t, with the length taken from sizeof so
    // that it follows the dimensions.
    int16_t* cont   = &thread->contHistory[0][0][0][0][0];
    const size_t nb = sizeof(thread->contHistory) / sizeof(int16_t);
    for (size_t i = 0; i < nb; i++) cont[i] = pool[pick(rng)];
    int16_t* capture = &thread->captureHistory[0][0][0][0];
    for (size_t i = 0; i < sizeof(thread->captureHistory) / sizeof(int16_t); i++)
        capture[i] = pool[pick(rng)];
}

// A move for a killer, counter or table slot: often a move of the position (quiet or not), at
// times one it does not have, none, or the null move.
uint16_t someMove(Board* board, std::mt19937& rng)
{
    uint16_t moves[MAX_MOVES];
    int count = 0;
    genAllLegalMoves(board, moves, &count);
    // Five kinds in eight give a legal move. Kind 2 gives 16 random bits, which need not form a
    // move at all; a position without legal moves ends there too, before the remainder by count.
    const int kind = (int)(rng() % 8);
    if (kind == 0) return MOVE_NONE;
    if (kind == 1) return MOVE_NULL;
    if (kind == 2 || count == 0) return (uint16_t)rng();
    return moves[rng() % (unsigned)count];
}

class MovePickerOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        initSearchTables();
        thread = createThreadPool(1);
        ASSERT_NE(thread, nullptr);
    }
    void TearDown() override { deleteThreadPool(thread); }
    SearchThread* thread = nullptr;
};

// Every position of both perft suites and every third of its children, with random histories,
// killers, counter moves, table moves, previous moves, capture histories and a point at which quiet
// moves are skipped: the picker gives the model's sequence, for the full, the singular and the
// noisy-only picker.
TEST_F(MovePickerOrder, EqualsThePlainModel)
{
    std::mt19937 rng(20261222);
    const std::vector<SuitePosition> positions = suitePositions();
    ASSERT_GT(positions.size(), 300u);

    int checked = 0;
    for (const SuitePosition& position : positions) {
        Board root;
        boardFromFEN(&root, position.fen.c_str(), position.chess960);
        uint16_t children[MAX_MOVES];
        int childCount = 0;
        genAllLegalMoves(&root, children, &childCount);

        // -1 stands for the position itself; the step then takes children 2, 5, 8 and so on.
        for (int c = -1; c < childCount; c += 3) {
            Board board = root;
            UndoRecord undo;
            if (c >= 0) applyMove(&board, children[c], &undo);
            thread->board = board;
            // True for children 8, 20, 32 and so on. The cases between them, also in later
            // positions, reuse the last filling.
            if (c % 4 == 0) fillHistories(thread, rng);
            // The network's search orders captures by their history as well (off, or at the
            // smallest and a middle divisor).
            const int divisors[]                 = { 0, 1, 16 };
            thread->params.captureHistoryDivisor = divisors[rng() % 3];

            const int height = 1 + (int)(rng() % 3);
            // At height 1 this writes plies -1 and 0, so the look back before the root is covered
            // as well.
            for (int h = height - 2; h < height; h++) {
                thread->moveAtPly[h]  = someMove(&board, rng);
                thread->pieceAtPly[h] = (int)(rng() % 6);
            }
            for (int h = 0; h <= height; h++) {
                thread->killers[h][0] = someMove(&board, rng);
                thread->killers[h][1] = someMove(&board, rng);
            }
            for (auto& side : thread->counterMoves)
                for (auto& type : side)
                    for (uint16_t& move : type) move = (uint16_t)(rng() % 3 ? 0 : rng());
            // Overwrites the slot that belongs to the previous move, indexed by the side that made
            // it, its piece and its target, with a move more likely to fit the position.
            if (validMove(thread->moveAtPly[height - 1]))
                thread->counterMoves[!board.sideToMove][thread->pieceAtPly[height - 1]]
                                    [moveTo(thread->moveAtPly[height - 1])]
                    = someMove(&board, rng);

            const uint16_t tableMove = someMove(&board, rng);
            // Half the cases use 1000, more picks than a position has moves, and so never skip;
            // the others skip after 0 to 11 picks.
            const int skipAfter      = rng() % 2 ? 1000 : (int)(rng() % 12);
            const int threshold      = (int)(rng() % 400) - 100;

            for (int kind = 0; kind < 3; kind++) {
                MovePicker picker;
                ModelPicker model;
                if (kind == 0) initMovePicker(&picker, thread, tableMove, height);
                if (kind == 1) initSingularMovePicker(&picker, thread, tableMove, height);
                if (kind == 2) initNoisyMovePicker(&picker, thread, threshold);
                // The model starts from the picker's own state, so the comparison covers the order
                // alone; the killers are checked against the thread separately.
                model.stage       = picker.stage;
                model.threshold   = picker.threshold;
                model.noisyOnly   = picker.noisyOnly;
                model.tableMove   = picker.tableMove;
                model.killer1     = picker.killer1;
                model.killer2     = picker.killer2;
                model.counterMove = picker.counterMove;
                if (kind != 2) {
                    ASSERT_EQ(picker.killer1, thread->killers[height][0]);
                    ASSERT_EQ(picker.killer2, thread->killers[height][1]);
                }

                for (int n = 0;; n++) {
                    const bool skip       = kind == 2 || n >= skipAfter;
                    const uint16_t expect = modelNext(model, thread, height, skip);
                    const uint16_t got    = selectNextMove(&picker, &thread->board, skip);
                    ASSERT_EQ(moveText(got), moveText(expect))
                        << position.fen << " child " << c << " picker " << kind << " pick " << n;
                    // Ends the open loop if both sequences agree but never run out.
                    ASSERT_LT(n, 2 * MAX_MOVES);
                    if (got == MOVE_NONE) break;
                }
                checked++;
            }
        }
    }
    EXPECT_GT(checked, 3000);
}

// The three history values are those of the tables; a missing previous move gives zero.
TEST_F(MovePickerOrder, HistoryScoresReadTheTables)
{
    Board board
        = positionOf("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    thread->board       = board;
    const uint16_t move = legalMove(&board, "e2a6");
    ASSERT_NE(move, MOVE_NONE);
    const int from = moveFrom(move), to = moveTo(move);

    thread->history[WHITE][from][to] = 123;
    // Height 5 looks back to plies 4 and 3. The knight's move at ply 4 leads to the -456 entry
    // through its piece and target, and the null move at ply 3 leaves fmHist at zero.
    thread->moveAtPly[4]             = legalMove(&board, "e5f7");
    thread->pieceAtPly[4]            = KNIGHT;
    thread->moveAtPly[3]             = MOVE_NULL;
    thread->contHistory[0][KNIGHT][moveTo(thread->moveAtPly[4])][BISHOP][to] = -456;

    int hist, cmHist, fmHist;
    getHistoryScores(thread, move, 5, &hist, &cmHist, &fmHist);
    EXPECT_EQ(hist, 123);
    EXPECT_EQ(cmHist, -456);
    EXPECT_EQ(fmHist, 0);
}

} // namespace
