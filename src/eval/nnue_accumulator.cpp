#include "eval/nnue_accumulator.h"

#include <cstring>

namespace {

// The input index of a White-side index seen from Black: the colours swap and the board turns.
inline int blackFeature(int white)
{
    const int piece = white >> 6;
    return ((piece < 6 ? piece + 6 : piece - 6) << 6) | ((white & 63) ^ 56);
}

// One pass over the hidden values per perspective with the rows of every change; the common
// shapes (a quiet move, a capture, castling) have their own loops.
template <int Adds, int Subs>
void updateValues(
    const int16_t* in, int16_t* out, const int16_t* const* add, const int16_t* const* sub)
{
    for (int j = 0; j < NnueHidden; j++) {
        int v = in[j];
        for (int i = 0; i < Adds; i++) v += add[i][j];
        for (int i = 0; i < Subs; i++) v -= sub[i][j];
        out[j] = (int16_t)v;
    }
}

} // namespace

void refreshAccumulator(const Network* network, const Board* board, Accumulator* acc)
{
    std::memcpy(acc->values[0], network->ftBias, sizeof network->ftBias);
    std::memcpy(acc->values[1], network->ftBias, sizeof network->ftBias);
    Bitboard pieces = occupiedSquares(board);
    while (pieces) {
        const int sq     = poplsb(&pieces);
        const int piece  = board->pieceOn[sq];
        const int colour = pieceColour(piece), type = pieceType(piece);
        for (int p = 0; p < 2; p++) {
            const int16_t* row = network->ftWeights[nnueFeature(p, colour, type, sq)];
            int16_t* values    = acc->values[p];
            for (int j = 0; j < NnueHidden; j++) values[j] = (int16_t)(values[j] + row[j]);
        }
    }
}

void nnueDeltaOfMove(uint16_t move, int moving, int captured, NnueDelta* delta)
{
    const int from = moveFrom(move), to = moveTo(move), colour = pieceColour(moving);
    auto index = [](int piece, int sq) {
        return (uint16_t)((pieceColour(piece) * 6 + pieceType(piece)) * 64 + sq);
    };

    delta->addCount = delta->subCount = 0;
    delta->subs[delta->subCount++]    = index(moving, from);
    switch (moveType(move)) {
        case MOVE_CASTLE: { // the king moves onto its own rook's square in the encoding
            const int rook                 = makePiece(ROOK, colour);
            delta->subs[delta->subCount++] = index(rook, to);
            delta->adds[delta->addCount++] = index(moving, castleKingTo(from, to));
            delta->adds[delta->addCount++] = index(rook, castleRookTo(from, to));
            return;
        }
        case MOVE_ENPASS:
            delta->subs[delta->subCount++] = index(makePiece(PAWN, !colour), to ^ 8);
            delta->adds[delta->addCount++] = index(moving, to);
            return;
        case MOVE_PROMOTION:
            delta->adds[delta->addCount++] = index(makePiece(movePromoType(move), colour), to);
            break;
        default:
            delta->adds[delta->addCount++] = index(moving, to);
    }
    if (captured != EMPTY) delta->subs[delta->subCount++] = index(captured, to);
}

void applyNnueDelta(
    const Network* network, const Accumulator* from, Accumulator* to, const NnueDelta* delta)
{
    for (int p = 0; p < 2; p++) {
        const int16_t* add[2];
        const int16_t* sub[2];
        for (int i = 0; i < delta->addCount; i++) {
            const int f = p == 0 ? delta->adds[i] : blackFeature(delta->adds[i]);
            add[i]      = network->ftWeights[f];
        }
        for (int i = 0; i < delta->subCount; i++) {
            const int f = p == 0 ? delta->subs[i] : blackFeature(delta->subs[i]);
            sub[i]      = network->ftWeights[f];
        }
        const int16_t* in = from->values[p];
        int16_t* out      = to->values[p];
        switch (delta->addCount * 4 + delta->subCount) {
            case 1 * 4 + 1:
                updateValues<1, 1>(in, out, add, sub);
                break;
            case 1 * 4 + 2:
                updateValues<1, 2>(in, out, add, sub);
                break;
            case 2 * 4 + 2:
                updateValues<2, 2>(in, out, add, sub);
                break;
            default:
                updateValues<0, 0>(in, out, add, sub);
                break; // the null move: a copy
        }
    }
}

void resetNnueState(NnueState* state, const Network* network, const Board* root)
{
    state->network = network;
    refreshAccumulator(network, root, &state->atPly[0].acc);
    state->atPly[0].key = root->key;
    for (int h = 1; h <= MaxPly; h++) state->atPly[h].key = 0;
}

const Accumulator* nnueAccumulatorAt(
    NnueState* state, const Board* board, const SearchPath* path, int height)
{
    NnueStackEntry* stack = state->atPly;
    auto keyAt = [&](int h) { return h == height ? board->key : path->undoAtPly[h].key; };

    int h = height;
    while (h > 0 && stack[h].key != keyAt(h)) h--;
    for (; h < height; h++) {
        const uint16_t move = path->moveAtPly[h];
        NnueDelta delta     = {};
        if (move != MOVE_NULL) {
            const int mover = board->sideToMove ^ ((height - h) & 1);
            nnueDeltaOfMove(move, makePiece(path->pieceAtPly[h], mover),
                path->undoAtPly[h].capturedPiece, &delta);
        }
        applyNnueDelta(state->network, &stack[h].acc, &stack[h + 1].acc, &delta);
        stack[h + 1].key = keyAt(h + 1);
    }
    return &stack[height].acc;
}
