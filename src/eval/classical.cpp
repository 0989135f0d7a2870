/*
 * Scores a chess position with hand-written terms and returns it from the mover's point of view.
 * Most terms are packed pairs of a middlegame and an endgame value, summed as White minus Black
 * and blended by the material left. One EvalContext carries the shared state: initEvalInfo seeds
 * it from pawns and kings, the piece stages then add their attacks to its maps and king-zone
 * counters, and kings, passed pawns, threats and space read the finished maps. Pawn structure and
 * king shelter depend on pawns and kings alone, so they are kept in a cache. Complexity and
 * scaling come last because they read the sum so far.
 */
#include "eval/classical.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/attacks.h"
#include "board/board.h"
#include "board/masks.h"
#include "eval/psqt.h"

namespace {

// Bit 0 is a1 and each byte is one rank, file a in its lowest bit. The lowest byte here is 0xAA,
// which marks b1, d1, f1 and h1 as light.
constexpr Bitboard LightSquares   = 0x55AA55AA55AA55AAull;
constexpr Bitboard DarkSquares    = 0xAA55AA55AA55AA55ull;
constexpr Bitboard EdgeFiles      = 0x8181818181818181ull;
// From a centre square a bishop can see just one other centre square on its diagonals, so the test
// for two in evaluateBishops could not pass there.
constexpr Bitboard LongDiagonals  = 0x8142240000244281ull; // without the four centre squares
constexpr Bitboard CentreSquares  = 0x0000001818000000ull;
constexpr Bitboard CentreBlock    = 0x00003C3C3C3C0000ull;
constexpr Bitboard QueenSideFiles = 0x0F0F0F0F0F0F0F0Full;
constexpr Bitboard KingSideFiles  = 0xF0F0F0F0F0F0F0F0ull;

// Folds the files onto a queenside half so that a four-file table serves both wings: file g, index
// 6, reads the entry of file b, index 1.
constexpr int Mirror[FILE_NB] = { 0, 1, 2, 3, 3, 2, 1, 0 };

// clang-format off
// Pawns

constexpr PackedScore PawnCandidatePasser[2][RANK_NB] = {
    { S(0, 0), S(-27, -10), S(-11, 9), S(-15, 28), S(-1, 60), S(44, 66), S(0, 0), S(0, 0) },
    { S(0, 0), S(-14, 17), S(-5, 20), S(4, 43), S(17, 82), S(32, 54), S(0, 0), S(0, 0) },
};

constexpr PackedScore PawnIsolated = S(-7, -11);

// Indexed by whether the pawn has a prospect of leaving the file. It is charged for each pawn on
// the file, so a doubled pair with no such prospect costs S(-18, -28).
constexpr PackedScore PawnStacked[2] = { S(-9, -14), S(-9, -9) };

// The second row is for a file without enemy pawns, where the backward pawn is open to frontal
// attack and costs more. Ranks here and in the other pawn tables are relative to the pawn's own
// side, counted from 0.
constexpr PackedScore PawnBackwards[2][RANK_NB] = {
    { S(0, 0), S(3, -7), S(9, -5), S(7, -9), S(9, -9), S(0, 0), S(0, 0), S(0, 0) },
    { S(0, 0), S(-10, -30), S(-5, -26), S(2, -26), S(5, -23), S(0, 0), S(0, 0), S(0, 0) },
};

// Eight rows of four entries. The first and last rows stay zero because a pawn cannot stand on
// either back rank.
constexpr PackedScore PawnConnected32[32] = {
    S(0, 0), S(0, 0), S(0, 0), S(0, 0),
    S(-2, -8), S(11, 1), S(3, 1), S(5, 16),
    S(14, -1), S(29, -2), S(21, 7), S(24, 15),
    S(9, 0), S(23, 4), S(10, 11), S(15, 20),
    S(13, 8), S(22, 14), S(27, 21), S(32, 20),
    S(57, 25), S(51, 48), S(68, 54), S(84, 58),
    S(112, 1), S(204, 11), S(228, 31), S(240, 51),
    S(0, 0), S(0, 0), S(0, 0), S(0, 0),
};

// Knights

constexpr PackedScore KnightOutpost[2][2] = {
    { S(7, -26), S(31, -4) },
    { S(4, -26), S(15, -4) },
};

constexpr PackedScore KnightBehindPawn = S(4, 19);

// Indexed by the distance to the nearer king minus 4, so the four entries cover distances 4 to 7.
// Smaller distances are not looked up.
constexpr PackedScore KnightInSiberia[4] = { S(-7, 0), S(-9, -4), S(-17, -3), S(-17, -1) };

// Mobility tables are indexed by the number of attacked squares inside the mobility zone, from
// zero up to the most the piece can attack on an empty board: 8 for a knight, 13 for a bishop, 14
// for a rook and 27 for a queen. The array sizes must keep to those maxima plus one.
constexpr PackedScore KnightMobility[9] = {
    S(-74, -104), S(-31, -96), S(-16, -41), S(-5, -16), S(6, -8),
    S(11, 8), S(19, 11), S(28, 11), S(40, -3),
};

// Bishops

constexpr PackedScore BishopPair = S(22, 69);

constexpr PackedScore BishopRammedPawns = S(-10, -15);

constexpr PackedScore BishopOutpost[2][2] = {
    { S(10, -12), S(40, 0) },
    { S(5, -12), S(20, 0) },
};

constexpr PackedScore BishopBehindPawn = S(3, 18);

constexpr PackedScore BishopLongDiagonal = S(20, 11);

constexpr PackedScore BishopMobility[14] = {
    S(-65, -147), S(-30, -95), S(-11, -56), S(-1, -30), S(9, -18),
    S(17, -4), S(20, 6), S(21, 11), S(20, 17), S(24, 18),
    S(23, 19), S(42, 8), S(42, 18), S(71, -14),
};

// Rooks

constexpr PackedScore RookFile[2] = { S(15, 4), S(35, 3) };

// The value lies in the endgame half; in the middlegame half it is a slight minus.
constexpr PackedScore RookOnSeventh = S(-2, 26);

constexpr PackedScore RookMobility[15] = {
    S(-148, -113), S(-52, -113), S(-15, -61), S(-7, -21), S(-7, -1),
    S(-8, 14), S(-7, 24), S(-1, 27), S(6, 30), S(10, 34),
    S(13, 40), S(18, 43), S(19, 47), S(30, 39), S(80, 4),
};

// Queens

constexpr PackedScore QueenMobility[28] = {
    S(-61, -263), S(-210, -387), S(-58, -201), S(-16, -192), S(-4, -139),
    S(0, -84), S(5, -52), S(5, -23), S(9, -16), S(10, 6),
    S(13, 13), S(14, 28), S(16, 24), S(17, 33), S(15, 37),
    S(12, 41), S(11, 44), S(3, 45), S(4, 42), S(-1, 37),
    S(7, 16), S(22, -6), S(27, -34), S(30, -51), S(12, -68),
    S(24, -95), S(-56, -39), S(-31, -61),
};

// Kings

constexpr PackedScore KingDefenders[12] = {
    S(-26, 0), S(-7, -3), S(1, 2), S(8, 5),
    S(17, 6), S(27, 4), S(31, -2), S(13, 0),
    S(12, 6), S(12, 6), S(12, 6), S(12, 6),
};

constexpr PackedScore KingPawnFileProximity[FILE_NB] = {
    S(27, 19), S(15, 15), S(3, 10), S(-13, -12),
    S(-15, -40), S(-14, -56), S(-14, -65), S(-11, -70),
};

// Indexed by whether this is the king's own file, then by file, then by rank distance to our
// nearest pawn ahead. Distance 7 means no such pawn: a pawn cannot reach a back rank, so a real
// distance is at most 6. On the king's own file distance 0 is impossible and its entries are zero.
constexpr PackedScore KingShelter[2][FILE_NB][RANK_NB] = {
    {
        { S(-11, 3), S(15, -26), S(20, -9), S(12, 4), S(6, 4), S(1, 2), S(-3, -33), S(-49, 18) },
        { S(17, -8), S(20, -18), S(1, -5), S(-14, 4), S(-30, 15), S(-70, 68), S(92, 82),
            S(-25, 1) },
        { S(35, -4), S(14, -9), S(-28, 7), S(-11, -8), S(-20, -4), S(-11, 1), S(0, 66),
            S(-12, -2) },
        { S(4, 11), S(21, -11), S(4, -11), S(15, -22), S(25, -36), S(-58, 5), S(-136, 52),
            S(5, -7) },
        { S(-15, 7), S(4, -4), S(-26, 1), S(-18, 5), S(-20, -6), S(-41, -1), S(33, -17),
            S(-6, -2) },
        { S(46, -18), S(22, -17), S(-21, 2), S(-12, -18), S(5, -24), S(17, -21), S(41, -30),
            S(-24, 1) },
        { S(25, -13), S(-1, -16), S(-23, -2), S(-19, -8), S(-30, -7), S(-36, 32), S(0, 44),
            S(-10, 1) },
        { S(-9, -12), S(6, -19), S(7, 0), S(-2, 11), S(-11, 15), S(-9, 37), S(-190, 87),
            S(-17, 14) },
    },
    {
        { S(0, 0), S(-11, -23), S(4, -18), S(-40, 16), S(-22, 2), S(3, 42), S(-167, -8),
            S(-46, 7) },
        { S(0, 0), S(24, -21), S(7, -7), S(-18, -1), S(-1, -12), S(26, 66), S(-184, -3),
            S(-39, 3) },
        { S(0, 0), S(30, -11), S(-2, -7), S(7, -17), S(15, -7), S(-87, 47), S(-84, -73),
            S(-20, -5) },
        { S(0, 0), S(-3, 9), S(-2, 0), S(-17, 2), S(-27, 1), S(-99, 31), S(7, -41), S(-22, -7) },
        { S(0, 0), S(12, 2), S(11, -5), S(14, -11), S(14, -26), S(-57, 15), S(-104, -61),
            S(-1, -7) },
        { S(0, 0), S(6, -8), S(-20, 0), S(-27, -6), S(17, -24), S(-38, 3), S(55, 38), S(-18, -6) },
        { S(0, 0), S(22, -15), S(11, -13), S(-9, -7), S(-27, 9), S(-9, 15), S(-56, -49),
            S(-31, 11) },
        { S(0, 0), S(12, -38), S(19, -27), S(-18, -4), S(-17, 18), S(-5, 20), S(-228, -55),
            S(-22, 1) },
    },
};

// Indexed by whether our own pawn stands directly in front of the enemy one, then by mirrored file
// and distance to that enemy pawn, with 7 again meaning none.
constexpr PackedScore KingStorm[2][FILE_NB / 2][RANK_NB] = {
    {
        { S(-4, 28), S(117, -8), S(-25, 26), S(-19, 8), S(-14, 2), S(-8, -4), S(-17, 5),
            S(-22, -2) },
        { S(-3, 49), S(57, 12), S(-19, 24), S(-5, 11), S(-4, 5), S(5, -4), S(-1, 0), S(-11, 0) },
        { S(8, 38), S(17, 23), S(-23, 21), S(-11, 9), S(3, 2), S(7, 0), S(9, -7), S(3, -1) },
        { S(-2, 25), S(16, 21), S(-17, 9), S(-14, 2), S(-13, 2), S(7, -11), S(1, -8), S(-13, 2) },
    },
    {
        { S(0, 0), S(-15, -16), S(-17, -1), S(18, -17), S(9, -7), S(3, -18), S(-3, -1), S(17, 29) },
        { S(0, 0), S(-16, -34), S(-3, -8), S(35, -12), S(-1, -2), S(13, -23), S(-7, -10),
            S(-17, 2) },
        { S(0, 0), S(-28, -49), S(-27, -6), S(11, -11), S(3, -2), S(-8, -14), S(-13, -15),
            S(-11, 6) },
        { S(0, 0), S(-2, -18), S(-16, -18), S(-12, -4), S(-4, -7), S(4, -26), S(72, -11),
            S(13, 20) },
    },
};

// King danger weights, plain integers

constexpr int KSAttackWeight[6] = { 0, 16, 6, 10, 8, 0 };
// These weights add up to a danger number, not to a score. It is squared afterwards, so raising
// one weight matters more when the other danger terms are already high.
constexpr int KSAttackValue     = 44;
constexpr int KSWeakSquares     = 38;
constexpr int KSFriendlyPawns   = -22;
constexpr int KSNoEnemyQueens   = -276;
constexpr int KSSafeQueenCheck  = 95;
constexpr int KSSafeRookCheck   = 94;
constexpr int KSSafeBishopCheck = 51;
constexpr int KSSafeKnightCheck = 123;
constexpr int KSAdjustment      = -18;

// Passed pawns

constexpr PackedScore PassedPawn[2][2][RANK_NB] = {
    {
        { S(0, 0), S(-38, 3), S(-55, 21), S(-82, 27), S(-6, 12), S(70, -5), S(157, 56), S(0, 0) },
        { S(0, 0), S(-29, 7), S(-51, 24), S(-73, 30), S(-13, 31), S(89, 32), S(182, 101), S(0, 0) },
    },
    {
        { S(0, 0), S(-24, 16), S(-50, 19), S(-73, 33), S(-3, 36), S(89, 40), S(263, 114), S(0, 0) },
        { S(0, 0), S(-29, 12), S(-45, 17), S(-67, 38), S(-1, 52), S(92, 117), S(161, 275),
            S(0, 0) },
    },
};

// Multiplied by the distance from the pawn to its own king. From relative rank index 5 on, both
// halves are negative, so each step the king is away costs.
constexpr PackedScore PassedFriendlyDistance[RANK_NB] = {
    S(0, 0),
    S(0, 0),
    S(3, -4),
    S(7, -10),
    S(6, -14),
    S(-8, -13),
    S(-15, -9),
    S(0, 0),
};

// Multiplied by the distance to the enemy king, so a far enemy king is worth more. With the pawn
// on rank index 5, our king 2 away and theirs 4 away, the two tables give 2 * S(-8, -13) + 4 *
// S(7, 30) = S(12, 94).
constexpr PackedScore PassedEnemyDistance[RANK_NB] = {
    S(0, 0),
    S(3, 0),
    S(5, 2),
    S(9, 9),
    S(1, 21),
    S(7, 30),
    S(24, 28),
    S(0, 0),
};

constexpr PackedScore PassedSafePromotionPath = S(-29, 37);

constexpr PackedScore PassedStacked[RANK_NB] = {
    S(0, 0),
    S(0, 0),
    S(0, -6),
    S(0, -10),
    S(-4, -12),
    S(-8, -16),
    S(0, 0),
    S(0, 0),
};

// Threats

constexpr PackedScore ThreatWeakPawn             = S(-13, -26);
// The threat terms are independent and add up: a knight attacked by both a pawn and a bishop pays
// S(-51, -53) and S(-26, -36), together S(-77, -89).
constexpr PackedScore ThreatMinorAttackedByPawn  = S(-51, -53);
constexpr PackedScore ThreatMinorAttackedByMinor = S(-26, -36);
constexpr PackedScore ThreatMinorAttackedByMajor = S(-23, -44);
constexpr PackedScore ThreatRookAttackedByLesser = S(-49, -19);
constexpr PackedScore ThreatMinorAttackedByKing  = S(-16, -15);
constexpr PackedScore ThreatRookAttackedByKing   = S(-13, -18);
constexpr PackedScore ThreatQueenAttackedByOne   = S(-39, -29);
constexpr PackedScore ThreatOverloadedPieces     = S(-8, -13);
// The one bonus in this group; the others are penalties on the side being evaluated.
constexpr PackedScore ThreatByPawnPush           = S(15, 21);

// Space

constexpr PackedScore SpaceRestrictPiece = S(-3, -1);
constexpr PackedScore SpaceRestrictEmpty = S(-4, -2);
constexpr PackedScore SpaceCenterControl = S(5, -5);

// Closedness

constexpr PackedScore ClosednessKnightAdjustment[9] = {
    S(-11, -11), S(-9, 3), S(-8, 11), S(-3, 13), S(-1, 18),
    S(2, 16), S(5, 13), S(-6, 28), S(-7, 16),
};

// Falls as the position closes: a rook more is worth an extra 47 in the middlegame at index 0 and
// loses 26 at index 8.
constexpr PackedScore ClosednessRookAdjustment[9] = {
    S(47, -9), S(7, 23), S(3, 13), S(-3, 4), S(-7, 3),
    S(-9, -8), S(-13, -11), S(-21, -15), S(-26, -16),
};

// Complexity

constexpr int ComplexityTotalPawns  = 7;
constexpr int ComplexityPawnFlanks  = 49;
constexpr int ComplexityPawnEndgame = 34;
constexpr int ComplexityAdjustment  = -110;

// Scaling, out of 128

constexpr int SCALE_NORMAL               = 128;
constexpr int SCALE_OCB_BISHOPS_ONLY     = 64;
constexpr int SCALE_OCB_ONE_KNIGHT       = 106;
constexpr int SCALE_OCB_ONE_ROOK         = 96;
constexpr int SCALE_QUEEN_VS_PIECES      = 88;
// Wipes out the endgame half alone. The middlegame half still counts by its phase weight, which is
// small with so little material: with one minor piece left on the board the phase is 245, leaving
// 11/256 of it.
constexpr int SCALE_LONE_MINOR           = 0;
// Above 128, so this factor raises the endgame half, by an eighth.
constexpr int SCALE_LARGE_PAWN_ADVANTAGE = 144;
// clang-format on

inline Bitboard piecesOf(const Board* board, int colour, int type)
{
    return board->byColour[colour] & board->byType[type];
}

// The pawns of a set whose square in front (for colour) belongs to b, as a set of those pawns.
inline Bitboard behind(Bitboard b, int colour) { return colour == WHITE ? b >> 8 : b << 8; }
inline Bitboard pushed(Bitboard b, int colour) { return colour == WHITE ? b << 8 : b >> 8; }

inline Bitboard pawnSetAttacks(Bitboard pawns, int colour)
{
    // Shifting by 7 or 9 moves a pawn at the board's edge onto the opposite edge file. The masks
    // drop those wrapped squares: a2 shifted left by 7 lands on h2 and is removed by NotH.
    constexpr Bitboard NotA = ~Files[0], NotH = ~Files[7];
    return colour == WHITE ? ((pawns << 7) & NotH) | ((pawns << 9) & NotA)
                           : ((pawns >> 7) & NotA) | ((pawns >> 9) & NotH);
}

// The files holding at least one square of b, one bit per file.
inline int fileSet(Bitboard b)
{
    // Folds the upper ranks onto the lowest byte by halves, 32, 16, then 8 bits, so that bit n of
    // the result is set when file n holds a square. The result ranges from 0 to 255.
    b |= b >> 32;
    b |= b >> 16;
    b |= b >> 8;
    return (int)(b & 0xFF);
}

// Whether b holds exactly two squares: a count where the processor has an instruction for it,
// else two bit tricks, which cost less than the portable count.
inline bool exactlyTwo(Bitboard b)
{
#if defined(TARNWICK_POPCNT) || defined(__aarch64__)
    return popcount(b) == 2;
#else
    return several(b) && !several(b & (b - 1));
#endif
}

// Does no range check, so the square must not be on the last rank of its colour. Pawns satisfy
// this.
inline int forwardSquare(int colour, int sq) { return colour == WHITE ? sq + 8 : sq - 8; }

// Records the attacks of one piece in the maps and the enemy king-zone counters.
inline void updateAttacks(EvalContext* ei, int colour, int type, Bitboard attacks)
{
    const int enemy = !colour;
    // Must come before the next line. Once the new attacks are merged into attackMap, each of them
    // would look like a second attack.
    ei->doubleAttackMap[colour] |= attacks & ei->attackMap[colour];
    ei->attackMap[colour] |= attacks;
    ei->pieceAttackMap[colour][type] |= attacks;

    // The counters are stored under the side whose king is attacked, not under the attacker. That
    // is why evaluateKings reads them with its own colour.
    const Bitboard target = ei->zoneTargets[enemy];
    if (attacks & target) {
        ei->zoneAttackers[enemy] += 1;
        // Squares are counted per attacker, so two pieces hitting the same zone square add 2.
        ei->zoneAttacks[enemy] += popcount(attacks & target);
        ei->zoneAttackWeight[enemy] += KSAttackWeight[type];
    }
}

} // namespace

