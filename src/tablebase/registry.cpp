/*
 * Keeps the register of available tables. Candidate names for up to six pieces are tried against
 * the search directories, and each one found gets a record and its hash entries; a position's
 * material key then leads find_table to that record. Registration only checks that a file is
 * readable, and map_file maps it separately. tb_init_impl runs the cycle and may be called again,
 * in which case everything from the previous path is released first.
 */
#include "tablebase/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/bitboard.h"
#include "platform/output.h"
#include "tablebase/decoder.h"
#include "tablebase/indexing.h"
#include "tablebase/tablebases.h"

// King first, then strongest to weakest, so a type from 1 (pawn) to 5 (queen) is found at pchr[6 -
// type].
const char pchr[7] = "KQRBNP";

WdlPieceTable TB_piece[TBMAX_PIECE];
WdlPawnTable TB_pawn[TBMAX_PAWN];
int TBnum_piece;
int TBnum_pawn;
// Each row is a bucket for keys with equal top bits. Slots point into TB_piece and TB_pawn, which
// hold the records.
MaterialSlot TB_hash[1 << TB_HASHBITS][HSHMAX];
Mutex TB_MUTEX;

// Owns the text that the entries of paths point into, so both are released together.
static char* path_string;
static char** paths;
static int num_paths;
static int initialized;

// Multipliers of the material key, per piece code (type 1 pawn .. 5 queen, +8 second side).
static const uint64_t KeyMultipliers[16] = {
    0,
    0xec0ade190c0f6003ull, // first side: pawn
    0xd2fb81862830191full, // knight
    0xaadc1a2be446234dull, // bishop
    0x985deb9fc49333f9ull, // rook
    0xa3ec1abc71e90863ull, // queen
    0,
    0,
    0,
    0xa24f0f571bb202e7ull, // second side: pawn
    0xbaeb854cd3259441ull, // knight
    0xd5a4c95928f2fbe3ull, // bishop
    0xfd7866b439b94495ull, // rook
    0xd6e4e47d24962951ull, // queen
    0,
    0,
};

uint64_t get_pieces(const ProbePosition* pos, int code)
{
    uint64_t side = code < 8 ? pos->white : pos->black;
    switch (code & 7) {
        case TB_PAWN:
            return pos->pawns & side;
        case TB_KNIGHT:
            return pos->knights & side;
        case TB_BISHOP:
            return pos->bishops & side;
        case TB_ROOK:
            return pos->rooks & side;
        case TB_QUEEN:
            return pos->queens & side;
        case TB_KING:
            return pos->kings & side;
        default:
            return 0;
    }
}

// A sum with unsigned wrap-around, so piece order does not matter; kings are left out. Mirroring
// swaps the counts: KQvK gives multiplier 5 unmirrored and multiplier 13 mirrored.
static uint64_t key_from_counts(const int counts[16], int mirror)
{
    uint64_t key = 0;
    for (int code = TB_PAWN; code <= TB_QUEEN; code++) {
        int first  = mirror ? code + 8 : code;
        int second = mirror ? code : code + 8;
        key += (uint64_t)counts[first] * KeyMultipliers[code];
        key += (uint64_t)counts[second] * KeyMultipliers[code + 8];
    }
    return key;
}

uint64_t calc_key(const ProbePosition* pos, int mirror)
{
    int counts[16] = {};
    for (int code = TB_PAWN; code <= TB_QUEEN; code++) {
        counts[code]     = popcount(get_pieces(pos, code));
        counts[code + 8] = popcount(get_pieces(pos, code + 8));
    }
    return key_from_counts(counts, mirror);
}

// Counts the pieces of a table name such as "KRPvKR": White's before the 'v' at 0..7, Black's
// after it at 8..15, each at its piece code.
void count_name(const char* name, int counts[16])
{
    // Letters stand in code order, so position plus TB_PAWN is the type; other characters are
    // ignored. KRPvKR sets entries 6, 4, 1, 14 and 12 to 1.
    static const char Letters[] = "PNBRQK"; // TB_PAWN .. TB_KING
    memset(counts, 0, 16 * sizeof(int));
    int colour = 0;
    for (const char* c = name; *c; c++) {
        if (*c == 'v')
            colour = 8;
        else if (const char* letter = strchr(Letters, *c); letter)
            counts[colour + TB_PAWN + (int)(letter - Letters)]++;
    }
}

