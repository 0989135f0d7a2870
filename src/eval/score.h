#pragma once

// A middlegame and an endgame value packed in one signed 32-bit integer (eg * 65536 + mg), so
// that a pair of terms is added, subtracted or scaled with a single integer operation.

#include <cstdint>

using PackedScore = int;

constexpr PackedScore packScore(int mg, int eg) { return (int)((uint32_t)eg << 16) + mg; }
constexpr int midgameOf(PackedScore s) { return (int16_t)(uint16_t)(uint32_t)s; }
constexpr int endgameOf(PackedScore s)
{
    return (int16_t)(uint16_t)(((uint32_t)s + 0x8000u) >> 16);
}

#define S(mg, eg) packScore((mg), (eg))
