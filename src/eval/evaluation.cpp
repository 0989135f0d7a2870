/*
 * Scores positions with the network plus phase-blended contempt; resetEvalState must run with a
 * network before evaluateWithNetwork, which updates the accumulator at height first.
 */
#include "eval/evaluation.h"

#include <algorithm>

#include "eval/nnue_output.h"

void resetEvalState(EvalState* state, const Network* network, const Board* root)
{
    // Without a network only the pointer is cleared, and the accumulators keep their old values.
    if (network)
        resetNnueState(&state->nnue, network, root);
    else
        state->nnue.network = nullptr;
}

int evaluateNetwork(
    const Network* network, const Board* board, const Accumulator* acc, int contempt)
{
    const int us    = board->sideToMove;
    const int value = nnueEvaluate(network, acc, us, popcount(occupiedSquares(board)));
    const int bias  = blendAtPhase(board, contempt);
    // The bias is White's, so Black subtracts it: value 30 and bias 12 give 18 with Black to move.
    return std::clamp(value + (us == WHITE ? bias : -bias), -NetworkValueLimit, NetworkValueLimit);
}

int evaluateWithNetwork(EvalState* state, const Board* board, int height, int contempt)
{
    const Accumulator* acc = nnueAccumulatorAt(&state->nnue, board, &state->path, height);
    return evaluateNetwork(state->nnue.network, board, acc, contempt);
}
