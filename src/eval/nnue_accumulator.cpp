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

// The weight row of a White-side index (see NnueDelta) for perspective in view.
inline int viewFeature(KingView view, int perspective, int white)
{
    int piece = white >> 6;
    if (perspective == 1) piece = piece < 6 ? piece + 6 : piece - 6;
    return view.rowBase + piece * 64 + ((white & 63) ^ view.flip);
}

// The loop for the delta's shape: a quiet move, a capture, castling, or the null move's copy.
[[gnu::always_inline]] inline void updateByShape(const int16_t* in, int16_t* out,
    const int16_t* const* add, const int16_t* const* sub, const NnueDelta* delta)
{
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
            break;
    }
}

// One perspective's values after the changes of delta, its rows taken in view.
void applyPerspectiveDelta(const Network* network, KingView view, int perspective,
    const int16_t* in, int16_t* out, const NnueDelta* delta)
{
    const int16_t* add[2];
    const int16_t* sub[2];
    for (int i = 0; i < delta->addCount; i++)
        add[i] = network->ftWeights[viewFeature(view, perspective, delta->adds[i])];
    for (int i = 0; i < delta->subCount; i++)
        sub[i] = network->ftWeights[viewFeature(view, perspective, delta->subs[i])];
    updateByShape(in, out, add, sub, delta);
}

// The feature changes of the move made at height j of the path to board, the position at
// height (the null move changes none).
[[gnu::always_inline]] inline void deltaOnPath(
    const Board* board, const SearchPath* path, int j, int height, NnueDelta* delta)
{
    const uint16_t move = path->moveAtPly[j];
    if (move == MOVE_NULL) return;
    const int mover = board->sideToMove ^ ((height - j) & 1);
    nnueDeltaOfMove(
        move, makePiece(path->pieceAtPly[j], mover), path->undoAtPly[j].capturedPiece, delta);
}

// Where the king of the side that made move stands after it.
inline int kingSquareAfter(uint16_t move)
{
    return moveType(move) == MOVE_CASTLE ? castleKingTo(moveFrom(move), moveTo(move))
                                         : moveTo(move);
}

void refreshPerspective(
    const Network* network, const Board* board, int perspective, int16_t* values)
{
    const KingView view = kingView(network, perspective, kingSquare(board, perspective));
    std::memcpy(values, network->ftBias, sizeof network->ftBias);
    Bitboard pieces = occupiedSquares(board);
    while (pieces) {
        const int sq       = poplsb(&pieces);
        const int piece    = board->pieceOn[sq];
        const int relative = (pieceColour(piece) == perspective ? 0 : 1) * 6 + pieceType(piece);
        const int16_t* row = network->ftWeights[view.rowBase + relative * 64 + (sq ^ view.flip)];
        for (int j = 0; j < NnueHidden; j++) values[j] = (int16_t)(values[j] + row[j]);
    }
}

} // namespace

void refreshAccumulator(const Network* network, const Board* board, Accumulator* acc)
{
    refreshPerspective(network, board, 0, acc->values[0]);
    refreshPerspective(network, board, 1, acc->values[1]);
}

void clearRefreshCache(const Network* network, NnueRefreshCache* cache)
{
    for (int b = 0; b < network->kingBuckets; b++)
        for (int half = 0; half < (network->mirrored ? 2 : 1); half++)
            for (int p = 0; p < 2; p++) {
                NnueCacheEntry* entry = &cache->at[b][half][p];
                std::memcpy(entry->values, network->ftBias, sizeof network->ftBias);
                std::memset(entry->pieces, 0, sizeof entry->pieces);
            }
}

void refreshFromCache(const Network* network, NnueRefreshCache* cache, const Board* board,
    int perspective, int16_t* values)
{
    const KingView view = kingView(network, perspective, kingSquare(board, perspective));
    NnueCacheEntry* entry
        = &cache->at[view.rowBase / NnueInputs][(view.flip & 7) ? 1 : 0][perspective];
    for (int colour = 0; colour < 2; colour++)
        for (int type = PAWN; type <= KING; type++) {
            const int relative = (colour == perspective ? 0 : 1) * 6 + type;
            const Bitboard now = board->byColour[colour] & board->byType[type];
            Bitboard& was      = entry->pieces[colour * 6 + type];
            Bitboard added = now & ~was, removed = was & ~now;
            was = now;
            while (added) {
                const int sq = poplsb(&added);
                const int16_t* row
                    = network->ftWeights[view.rowBase + relative * 64 + (sq ^ view.flip)];
                for (int j = 0; j < NnueHidden; j++)
                    entry->values[j] = (int16_t)(entry->values[j] + row[j]);
            }
            while (removed) {
                const int sq = poplsb(&removed);
                const int16_t* row
                    = network->ftWeights[view.rowBase + relative * 64 + (sq ^ view.flip)];
                for (int j = 0; j < NnueHidden; j++)
                    entry->values[j] = (int16_t)(entry->values[j] - row[j]);
            }
        }
    std::memcpy(values, entry->values, sizeof entry->values);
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
        updateByShape(in, out, add, sub, delta);
    }
}