void clearPawnKingCache(PawnKingCache* cache) { std::memset(cache, 0, sizeof(*cache)); }

PawnKingEntry* getPKEntry(PawnKingCache* cache, uint64_t pawnKingKey)
{
    // The top 16 bits of the key choose one of 65,536 slots, so the entries array must have at
    // least that many.
    PawnKingEntry* entry = &cache->entries[pawnKingKey >> 48];
    // Different positions share a slot, so the full key is compared before the entry is trusted.
    // The pointer refers into the cache, and a later store to the same slot changes what it shows.
    return entry->key == pawnKingKey ? entry : nullptr;
}

// Overwrites whatever the slot held, with no ageing or preference. The score is White minus Black,
// and the passed set holds both colours.
void storePKEntry(PawnKingCache* cache, uint64_t key, Bitboard passed, PackedScore score)
{
    PawnKingEntry* entry = &cache->entries[key >> 48];
    entry->key           = key;
    entry->passed        = passed;
    entry->score         = score;
}

// Has to run before any other stage. It fills the fields derived from pawns and kings and sets the
// counters to their starting values, so the context may be passed in uninitialised.
void initEvalInfo(EvalContext* ei, const Board* board)
{
    const Bitboard occupied = occupiedSquares(board);
    const Bitboard pawns[2] = { piecesOf(board, WHITE, PAWN), piecesOf(board, BLACK, PAWN) };

    ei->pawnAttackMap[WHITE] = pawnSetAttacks(pawns[WHITE], WHITE);
    ei->pawnAttackMap[BLACK] = pawnSetAttacks(pawns[BLACK], BLACK);
    // A square is attacked by two pawns when it is hit from both sides, so the two shifted sets
    // are intersected where pawnSetAttacks unites them.
    ei->pawnDoubleAttackMap[WHITE]
        = ((pawns[WHITE] << 7) & ~Files[7]) & ((pawns[WHITE] << 9) & ~Files[0]);
    ei->pawnDoubleAttackMap[BLACK]
        = ((pawns[BLACK] >> 7) & ~Files[0]) & ((pawns[BLACK] >> 9) & ~Files[7]);

    // A White pawn with a Black pawn directly in front of it, and the reverse on the next line.
    // The pawns come in pairs, so both sets have the same size.
    ei->facingPawns[WHITE] = pawns[WHITE] & (pawns[BLACK] >> 8);
    ei->facingPawns[BLACK] = pawns[BLACK] & (pawns[WHITE] << 8);

    for (int c = WHITE; c <= BLACK; c++) {
        // Each side must have a king: the square found here is used at once as a table index.
        ei->kingSq[c]   = getlsb(piecesOf(board, c, KING));
        ei->kingZone[c] = KingAreaMasks[c][ei->kingSq[c]];
    }

    for (int c = WHITE; c <= BLACK; c++) {
        const int e                 = !c;
        const Bitboard blockedPawns = pawns[c] & behind(occupied, c);
        // Squares that do not count as mobility are our own blocked pawns, our king and squares an
        // enemy pawn attacks. Our other pieces stay in the zone, so defending them counts.
        ei->mobilityZone[c] = ~(blockedPawns | piecesOf(board, c, KING) | ei->pawnAttackMap[e]);

        const Bitboard diagonal = piecesOf(board, c, BISHOP) | piecesOf(board, c, QUEEN);
        const Bitboard straight = piecesOf(board, c, ROOK) | piecesOf(board, c, QUEEN);
        // Our own bishops and queens are removed from the blockers, so a bishop's attacks run
        // through them and a battery counts in full. The straight set does the same for rooks and
        // queens. Enemy pieces still block.
        ei->diagonalXrayOcc[c]  = occupied & ~diagonal;
        ei->straightXrayOcc[c]  = occupied & ~straight;

        const Bitboard king    = kingAttacks(ei->kingSq[c]);
        ei->attackMap[c]       = king | ei->pawnAttackMap[c];
        // Seeded only with squares hit by both king and pawns. A square hit by two pawns is not
        // entered here but in pawnDoubleAttackMap, so code that needs to know about pawn cover has
        // to ask the pawn maps as well.
        ei->doubleAttackMap[c] = king & ei->pawnAttackMap[c];
        for (int t = PAWN; t <= KING; t++) ei->pieceAttackMap[c][t] = 0;
        ei->pieceAttackMap[c][PAWN] = ei->pawnAttackMap[c];
        ei->pieceAttackMap[c][KING] = king;

        // Enemy pawns add to the attack count here, each zone square once, but not to the number
        // of attackers, which starts at zero and grows through updateAttacks.
        ei->zoneAttacks[c]      = popcount(ei->kingZone[c] & ei->pawnAttackMap[e]);
        ei->zoneAttackers[c]    = 0;
        ei->zoneAttackWeight[c] = 0;
        // Squares covered by two of our pawns are left out, so piece attacks on them do not feed
        // the king danger.
        ei->zoneTargets[c]      = ei->kingZone[c] & ~ei->pawnDoubleAttackMap[c];
    }

    ei->passedPawns          = 0;
    ei->pawnKingScore[WHITE] = ei->pawnKingScore[BLACK] = 0;
}