uint64_t calc_key_from_name(const char* name, int mirror)
{
    int counts[16];
    count_name(name, counts);
    return key_from_counts(counts, mirror);
}

// Writes each side strongest piece first, the order list_candidate_names uses; mirror puts Black's
// side before the 'v'. The buffer must hold all pieces, the 'v' and the terminator.
void prt_str(const ProbePosition* pos, char* name, int mirror)
{
    int first = mirror ? 8 : 0;
    for (int side = 0; side < 2; side++) {
        int colour = side == 0 ? first : first ^ 8;
        *name++    = 'K';
        for (int type = TB_QUEEN; type >= TB_PAWN; type--)
            for (int n = popcount(get_pieces(pos, colour + type)); n > 0; n--)
                *name++ = pchr[6 - type];
        if (side == 0) *name++ = 'v';
    }
    *name = 0;
}

// The top TB_HASHBITS bits choose the bucket. The table pointer is tested too, because an emptied
// slot holds key 0, which is also the key of two bare kings.
MaterialSlot* find_table(uint64_t key)
{
    MaterialSlot* bucket = TB_hash[key >> (64 - TB_HASHBITS)];
    for (int i = 0; i < HSHMAX; i++)
        if (bucket[i].key.load(std::memory_order_relaxed) == key && bucket[i].table)
            return &bucket[i];
    return nullptr;
}

void add_to_hash(TableHeader* table, uint64_t key)
{
    MaterialSlot* bucket = TB_hash[key >> (64 - TB_HASHBITS)];
    // Takes the first free slot. A full bucket ends the program, since HSHMAX is a fixed array
    // size.
    for (int i = 0; i < HSHMAX; i++) {
        if (!bucket[i].table) {
            bucket[i].key.store(key, std::memory_order_relaxed);
            bucket[i].table = table;
            return;
        }
    }
    fprintf(stderr, "HSHMAX too low!\n");
    exit(1);
}

void init_tb(const char* name)
{
    int counts[16];
    count_name(name, counts);
    uint64_t key    = key_from_counts(counts, 0);
    uint64_t mirror = key_from_counts(counts, 1);
    bool pawns      = counts[TB_PAWN] + counts[TB_PAWN + 8] > 0;

    TableHeader* header;
    if (pawns) {
        if (TBnum_pawn == TBMAX_PAWN) {
            fprintf(stderr, "TBMAX_PAWN limit too low!\n");
            exit(1);
        }
        WdlPawnTable* table = &TB_pawn[TBnum_pawn++];
        header              = table;
        // The leading side is the one with fewer pawns, unless it has none.
        int first  = counts[TB_PAWN];
        int second = counts[TB_PAWN + 8];
        // KPPvKP has 2 and 1 pawns, so Black leads and the counts become 1, 2. KPvK keeps 1, 0:
        // the leading count must not be zero, because those pawns choose the file record.
        if (second > 0 && (first == 0 || second < first)) {
            table->pawn_counts[0] = (uint8_t)second;
            table->pawn_counts[1] = (uint8_t)first;
        } else {
            table->pawn_counts[0] = (uint8_t)first;
            table->pawn_counts[1] = (uint8_t)second;
        }
    } else {
        if (TBnum_piece == TBMAX_PIECE) {
            fprintf(stderr, "TBMAX_PIECE limit too low!\n");
            exit(1);
        }
        WdlPieceTable* table = &TB_piece[TBnum_piece++];
        header               = table;
        // Counts the codes held by exactly one piece, kings included: KQvK has three and gets
        // encoding 0, KQQvK has only the two kings and gets 2.
        int unique           = 0;
        for (int code = 0; code < 16; code++) unique += counts[code] == 1;
        table->encoding = unique >= 3 ? 0 : 2;
    }

    int total = 0;
    for (int code = 0; code < 16; code++) total += counts[code];
    header->material_key = key;
    header->loaded.store(0, std::memory_order_relaxed);
    header->piece_count  = (uint8_t)total;
    header->is_symmetric = key == mirror;
    header->with_pawns   = pawns;
    if (total > TB_LARGEST.load(std::memory_order_relaxed))
        TB_LARGEST.store(total, std::memory_order_relaxed);

    // A position may have the colours either way round, so both keys lead to one record. Symmetric
    // material has a single key and is entered once.
    add_to_hash(header, key);
    if (key != mirror) add_to_hash(header, mirror);
}

