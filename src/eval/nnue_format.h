#pragma once

// The network's shape, its quantisation and the layout of its file, in one place: the loader,
// the evaluation and the configure-time check read them from here. The trainer's Python module
// holds the same values, and a test compares the two.
//
// The file, little-endian throughout:
//   bytes 0..3    "TWNN"
//   bytes 4..7    the version (1)
//   bytes 8..19   inputs, hidden values per side, output buckets (32 bits each)
//   bytes 20..25  QA, QB, SCALE (16 bits each)
//   bytes 26..27  zero
//   then int16 values: the hidden weights (inputs rows of hidden), the hidden biases, the output
//   weights (buckets rows of 2 * hidden, the side to move's half first), the output biases;
//   last, the FNV-1a checksum (32 bits) of every byte before it.

#include <cstddef>

constexpr int NnueVersion = 1;
constexpr int NnueInputs  = 768;
constexpr int NnueHidden  = 512;
constexpr int NnueBuckets = 8;
constexpr int NnueQA      = 255;
constexpr int NnueQB      = 64;
constexpr int NnueScale   = 400;
// The output weights fit in a signed byte, so that a clipped activation times a weight fits in
// 16 bits (the vector forms multiply in 16 bits).
constexpr int NnueMaxOutputWeight = 127;

constexpr size_t NnueHeaderSize = 28;
constexpr size_t NnueFileSize   = NnueHeaderSize
    + 2
        * ((size_t)NnueInputs * NnueHidden + NnueHidden + NnueBuckets * 2 * NnueHidden
            + NnueBuckets)
    + 4;