// Adds its result to pawnKingScore and its passers to passedPawns instead of returning a score. It
// reads nothing but pawns, which is what allows the result to be cached under a key of pawns and
// kings.
void evaluatePawns(EvalContext* ei, const Board* board, int colour)
{
    const int US = colour, THEM = !colour;
    const Bitboard myPawns    = piecesOf(board, US, PAWN);
    const Bitboard enemyPawns = piecesOf(board, THEM, PAWN);

    PackedScore eval   = 0;
    Bitboard tempPawns = myPawns;
    while (tempPawns) {
        const int sq   = poplsb(&tempPawns);
        const int file = fileOf(sq);
        const int rank = relativeRankOf(US, sq);
        const int fwd  = forwardSquare(US, sq);

        const Bitboard neighbors   = myPawns & AdjacentFilesMasks[file];
        // The passed-pawn mask seen from the other side looks backwards, so this finds our pawns
        // that could still come up in support.
        const Bitboard backup      = myPawns & PassedPawnMasks[THEM][sq];
        const Bitboard stoppers    = enemyPawns & PassedPawnMasks[US][sq];
        const Bitboard threats     = enemyPawns & pawnAttacks(US, sq);
        // The squares from which our pawns defend sq are those an enemy pawn on sq would attack,
        // hence the reversed colour. pushSupport uses the same trick for the square ahead.
        const Bitboard support     = myPawns & pawnAttacks(THEM, sq);
        const Bitboard pushThreats = enemyPawns & pawnAttacks(US, fwd);
        const Bitboard pushSupport = myPawns & pawnAttacks(THEM, fwd);

        // Friendly pawns ahead do not matter here, so both pawns of a doubled pair can be recorded
        // as passed.
        if (!stoppers) setBit(&ei->passedPawns, sq);

        // Every stopper can be traded now or after one step, and the push is not lost.
        else if (!(stoppers & ~(pawnAttacks(US, sq) | pawnAttacks(US, fwd)))
            && popcount(pushThreats) <= popcount(pushSupport)) {
            const int flag = popcount(threats) <= popcount(support);
            eval += PawnCandidatePasser[flag][rank];
        }

        // A pawn that can capture right now is spared, since the capture would take it to another
        // file.
        if (!threats && !neighbors) eval += PawnIsolated;

        if (several(myPawns & Files[file])) {
            // Set when the pawn may still leave the file: enemy pawns oppose it and it can capture
            // or has neighbours, or some enemy pawn ahead stands on an adjacent file.
            const int flag = (stoppers && (threats || neighbors))
                || (stoppers & ~ForwardFileMasks[US][sq]) != 0;
            eval += PawnStacked[flag];
        }

        // Backward means it has neighbours, but none that can come up behind it, and an enemy pawn
        // guards the square ahead. Such a pawn gets no connected bonus even if the mask below
        // would match.
        if (neighbors && pushThreats && !backup) {
            const int flag = !(Files[file] & enemyPawns);
            eval += PawnBackwards[flag][rank];
        } else if (PawnConnectedMasks[US][sq] & myPawns)
            eval += PawnConnected32[halfBoardIndex(US, sq)];
    }

    ei->pawnKingScore[US] += eval;
}

