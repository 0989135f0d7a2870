#pragma once

// Table files in memory: the pair-code decoders built from a file's headers, the lazy loading
// of win/draw/loss tables under TB_MUTEX, the cache of distance-to-zero tables, and the
// extraction of one stored value by its index.
//
// A table file is outside input: loading checks that every section its headers describe lies
// inside the file (a file that fails is reported as "Corrupted table." and never probed), and
// decoding stays inside the mapping whatever the data bytes say.

#include <cstdint>

#include "tablebase/registry.h"

struct PairCodeTable {
    const uint8_t* index_table; // 6-byte entries: 32-bit block number, 16-bit offset
    const uint8_t* size_table; // 16-bit value counts minus one, per block
    const uint8_t* block_data; // block 0, 64-aligned
    const uint8_t* code_offset; // first-symbol numbers, 16-bit, from the shortest code length on
    uint8_t* symbol_len; // per symbol: values it stands for, minus one
    const uint8_t* symbol_pair; // 3 bytes per symbol: left and right, 12 bits each
    int block_size_log2;
    int index_bits; // 0 marks a constant table
    int min_code_len; // for a constant table, the constant value
    int max_code_len;
    int num_symbols;
    uint64_t index_entries; // bounds of the three sections, for decoding damaged data safely
    uint64_t size_entries;
    uint64_t real_blocks;
    const uint8_t* file_end;
    uint32_t* code_base; // left-aligned lowest code of each length, shortest first
};

// Distance-to-zero records; one side to move is stored.
struct DtzPieceTable : TableHeader {
    uint8_t encoding;
    PairCodeTable* decoder;
    int32_t index_factor[TB_PIECES];
    uint8_t piece_code[TB_PIECES];
    uint8_t group_len[TB_PIECES];
    uint8_t value_flags;
    uint16_t map_start[4];
    const uint8_t* value_map;
    uint32_t value_map_len;
};

struct DtzFileRecord {
    PairCodeTable* decoder;
    int32_t index_factor[TB_PIECES];
    uint8_t piece_code[TB_PIECES];
    uint8_t group_len[TB_PIECES];
};

struct DtzPawnTable : TableHeader {
    uint8_t pawn_counts[2];
    DtzFileRecord file[4];
    uint8_t value_flags[4];
    uint16_t map_start[4][4];
    const uint8_t* value_map;
    uint32_t value_map_len;
};

struct DtzCacheSlot {
    uint64_t key1; // the table's key as its name is written
    uint64_t key2; // the mirrored key
    TableHeader* table; // null: the file is missing or unusable
};

constexpr int DTZ_ENTRIES = 64;
extern DtzCacheSlot DTZ_table[DTZ_ENTRIES];

// Decoder for the pairs header at data (not beyond end) over count positions. Fills the
// index, size and data section sizes and the address after the header. Null when the header
// is damaged.
PairCodeTable* setup_pairs(const uint8_t* data, const uint8_t* end, uint64_t count,
    uint64_t sizes_out[3], const uint8_t** next_out);
uint8_t decompress_pairs(const PairCodeTable* d, uint64_t index);

// Makes sure the win/draw/loss table found through slot (with the position's key) is loaded;
// false when it cannot be, after which the slot no longer finds it.
bool ensure_wdl_loaded(MaterialSlot* slot, const ProbePosition* pos, uint64_t key);

// The distance-to-zero record of the position's material, loading it on a miss; null when the
// table is not registered, its file is missing or it is unusable.
TableHeader* load_dtz_table(const ProbePosition* pos);

void free_dtz_table(TableHeader* table);
void clear_dtz_cache(); // forget every slot (nothing held)
void release_dtz_cache(); // release every held table and forget every slot
