#pragma once

// The network's shape, its quantisation and the layout of its file, in one place: the loader,
// the evaluation and the configure-time check read them from here. The trainer's Python module
// holds the same values, and a test compares the two.
//
// The file, little-endian throughout:
//   bytes 0..3    "TWNN"
//   bytes 4..7    the version (1 or 2)
//   bytes 8..19   inputs, hidden values per side, output buckets (32 bits each)
//   bytes 20..25  QA, QB, SCALE (16 bits each)
//   bytes 26..27  zero
// version 2 only, the king buckets:
//   bytes 28..31  the number of king buckets, 1..32
//   bytes 32..33  1 if the board is mirrored left to right for a perspective whose king stands on
//                 files e-h, else 0
//   bytes 34..35  zero
//   bytes 36..99  the bucket of each square of the perspective's own king, a1..h8 seen from that
//                 side (Black's board turned so that its first rank is rank 1), before mirroring
// then int16 values: the hidden weights (king buckets * inputs rows of hidden, bucket by bucket),
// the hidden biases, the output weights (buckets rows of 2 * hidden, the side to move's half
// first), the output biases; last, the FNV-1a checksum (32 bits) of every byte before it.
// A version-1 file is the network of one king bucket without mirroring.

#include <cstddef>

constexpr int NnueVersion1 = 1;
constexpr int NnueVersion2 = 2;
constexpr int NnueInputs   = 768;
constexpr int NnueHidden   = 512;
constexpr int NnueBuckets  = 8;
constexpr int NnueQA       = 255;
constexpr int NnueQB       = 64;
constexpr int NnueScale    = 400;
// The output weights fit in a signed byte, so that a clipped activation times a weight fits in
// 16 bits (the vector forms multiply in 16 bits).
constexpr int NnueMaxOutputWeight = 127;
constexpr int NnueMaxKingBuckets  = 32;

constexpr size_t NnueHeaderSizeV1 = 28;
constexpr size_t NnueHeaderSizeV2 = 100;
// The bytes of one king bucket's hidden weights.
constexpr size_t NnueKingBucketSize = 2 * (size_t)NnueInputs * NnueHidden;
// Everything after the hidden weights: biases, output layer, checksum.
constexpr size_t NnueTailSize   = 2 * (NnueHidden + NnueBuckets * 2 * NnueHidden + NnueBuckets) + 4;
constexpr size_t NnueFileSizeV1 = NnueHeaderSizeV1 + NnueKingBucketSize + NnueTailSize;
// A version-2 file of one king bucket, and each bucket more adds NnueKingBucketSize.
constexpr size_t NnueFileSizeV2One = NnueHeaderSizeV2 + NnueKingBucketSize + NnueTailSize;
constexpr size_t NnueMaxFileSize
    = NnueHeaderSizeV2 + NnueMaxKingBuckets * NnueKingBucketSize + NnueTailSize;

constexpr size_t nnueFileSize(int version, int kingBuckets)
{
    return (version == NnueVersion1 ? NnueHeaderSizeV1 : NnueHeaderSizeV2)
        + (size_t)kingBuckets * NnueKingBucketSize + NnueTailSize;
}
