#include "search/wdl.h"

#include <cmath>
#include <cstdio>

#include "board/bitboard.h"
#include "board/board.h"
#include "search/tt.h"

std::atomic<int> SHOW_WDL { 0 };

namespace {

// Fitted by measure/wdl_model.py: the score at which a win is as likely as not (centre) and
// the score range over which its chance grows by a factor of e (width), each a straight line
// in the material m, written as value at 40 plus slope per 40 units of m.
struct Fit {
    double centreAt40, centreSlope, widthAt40, widthSlope;
};
constexpr Fit Fits[] = {
    { 175.8, -106.8, 75.1, 3.1 }, // WdlClassical
    { 261.2, -159.2, 92.9, 10.1 }, // WdlNetwork
};

// Every material count of a game (0 to 78 with all pieces on) stays within these, so that a
// promotion-heavy position does not take the lines out of the range they were fitted on.
constexpr int MaterialMin = 0, MaterialMax = 78;

int winPerMille(int score, int material, const Fit& fit)
{
    const double m      = (material - 40) / 40.0;
    const double centre = fit.centreAt40 + fit.centreSlope * m;
    const double width  = std::fmax(fit.widthAt40 + fit.widthSlope * m, 1.0);
    return (int)std::lround(1000.0 / (1.0 + std::exp(-(score - centre) / width)));
}

} // namespace

int wdlMaterial(const Board* board)
{
    return popcount(board->byType[PAWN])
        + 3 * popcount(board->byType[KNIGHT] | board->byType[BISHOP])
        + 5 * popcount(board->byType[ROOK]) + 9 * popcount(board->byType[QUEEN]);
}

WinDrawLoss winDrawLoss(int score, int material, WdlModel model)
{
    // Mates and tablebase results are known: a tablebase win scores 31871 minus a height.
    if (score >= TablebaseWin - MaxPly) return { 1000, 0, 0 };
    if (score <= -(TablebaseWin - MaxPly)) return { 0, 0, 1000 };

    material       = material < MaterialMin ? MaterialMin
              : material > MaterialMax      ? MaterialMax
                                            : material;
    const Fit& fit = Fits[model];
    int win = winPerMille(score, material, fit), loss = winPerMille(-score, material, fit);
    // Rounding may carry the two past 1000 when hardly a draw is left; the larger one keeps
    // its value, so that the figures of -score are still those of score swapped.
    if (win + loss > 1000) {
        if (win >= loss)
            loss = 1000 - win;
        else
            win = 1000 - loss;
    }
    return { win, 1000 - win - loss, loss };
}

void formatWDL(WinDrawLoss wdl, char* text)
{
    text[0] = '\0';
    if (!SHOW_WDL.load(std::memory_order_relaxed)) return;
    std::snprintf(text, 24, " wdl %d %d %d", wdl.win, wdl.draw, wdl.loss);
}
