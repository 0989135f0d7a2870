/*
 * Builds the lookup tables behind the engine's attack queries. Piece moves start as rank and file
 * offsets: pawns, knights and kings take one bounded step, while bishops and rooks walk rays until
 * something blocks them. initAttacks stores the step results per square, then has initSliderEntry
 * run the ray walk for every relevant occupancy and store the answers in two shared arrays. The
 * inline queries in the header later find those answers through sliderIndex, so initAttacks has to
 * run before them.
 */
#include "board/attacks.h"

Bitboard PawnAttacks[COLOUR_NB][SQUARE_NB];
Bitboard KnightAttacks[SQUARE_NB];
Bitboard KingAttacks[SQUARE_NB];
SliderEntry BishopTable[SQUARE_NB];
SliderEntry RookTable[SQUARE_NB];
// The size is the sum over all squares of 2 to the number of mask bits: 4 squares with 6 bits, 44
// with 5, 12 with 7 and 4 with 9 give 256 + 1408 + 1536 + 2048 = 5248. Changing how masks are
// built changes this total.
Bitboard BishopAttacks[5248];
// Likewise 4 corners with 12 bits, 24 other edge squares with 11 and 36 inner squares with 10 give
// 16384 + 49152 + 36864 = 102400.
Bitboard RookAttacks[102400];

// Each multiplier belongs to its own square, mask and shift, so entries cannot be reordered or
// swapped. The PEXT build stores them in the entries, but its index does not use them.
const uint64_t RookMagics[SQUARE_NB] = {
    0xA180022080400230ull,
    0x0040100040022000ull,
    0x0080088020001002ull,
    0x0080080280841000ull,
    0x4200042010460008ull,
    0x04800A0003040080ull,
    0x0400110082041008ull,
    0x008000A041000880ull,
    0x10138001A080C010ull,
    0x0000804008200480ull,
    0x00010011012000C0ull,
    0x0022004128102200ull,
    0x000200081201200Cull,
    0x202A001048460004ull,
    0x0081000100420004ull,
    0x4000800380004500ull,
    0x0000208002904001ull,
    0x0090004040026008ull,
    0x0208808010002001ull,
    0x2002020020704940ull,
    0x8048010008110005ull,
    0x6820808004002200ull,
    0x0A80040008023011ull,
    0x00B1460000811044ull,
    0x4204400080008EA0ull,
    0xB002400180200184ull,
    0x2020200080100380ull,
    0x0010080080100080ull,
    0x2204080080800400ull,
    0x0000A40080360080ull,
    0x02040604002810B1ull,
    0x008C218600004104ull,
    0x8180004000402000ull,
    0x488C402000401001ull,
    0x4018A00080801004ull,
    0x1230002105001008ull,
    0x8904800800800400ull,
    0x0042000C42003810ull,
    0x008408110400B012ull,
    0x0018086182000401ull,
    0x2240088020C28000ull,
    0x001001201040C004ull,
    0x0A02008010420020ull,
    0x0010003009010060ull,
    0x0004008008008014ull,
    0x0080020004008080ull,
    0x0282020001008080ull,
    0x50000181204A0004ull,
    0x48FFFE99FECFAA00ull,
    0x48FFFE99FECFAA00ull,
    0x497FFFADFF9C2E00ull,
    0x613FFFDDFFCE9200ull,
    0xFFFFFFE9FFE7CE00ull,
    0xFFFFFFF5FFF3E600ull,
    0x0010301802830400ull,
    0x510FFFF5F63C96A0ull,
    0xEBFFFFB9FF9FC526ull,
    0x61FFFEDDFEEDAEAEull,
    0x53BFFFEDFFDEB1A2ull,
    0x127FFFB9FFDFB5F6ull,
    0x411FFFDDFFDBF4D6ull,
    0x0801000804000603ull,
    0x0003FFEF27EEBE74ull,
    0x7645FFFECBFEA79Eull,
};

const uint64_t BishopMagics[SQUARE_NB] = {
    0xFFEDF9FD7CFCFFFFull,
    0xFC0962854A77F576ull,
    0x5822022042000000ull,
    0x2CA804A100200020ull,
    0x0204042200000900ull,
    0x2002121024000002ull,
    0xFC0A66C64A7EF576ull,
    0x7FFDFDFCBD79FFFFull,
    0xFC0846A64A34FFF6ull,
    0xFC087A874A3CF7F6ull,
    0x1001080204002100ull,
    0x1810080489021800ull,
    0x0062040420010A00ull,
    0x5028043004300020ull,
    0xFC0864AE59B4FF76ull,
    0x3C0860AF4B35FF76ull,
    0x73C01AF56CF4CFFBull,
    0x41A01CFAD64AAFFCull,
    0x040C0422080A0598ull,
    0x4228020082004050ull,
    0x0200800400E00100ull,
    0x020B001230021040ull,
    0x7C0C028F5B34FF76ull,
    0xFC0A028E5AB4DF76ull,
    0x0020208050A42180ull,
    0x001004804B280200ull,
    0x2048020024040010ull,
    0x0102C04004010200ull,
    0x020408204C002010ull,
    0x02411100020080C1ull,
    0x102A008084042100ull,
    0x0941030000A09846ull,
    0x0244100800400200ull,
    0x4000901010080696ull,
    0x0000280404180020ull,
    0x0800042008240100ull,
    0x0220008400088020ull,
    0x04020182000904C9ull,
    0x0023010400020600ull,
    0x0041040020110302ull,
    0xDCEFD9B54BFCC09Full,
    0xF95FFA765AFD602Bull,
    0x1401210240484800ull,
    0x0022244208010080ull,
    0x1105040104000210ull,
    0x2040088800C40081ull,
    0x43FF9A5CF4CA0C01ull,
    0x4BFFCD8E7C587601ull,
    0xFC0FF2865334F576ull,
    0xFC0BF6CE5924F576ull,
    0x80000B0401040402ull,
    0x0020004821880A00ull,
    0x8200002022440100ull,
    0x0009431801010068ull,
    0xC3FFB7DC36CA8C89ull,
    0xC3FF8A54F4CA2C89ull,
    0xFFFFFCFCFD79EDFFull,
    0xFC0863FCCB147576ull,
    0x040C000022013020ull,
    0x2000104000420600ull,
    0x0400000260142410ull,
    0x0800633408100500ull,
    0xFC087E8E4BB2F736ull,
    0x43FF9E4EF4CA2C89ull,
};

