/*
 * Expands six half-board tables and six material values into one signed lookup table, so that
 * scoring a piece later costs a single read. The constants are fixed when the program loads, but
 * PSQT holds zeros until buildPSQT has run, so that call must come before anything reads the
 * table. One half-board table serves both colours: halfBoardIndex turns the board for Black and
 * folds the files, and Black's entries are stored negated.
 */
#include "eval/psqt.h"

PackedScore PSQT[PIECE_NB][SQUARE_NB];

// The header's extern declarations give these const values external linkage; without that include
// they would be local to this file.
const PackedScore PawnValue   = S(105, 118);
const PackedScore KnightValue = S(449, 410);
const PackedScore BishopValue = S(473, 423);
const PackedScore RookValue   = S(654, 684);
const PackedScore QueenValue  = S(1295, 1380);
// Zero, so a king's entries hold its placement alone.
const PackedScore KingValue   = S(0, 0);

namespace {

// Half-board tables from White's side, four columns per rank (a/h, b/g, c/f, d/e), rows from
// the owner's first rank up.
const PackedScore PawnPSQT32[32] = {
    S(0, 0),
    S(0, 0),
    S(0, 0),
    S(0, 0),
    S(-20, 5),
    S(2, 1),
    S(-13, 4),
    S(-8, -2),
    S(-23, 2),
    S(-16, 2),
    S(-10, -7),
    S(-5, -15),
    S(-18, 8),
    S(-14, 8),
    S(10, -14),
    S(8, -27),
    S(-9, 10),
    S(-5, 6),
    S(-7, -8),
    S(2, -24),
    S(-8, 23),
    S(-5, 21),
    S(2, 10),
    S(29, -17),
    S(-19, -48),
    S(-67, -15),
    S(1, -29),
    S(38, -43),
    S(0, 0),
    S(0, 0),
    S(0, 0),
    S(0, 0),
};

// A White knight on b1 or g1 has relative rank 0 and folded file 1, so it reads index 1, S(-8,
// -34).
const PackedScore KnightPSQT32[32] = {
    S(-49, -26),
    S(-8, -34),
    S(-13, -27),
    S(1, -17),
    S(-2, -21),
    S(4, -12),
    S(4, -29),
    S(10, -18),
    S(9, -25),
    S(22, -24),
    S(14, -18),
    S(23, -6),
    S(19, 4),
    S(23, 6),
    S(31, 14),
    S(30, 21),
    S(25, 17),
    S(28, 10),
    S(39, 24),
    S(31, 36),
    S(-14, 15),
    S(6, 12),
    S(31, 25),
    S(30, 27),
    S(8, -11),
    S(-7, 1),
    S(33, -21),
    S(42, -1),
    S(-170, -18),
    S(-81, -2),
    S(-110, 19),
    S(-30, 0),
};

const PackedScore BishopPSQT32[32] = {
    S(8, -24),
    S(13, -18),
    S(-10, -6),
    S(10, -10),
    S(30, -33),
    S(12, -36),
    S(20, -19),
    S(12, -11),
    S(16, -12),
    S(29, -15),
    S(5, -17),
    S(21, -5),
    S(15, -8),
    S(19, -3),
    S(17, 3),
    S(23, 6),
    S(-11, 12),
    S(19, 4),
    S(6, 12),
    S(13, 17),
    S(1, 7),
    S(-1, 15),
    S(0, 4),
    S(18, 11),
    S(-45, 16),
    S(-53, 4),
    S(-7, 6),
    S(-21, 10),
    S(-50, -5),
    S(-47, 9),
    S(-87, 16),
    S(-90, 26),
};

const PackedScore RookPSQT32[32] = {
    S(-10, -28),
    S(-14, -19),
    S(-2, -23),
    S(7, -29),
    S(-53, -13),
    S(-13, -30),
    S(-9, -30),
    S(1, -33),
    S(-28, -13),
    S(-7, -11),
    S(-16, -15),
    S(-1, -23),
    S(-16, -1),
    S(-7, 6),
    S(-6, 2),
    S(6, -4),
    S(-1, 8),
    S(14, 5),
    S(24, 1),
    S(38, -3),
    S(-11, 18),
    S(27, 5),
    S(3, 17),
    S(35, 1),
    S(2, 7),
    S(-17, 16),
    S(8, 6),
    S(22, 7),
    S(35, 22),
    S(25, 24),
    S(6, 29),
    S(16, 25),
};

const PackedScore QueenPSQT32[32] = {
    S(23, -52),
    S(4, -39),
    S(11, -49),
    S(20, -41),
    S(15, -38),
    S(28, -56),
    S(30, -72),
    S(20, -25),
    S(12, -22),
    S(27, -19),
    S(9, 5),
    S(10, 0),
    S(13, -3),
    S(15, 17),
    S(1, 21),
    S(-13, 63),
    S(-6, 18),
    S(-5, 42),
    S(-14, 22),
    S(-29, 72),
    S(-23, 28),
    S(-14, 19),
    S(-23, 23),
    S(-12, 26),
    S(-5, 27),
    S(-60, 64),
    S(-9, 16),
    S(-41, 53),
    S(-7, 17),
    S(18, 9),
    S(9, 9),
    S(-6, 20),
};

const PackedScore KingPSQT32[32] = {
    S(41, -80),
    S(41, -51),
    S(-11, -13),
    S(-26, -22),
    S(30, -30),
    S(-3, -20),
    S(-36, 6),
    S(-50, 8),
    S(8, -31),
    S(17, -27),
    S(17, -3),
    S(-9, 12),
    S(2, -36),
    S(83, -37),
    S(41, 2),
    S(-6, 22),
    S(4, -20),
    S(95, -31),
    S(46, 10),
    S(2, 19),
    S(46, -22),
    S(120, -19),
    S(94, 6),
    S(38, 5),
    S(6, -42),
    S(47, -5),
    S(32, 10),
    S(9, 2),
    S(9, -98),
    S(75, -51),
    S(-19, -11),
    S(-18, -10),
};

} // namespace

void buildPSQT()
{
    // Both arrays are indexed by piece type, so their order must be that of PAWN to KING; a
    // swapped pair would still compile and score the wrong piece.
    const PackedScore* tables[6]
        = { PawnPSQT32, KnightPSQT32, BishopPSQT32, RookPSQT32, QueenPSQT32, KingPSQT32 };
    const PackedScore material[6]
        = { PawnValue, KnightValue, BishopValue, RookValue, QueenValue, KingValue };

    for (int sq = 0; sq < SQUARE_NB; sq++)
        for (int t = PAWN; t <= KING; t++) {
            PSQT[makePiece(t, WHITE)][sq] = material[t] + tables[t][halfBoardIndex(WHITE, sq)];
            // Negating the packed sum negates both halves, because endgameOf rounds away the
            // borrow a negative midgame half leaves. A White knight on b1 gets S(449, 410) + S(-8,
            // -34) = S(441, 376); a Black knight on g8 reads the same index and gets S(-441,
            // -376).
            PSQT[makePiece(t, BLACK)][sq] = -(material[t] + tables[t][halfBoardIndex(BLACK, sq)]);
        }
}