void resetNnueState(NnueState* state, const Network* network, const Board* root)
{
    state->network = network;
    refreshAccumulator(network, root, &state->atPly[0].acc);
    state->atPly[0].key = root->key;
    for (int h = 1; h <= MaxPly; h++) state->atPly[h].key = 0;
    if (hasKingBuckets(network)) {
        state->atPly[0].kingSq[WHITE] = (uint8_t)kingSquare(root, WHITE);
        state->atPly[0].kingSq[BLACK] = (uint8_t)kingSquare(root, BLACK);
        clearRefreshCache(network, &state->cache);
    }
}

namespace {

// nnueAccumulatorAt with king buckets, from the entry at h. A perspective whose view changes on
// the way (its own king moved into another bucket or half) is computed move by move only up to
// that change, and at height from the refresh cache: the positions between are not at hand, so
// the entries there lose their keys.
[[gnu::noinline]] void updateWithKingBuckets(
    NnueState* state, const Board* board, const SearchPath* path, int h, int height)
{
    const Network* network = state->network;
    NnueStackEntry* stack  = state->atPly;

    // The kings along the path, and the last height at which each perspective's view changes.
    int changedAt[2] = { -1, -1 };
    for (int j = h; j < height; j++) {
        stack[j + 1].kingSq[0] = stack[j].kingSq[0];
        stack[j + 1].kingSq[1] = stack[j].kingSq[1];
        const uint16_t move    = path->moveAtPly[j];
        if (move == MOVE_NULL || path->pieceAtPly[j] != KING) continue;
        const int mover = board->sideToMove ^ ((height - j) & 1);
        const int to    = kingSquareAfter(move);
        if (!sameKingView(
                kingView(network, mover, stack[j].kingSq[mover]), kingView(network, mover, to)))
            changedAt[mover] = j + 1;
        stack[j + 1].kingSq[mover] = (uint8_t)to;
    }

    const KingView views[2]
        = { kingView(network, 0, stack[h].kingSq[0]), kingView(network, 1, stack[h].kingSq[1]) };
    for (int j = h; j < height; j++) {
        NnueDelta delta = {};
        deltaOnPath(board, path, j, height, &delta);
        for (int p = 0; p < 2; p++)
            if (changedAt[p] < 0 || j + 1 < changedAt[p])
                applyPerspectiveDelta(network, views[p], p, stack[j].acc.values[p],
                    stack[j + 1].acc.values[p], &delta);
    }
    int firstInvalid = height;
    for (int p = 0; p < 2; p++)
        if (changedAt[p] >= 0) {
            refreshFromCache(network, &state->cache, board, p, stack[height].acc.values[p]);
            if (changedAt[p] < firstInvalid) firstInvalid = changedAt[p];
        }
    for (int j = h + 1; j < height; j++)
        stack[j].key = j < firstInvalid ? path->undoAtPly[j].key : 0;
    stack[height].key = board->key;
}

} // namespace

const Accumulator* nnueAccumulatorAt(
    NnueState* state, const Board* board, const SearchPath* path, int height)
{
    NnueStackEntry* stack = state->atPly;
    auto keyAt = [&](int h) { return h == height ? board->key : path->undoAtPly[h].key; };

    int h = height;
    while (h > 0 && stack[h].key != keyAt(h)) h--;
    if (hasKingBuckets(state->network)) [[unlikely]] {
        if (h < height) updateWithKingBuckets(state, board, path, h, height);
        return &stack[height].acc;
    }
    for (; h < height; h++) {
        NnueDelta delta = {};
        deltaOnPath(board, path, h, height, &delta);
        applyNnueDelta(state->network, &stack[h].acc, &stack[h + 1].acc, &delta);
        stack[h + 1].key = keyAt(h + 1);
    }
    return &stack[height].acc;
}
