/*
 * Checks the win, draw and loss figures, given in thousandths, that winDrawLoss() derives from a
 * score, a material count and a model, and the count that wdlMaterial() takes from a board. Both
 * models are swept over the same materials and scores, so a change to either one's figures has to
 * keep the same rules.
 */
#include "search/wdl.h"

#include "search_fixture.h"

#include <gtest/gtest.h>

namespace {

// Every material count a game can have, and scores well past where the figures saturate.
const int Materials[] = { 0, 6, 20, 40, 62, 78, 90 };

const WdlModel Models[] = { WdlClassical, WdlNetwork };

TEST(WinDrawLoss, FiguresAddUpAreSymmetricAndGrowWithTheScore)
{
    for (WdlModel model : Models)
        for (int material : Materials) {
            // Starts at the first score of the sweep, so the first comparison is between equal
            // figures.
            WinDrawLoss previous = winDrawLoss(-3000, material, model);
            for (int score = -3000; score <= 3000; score++) {
                const WinDrawLoss wdl   = winDrawLoss(score, material, model),
                                  other = winDrawLoss(-score, material, model);
                ASSERT_EQ(wdl.win + wdl.draw + wdl.loss, 1000) << score << " " << material;
                ASSERT_GE(wdl.draw, 0) << score << " " << material;
                ASSERT_EQ(wdl.win, other.loss) << score << " " << material;
                ASSERT_EQ(wdl.draw, other.draw) << score << " " << material;
                // Equal neighbours are allowed, since whole thousandths stay the same over many
                // score steps.
                ASSERT_GE(wdl.win, previous.win) << score << " " << material;
                ASSERT_LE(wdl.loss, previous.loss) << score << " " << material;
                previous = wdl;
            }
            EXPECT_EQ(winDrawLoss(0, material, model).win, winDrawLoss(0, material, model).loss);
            EXPECT_EQ(winDrawLoss(3000, material, model).win, 1000) << material;
        }
}

TEST(WinDrawLoss, MatesAndTablebaseResultsAreCertain)
{
    // The lowest score here, TablebaseWin - MaxPly, must already count as certain, whatever the
    // model.
    const int won[] = { MateScore - 1, MateBoundary, TablebaseWin, TablebaseWin - MaxPly };
    for (WdlModel model : Models)
        for (int score : won) {
            const WinDrawLoss wdl  = winDrawLoss(score, 40, model),
                              lost = winDrawLoss(-score, 40, model);
            EXPECT_EQ(wdl.win, 1000) << score;
            EXPECT_EQ(lost.loss, 1000) << score;
            EXPECT_EQ(wdl.draw + lost.draw, 0) << score;
        }
}

TEST(WinDrawLoss, MaterialCountsEveryPieceButKings)
{
    Board start = positionOf(StartPosition);
    // Each side has 8 pawns, 4 minor pieces at 3, two rooks at 5 and a queen at 9: 39, twice.
    EXPECT_EQ(wdlMaterial(&start), 78);
    Board ending = positionOf("4k3/8/8/8/8/8/1P6/R3KB2 w - - 0 1");
    // Rook 5, bishop 3 and pawn 1; the bare black king adds nothing.
    EXPECT_EQ(wdlMaterial(&ending), 9);
}

} // namespace
