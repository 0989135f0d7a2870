#pragma once

// The evaluation network's weights and its file: 768 piece-square inputs per perspective, whose
// weights each perspective takes from the king bucket of its own king's square (one bucket in a
// version-1 file), a 512-wide hidden layer for each side, and one of eight output layers chosen
// by the number of pieces. The loader takes a network file (from memory or from a path) and checks
// it whole before anything of it is used; the writer makes the file again. Nothing here knows the
// board, so the configuration's check of a network file is this loader compiled on its own.

#include <cstddef>
#include <cstdint>

#include "eval/nnue_format.h"

// Room for the largest network a file may hold; only the rows of kingBuckets buckets are used
// (and, untouched, cost no memory).
struct alignas(64) Network {
    // row bucket * NnueInputs + f: the hidden weights of feature f in that king bucket
    int16_t ftWeights[NnueMaxKingBuckets * NnueInputs][NnueHidden];
    int16_t ftBias[NnueHidden];
    int16_t outWeights[NnueBuckets][2 * NnueHidden]; // the side to move's half first
    int16_t outBias[NnueBuckets];
    int32_t version; // of the file it was read from, the one the writer writes again
    int32_t kingBuckets; // 1..NnueMaxKingBuckets; 1 for version 1
    int32_t mirrored; // 1: a perspective whose king stands on files e-h sees the board mirrored
    uint8_t kingBucketOf[64]; // the own king's square, from that side's view, to its bucket
};

// Whether a king move can change a perspective's weights: never for one bucket unmirrored.
inline bool hasKingBuckets(const Network* network)
{
    return network->kingBuckets > 1 || network->mirrored;
}

// The size of the network's file.
inline size_t networkFileSize(const Network* network)
{
    return nnueFileSize(network->version, network->kingBuckets);
}

// The network built into the program, and its file name.
extern const unsigned char EmbeddedNetworkData[];
extern const size_t EmbeddedNetworkSize;
extern const char* const EmbeddedNetworkName;
// Whether the program was built for a network of its own choice: UseNNUE then starts on.
extern const bool EmbeddedNetworkWanted;

// Reads a network file held in memory into *network. Returns nullptr on success, else what is
// wrong with the file ("not a Tarnwick network", "checksum mismatch" ...), with *network
// untouched.
const char* loadNetwork(Network* network, const unsigned char* data, size_t size);
// The same from a path; message receives what is wrong (at most messageSize characters).
bool loadNetworkFile(Network* network, const char* path, char* message, size_t messageSize);

// The file of a network, in the version it was read in: networkFileSize bytes into data, checksum
// included. What loadNetwork reads back into the same network.
void writeNetwork(const Network* network, unsigned char* data);
// The same into a new file at path: a file that exists already is left alone. message receives
// what went wrong ("exists", "cannot be created", "cannot be written").
bool writeNetworkFile(const Network* network, const char* path, char* message, size_t messageSize);

// FNV-1a, 32 bits: the checksum at the end of a network file.
uint32_t networkChecksum(const unsigned char* data, size_t size);
