#pragma once

// Position indexing: turning the squares of a position into its index inside a stored table,
// and the group lengths, multipliers and position counts that a table header implies.
// Pawnless tables fold the board by its eight symmetries, pawn tables by the left-right
// mirror only; pieces of one kind are placed as combinations.

#include <array>
#include <cstdint>

extern int32_t binomial[5][64]; // binomial[k][n] = C(n, k + 1)
extern int32_t pawnidx[5][24];
extern int32_t pfactor[5][4];

extern const std::array<int8_t, 64> offdiag; // +1 above the a1-h8 diagonal, -1 below
extern const std::array<uint8_t, 64> flipdiag;
extern const std::array<uint8_t, 64> triangle;
extern const std::array<uint8_t, 64> lower;
extern const std::array<uint8_t, 64> diag;
extern const std::array<uint8_t, 64> flap;
extern const std::array<uint8_t, 64> ptwist;
extern const std::array<std::array<int16_t, 64>, 10> KK_idx;
extern const uint8_t file_to_file[8];
extern const int32_t pivfac[3]; // indexed by encoding (0 or 2)

// Builds binomial, pawnidx and pfactor (once per process).
void init_indices();

// Group lengths of one side of a pawnless table, from its piece codes.
void set_groups_piece(uint8_t* group_len, const uint8_t* piece_code, int num, int encoding);
// Group lengths of one side and file of a pawn table.
void set_groups_pawn(
    uint8_t* group_len, const uint8_t* piece_code, int num, const uint8_t pawn_counts[2]);

// Multipliers of a pawnless table side; returns the position count, or -1 when a multiplier
// does not fit in 31 bits (a damaged header).
int64_t calc_factors_piece(
    int32_t* factor, int num, int order, const uint8_t* group_len, int encoding);
// The same for one side and file of a pawn table; order2 is 15 without pawns on the second side.
int64_t calc_factors_pawn(
    int32_t* factor, int num, int order, int order2, const uint8_t* group_len, int file);

// Moves the leading pawn with the smallest flap value to squares[0] and returns the file
// record (0..3) that holds the position.
int pawn_file(int lead_pawns, int* squares);

uint64_t encode_piece(
    int num, int encoding, const uint8_t* group_len, int* squares, const int32_t* factor);
uint64_t encode_pawn(int num, const uint8_t pawn_counts[2], const uint8_t* group_len, int* squares,
    const int32_t* factor);
