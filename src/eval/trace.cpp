/*
 * Splits the evaluation of a position into its terms for display. traceEvaluation clears the trace
 * and fills in the classical terms; traceNetwork, when wanted, must come after it, or its results
 * would be wiped. printEvalTrace only reads what they left. The per-colour terms are kept from
 * each colour's own side, while the totals and the final value are from White's view.
 */
#include "eval/trace.h"

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "eval/classical.h"
#include "eval/evaluation.h"
#include "eval/nnue_output.h"
#include "eval/psqt.h"
#include "platform/output.h"

namespace {

// Each colour's material and placement, from its own side (the table stores Black negative).
PackedScore materialOf(const Board* board, int colour)
{
    PackedScore sum = 0;
    Bitboard pieces = board->byColour[colour];
    while (pieces) {
        const int sq = poplsb(&pieces);
        sum += PSQT[board->pieceOn[sq]][sq];
    }
    // Black's sum comes out of the table negative and is turned here; traceEvaluation subtracts it
    // again.
    return colour == WHITE ? sum : -sum;
}

} // namespace

// The stages run in the order of evaluateBoard, with the pawn structure and the shelters worked
// out as on a pawn-king cache miss, so the attack maps each stage leaves for the next are the
// same; only the sums are kept apart.
void traceEvaluation(const Board* board, PackedScore contempt, EvalTrace* trace)
{
    *trace = EvalTrace {};
    EvalContext ei;
    initEvalInfo(&ei, board);

    evaluatePawns(&ei, board, WHITE);
    evaluatePawns(&ei, board, BLACK);
    // Copied now because evaluateKingShelter changes these same fields, after which structure and
    // shelter could not be told apart.
    const PackedScore structure[COLOUR_NB] = { ei.pawnKingScore[WHITE], ei.pawnKingScore[BLACK] };

    PackedScore (*const pieceTerms[4])(EvalContext*, const Board*, int)
        = { evaluateKnights, evaluateBishops, evaluateRooks, evaluateQueens };
    // TERM_KNIGHTS + i needs the four piece terms to be consecutive and in the order of
    // pieceTerms.
    for (int i = 0; i < 4; i++) {
        trace->white[TERM_KNIGHTS + i] = pieceTerms[i](&ei, board, WHITE);
        trace->black[TERM_KNIGHTS + i] = pieceTerms[i](&ei, board, BLACK);
    }

    trace->white[TERM_KING_SAFETY] = evaluateKings(&ei, board, WHITE);
    trace->black[TERM_KING_SAFETY] = evaluateKings(&ei, board, BLACK);
    // The shelter goes into the pawn-king score, beside the pawn structure.
    evaluateKingShelter(&ei, board, WHITE);
    evaluateKingShelter(&ei, board, BLACK);
    // If the field went from S(20, 10) to S(35, 4), the shelter is S(15, -6). It is added to the
    // king term, so the plain assignments from evaluateKings must come first.
    trace->white[TERM_KING_SAFETY] += ei.pawnKingScore[WHITE] - structure[WHITE];
    trace->black[TERM_KING_SAFETY] += ei.pawnKingScore[BLACK] - structure[BLACK];
    trace->white[TERM_PAWNS] = structure[WHITE];
    trace->black[TERM_PAWNS] = structure[BLACK];

    trace->white[TERM_PASSED]  = evaluatePassed(&ei, board, WHITE);
    trace->black[TERM_PASSED]  = evaluatePassed(&ei, board, BLACK);
    trace->white[TERM_THREATS] = evaluateThreats(&ei, board, WHITE);
    trace->black[TERM_THREATS] = evaluateThreats(&ei, board, BLACK);
    trace->white[TERM_SPACE]   = evaluateSpace(&ei, board, WHITE);
    trace->black[TERM_SPACE]   = evaluateSpace(&ei, board, BLACK);

    trace->white[TERM_MATERIAL] = materialOf(board, WHITE);
    trace->black[TERM_MATERIAL] = materialOf(board, BLACK);

    PackedScore sum = 0;
    // S(30, 20) for White and S(45, 10) for Black give a total of S(-15, 10).
    for (int t = TERM_MATERIAL; t < TERM_CLOSEDNESS; t++) {
        trace->total[t] = trace->white[t] - trace->black[t];
        sum += trace->total[t];
    }
    trace->total[TERM_CONTEMPT] = contempt;
    sum += contempt;
    trace->total[TERM_CLOSEDNESS] = evaluateClosedness(&ei, board);
    sum += trace->total[TERM_CLOSEDNESS];
    // Complexity is worked out from the sum so far, so contempt and closedness must be in it
    // already; the scale factor below takes the sum with complexity as well.
    trace->total[TERM_COMPLEXITY] = evaluateComplexity(board, sum);
    sum += trace->total[TERM_COMPLEXITY];

    trace->sum         = sum;
    trace->phase       = gamePhase(board);
    trace->scaleFactor = evaluateScaleFactor(board, sum);
    trace->blended     = blendPhase(sum, trace->phase, trace->scaleFactor);
    trace->tempo       = board->sideToMove == WHITE ? Tempo : -Tempo;
    trace->finalValue  = trace->blended + trace->tempo;
}

