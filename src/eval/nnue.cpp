#include "eval/nnue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void writeU32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}
void writeU16(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

unsigned char* writeValues(unsigned char* p, const int16_t* values, size_t count)
{
    for (size_t i = 0; i < count; i++, p += 2) writeU16(p, (uint16_t)values[i]);
    return p;
}

// The header's fields, checked; the size the file must have then follows from them.
struct NetworkHeader {
    int version;
    int kingBuckets;
    int mirrored;
    const unsigned char* kingBucketOf;
    size_t size;
};

// What is wrong with the header, or nullptr with *header filled in. A file too short to hold its
// header is judged by its size alone (header->size the smallest file of its version).
const char* readHeader(
    const unsigned char* data, size_t size, NetworkHeader* header, char* reason, size_t reasonSize)
{
    *header = { NnueVersion1, 1, 0, nullptr, NnueFileSizeV1 };
    if (size >= 4 && std::memcmp(data, "TWNN", 4) != 0) return "not a Tarnwick network";
    if (size < NnueHeaderSizeV1) return nullptr;
    const uint32_t version = readU32(data + 4);
    if (version != NnueVersion1 && version != NnueVersion2) {
        std::snprintf(reason, reasonSize, "unsupported version %u (expected %d or %d)", version,
            NnueVersion1, NnueVersion2);
        return reason;
    }
    const uint32_t inputs = readU32(data + 8), hidden = readU32(data + 12);
    const uint32_t buckets = readU32(data + 16);
    if (inputs != NnueInputs || hidden != NnueHidden || buckets != NnueBuckets) {
        std::snprintf(reason, reasonSize,
            "mismatched dimensions (%u inputs, %u hidden, %u buckets; expected %d, %d, %d)", inputs,
            hidden, buckets, NnueInputs, NnueHidden, NnueBuckets);
        return reason;
    }
    const unsigned qa = readU16(data + 20), qb = readU16(data + 22);
    const unsigned scale = readU16(data + 24);
    if (qa != NnueQA || qb != NnueQB || scale != NnueScale) {
        std::snprintf(reason, reasonSize,
            "mismatched quantisation (QA %u, QB %u, SCALE %u; expected %d, %d, %d)", qa, qb, scale,
            NnueQA, NnueQB, NnueScale);
        return reason;
    }
    if (version == NnueVersion1) return nullptr;

    header->version = NnueVersion2;
    header->size    = NnueFileSizeV2One;
    if (size < NnueHeaderSizeV2) return nullptr;
    const uint32_t kingBuckets = readU32(data + 28);
    if (kingBuckets < 1 || kingBuckets > NnueMaxKingBuckets) {
        std::snprintf(reason, reasonSize, "king buckets out of range (%u; expected 1 to %d)",
            kingBuckets, NnueMaxKingBuckets);
        return reason;
    }
    const unsigned mirrored = readU16(data + 32);
    if (mirrored > 1) {
        std::snprintf(reason, reasonSize, "mismatched mirror flag (%u; expected 0 or 1)", mirrored);
        return reason;
    }
    for (int sq = 0; sq < 64; sq++) {
        const unsigned bucket = data[36 + sq];
        if (bucket >= kingBuckets) {
            std::snprintf(reason, reasonSize,
                "king bucket out of range (square %c%c: bucket %u; expected below %u)",
                'a' + (sq & 7), '1' + (sq >> 3), bucket, kingBuckets);
            return reason;
        }
    }
    header->kingBuckets  = (int)kingBuckets;
    header->mirrored     = (int)mirrored;
    header->kingBucketOf = data + 36;
    header->size         = nnueFileSize(NnueVersion2, (int)kingBuckets);
    return nullptr;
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
    NetworkHeader header;
    if (const char* wrong = readHeader(data, size, &header, reason, sizeof reason)) return wrong;
    if (size != header.size) {
        std::snprintf(reason, sizeof reason, "%s (%zu bytes, expected %zu)",
            size < header.size ? "truncated" : "too long", size, header.size);
        return reason;
    }
    if (networkChecksum(data, size - 4) != readU32(data + size - 4)) return "checksum mismatch";

    const size_t headerSize = header.version == NnueVersion1 ? NnueHeaderSizeV1 : NnueHeaderSizeV2;
    const size_t rows       = (size_t)header.kingBuckets * NnueInputs;
    const size_t outOffset  = headerSize + 2 * (rows * NnueHidden + NnueHidden);
    for (size_t i = 0; i < (size_t)NnueBuckets * 2 * NnueHidden; i++) {
        const int w = readI16(data + outOffset + 2 * i);
        if (w > NnueMaxOutputWeight || w < -NnueMaxOutputWeight)
            return "output weights out of range (beyond 127)";
    }

    network->version     = header.version;
    network->kingBuckets = header.kingBuckets;
    network->mirrored    = header.mirrored;
    for (int sq = 0; sq < 64; sq++)
        network->kingBucketOf[sq] = header.kingBucketOf ? header.kingBucketOf[sq] : 0;
    const unsigned char* p = data + headerSize;
    p                      = readValues(p, &network->ftWeights[0][0], rows * NnueHidden);
    p                      = readValues(p, network->ftBias, NnueHidden);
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
    // One byte more than the largest network tells a longer file from a network.
    const size_t capacity = NnueMaxFileSize + 1;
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

    // A file longer than its header says is "too long (more than N bytes)", as the
    // configuration says it without reading the whole file.
    char reasonText[96];
    NetworkHeader header;
    const char* reason = failed ? "cannot be read" : nullptr;
    if (!failed && !readHeader(data, size, &header, reasonText, sizeof reasonText)
        && size > header.size) {
        std::snprintf(reasonText, sizeof reasonText, "too long (more than %zu bytes)", header.size);
        reason = reasonText;
    } else if (!failed)
        reason = loadNetwork(network, data, size);
    std::free(data);
    if (reason) std::snprintf(message, messageSize, "%s", reason);
    return reason == nullptr;
}

// The layout of nnue_format.h, field by field in the order loadNetwork reads them.
void writeNetwork(const Network* network, unsigned char* data)
{
    const size_t size = networkFileSize(network);
    std::memcpy(data, "TWNN", 4);
    writeU32(data + 4, (uint32_t)network->version);
    writeU32(data + 8, NnueInputs);
    writeU32(data + 12, NnueHidden);
    writeU32(data + 16, NnueBuckets);
    writeU16(data + 20, NnueQA);
    writeU16(data + 22, NnueQB);
    writeU16(data + 24, NnueScale);
    writeU16(data + 26, 0);
    unsigned char* p = data + NnueHeaderSizeV1;
    if (network->version == NnueVersion2) {
        writeU32(data + 28, (uint32_t)network->kingBuckets);
        writeU16(data + 32, (unsigned)network->mirrored);
        writeU16(data + 34, 0);
        std::memcpy(data + 36, network->kingBucketOf, 64);
        p = data + NnueHeaderSizeV2;
    }
    p = writeValues(
        p, &network->ftWeights[0][0], (size_t)network->kingBuckets * NnueInputs * NnueHidden);
    p = writeValues(p, network->ftBias, NnueHidden);
    p = writeValues(p, &network->outWeights[0][0], (size_t)NnueBuckets * 2 * NnueHidden);
    p = writeValues(p, network->outBias, NnueBuckets);
    writeU32(p, networkChecksum(data, size - 4));
}

// An existing file is never replaced: opening it for reading first tells that it is there
// (a folder too). A file left short by a failed write is removed again.
bool writeNetworkFile(const Network* network, const char* path, char* message, size_t messageSize)
{
    if (std::FILE* existing = std::fopen(path, "rb")) {
        std::fclose(existing);
        std::snprintf(message, messageSize, "exists");
        return false;
    }
    const size_t size   = networkFileSize(network);
    unsigned char* data = (unsigned char*)std::malloc(size);
    if (!data) {
        std::snprintf(message, messageSize, "out of memory");
        return false;
    }
    writeNetwork(network, data);
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::free(data);
        std::snprintf(message, messageSize, "cannot be created");
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    const bool closed  = std::fclose(file) == 0;
    std::free(data);
    if (written && closed) return true;
    std::remove(path);
    std::snprintf(message, messageSize, "cannot be written");
    return false;
}