// Builds directory + "/" + name + suffix into path; false when it does not fit.
static bool build_path(char* path, const char* dir, const char* name, const char* suffix)
{
    size_t dirLen = strlen(dir), nameLen = strlen(name), suffixLen = strlen(suffix);
    // The 1 is for the slash; the terminator fits because callers pass TB_MAX_PATH + 1 bytes.
    if (dirLen + 1 + nameLen + suffixLen > TB_MAX_PATH) return false;
    memcpy(path, dir, dirLen);
    path[dirLen] = '/';
    memcpy(path + dirLen + 1, name, nameLen);
    memcpy(path + dirLen + 1 + nameLen, suffix, suffixLen);
    path[dirLen + 1 + nameLen + suffixLen] = 0;
    return true;
}

// The first directory holding the file, as a full path; false when none does.
static bool find_file(const char* name, const char* suffix, char* path)
{
    for (int i = 0; i < num_paths; i++) {
        if (!build_path(path, paths[i], name, suffix)) return false;
        if (fileIsReadable(path)) return true;
    }
    return false;
}

// Leaves nothing open or mapped; it only tells whether a readable file exists in the search
// directories.
bool open_tb(const char* name, const char* suffix)
{
    char path[TB_MAX_PATH + 1];
    return find_file(name, suffix, path);
}

const uint8_t* map_file(
    const char* name, const char* suffix, FileMapping* mapping_out, MapStatus* status)
{
    char path[TB_MAX_PATH + 1];
    // Cleared first, so that release_file finds nothing to do after a failure.
    mapping_out->data = nullptr;
    mapping_out->size = 0;
    if (!find_file(name, suffix, path)) {
        *status = TB_MISSING;
        return nullptr;
    }

    // A file that cannot be mapped (an empty one, for instance) is refused; the game goes on.
    int error        = 0;
    MapResult result = mapFile(path, mapping_out, &error);
    if (result == MAP_NOT_FOUND) {
        *status = TB_MISSING;
        return nullptr;
    }
    if (result == MAP_SIZE_FAILED) {
        fprintf(stderr, "CreateFileMapping() failed.\n");
        *status = TB_UNMAPPABLE;
        return nullptr;
    }
    if (result == MAP_VIEW_FAILED) {
        fprintf(stderr, "MapViewOfFile() failed, name = %s%s, error = %lu.\n", name, suffix,
            (unsigned long)error);
        *status = TB_UNMAPPABLE;
        return nullptr;
    }
    *status = TB_MAPPED;
    return mapping_out->data;
}

void release_file(FileMapping* mapping)
{
    if (!mapping->data) return;
    int error = unmapFile(mapping);
    if (error) fprintf(stderr, "unmap failed, error code %d", error);
}

// No table is registered: the counts, the largest size and the key lookup emptied.
static void forget_tables()
{
    TBnum_piece = 0;
    TBnum_pawn  = 0;
    TB_LARGEST.store(0, std::memory_order_relaxed);
    for (auto& bucket : TB_hash)
        for (auto& slot : bucket) {
            slot.key.store(0, std::memory_order_relaxed);
            slot.table = nullptr;
        }
}

// No probe may run meanwhile, since this frees decoders a lookup could be reading. forget_tables
// comes last because the loops need the counts it clears.
static void release_all()
{
    free(path_string);
    free(paths);
    path_string = nullptr;
    paths       = nullptr;
    num_paths   = 0;

    for (int i = 0; i < TBnum_piece; i++) {
        WdlPieceTable* table = &TB_piece[i];
        release_file(&table->mapping_handle);
        table->mapped_base = nullptr;
        for (int s = 0; s < 2; s++) {
            free(table->decoder[s]);
            table->decoder[s] = nullptr;
        }
        table->loaded.store(0, std::memory_order_relaxed);
    }
    for (int i = 0; i < TBnum_pawn; i++) {
        WdlPawnTable* table = &TB_pawn[i];
        release_file(&table->mapping_handle);
        table->mapped_base = nullptr;
        for (int f = 0; f < 4; f++)
            for (int s = 0; s < 2; s++) {
                free(table->file[f].decoder[s]);
                table->file[f].decoder[s] = nullptr;
            }
        table->loaded.store(0, std::memory_order_relaxed);
    }
    release_dtz_cache();
    forget_tables();
}

