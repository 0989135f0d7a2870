/*
 * Turns mapped table files into records that can be probed and reads one stored value back by its
 * position index. The parsers rebuild piece groups and index factors from the header bytes, build
 * one decoder per stored table, and then point each decoder at its index, size and data sections.
 * Win/draw/loss tables load on first use under TB_MUTEX and are published through an atomic flag;
 * distance-to-zero tables are owned by DTZ_table. Coded decoders keep pointers into the mapping,
 * so it must outlive them, and decompress_pairs needs one whose sections have been placed.
 */
#include "tablebase/decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tablebase/indexing.h"

// Slot 0 holds the table asked for last and the final slot is the next to be dropped;
// load_dtz_table keeps this order by shifting the slots.
DtzCacheSlot DTZ_table[DTZ_ENTRIES];

static const uint8_t WdlMagic[4] = { 0x71, 0xE8, 0x23, 0x5D };
static const uint8_t DtzMagic[4] = { 0xD7, 0x66, 0x0C, 0xA5 };

// Little-endian, put together byte by byte, so p needs no alignment and the host's byte order does
// not matter.
static uint16_t read16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t read32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
// Big-endian, because decompress_pairs takes codes from the top bit of the first byte downwards.
static uint32_t read32be(const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// The two 12-bit numbers share the middle byte: its low half is the top of the left one, its high
// half the bottom of the right one. Bytes 0x34 0x52 0x01 give left 0x234 and right 0x015.
static int symbol_left(const PairCodeTable* d, int sym)
{
    const uint8_t* w = d->symbol_pair + 3 * sym;
    return w[0] | ((w[1] & 0x0f) << 8);
}
static int symbol_right(const PairCodeTable* d, int sym)
{
    const uint8_t* w = d->symbol_pair + 3 * sym;
    return (w[1] >> 4) | (w[2] << 4);
}

// Fills symbol_len of sym and of the symbols it is made of. A pair that refers back to a
// symbol still being expanded (a damaged table) makes it fail.
static bool calc_symlen(PairCodeTable* d, int sym, uint8_t* state)
{
    // state is 0 for a symbol not yet visited, 1 while it is being expanded and 2 once its length
    // is final, so a symbol used by several pairs is worked out once.
    if (state[sym] == 2) return true;
    if (state[sym] == 1) return false;
    state[sym] = 1;
    int right  = symbol_right(d, sym);
    // 0xfff on the right marks a symbol that stands for a single value, so its length minus one is
    // 0.
    if (right == 0xfff)
        d->symbol_len[sym] = 0;
    else {
        int left = symbol_left(d, sym);
        if (left >= d->num_symbols || right >= d->num_symbols || !calc_symlen(d, left, state)
            || !calc_symlen(d, right, state))
            return false;
        // Lengths are kept minus one: parts of 3 and 2 values are held as 2 and 1, and the pair as
        // 2 + 1 + 1 = 4, which means 5 values.
        d->symbol_len[sym] = (uint8_t)(d->symbol_len[left] + d->symbol_len[right] + 1);
    }
    state[sym] = 2;
    return true;
}

// The decoder belongs to the caller and is released with one free. Its section pointers stay null
// here, since their places are known only after all headers of the file have been read;
// place_sections sets them.
PairCodeTable* setup_pairs(const uint8_t* data, const uint8_t* end, uint64_t count,
    uint64_t sizes_out[3], const uint8_t** next_out)
{
    sizes_out[0] = sizes_out[1] = sizes_out[2] = 0;
    if (end - data < 2) return nullptr;

    // A constant table has no sections, so the sizes stay 0 and the next header starts two bytes
    // further on.
    if (data[0] & 0x80) {
        PairCodeTable* d = (PairCodeTable*)calloc(1, sizeof(PairCodeTable));
        d->index_bits    = 0;
        d->min_code_len  = data[1];
        *next_out        = data + 2;
        return d;
    }

    if (end - data < 12) return nullptr;
    int blockBits  = data[1];
    int indexBits  = data[2];
    uint64_t real  = read32(data + 4);
    uint64_t extra = data[3];
    int maxLen     = data[8];
    int minLen     = data[9];
    // At least one index bit keeps a coded table apart from a constant one, and the upper limits
    // keep the shifts here and in decompress_pairs within their word sizes.
    if (indexBits < 1 || indexBits > 31 || blockBits > 31 || minLen < 1 || maxLen > 32
        || minLen > maxLen)
        return nullptr;
    int h = maxLen - minLen;
    // Ten fixed bytes are followed by a 16-bit first symbol for each code length and the 16-bit
    // symbol count. Lengths 3 to 7 give h = 4, so 10 + 10 + 2 = 22 bytes must be present before
    // the count is read.
    if (end - data < 10 + 2 * (h + 1) + 2) return nullptr;
    const uint8_t* symbols = data + 10 + 2 * (h + 1);
    int numSymbols         = read16(symbols);
    // Pairs name symbols with 12 bits, hence the limit of 4096, which is also the size of state
    // below. An odd number of 3-byte symbols is followed by one padding byte.
    if (numSymbols < 1 || numSymbols > 4096
        || end - (symbols + 2) < 3 * numSymbols + (numSymbols & 1))
        return nullptr;

    // The struct, the code bases and the symbol lengths share one block. The 32-bit array comes
    // before the byte array so that it stays aligned.
    PairCodeTable* d
        = (PairCodeTable*)malloc(sizeof(PairCodeTable) + (h + 1) * sizeof(uint32_t) + numSymbols);
    d->code_base       = (uint32_t*)(d + 1);
    d->symbol_len      = (uint8_t*)(d->code_base + h + 1);
    d->code_offset     = data + 10;
    d->symbol_pair     = symbols + 2;
    d->block_size_log2 = blockBits;
    d->index_bits      = indexBits;
    d->min_code_len    = minLen;
    d->max_code_len    = maxLen;
    d->num_symbols     = numSymbols;
    d->index_table = d->size_table = d->block_data = nullptr;
    d->file_end                                    = end;
    *next_out = symbols + 2 + 3 * numSymbols + (numSymbols & 1);

    // Rounded up, because the last entry may cover fewer positions: 1000 positions with 8 index
    // bits need 1255 >> 8 = 4 entries, or 24 bytes.
    d->index_entries = (count + (1ull << indexBits) - 1) >> indexBits;
    // The extra entries exist in the size table only and have no data block, so decompress_pairs
    // checks real_blocks as well as size_entries.
    d->size_entries  = real + extra;
    d->real_blocks   = real;
    sizes_out[0]     = 6 * d->index_entries;
    sizes_out[1]     = 2 * d->size_entries;
    sizes_out[2]     = real << blockBits;

    uint8_t state[4096] = {};
    for (int s = 0; s < numSymbols; s++)
        if (!calc_symlen(d, s, state)) {
            free(d);
            return nullptr;
        }

    // Worked from the longest length, whose lowest code is 0, back to the shortest. With first
    // symbols 2 for length 1 and 0 for length 2 there are two 2-bit codes, 00 and 01, so the 1-bit
    // base is (0 + 2 - 0) / 2 = 1.
    d->code_base[h] = 0;
    for (int i = h - 1; i >= 0; i--)
        d->code_base[i] = (d->code_base[i + 1] + read16(d->code_offset + 2 * i)
                              - read16(d->code_offset + 2 * (i + 1)))
            / 2;
    // Moving the bases to the top of the word lets codes of different lengths be compared as plain
    // numbers: the 1-bit base 1 becomes 0x80000000.
    for (int i = 0; i <= h; i++)
        d->code_base[i] = (uint32_t)((uint64_t)d->code_base[i] << ((32 - (minLen + i)) & 31));
    return d;
}

// The sparse index gives a nearby block, the size table leads to the block that holds the value,
// and codes are then read from the start of that block up to the symbol covering it. The result is
// 0 when the index or the table's data leads outside the recorded bounds, which a caller cannot
// tell from a stored 0.
uint8_t decompress_pairs(const PairCodeTable* d, uint64_t index)
{
    if (!d->index_bits) return (uint8_t)d->min_code_len;

    int k         = d->index_bits;
    uint64_t main = index >> k;
    if (main >= d->index_entries) return 0;
    // An entry describes the middle of its span, so half a span is taken off. With k = 4, index 37
    // uses entry 2 and gives 5 - 8 = -3; an entry offset of 1 makes lit -2, two values before the
    // entry's block.
    int32_t lit          = (int32_t)(index & ((1ull << k) - 1)) - (int32_t)(1u << (k - 1));
    const uint8_t* entry = d->index_table + 6 * main;
    uint64_t block       = read32(entry);
    lit += read16(entry + 4);

    if (block >= d->size_entries) return 0;
    // Size fields hold the count minus one, so passing a block moves lit by the field plus 1. With
    // lit at -2 and 99 stored for the block before, lit becomes 98, the last but one of its 100
    // values.
    if (lit < 0) {
        while (lit < 0) {
            if (block == 0) return 0;
            block--;
            lit += read16(d->size_table + 2 * block) + 1;
        }
    } else {
        while (read16(d->size_table + 2 * block) < lit) {
            lit -= read16(d->size_table + 2 * block) + 1;
            if (++block >= d->size_entries) return 0;
        }
    }
    // The walk may end on one of the extra size entries, which have no data to read.
    if (block >= d->real_blocks) return 0;

    const uint8_t* ptr = d->block_data + (block << d->block_size_log2);
    const uint8_t* end = d->file_end;
    // Hands out zero words once fewer than four bytes are left before file_end. Moving ptr to the
    // end makes later calls do the same, so the loop below needs no bounds check of its own.
    auto nextWord      = [&ptr, end]() -> uint32_t {
        if (end - ptr < 4) {
            ptr = end;
            return 0;
        }
        uint32_t w = read32be(ptr);
        ptr += 4;
        return w;
    };

    int minLen           = d->min_code_len;
    const uint32_t* base = d->code_base - minLen; // base[l] belongs to code length l
    uint32_t code        = nextWord();
    uint32_t next        = 0;
    int bits             = 0; // valid bits in next
    int sym;
    // Passes over whole symbols until one covers value number lit. code holds the upcoming bits,
    // left-aligned, and next the bits of the last word that are not yet moved into code.
    for (;;) {
        // The base of the longest length is 0, so the search for the length stops there at the
        // latest.
        int l = minLen;
        while (base[l] > code) l++;
        // With bases 0x80000000 for length 1 and 0 for length 2, and first symbols 2 and 0, the
        // code 0x40000000 has length 2 and gives symbol 0 + 1 = 1.
        sym = read16(d->code_offset + 2 * (l - minLen)) + (int)((code - base[l]) >> (32 - l));
        if (sym >= d->num_symbols) return 0;
        // symbol_len is one less than the number of values, so a symbol with length 4 covers lit 0
        // to 4, and passing it takes off 5.
        if (d->symbol_len[sym] >= lit) break;
        lit -= d->symbol_len[sym] + 1;
        code = (uint32_t)((uint64_t)code << l);
        if (bits >= l) {
            code |= (uint32_t)((uint64_t)next >> (32 - l));
            next = (uint32_t)((uint64_t)next << l);
            bits -= l;
        } else {
            // next runs out here: its remaining bits go in first and the rest come from a new
            // word. With l = 5 and bits = 2, m = 3 bits are taken from the new word and 29 stay in
            // next. The test on bits skips an empty next.
            if (bits) code |= (uint32_t)((uint64_t)next >> (32 - l));
            int m = l - bits;
            next  = nextWord();
            bits  = 32 - m;
            code |= (uint32_t)((uint64_t)next >> (32 - m));
            next = (uint32_t)((uint64_t)next << m);
        }
    }

    // Goes down into the part that holds lit. With a left part of 3 values, L is 2, so lit 4 goes
    // to the right part as 4 - 3 = 1. The descent ends because calc_symlen refused symbols that
    // contain themselves.
    while (d->symbol_len[sym] != 0) {
        int left = symbol_left(d, sym);
        int L    = d->symbol_len[left];
        if (lit <= L)
            sym = left;
        else {
            lit -= L + 1;
            sym = symbol_right(d, sym);
        }
    }
    return d->symbol_pair[3 * sym];
}

// Whether the piece codes of one stored table spell its material: every code a piece of the
// table, each kind in one run as long as its count. The prober fetches squares by these runs.
static bool codes_match(const uint8_t* codes, int num, const int counts[16])
{
    // The codes index counts and seen, so they must be below 16; the parsers mask them to four
    // bits. seen catches a kind split into equal runs: with one piece each of codes 1 and 2, the
    // codes 1 2 1 would pass the run test alone.
    bool seen[16] = {};
    for (int i = 0; i < num;) {
        int c = codes[i];
        if (counts[c] == 0 || seen[c]) return false;
        seen[c] = true;
        int run = 1;
        while (i + run < num && codes[i + run] == c) run++;
        if (run != counts[c]) return false;
        i += run;
    }
    return true;
}

// For pawn tables also: the leading pawns first, then the other side's pawns.
static bool pawn_codes_match(
    const uint8_t* codes, int num, const int counts[16], int lead, const uint8_t pawn_counts[2])
{
    if (!codes_match(codes, num, counts) || (lead & 7) != TB_PAWN || codes[0] != lead) return false;
    // This test comes first because it keeps codes[pawn_counts[0]] inside the codes when the
    // second count is not zero.
    if (pawn_counts[0] + pawn_counts[1] > num || counts[lead] != pawn_counts[0]) return false;
    return pawn_counts[1] == 0 || codes[pawn_counts[0]] == (lead ^ 8);
}

// to must be a power of two: 70 aligned to 64 gives 133 & ~63 = 128.
static size_t align_offset(size_t at, size_t to) { return (at + to - 1) & ~(to - 1); }

// Places the index tables, the size tables and the 64-aligned data of n stored tables in order,
// starting at offset at; false when one of them does not lie inside the file.
static bool place_sections(const uint8_t* base, size_t size, size_t at, PairCodeTable** tables,
    uint64_t (*sizes)[3], int n)
{
    // Sections are grouped by kind across the tables, so the outer loop runs over the kinds and at
    // carries on from one table to the next.
    for (int part = 0; part < 3; part++)
        for (int i = 0; i < n; i++) {
            if (part == 2) at = align_offset(at, 64);
            // Testing at first keeps size - at from wrapping, and comparing with the remainder
            // avoids a sum that could overflow.
            if (at > size || sizes[i][part] > size - at) return false;
            const uint8_t* p = base + at;
            if (part == 0)
                tables[i]->index_table = p;
            else if (part == 1)
                tables[i]->size_table = p;
            else
                tables[i]->block_data = p;
            at += sizes[i][part];
        }
    return true;
}

struct StoredTable {
    PairCodeTable** slot; // where the decoder goes in the record
    uint64_t count; // positions
};

// Builds the decoders of the stored tables from the pairs headers at offset at; on success
// returns the offset after the last header, else 0 (and frees what it built).
static size_t build_decoders(const uint8_t* base, size_t size, size_t at, StoredTable* tables,
    int n, uint64_t (*sizes)[3], uint8_t* first_bytes)
{
    // A header's length is known only after parsing it, so each one is found from the end of the
    // one before.
    const uint8_t* end = base + size;
    for (int i = 0; i < n; i++) {
        const uint8_t* header = base + at;
        const uint8_t* next   = nullptr;
        PairCodeTable* d
            = at < size ? setup_pairs(header, end, tables[i].count, sizes[i], &next) : nullptr;
        if (!d) {
            for (int j = 0; j < i; j++) {
                free(*tables[j].slot);
                *tables[j].slot = nullptr;
            }
            return 0;
        }
        // The first byte carries flags that the distance-to-zero parser needs later; the
        // win/draw/loss parser passes null.
        if (first_bytes) first_bytes[i] = header[0];
        *tables[i].slot = d;
        at              = (size_t)(next - base);
    }
    return at;
}

static void free_decoders(StoredTable* tables, int n)
{
    // The slots are set to null because free_dtz_table goes over the same slots again after a
    // failed load, and freeing null does nothing.
    for (int i = 0; i < n; i++) {
        free(*tables[i].slot);
        *tables[i].slot = nullptr;
    }
}

// Parses a mapped win/draw/loss file into the record; false when it is damaged.
static bool init_table_wdl(TableHeader* header, const char* name)
{
    const uint8_t* data = header->mapped_base;
    size_t size         = header->mapping_handle.size;
    if (size < 5 || memcmp(data, WdlMagic, 4) != 0) return false;

    int counts[16];
    count_name(name, counts);
    int num    = header->piece_count;
    // Bit 0 of this byte says that two tables are stored, one for each s; for pawn tables bit 1
    // says that each of the four files has its own. Hence at most 8 tables.
    bool split = data[4] & 1;
    if (num < 2 || num > TB_PIECES) return false;
    StoredTable tables[8];
    uint64_t sizes[8][3];
    int n     = 0;
    size_t at = 5;

    if (!header->with_pawns) {
        WdlPieceTable* table = static_cast<WdlPieceTable*>(header);
        if (size < at + 1 + num) return false;
        int64_t count[2];
        // The low half of each byte belongs to s = 0 and the high half to s = 1. Both are unpacked
        // in any case, but a table is checked and given a decoder only if it is stored.
        for (int s = 0; s < 2; s++) {
            int order = s == 0 ? data[at] & 0x0f : data[at] >> 4;
            for (int i = 0; i < num; i++)
                table->piece_code[s][i] = s == 0 ? data[at + 1 + i] & 0x0f : data[at + 1 + i] >> 4;
            set_groups_piece(table->group_len[s], table->piece_code[s], num, table->encoding);
            count[s] = calc_factors_piece(
                table->index_factor[s], num, order, table->group_len[s], table->encoding);
        }
        for (int s = 0; s < (split ? 2 : 1); s++) {
            if (count[s] < 0 || !codes_match(table->piece_code[s], num, counts)) return false;
            tables[n++] = { &table->decoder[s], (uint64_t)count[s] };
        }
        at += 1 + num;
    } else {
        WdlPawnTable* table = static_cast<WdlPawnTable*>(header);
        int orders          = 1 + (table->pawn_counts[1] > 0);
        int files           = data[4] & 2 ? 4 : 1;
        // Piece bytes are read for four files even when only one is stored, so that at ends up
        // behind all of them.
        if (size < at + 4 * (orders + num)) return false;
        int64_t count[4][2];
        for (int f = 0; f < 4; f++) {
            WdlFileRecord* file = &table->file[f];
            for (int s = 0; s < 2; s++) {
                int shift  = s == 0 ? 0 : 4;
                int order  = (data[at] >> shift) & 0x0f;
                // 0x0f tells calc_factors_pawn that there is no second pawn group.
                int order2 = table->pawn_counts[1] ? (data[at + 1] >> shift) & 0x0f : 0x0f;
                for (int i = 0; i < num; i++)
                    file->piece_code[s][i] = (data[at + orders + i] >> shift) & 0x0f;
                set_groups_pawn(file->group_len[s], file->piece_code[s], num, table->pawn_counts);
                count[f][s] = calc_factors_pawn(
                    file->index_factor[s], num, order, order2, file->group_len[s], f);
            }
            at += orders + num;
        }
        // All stored tables must begin with the same pawn code, so the first one sets the value
        // the others are held to.
        int lead = table->file[0].piece_code[0][0];
        for (int f = 0; f < files; f++)
            for (int s = 0; s < (split ? 2 : 1); s++) {
                if (count[f][s] < 0
                    || !pawn_codes_match(
                        table->file[f].piece_code[s], num, counts, lead, table->pawn_counts))
                    return false;
                tables[n++] = { &table->file[f].decoder[s], (uint64_t)count[f][s] };
            }
    }

    at = align_offset(at, 2);
    at = build_decoders(data, size, at, tables, n, sizes, nullptr);
    if (!at) return false;
    PairCodeTable* built[8];
    for (int i = 0; i < n; i++) built[i] = *tables[i].slot;
    // build_decoders cleans up after its own failure, but once it has succeeded the decoders must
    // be freed here if a section does not fit.
    if (!place_sections(data, size, at, built, sizes, n)) {
        free_decoders(tables, n);
        return false;
    }
    return true;
}

bool ensure_wdl_loaded(MaterialSlot* slot, const ProbePosition* pos, uint64_t key)
{
    TableHeader* header = slot->table;
    // Fast path without the lock. The acquire load pairs with the release store below, so a thread
    // that sees the flag also sees the finished record.
    if (header->loaded.load(std::memory_order_acquire)) return true;

    lockMutex(&TB_MUTEX);
    // Another thread may have finished the load while this one waited for the lock.
    if (header->loaded.load(std::memory_order_acquire)) {
        unlockMutex(&TB_MUTEX);
        return true;
    }

    char name[16];
    // A key other than the record's own means the position has the mirrored material, so the name
    // is written mirrored to match the file.
    prt_str(pos, name, key != header->material_key);
    MapStatus status;
    header->mapped_base = map_file(name, ".rtbw", &header->mapping_handle, &status);
    bool ok             = false;
    if (status == TB_MISSING)
        fprintf(stderr, "Could not find %s.rtbw\n", name);
    else if (status == TB_MAPPED) {
        ok = init_table_wdl(header, name);
        if (!ok) {
            fprintf(stderr, "Corrupted table.\n");
            // A failed parse leaves no decoders behind, so the mapping is all there is to undo.
            release_file(&header->mapping_handle);
            header->mapped_base = nullptr;
        }
    }

    // The flag is set last, after every write to the record, since readers on the fast path rely
    // on nothing else.
    if (ok)
        header->loaded.store(1, std::memory_order_release);
    else
        slot->key.store(0, std::memory_order_relaxed);
    unlockMutex(&TB_MUTEX);
    return ok;
}

// Parses a mapped distance-to-zero file into the record; false when it is damaged.
static bool init_table_dtz(TableHeader* header, const char* name)
{
    const uint8_t* data = header->mapped_base;
    size_t size         = header->mapping_handle.size;
    if (size < 5 || memcmp(data, DtzMagic, 4) != 0) return false;

    int counts[16];
    count_name(name, counts);
    int num = header->piece_count;
    if (num < 2 || num > TB_PIECES) return false;
    StoredTable tables[4];
    uint64_t sizes[4][3];
    uint8_t flags[4];
    int n     = 0;
    size_t at = 5;

    if (!header->with_pawns) {
        DtzPieceTable* table = static_cast<DtzPieceTable*>(header);
        if (size < at + 1 + num) return false;
        // Only the low halves are used here, as there is one table per file and no second side.
        int order = data[at] & 0x0f;
        for (int i = 0; i < num && i < TB_PIECES; i++)
            table->piece_code[i] = data[at + 1 + i] & 0x0f;
        set_groups_piece(table->group_len, table->piece_code, num, table->encoding);
        int64_t count = calc_factors_piece(
            table->index_factor, num, order, table->group_len, table->encoding);
        if (count < 0 || !codes_match(table->piece_code, num, counts)) return false;
        tables[n++] = { &table->decoder, (uint64_t)count };
        at += 1 + num;
    } else {
        DtzPawnTable* table = static_cast<DtzPawnTable*>(header);
        int orders          = 1 + (table->pawn_counts[1] > 0);
        int files           = data[4] & 2 ? 4 : 1;
        if (size < at + 4 * (orders + num)) return false;
        int64_t count[4];
        for (int f = 0; f < 4; f++) {
            DtzFileRecord* file = &table->file[f];
            int order           = data[at] & 0x0f;
            int order2          = table->pawn_counts[1] ? data[at + 1] & 0x0f : 0x0f;
            for (int i = 0; i < num; i++) file->piece_code[i] = data[at + orders + i] & 0x0f;
            set_groups_pawn(file->group_len, file->piece_code, num, table->pawn_counts);
            count[f]
                = calc_factors_pawn(file->index_factor, num, order, order2, file->group_len, f);
            at += orders + num;
        }
        int lead = table->file[0].piece_code[0];
        for (int f = 0; f < files; f++) {
            if (count[f] < 0
                || !pawn_codes_match(
                    table->file[f].piece_code, num, counts, lead, table->pawn_counts))
                return false;
            tables[n++] = { &table->file[f].decoder, (uint64_t)count[f] };
        }
    }

    at = align_offset(at, 2);
    at = build_decoders(data, size, at, tables, n, sizes, flags);
    if (!at) return false;

    // The value maps: four sub-maps (win, loss, cursed win, blessed loss) per table that uses them.
    size_t mapAt    = at;
    uint8_t* vflags = header->with_pawns ? static_cast<DtzPawnTable*>(header)->value_flags
                                         : &static_cast<DtzPieceTable*>(header)->value_flags;
    for (int i = 0; i < n; i++) {
        vflags[i] = flags[i];
        if (!(flags[i] & 2)) continue;
        uint16_t* starts = header->with_pawns ? static_cast<DtzPawnTable*>(header)->map_start[i]
                                              : static_cast<DtzPieceTable*>(header)->map_start;
        for (int m = 0; m < 4; m++) {
            if (at >= size) {
                free_decoders(tables, n);
                return false;
            }
            // A start points past the length byte to the first entry. Sub-maps of 3, 0, 2 and 0
            // entries get the starts 1, 5, 6 and 9, and at moves on by 9 in all.
            starts[m] = (uint16_t)(at + 1 - mapAt);
            at += 1 + data[at];
        }
    }
    // The last length byte can carry at past the file, which shows only here. The second test also
    // covers the starts, which were cut to 16 bits above: a map too long for them is refused.
    if (at > size || at - mapAt > 0xffff) {
        free_decoders(tables, n);
        return false;
    }
    if (header->with_pawns) {
        static_cast<DtzPawnTable*>(header)->value_map     = data + mapAt;
        static_cast<DtzPawnTable*>(header)->value_map_len = (uint32_t)(at - mapAt);
    } else {
        static_cast<DtzPieceTable*>(header)->value_map     = data + mapAt;
        static_cast<DtzPieceTable*>(header)->value_map_len = (uint32_t)(at - mapAt);
    }
    at = align_offset(at, 2);

    PairCodeTable* built[4];
    for (int i = 0; i < n; i++) built[i] = *tables[i].slot;
    if (!place_sections(data, size, at, built, sizes, n)) {
        free_decoders(tables, n);
        return false;
    }
    return true;
}

void free_dtz_table(TableHeader* table)
{
    if (!table) return;
    release_file(&table->mapping_handle);
    // with_pawns selects the type to delete, so it must be set before a record gets here. Decoders
    // that were never built are null and can be freed too.
    if (table->with_pawns) {
        DtzPawnTable* pawn = static_cast<DtzPawnTable*>(table);
        for (int f = 0; f < 4; f++) free(pawn->file[f].decoder);
        delete pawn;
    } else {
        DtzPieceTable* piece = static_cast<DtzPieceTable*>(table);
        free(piece->decoder);
        delete piece;
    }
}

void clear_dtz_cache()
{
    for (auto& slot : DTZ_table) slot = { 0, 0, nullptr };
}

void release_dtz_cache()
{
    for (auto& slot : DTZ_table) {
        free_dtz_table(slot.table);
        slot = { 0, 0, nullptr };
    }
}

// Reorders DTZ_table without taking a lock, so calls must not overlap. The returned record stays
// owned by the cache and is valid until later loads push it out of the last slot or the cache is
// released.
TableHeader* load_dtz_table(const ProbePosition* pos)
{
    uint64_t key = calc_key(pos, 0);
    if (DTZ_table[0].key1 == key || DTZ_table[0].key2 == key) return DTZ_table[0].table;

    for (int i = 1; i < DTZ_ENTRIES; i++) {
        if (DTZ_table[i].key1 == key) {
            // The hit is copied first because shifting slots 0 to i - 1 up by one overwrites slot
            // i. A remembered failure counts as a hit as well and returns null without trying the
            // file again.
            DtzCacheSlot hit = DTZ_table[i];
            memmove(&DTZ_table[1], &DTZ_table[0], i * sizeof(DtzCacheSlot));
            DTZ_table[0] = hit;
            return hit.table;
        }
    }

    MaterialSlot* found = find_table(key);
    if (!found) return nullptr;
    TableHeader* wdl = found->table;
    int mirror       = key != wdl->material_key;
    char name[16];
    prt_str(pos, name, mirror);

    // The last record has to be freed before the shift overwrites the only pointer to it.
    free_dtz_table(DTZ_table[DTZ_ENTRIES - 1].table);
    memmove(&DTZ_table[1], &DTZ_table[0], (DTZ_ENTRIES - 1) * sizeof(DtzCacheSlot));
    // The slot is filled in before the file is tried, with a null table, so that each failure
    // below is remembered.
    DTZ_table[0] = { calc_key(pos, mirror), calc_key(pos, !mirror), nullptr };

    found = find_table(DTZ_table[0].key1);
    if (!found) return nullptr;
    wdl = found->table;

    // The encoding and pawn counts come from the win/draw/loss record, and the parser needs them.
    // The empty braces zero the new record, so its decoders are null if it has to be freed early.
    TableHeader* header;
    if (wdl->with_pawns) {
        DtzPawnTable* table   = new DtzPawnTable {};
        table->pawn_counts[0] = static_cast<WdlPawnTable*>(wdl)->pawn_counts[0];
        table->pawn_counts[1] = static_cast<WdlPawnTable*>(wdl)->pawn_counts[1];
        header                = table;
    } else {
        DtzPieceTable* table = new DtzPieceTable {};
        table->encoding      = static_cast<WdlPieceTable*>(wdl)->encoding;
        header               = table;
    }
    header->material_key = wdl->material_key;
    header->piece_count  = wdl->piece_count;
    header->is_symmetric = wdl->is_symmetric;
    header->with_pawns   = wdl->with_pawns;

    MapStatus status;
    header->mapped_base = map_file(name, ".rtbz", &header->mapping_handle, &status);
    if (status == TB_MAPPED && !init_table_dtz(header, name)) {
        fprintf(stderr, "Corrupted table.\n");
        // A damaged file is handled like one that cannot be mapped, so a single path below frees
        // the record.
        status = TB_UNMAPPABLE;
    }
    if (status != TB_MAPPED) {
        free_dtz_table(header);
        return nullptr;
    }
    header->loaded.store(1, std::memory_order_relaxed);
    DTZ_table[0].table = header;
    return header;
}