// Returns the score from this colour's side, while its attacks go into the context as a side
// effect. Skipping or repeating a call would therefore also distort the king, threat and space
// terms.
PackedScore evaluateKnights(EvalContext* ei, const Board* board, int colour)
{
    const int US = colour, THEM = !colour;
    const Bitboard enemyPawns = piecesOf(board, THEM, PAWN);
    const Bitboard pawnsAhead = behind(board->byType[PAWN], US); // knights with a pawn in front

    PackedScore eval     = 0;
    Bitboard tempKnights = piecesOf(board, US, KNIGHT);
    while (tempKnights) {
        const int sq           = poplsb(&tempKnights);
        const Bitboard attacks = knightAttacks(sq);
        updateAttacks(ei, US, KNIGHT, attacks);

        // An outpost lies on the allowed ranks with no enemy pawn left in the mask for that
        // square. Being defended by a pawn is not required; it picks the better column.
        if (testBit(OutpostRanksMasks[US], sq) && !(OutpostSquareMasks[US][sq] & enemyPawns)) {
            const int outside  = testBit(EdgeFiles, sq);
            const int defended = testBit(ei->pawnAttackMap[US], sq);
            eval += KnightOutpost[outside][defended];
        }

        if (testBit(pawnsAhead, sq)) eval += KnightBehindPawn;

        // The nearer of the two kings counts, so a knight close to either king pays nothing.
        const int kingDistance = std::min(
            DistanceBetween[sq][ei->kingSq[WHITE]], DistanceBetween[sq][ei->kingSq[BLACK]]);
        if (kingDistance > 3) eval += KnightInSiberia[kingDistance - 4];

        eval += KnightMobility[popcount(attacks & ei->mobilityZone[US])];
    }
    return eval;
}

