#include "eval/nnue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/move.h"
#include "eval/evaluate.h"

Network ActiveNetwork;

namespace {

uint32_t readU32(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
unsigned readU16(const unsigned char* p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }
int16_t readI16(const unsigned char* p) { return (int16_t)(uint16_t)readU16(p); }

// Fills count values from little-endian bytes and returns the bytes after them.
const unsigned char* readValues(const unsigned char* p, int16_t* values, size_t count)
{
    for (size_t i = 0; i < count; i++, p += 2) values[i] = readI16(p);
    return p;
}

// The input index of a White-side index seen from Black: the colours swap and the board turns.
inline int blackFeature(int white)
{
    const int piece = white >> 6;
    return ((piece < 6 ? piece + 6 : piece - 6) << 6) | ((white & 63) ^ 56);
}

} // namespace

uint32_t networkChecksum(const unsigned char* data, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// Everything is checked on the bytes before the network is written, so a rejected file leaves
// the network as it was. The header is read before the size is judged: a network of another
// shape then says which shape it has rather than only that its size is wrong.
const char* loadNetwork(Network* network, const unsigned char* data, size_t size)
{
    static char reason[96];
    if (size >= 4 && std::memcmp(data, "TWNN", 4) != 0) return "not a Tarnwick network";
    if (size >= NnueHeaderSize) {
        const uint32_t version = readU32(data + 4);
        if (version != NnueVersion) {
            std::snprintf(reason, sizeof reason, "unsupported version %u (expected %d)", version,
                NnueVersion);
            return reason;
        }
        const uint32_t inputs = readU32(data + 8), hidden = readU32(data + 12);
        const uint32_t buckets = readU32(data + 16);
        if (inputs != NnueInputs || hidden != NnueHidden || buckets != NnueBuckets) {
            std::snprintf(reason, sizeof reason,
                "mismatched dimensions (%u inputs, %u hidden, %u buckets; expected %d, %d, %d)",
                inputs, hidden, buckets, NnueInputs, NnueHidden, NnueBuckets);
            return reason;
        }
        const unsigned qa = readU16(data + 20), qb = readU16(data + 22);
        const unsigned scale = readU16(data + 24);
        if (qa != NnueQA || qb != NnueQB || scale != NnueScale) {
            std::snprintf(reason, sizeof reason,
                "mismatched quantisation (QA %u, QB %u, SCALE %u; expected %d, %d, %d)", qa, qb,
                scale, NnueQA, NnueQB, NnueScale);
            return reason;
        }
    }
    if (size != NnueFileSize) {
        std::snprintf(reason, sizeof reason, "%s (%zu bytes, expected %zu)",
            size < NnueFileSize ? "truncated" : "too long", size, NnueFileSize);
        return reason;
    }
    if (networkChecksum(data, size - 4) != readU32(data + size - 4)) return "checksum mismatch";

    const size_t outOffset = NnueHeaderSize + 2 * ((size_t)NnueInputs * NnueHidden + NnueHidden);
    for (size_t i = 0; i < (size_t)NnueBuckets * 2 * NnueHidden; i++) {
        const int w = readI16(data + outOffset + 2 * i);
        if (w > NnueMaxOutputWeight || w < -NnueMaxOutputWeight)
            return "output weights out of range (beyond 127)";
    }

    const unsigned char* p = data + NnueHeaderSize;
    p = readValues(p, &network->ftWeights[0][0], (size_t)NnueInputs * NnueHidden);
    p = readValues(p, network->ftBias, NnueHidden);
    p = readValues(p, &network->outWeights[0][0], (size_t)NnueBuckets * 2 * NnueHidden);
    readValues(p, network->outBias, NnueBuckets);
    return nullptr;
}

bool loadNetworkFile(Network* network, const char* path, char* message, size_t messageSize)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::snprintf(message, messageSize, "cannot be opened");
        return false;
    }
    // One byte more than a network holds tells a longer file from a network.
    const size_t capacity = NnueFileSize + 1;
    unsigned char* data   = (unsigned char*)std::malloc(capacity);
    if (!data) {
        std::fclose(file);
        std::snprintf(message, messageSize, "out of memory");
        return false;
    }
    size_t size = 0, got = 0;
    while (size < capacity && (got = std::fread(data + size, 1, capacity - size, file)) > 0)
        size += got;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);

    const char* reason = failed ? "cannot be read" : nullptr;
    if (!failed && size == capacity)
        std::snprintf(message, messageSize, "too long (more than %zu bytes)", NnueFileSize);
    else if (!failed)
        reason = loadNetwork(network, data, size);
    std::free(data);
    if (reason) std::snprintf(message, messageSize, "%s", reason);
    return !failed && size < capacity && reason == nullptr;
}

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

namespace {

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

int nnueEvaluate(const Network* network, const Accumulator* acc, int sideToMove, int pieceCount)
{
    const int bucket  = nnueBucket(pieceCount);
    const int32_t sum = nnueOutputSumVector(
        acc->values[sideToMove], acc->values[!sideToMove], network->outWeights[bucket]);
    const int out = sum / NnueQA + network->outBias[bucket];
    return (int)((int64_t)out * NnueScale / (NnueQA * NnueQB));
}

int evaluateNetwork(
    const Network* network, const Board* board, const Accumulator* acc, int contempt)
{
    const int us    = board->sideToMove;
    const int value = nnueEvaluate(network, acc, us, popcount(occupiedSquares(board)));
    const int bias  = blendAtPhase(board, contempt);
    return std::clamp(value + (us == WHITE ? bias : -bias), -NnueValueLimit, NnueValueLimit);
}
