#pragma once

// The engine's vocabulary: squares, colours, pieces and 64-bit square sets. Everything here is
// constexpr or inline and holds no state; every other layer includes it.

#include <cstdint>

#if defined(TARNWICK_POPCNT) || defined(TARNWICK_PEXT)
#include <immintrin.h>
#endif

using Bitboard = uint64_t;

enum { WHITE = 0, BLACK = 1 };
enum { PAWN = 0, KNIGHT = 1, BISHOP = 2, ROOK = 3, QUEEN = 4, KING = 5 };

enum {
    WHITE_PAWN   = 0,
    BLACK_PAWN   = 1,
    WHITE_KNIGHT = 4,
    BLACK_KNIGHT = 5,
    WHITE_BISHOP = 8,
    BLACK_BISHOP = 9,
    WHITE_ROOK   = 12,
    BLACK_ROOK   = 13,
    WHITE_QUEEN  = 16,
    BLACK_QUEEN  = 17,
    WHITE_KING   = 20,
    BLACK_KING   = 21,
    EMPTY        = 26,
};

constexpr int COLOUR_NB = 2;
constexpr int SQUARE_NB = 64;
constexpr int FILE_NB   = 8;
constexpr int RANK_NB   = 8;
constexpr int PIECE_NB  = 32; // rows of tables indexed by piece code

constexpr Bitboard Files[FILE_NB] = {
    0x0101010101010101ull << 0,
    0x0101010101010101ull << 1,
    0x0101010101010101ull << 2,
    0x0101010101010101ull << 3,
    0x0101010101010101ull << 4,
    0x0101010101010101ull << 5,
    0x0101010101010101ull << 6,
    0x0101010101010101ull << 7,
};

constexpr Bitboard Ranks[RANK_NB] = {
    0xFFull << 0,
    0xFFull << 8,
    0xFFull << 16,
    0xFFull << 24,
    0xFFull << 32,
    0xFFull << 40,
    0xFFull << 48,
    0xFFull << 56,
};

constexpr int fileOf(int sq) { return sq & 7; }
constexpr int rankOf(int sq) { return sq >> 3; }
constexpr int square(int rank, int file) { return 8 * rank + file; }
constexpr int relativeRankOf(int colour, int sq)
{
    return colour == WHITE ? rankOf(sq) : 7 - rankOf(sq);
}
constexpr int relativeSquare(int colour, int sq)
{
    return square(relativeRankOf(colour, sq), fileOf(sq));
}

constexpr int makePiece(int type, int colour) { return 4 * type + colour; }
constexpr int pieceType(int piece) { return piece >> 2; }
constexpr int pieceColour(int piece) { return piece & 3; }

// Population count: the processor instruction where the build allows it (x86 with popcnt; every
// ARM64 processor has one), otherwise the bit-parallel count (pairs, nibbles, then a multiply that
// sums the bytes). Many of the evaluation's sets are empty (threats, checks), so that case returns
// before the arithmetic.
inline int popcount(Bitboard b)
{
#if defined(TARNWICK_POPCNT)
    return (int)_mm_popcnt_u64(b);
#elif defined(__aarch64__)
    return __builtin_popcountll(b);
#else
    if (!b) return 0;
    b = b - ((b >> 1) & 0x5555555555555555ull);
    b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (int)((b * 0x0101010101010101ull) >> 56);
#endif
}

// Bit scans compile to bsf / bsr on every x86-64 processor; b must not be empty.
inline int getlsb(Bitboard b) { return __builtin_ctzll(b); }
inline int getmsb(Bitboard b) { return __builtin_clzll(b) ^ 63; }

inline int poplsb(Bitboard* b)
{
    int lsb = getlsb(*b);
    *b &= *b - 1;
    return lsb;
}

inline int popmsb(Bitboard* b)
{
    int msb = getmsb(*b);
    *b ^= 1ull << msb;
    return msb;
}

inline bool several(Bitboard b) { return (b & (b - 1)) != 0; }
inline bool onlyOne(Bitboard b) { return b && !several(b); }
inline bool testBit(Bitboard b, int sq) { return (b >> sq) & 1; }
inline void setBit(Bitboard* b, int sq) { *b |= 1ull << sq; }
inline void clearBit(Bitboard* b, int sq) { *b &= ~(1ull << sq); }

inline int frontmost(int colour, Bitboard b) { return colour == WHITE ? getmsb(b) : getlsb(b); }
inline int backmost(int colour, Bitboard b) { return colour == WHITE ? getlsb(b) : getmsb(b); }

// Parallel bit extraction for the PEXT build's slider index.
#if defined(TARNWICK_PEXT)
inline uint64_t pext(uint64_t b, uint64_t mask) { return _pext_u64(b, mask); }
#endif