PackedScore evaluateBishops(EvalContext* ei, const Board* board, int colour)
{
    const int US = colour, THEM = !colour;
    const Bitboard enemyPawns = piecesOf(board, THEM, PAWN);
    const Bitboard allPawns   = board->byType[PAWN];
    const Bitboard pawnsAhead = behind(allPawns, US);
    const Bitboard bishops    = piecesOf(board, US, BISHOP);

    PackedScore eval = 0;
    // Needs one bishop on each square colour, so two bishops on the same colour, possible after a
    // promotion, earn nothing.
    if ((bishops & LightSquares) && (bishops & DarkSquares)) eval += BishopPair;

    Bitboard tempBishops = bishops;
    while (tempBishops) {
        const int sq           = poplsb(&tempBishops);
        const Bitboard attacks = bishopAttacks(sq, ei->diagonalXrayOcc[US]);
        updateAttacks(ei, US, BISHOP, attacks);

        const Bitboard sameColour = testBit(LightSquares, sq) ? LightSquares : DarkSquares;
        // Only our own blocked pawns on this bishop's square colour count. Three of them cost
        // S(-30, -45), and a second bishop of the same colour would pay again.
        eval += BishopRammedPawns * popcount(ei->facingPawns[US] & sameColour);

        if (testBit(OutpostRanksMasks[US], sq) && !(OutpostSquareMasks[US][sq] & enemyPawns)) {
            const int outside  = testBit(EdgeFiles, sq);
            const int defended = testBit(ei->pawnAttackMap[US], sq);
            eval += BishopOutpost[outside][defended];
        }

        if (testBit(pawnsAhead, sq)) eval += BishopBehindPawn;

        // Pieces are ignored as blockers and only pawns count. A bishop on b2 sees d4 and e5
        // through a knight on c3, but a pawn on c3 or d4 ends the bonus.
        if (testBit(LongDiagonals, sq) && several(bishopAttacks(sq, allPawns) & CentreSquares))
            eval += BishopLongDiagonal;

        eval += BishopMobility[popcount(attacks & ei->mobilityZone[US])];
    }
    return eval;
}

PackedScore evaluateRooks(EvalContext* ei, const Board* board, int colour)
{
    const int US = colour, THEM = !colour;
    const Bitboard myPawns    = piecesOf(board, US, PAWN);
    const Bitboard enemyPawns = piecesOf(board, THEM, PAWN);

    PackedScore eval   = 0;
    Bitboard tempRooks = piecesOf(board, US, ROOK);
    while (tempRooks) {
        const int sq           = poplsb(&tempRooks);
        const Bitboard attacks = rookAttacks(sq, ei->straightXrayOcc[US]);
        updateAttacks(ei, US, ROOK, attacks);

        // A file without our pawns is half open, index 0; if the enemy has none there either, it
        // is open, index 1.
        if (!(myPawns & Files[fileOf(sq)])) {
            const int open = !(enemyPawns & Files[fileOf(sq)]);
            eval += RookFile[open];
        }

        // Ranks count from 0, so 6 is the seventh. The bonus applies only while the enemy king is
        // on its first or second rank.
        if (relativeRankOf(US, sq) == 6 && relativeRankOf(US, ei->kingSq[THEM]) >= 6)
            eval += RookOnSeventh;

        eval += RookMobility[popcount(attacks & ei->mobilityZone[US])];
    }
    return eval;
}

PackedScore evaluateQueens(EvalContext* ei, const Board* board, int colour)
{
    const int US            = colour;
    const Bitboard occupied = occupiedSquares(board);

    PackedScore eval    = 0;
    Bitboard tempQueens = piecesOf(board, US, QUEEN);
    while (tempQueens) {
        const int sq           = poplsb(&tempQueens);
        // Unlike bishops and rooks, queens get the real occupancy, so they do not see through
        // their own sliders.
        const Bitboard attacks = queenAttacks(sq, occupied);
        updateAttacks(ei, US, QUEEN, attacks);

        eval += QueenMobility[popcount(attacks & ei->mobilityZone[US])];
    }
    return eval;
}

PackedScore evaluatePieces(EvalContext* ei, const Board* board)
{
    // Both colours of one piece type before the next type, White first.
    PackedScore eval = evaluateKnights(ei, board, WHITE);
    eval -= evaluateKnights(ei, board, BLACK);
    eval += evaluateBishops(ei, board, WHITE);
    eval -= evaluateBishops(ei, board, BLACK);
    eval += evaluateRooks(ei, board, WHITE);
    eval -= evaluateRooks(ei, board, BLACK);
    eval += evaluateQueens(ei, board, WHITE);
    eval -= evaluateQueens(ei, board, BLACK);
    return eval;
}

float kingDanger(int zoneAttacks, int zoneSize, int weakInZone, int safePawnsInZone,
    bool enemyHasNoQueen, int queenChecks, int rookChecks, int bishopChecks, int knightChecks,
    int zoneAttackers, int zoneAttackWeight)
{
    // Single precision throughout, every product formed in integers first, summed in this order.
    float t = (float)(9.0 * zoneAttacks / zoneSize);
    t       = t * (float)KSAttackValue;
    t       = t + (float)(KSWeakSquares * weakInZone);
    t       = t + (float)(KSFriendlyPawns * safePawnsInZone);
    if (enemyHasNoQueen) t = t + (float)KSNoEnemyQueens;

    float u = (float)(KSSafeQueenCheck * queenChecks) + t;
    u       = u + (float)(KSSafeRookCheck * rookChecks);
    u       = u + (float)(KSSafeBishopCheck * bishopChecks);
    u       = u + (float)(KSSafeKnightCheck * knightChecks);
    u       = u + (float)KSAdjustment;
    // Attackers multiply the summed weights, so each further attacker raises the share of all of
    // them. Continuing from 198 with 3 weak squares, 2 sound pawns, an enemy queen, one safe queen
    // check and 2 attackers of total weight 24: 198 + 114 - 44 + 95 - 18 + 48 = 393.
    u       = u + (float)(zoneAttackers * zoneAttackWeight);
    return u;
}