// Sets only the network fields and the final value, leaving the term table as it was. The
// accumulator is built from scratch, so no search stack is needed. Both results come from the side
// to move's view and are negated for Black: 35 with Black to move is recorded as -35. Only
// finalValue takes contempt into account.
void traceNetwork(
    const Board* board, const Network* network, PackedScore contempt, EvalTrace* trace)
{
    Accumulator acc;
    refreshAccumulator(network, board, &acc);
    const int us        = board->sideToMove;
    const int net       = nnueEvaluate(network, &acc, us, popcount(occupiedSquares(board)));
    const int value     = evaluateNetwork(network, board, &acc, contempt);
    trace->network      = true;
    trace->networkValue = us == WHITE ? net : -net;
    trace->finalValue   = us == WHITE ? value : -value;
}

namespace {

void printPair(char* out, PackedScore score, bool shown)
{
    // Either branch writes 18 characters, since each half fits in 16 bits and so in 7 columns; the
    // buffer needs 19 with the terminator.
    if (shown)
        std::sprintf(out, " %7d %7d |", midgameOf(score), endgameOf(score));
    else
        std::sprintf(out, " %7s %7s |", "-", "-");
}

} // namespace

void printEvalTrace(const EvalTrace* trace)
{
    // Indexed by term, so a term added to the enum needs its name at the same place.
    static const char* const Names[TERM_NB]
        = { "Material", "Pawns", "Knights", "Bishops", "Rooks", "Queens", "King safety",
              "Passed pawns", "Threats", "Space", "Closedness", "Complexity", "Contempt" };
    const char* rule = "---------------+-----------------+-----------------+-----------------\n";

    printOutput("          Term |      White      |      Black      |   White - Black\n"
                "               |      MG      EG |      MG      EG |      MG      EG\n");
    printOutput("%s", rule);
    for (int t = 0; t < TERM_NB; t++) {
        const bool perColour = t < TERM_CLOSEDNESS;
        char white[24], black[24], total[24];
        printPair(white, trace->white[t], perColour);
        printPair(black, trace->black[t], perColour);
        printPair(total, trace->total[t], true);
        total[std::strlen(total) - 2] = '\0'; // no rule after the last column
        printOutput("%14s |%s%s%s\n", Names[t], white, black, total);
    }
    printOutput("%s", rule);
    printOutput("%14s |                 |                 | %7d %7d\n", "Total",
        midgameOf(trace->sum), endgameOf(trace->sum));
    printOutput("\nPhase: %d of 256 (0 = middlegame, 256 = endgame)\n", trace->phase);
    printOutput("Scale factor: %d of 128 (of the endgame half)\n", trace->scaleFactor);
    printOutput("Blended: %+d (White's view)\n", trace->blended);
    printOutput("Tempo: %+d (the side to move's bonus, White's view)\n", trace->tempo);
    // With a network the final value need not equal blended plus tempo.
    if (trace->network)
        printOutput("Network evaluation: %+d (White's view)\n", trace->networkValue);
    printOutput("Final evaluation: %+d (White's view)\n", trace->finalValue);
}