namespace {

const int BishopDirections[4][2] = { { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 } };
const int RookDirections[4][2]   = { { -1, 0 }, { 0, -1 }, { 0, 1 }, { 1, 0 } };

bool onBoard(int rank, int file) { return rank >= 0 && rank < 8 && file >= 0 && file < 8; }

// The squares a step-wise piece reaches from sq with the given (rank, file) offsets.
Bitboard stepAttacks(int sq, const int (*offsets)[2], int count)
{
    Bitboard result = 0;
    for (int i = 0; i < count; i++) {
        // Rank and file are checked separately because a bare square number would wrap: a knight
        // on h1 stepping (1, 2) reaches file 9, which square() would turn into 17, b3.
        int r = rankOf(sq) + offsets[i][0], f = fileOf(sq) + offsets[i][1];
        if (onBoard(r, f)) setBit(&result, square(r, f));
    }
    return result;
}

// Walk each ray from sq until the edge or the first square of occupied, which is included.
Bitboard rayAttacks(int sq, Bitboard occupied, const int (*dirs)[2])
{
    Bitboard result = 0;
    for (int d = 0; d < 4; d++) {
        int r = rankOf(sq) + dirs[d][0], f = fileOf(sq) + dirs[d][1];
        while (onBoard(r, f)) {
            setBit(&result, square(r, f));
            if (testBit(occupied, square(r, f))) break;
            r += dirs[d][0], f += dirs[d][1];
        }
    }
    return result;
}

// Fill one square's slider entry and its block of attack sets; returns the end of the block.
Bitboard* initSliderEntry(
    SliderEntry* entry, int sq, uint64_t magic, Bitboard* offset, const int (*dirs)[2])
{
    // A piece on the last square of a ray cannot shorten it, so edge squares are left out of the
    // mask. The slider's own file and rank are exempt, or a rook on a1 would lose a2 to a7 and b1
    // to g1.
    Bitboard edges = ((Files[0] | Files[7]) & ~Files[fileOf(sq)])
        | ((Ranks[0] | Ranks[7]) & ~Ranks[rankOf(sq)]);
    entry->magic  = magic;
    entry->mask   = rayAttacks(sq, 0, dirs) & ~edges;
    // Keeps just the top mask bits of the product: a rook on a1 has 12, so the shift is 52 and
    // indices run from 0 to 4095.
    entry->shift  = 64 - popcount(entry->mask);
    entry->offset = offset;

    Bitboard occ = 0;
    do {
        // sliderIndex reads the mask, magic and shift, so they must be set by now. Two occupancies
        // may share a slot only if their attack sets are equal, since the later write replaces the
        // earlier.
        offset[sliderIndex(*entry, occ)] = rayAttacks(sq, occ, dirs);
        // Steps through every subset of the mask and returns to 0 after the full one: mask 101
        // gives 000, 001, 100, 101, then 000.
        occ                              = (occ - entry->mask) & entry->mask;
    } while (occ);
    return offset + (1ull << popcount(entry->mask));
}

} // namespace

Bitboard slowSliderAttacks(int sq, Bitboard occupied, int bishop)
{
    // Needs no table, so it also works before initAttacks.
    return rayAttacks(sq, occupied, bishop ? BishopDirections : RookDirections);
}

void initAttacks()
{
    const int pawnW[2][2]  = { { 1, -1 }, { 1, 1 } };
    const int pawnB[2][2]  = { { -1, -1 }, { -1, 1 } };
    const int knight[8][2] = { { -2, -1 }, { -2, 1 }, { -1, -2 }, { -1, 2 }, { 1, -2 }, { 1, 2 },
        { 2, -1 }, { 2, 1 } };
    const int king[8][2]
        = { { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, -1 }, { 0, 1 }, { 1, -1 }, { 1, 0 }, { 1, 1 } };

    // Pawn sets are filled for all ranks, including those where no pawn can stand, because the
    // queries also use them in reverse to find pawns attacking a square.
    for (int sq = 0; sq < SQUARE_NB; sq++) {
        PawnAttacks[WHITE][sq] = stepAttacks(sq, pawnW, 2);
        PawnAttacks[BLACK][sq] = stepAttacks(sq, pawnB, 2);
        KnightAttacks[sq]      = stepAttacks(sq, knight, 8);
        KingAttacks[sq]        = stepAttacks(sq, king, 8);
    }

    // Blocks lie back to back in square order, each starting where the previous one ended.
    Bitboard* bishopNext = BishopAttacks;
    Bitboard* rookNext   = RookAttacks;
    for (int sq = 0; sq < SQUARE_NB; sq++) {
        bishopNext
            = initSliderEntry(&BishopTable[sq], sq, BishopMagics[sq], bishopNext, BishopDirections);
        rookNext = initSliderEntry(&RookTable[sq], sq, RookMagics[sq], rookNext, RookDirections);
    }
}