// The danger is held at a level no real game reaches (searches of ordinary positions stay below
// 2000) before it is squared: the penalty then stays below 12,500, so that beside any material
// the middlegame half of the sum cannot leave its 16 bits and wrap a lost position into a won
// one.
constexpr int KingDangerCap = 3000;

PackedScore kingDangerPenalty(int danger)
{
    // A negative danger has to stop here, since squaring would turn it into a penalty: -200 would
    // cost 55 in the middlegame.
    if (danger <= 0) return 0;
    danger                = std::min(danger, KingDangerCap);
    const uint32_t square = (uint32_t)danger * (uint32_t)danger;
    // Quadratic in the middlegame, linear in the endgame. A danger of 393 gives 154449 / 720 = 214
    // and 393 / 20 = 19.
    return packScore((int)(square / 720), danger / 20);
}

// Uses only the king square from the context and the pawns from the board, and adds to
// pawnKingScore. A term that looked at other pieces would make the cached value wrong.
void evaluateKingShelter(EvalContext* ei, const Board* board, int colour)
{
    const int US = colour, THEM = !colour;
    const Bitboard myPawns    = piecesOf(board, US, PAWN);
    const Bitboard enemyPawns = piecesOf(board, THEM, PAWN);
    const Bitboard allPawns   = myPawns | enemyPawns;
    const int kingSq          = ei->kingSq[US];
    const int kingFile        = fileOf(kingSq);
    const int kingRank        = rankOf(kingSq);

    PackedScore eval = KingPawnFileProximity[KingPawnFileDistance[kingFile][fileSet(allPawns)]];

    // Covers the king's file and its neighbours. On the a- or h-file the limits leave two files
    // instead of three.
    for (int file = std::max(0, kingFile - 1); file <= std::min(7, kingFile + 1); file++) {
        const Bitboard ahead  = Files[file] & ForwardRanksMasks[US][kingRank];
        const Bitboard ours   = ahead & myPawns;
        const Bitboard theirs = ahead & enemyPawns;

        const int ourDist   = ours ? std::abs(kingRank - rankOf(backmost(US, ours))) : 7;
        // The backmost enemy pawn as seen from our side is the one nearest to our king among those
        // ahead.
        const int theirDist = theirs ? std::abs(kingRank - rankOf(backmost(US, theirs))) : 7;

        eval += KingShelter[file == kingFile][file][ourDist];

        // With our king on g1, our pawn on g2 and an enemy pawn on g3, the distances are 1 and 2,
        // so the storm is blocked. Without a pawn of ours it cannot be.
        const int blocked = ourDist != 7 && ourDist == theirDist - 1;
        eval += KingStorm[blocked][Mirror[file]][theirDist];
    }

    ei->pawnKingScore[US] += eval;
}

// Needs the attack maps of both colours and the zone counters that the enemy pieces filled, so it
// must follow evaluatePieces.
PackedScore evaluateKings(EvalContext* ei, const Board* board, int colour)
{
    const int US = colour, THEM = !colour;
    const Bitboard occupied = occupiedSquares(board);
    const Bitboard myPawns  = piecesOf(board, US, PAWN);
    const Bitboard myDefenders
        = myPawns | piecesOf(board, US, KNIGHT) | piecesOf(board, US, BISHOP);
    const int enemyQueens = popcount(piecesOf(board, THEM, QUEEN));
    const int kingSq      = ei->kingSq[US];

    // The table has twelve entries, so the zone may hold at most 11 of our pawns, knights and
    // bishops.
    PackedScore eval = KingDefenders[popcount(myDefenders & ei->kingZone[US])];

    // With one enemy queen a single attacker is enough; without a queen two are needed. With two
    // or more queens the danger is computed even without an attacker.
    if (ei->zoneAttackers[US] > 1 - enemyQueens) {
        // Weak squares are attacked by them and, on our side, not covered twice: either not
        // covered at all, or covered by the queen or king alone.
        const Bitboard weak = ei->attackMap[THEM] & ~ei->doubleAttackMap[US]
            & (~ei->attackMap[US] | ei->pieceAttackMap[US][QUEEN] | ei->pieceAttackMap[US][KING]);

        // They can check from a square not held by their own men if we do not cover it, or if it
        // is weak and they attack it twice, so that the checking piece is backed up.
        const Bitboard safe
            = ~board->byColour[THEM] & (~ei->attackMap[US] | (weak & ei->doubleAttackMap[THEM]));

        // Attack patterns work both ways: from the king's square they give the squares where such
        // a piece would give check. Intersecting them with the enemy's attack map of that type
        // leaves squares it can reach.
        const Bitboard knightThreats = knightAttacks(kingSq);
        const Bitboard bishopThreats = bishopAttacks(kingSq, occupied);
        const Bitboard rookThreats   = rookAttacks(kingSq, occupied);
        const Bitboard queenThreats  = bishopThreats | rookThreats;

        const Bitboard knightChecks = knightThreats & safe & ei->pieceAttackMap[THEM][KNIGHT];
        const Bitboard bishopChecks = bishopThreats & safe & ei->pieceAttackMap[THEM][BISHOP];
        const Bitboard rookChecks   = rookThreats & safe & ei->pieceAttackMap[THEM][ROOK];
        const Bitboard queenChecks  = queenThreats & safe & ei->pieceAttackMap[THEM][QUEEN];

        // Checks are counted by square, not by piece, so one queen with three safe checking
        // squares counts 3.
        const float u = kingDanger(ei->zoneAttacks[US], popcount(ei->kingZone[US]),
            popcount(weak & ei->kingZone[US]), popcount(myPawns & ei->kingZone[US] & ~weak),
            enemyQueens == 0, popcount(queenChecks), popcount(rookChecks), popcount(bishopChecks),
            popcount(knightChecks), ei->zoneAttackers[US], ei->zoneAttackWeight[US]);

        eval -= kingDangerPenalty((int)u);
    }

    return eval;
}

// Runs after the piece stages because it reads the complete enemy attack map. The passers come
// from the pawn stage or the cache, which know nothing about pieces, so blockades and king
// distances are judged here.
PackedScore evaluatePassed(EvalContext* ei, const Board* board, int colour)
{
    const int US = colour, THEM = !colour;
    const Bitboard occupied  = occupiedSquares(board);
    // passedPawns mixes both colours, so our own are selected first.
    const Bitboard myPassers = ei->passedPawns & board->byColour[US];
    const Bitboard blockers  = board->byColour[THEM] | ei->attackMap[THEM];

    PackedScore eval   = 0;
    Bitboard tempPawns = myPassers;
    while (tempPawns) {
        const int sq   = poplsb(&tempPawns);
        const int rank = relativeRankOf(US, sq);
        const int fwd  = forwardSquare(US, sq);

        const int canAdvance  = !testBit(occupied, fwd);
        const int safeAdvance = !testBit(ei->attackMap[THEM], fwd);
        // On rank index 5 a pawn that is blocked with the square ahead attacked gets S(70, -5),
        // while one free to advance safely gets S(92, 117).
        eval += PassedPawn[canAdvance][safeAdvance][rank];

        eval += PassedFriendlyDistance[rank] * DistanceBetween[sq][ei->kingSq[US]];
        eval += PassedEnemyDistance[rank] * DistanceBetween[sq][ei->kingSq[THEM]];

        // Our own pieces on the path do not spoil the bonus; enemy pieces and enemy-attacked
        // squares do.
        if (!(Files[fileOf(sq)] & ForwardRanksMasks[US][rankOf(sq)] & blockers))
            eval += PassedSafePromotionPath;

        // The mask takes the enemy's direction and so looks back down the file at our passers
        // there.
        if (several(ForwardFileMasks[THEM][sq] & myPassers)) eval += PassedStacked[rank];
    }
    return eval;
}