// Lists each material of three to six pieces once, 510 names in all, so names needs that many
// rows. Within a side each index starts at the one before it, so QR appears but RQ does not.
int list_candidate_names(char (*names)[16])
{
    int n         = 0;
    const char* L = pchr;
    for (int i = 1; i < 6; i++) {
        snprintf(names[n++], 16, "K%cvK", L[i]);
    }
    // One table serves both colour assignments, so KQvKR is listed and KRvKQ is not.
    for (int i = 1; i < 6; i++)
        for (int j = i; j < 6; j++) {
            snprintf(names[n++], 16, "K%cvK%c", L[i], L[j]);
        }
    for (int i = 1; i < 6; i++)
        for (int j = i; j < 6; j++) {
            snprintf(names[n++], 16, "K%c%cvK", L[i], L[j]);
        }
    // The sides differ in size, so no swapped duplicate can arise and the lone piece runs through
    // all five kinds: 15 pairs give 75 names.
    for (int i = 1; i < 6; i++)
        for (int j = i; j < 6; j++)
            for (int k = 1; k < 6; k++) {
                snprintf(names[n++], 16, "K%c%cvK%c", L[i], L[j], L[k]);
            }
    for (int i = 1; i < 6; i++)
        for (int j = i; j < 6; j++)
            for (int k = j; k < 6; k++) {
                snprintf(names[n++], 16, "K%c%c%cvK", L[i], L[j], L[k]);
            }
    // The second pair never precedes the first, which avoids colour-swapped duplicates. For QR (1,
    // 2) and k = 1, l starts at 2: KQRvKQR is listed, while KQRvKQQ is already covered by KQQvKQR.
    for (int i = 1; i < 6; i++)
        for (int j = i; j < 6; j++)
            for (int k = i; k < 6; k++)
                for (int l = (k == i) ? j : k; l < 6; l++) {
                    snprintf(names[n++], 16, "K%c%cvK%c%c", L[i], L[j], L[k], L[l]);
                }
    for (int i = 1; i < 6; i++)
        for (int j = i; j < 6; j++)
            for (int k = j; k < 6; k++)
                for (int l = 1; l < 6; l++) {
                    snprintf(names[n++], 16, "K%c%c%cvK%c", L[i], L[j], L[k], L[l]);
                }
    for (int i = 1; i < 6; i++)
        for (int j = i; j < 6; j++)
            for (int k = j; k < 6; k++)
                for (int l = k; l < 6; l++) {
                    snprintf(names[n++], 16, "K%c%c%c%cvK", L[i], L[j], L[k], L[l]);
                }

    return n;
}

void tb_init_impl(const char* path)
{
    // The index tables do not depend on the path, so only the first call builds them.
    if (initialized)
        release_all();
    else {
        init_indices();
        initialized = 1;
    }

    // Without a path no table is registered, but the update still runs because TB_LARGEST may just
    // have dropped to 0.
    if (!path || !*path || !strcmp(path, "<empty>")) {
        tablebasesUpdateProbePieces();
        return;
    }

    size_t length = strlen(path);
    path_string   = (char*)malloc(length + 1);
    memcpy(path_string, path, length + 1);
    num_paths = 0;
    // An entry starts at a character other than ';' that is first or follows a ';', so empty
    // entries vanish: "a;;b" counts 2.
    for (size_t i = 0; i < length; i++)
        if (path_string[i] != ';' && (i == 0 || path_string[i - 1] == ';')) num_paths++;
    // At least one element, so a path made only of separators does not ask malloc for zero bytes.
    paths = (char**)malloc((num_paths ? num_paths : 1) * sizeof(char*));
    int n = 0;
    for (size_t i = 0; i < length; i++) {
        if (path_string[i] != ';' && (i == 0 || path_string[i - 1] == ';'))
            paths[n++] = &path_string[i];
    }
    // Separators become terminators only now, because both scans above recognise an entry by the
    // ';' before it.
    for (size_t i = 0; i < length; i++)
        if (path_string[i] == ';') path_string[i] = 0;

    forget_tables();
    clear_dtz_cache();

    static char names[TB_CANDIDATES][16];
    int count = list_candidate_names(names);
    // The .rtbw file alone decides registration, so the number printed below counts those files.
    for (int i = 0; i < count; i++)
        if (open_tb(names[i], ".rtbw")) init_tb(names[i]);

    tablebasesUpdateProbePieces();
    printOutput("info string found %d tablebases\n", TBnum_piece + TBnum_pawn);
}