PackedScore evaluateThreats(EvalContext* ei, const Board* board, int colour)
{
    const int US = colour, THEM = !colour;
    const Bitboard occupied = occupiedSquares(board);
    const Bitboard pawns    = piecesOf(board, US, PAWN);
    const Bitboard minors   = piecesOf(board, US, KNIGHT) | piecesOf(board, US, BISHOP);
    const Bitboard rooks    = piecesOf(board, US, ROOK);
    const Bitboard queens   = piecesOf(board, US, QUEEN);

    const Bitboard attacksByPawns = ei->pawnAttackMap[THEM];
    const Bitboard attacksByMinors
        = ei->pieceAttackMap[THEM][KNIGHT] | ei->pieceAttackMap[THEM][BISHOP];
    const Bitboard attacksByMajors
        = ei->pieceAttackMap[THEM][ROOK] | ei->pieceAttackMap[THEM][QUEEN];
    const Bitboard attacksByKing = ei->pieceAttackMap[THEM][KING];

    // Either attacked and not covered at all, or attacked twice while we cover it neither twice
    // nor with a pawn.
    const Bitboard poorlyDefended = (ei->attackMap[THEM] & ~ei->attackMap[US])
        | (ei->doubleAttackMap[THEM] & ~ei->doubleAttackMap[US] & ~ei->pawnAttackMap[US]);

    // Pawns attacked by pawns are left out, since such tension is a matter of exchanges.
    const Bitboard weakPawns = pawns & ~attacksByPawns & poorlyDefended;

    // Pieces that are attacked and covered once each in the maps, so their single defender is tied
    // to them.
    const Bitboard overloaded = (minors | rooks | queens) & ei->attackMap[US]
        & ~ei->doubleAttackMap[US] & ei->attackMap[THEM] & ~ei->doubleAttackMap[THEM];

    // Squares our pawns can safely reach in one move, and the enemy pieces they would hit.
    const Bitboard fourthRank = US == WHITE ? Ranks[3] : Ranks[4];
    Bitboard pushThreat       = pushed(pawns, US) & ~occupied;
    // Adds double steps. Requiring the fourth rank limits them to pawns from their starting rank,
    // and the square passed over must be empty and not attacked by an enemy pawn.
    pushThreat |= pushed(pushThreat & ~attacksByPawns, US) & ~occupied & fourthRank;
    // Keeps squares no enemy pawn attacks and which we either cover or the enemy does not attack.
    pushThreat &= ~attacksByPawns & (ei->attackMap[US] | ~ei->attackMap[THEM]);
    // From here on the set holds victims, not target squares. Pieces our pawns already attack are
    // removed, so only new threats earn the bonus.
    pushThreat = pawnSetAttacks(pushThreat, US) & (board->byColour[THEM] & ~ei->pawnAttackMap[US]);

    PackedScore eval = 0;
    eval += ThreatWeakPawn * popcount(weakPawns);
    eval += ThreatMinorAttackedByPawn * popcount(minors & attacksByPawns);
    eval += ThreatMinorAttackedByMinor * popcount(minors & attacksByMinors);
    eval += ThreatMinorAttackedByMajor * popcount(minors & poorlyDefended & attacksByMajors);
    eval += ThreatRookAttackedByLesser * popcount(rooks & (attacksByPawns | attacksByMinors));
    eval += ThreatMinorAttackedByKing * popcount(minors & poorlyDefended & attacksByKing);
    eval += ThreatRookAttackedByKing * popcount(rooks & poorlyDefended & attacksByKing);
    eval += ThreatQueenAttackedByOne * popcount(queens & ei->attackMap[THEM]);
    eval += ThreatOverloadedPieces * popcount(overloaded);
    eval += ThreatByPawnPush * popcount(pushThreat);
    return eval;
}

PackedScore evaluateSpace(EvalContext* ei, const Board* board, int colour)
{
    const int US = colour, THEM = !colour;
    const Bitboard occupied = occupiedSquares(board);

    PackedScore eval          = 0;
    // Squares we cover once, and not with a pawn, while the enemy attacks them twice: we hold them
    // only under pressure.
    const Bitboard restricted = ei->attackMap[US] & ~ei->doubleAttackMap[US]
        & ~ei->pawnAttackMap[US] & ei->doubleAttackMap[THEM];
    eval += SpaceRestrictPiece * popcount(restricted & occupied);
    eval += SpaceRestrictEmpty * popcount(restricted & ~occupied);

    const int minors = popcount(board->byType[KNIGHT] | board->byType[BISHOP]);
    const int majors = popcount(board->byType[ROOK] | board->byType[QUEEN]);
    // Central control counts only with enough pieces on the board. A full set gives 8 + 2 * 6 =
    // 20; without queens and with four minor pieces left it is 4 + 2 * 4 = 12, and the term is
    // off.
    if (minors + 2 * majors > 12)
        eval += SpaceCenterControl
            * popcount(
                CentreBlock & (board->byColour[US] | ei->attackMap[US]) & ~ei->attackMap[THEM]);

    return eval;
}

// The clamp is needed because the input runs from -32 without pawns up to 40 with eight blocked
// pairs, while the tables have nine entries.
int closednessIndex(int closedness) { return std::clamp(closedness / 3, 0, 8); }

PackedScore evaluateClosedness(EvalContext* ei, const Board* board)
{
    const Bitboard white = board->byColour[WHITE], black = board->byColour[BLACK];
    const Bitboard knights = board->byType[KNIGHT], rooks = board->byType[ROOK];
    const Bitboard pawns = board->byType[PAWN];

    const int openFiles = FILE_NB - popcount(fileSet(pawns));

    // White's facing pawns are enough, since each is paired with a Black one. The starting
    // position gives 16 + 0 - 0 = 16, index 5.
    const int closedness = popcount(pawns) + 3 * popcount(ei->facingPawns[WHITE]) - 4 * openFiles;
    const int index      = closednessIndex(closedness);

    PackedScore eval = 0;
    // Only the difference in piece counts matters, so equal numbers of knights cancel out however
    // closed the position is.
    eval += (popcount(white & knights) - popcount(black & knights))
        * ClosednessKnightAdjustment[index];
    eval += (popcount(white & rooks) - popcount(black & rooks)) * ClosednessRookAdjustment[index];
    return eval;
}

// Moves the endgame value away from zero or towards it without ever changing its sign. With eg 50
// and complexity 30 the shift is +30; with eg -40 and complexity -100 it is held to +40, giving
// exactly zero. An eg of zero stays zero.
int complexityEndgameShift(int eg, int complexity)
{
    const int sign = (eg > 0) - (eg < 0);
    return sign * std::max(complexity, -std::abs(eg));
}

PackedScore evaluateComplexity(const Board* board, PackedScore sum)
{
    const Bitboard pawns  = board->byType[PAWN];
    const Bitboard pieces = board->byType[KNIGHT] | board->byType[BISHOP] | board->byType[ROOK]
        | board->byType[QUEEN];

    const int bothFlanks  = (pawns & QueenSideFiles) && (pawns & KingSideFiles);
    const int pawnEndgame = !pieces;

    // The starting pawns give 7 * 16 + 49 - 110 = 51, which enlarges the advantage; five pawns on
    // one wing beside pieces give 35 - 110 = -75, which shrinks it.
    const int complexity = ComplexityTotalPawns * popcount(pawns)
        + ComplexityPawnFlanks * bothFlanks + ComplexityPawnEndgame * pawnEndgame
        + ComplexityAdjustment;

    return packScore(0, complexityEndgameShift(endgameOf(sum), complexity));
}

int evaluateScaleFactor(const Board* board, PackedScore sum)
{
    const Bitboard white   = board->byColour[WHITE];
    const Bitboard black   = board->byColour[BLACK];
    const Bitboard pawns   = board->byType[PAWN];
    const Bitboard knights = board->byType[KNIGHT];
    const Bitboard bishops = board->byType[BISHOP];
    const Bitboard rooks   = board->byType[ROOK];
    const Bitboard queens  = board->byType[QUEEN];
    const Bitboard minors  = knights | bishops;
    const Bitboard pieces  = knights | bishops | rooks;

    // The sign of the endgame half decides who is strong, so the sum must be White minus Black. A
    // zero counts as White.
    const Bitboard strong = endgameOf(sum) >= 0 ? white : black;
    const Bitboard weak   = endgameOf(sum) >= 0 ? black : white;

    // Opposite coloured bishops
    if (onlyOne(white & bishops) && onlyOne(black & bishops) && onlyOne(bishops & LightSquares)) {
        if (!(rooks | queens) && onlyOne(white & knights) && onlyOne(black & knights))
            return SCALE_OCB_ONE_KNIGHT;
        if (!(knights | queens) && onlyOne(white & rooks) && onlyOne(black & rooks))
            return SCALE_OCB_ONE_ROOK;
        if (!(knights | rooks | queens)) return SCALE_OCB_BISHOPS_ONLY;
    }

    // A lone queen against at least two rooks and minor pieces
    if (onlyOne(queens) && several(pieces) && pieces == (weak & pieces))
        return SCALE_QUEEN_VS_PIECES;

    // The strong side has only a king and one knight or bishop
    if ((strong & minors) && exactlyTwo(strong)) return SCALE_LONE_MINOR;

    // No queens, at most one piece each, and a pawn lead of three or more
    if (!queens && !several(white & (minors | rooks)) && !several(black & (minors | rooks))
        && popcount(strong & pawns) - popcount(weak & pawns) > 2)
        return SCALE_LARGE_PAWN_ADVANTAGE;

    return SCALE_NORMAL;
}

int gamePhase(const Board* board)
{
    // Counts the material gone: 0 with the starting pieces, 24 when only kings and pawns remain.
    // Promotions beyond the starting set make it negative, and the phase with it.
    const int p = 24 - 4 * popcount(board->byType[QUEEN]) - 2 * popcount(board->byType[ROOK])
        - popcount(board->byType[KNIGHT]) - popcount(board->byType[BISHOP]);
    // Rescales to 256, with 12 added to round to nearest. With only the queens gone, p is 8 and
    // the phase (2048 + 12) / 24 = 85.
    return (256 * p + 12) / 24;
}

int blendAtPhase(const Board* board, PackedScore score)
{
    // Blends by phase alone, without the drawish or winning endgame factors.
    return blendPhase(score, gamePhase(board), SCALE_NORMAL);
}

int blendPhase(PackedScore sum, int phase, int scaleFactor)
{
    const int mg = midgameOf(sum), eg = endgameOf(sum);
    // The scale factor touches only the endgame half. For mg 100, eg 40, phase 85 and factor 64:
    // 40 * 85 = 3400 becomes 1700, and (100 * 171 + 1700) / 256 = 73.
    int egPart = eg * phase;
    if (scaleFactor != SCALE_NORMAL) egPart = egPart * scaleFactor / SCALE_NORMAL;
    return (mg * (256 - phase) + egPart) / 256;
}

namespace {

// A pawn-king cache miss: the pawn structure and both shelters, stored in the cache, whose
// entry it returns. Out of line and given the two king squares alone, so that the rare case
// keeps its code out of evaluateBoard's body and the context of evaluateBoard stays local to it.
[[gnu::noinline]] const PawnKingEntry* evaluatePawnKing(
    PawnKingCache* cache, const Board* board, int whiteKing, int blackKing)
{
    EvalContext ei   = {}; // the two stages read the king squares and add to the scores only
    ei.kingSq[WHITE] = whiteKing;
    ei.kingSq[BLACK] = blackKing;
    evaluatePawns(&ei, board, WHITE);
    evaluatePawns(&ei, board, BLACK);
    evaluateKingShelter(&ei, board, WHITE);
    evaluateKingShelter(&ei, board, BLACK);
    storePKEntry(cache, board->pawnKingKey, ei.passedPawns,
        ei.pawnKingScore[WHITE] - ei.pawnKingScore[BLACK]);
    // The entry was stored under this very key just before, so the lookup succeeds and the caller
    // need not test for null.
    return getPKEntry(cache, board->pawnKingKey);
}

} // namespace

// The stages are compiled into one body (flatten), which spares their calls and lets the
// context stay in registers between them. With the piece loop inlined as well, the context
// never leaves the function, so stores to it cannot alias the board's sets.
[[gnu::flatten]] int evaluateBoard(const Board* board, PawnKingCache* cache, int contempt)
{
    EvalContext ei;
    initEvalInfo(&ei, board);

    // The key has to identify the pawns and both king squares, because a hit replaces both pawn
    // stages and both shelter stages.
    const PawnKingEntry* entry = getPKEntry(cache, board->pawnKingKey);
    if (!entry) entry = evaluatePawnKing(cache, board, ei.kingSq[WHITE], ei.kingSq[BLACK]);
    ei.passedPawns          = entry->passed;
    // The cached score is already White minus Black, so it goes into White's slot and Black's is
    // zeroed; the subtraction further down then gives it back unchanged.
    ei.pawnKingScore[WHITE] = entry->score;
    ei.pawnKingScore[BLACK] = 0;

    PackedScore eval = evaluatePieces(&ei, board);
    eval += evaluateKings(&ei, board, WHITE);
    eval -= evaluateKings(&ei, board, BLACK);
    eval += evaluatePassed(&ei, board, WHITE) - evaluatePassed(&ei, board, BLACK);
    eval += evaluateThreats(&ei, board, WHITE) - evaluateThreats(&ei, board, BLACK);
    eval += evaluateSpace(&ei, board, WHITE) - evaluateSpace(&ei, board, BLACK);

    eval += ei.pawnKingScore[WHITE] - ei.pawnKingScore[BLACK];
    eval += board->materialPsqt + contempt;

    eval += evaluateClosedness(&ei, board);
    // Reads the sum of the terms before it, so a new packed term belongs above this line, or
    // complexity and scaling will judge an incomplete endgame value.
    eval += evaluateComplexity(board, eval);

    const int phase  = gamePhase(board);
    const int factor = evaluateScaleFactor(board, eval);
    const int value  = blendPhase(eval, phase, factor);

    // The value so far is from White's side. The sign is turned for Black, while Tempo favours the
    // mover in both cases: a value of 30 gives Tempo + 30 for White to move and Tempo - 30 for
    // Black.
    return board->sideToMove == WHITE ? value + Tempo : Tempo - value;
}
