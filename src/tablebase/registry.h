#pragma once

// The tablebase registry: the probe position record, material keys and table names, the
// records of every registered win/draw/loss table and the hash that finds them, and finding,
// mapping and releasing table files in the SyzygyPath directories.

#include <atomic>
#include <cstdint>

#include "platform/filemap.h"
#include "platform/thread.h"

// The prober's own compact position.
struct ProbePosition {
    uint64_t white;
    uint64_t black;
    uint64_t kings;
    uint64_t queens;
    uint64_t rooks;
    uint64_t bishops;
    uint64_t knights;
    uint64_t pawns;
    uint8_t fifty_counter;
    uint8_t ep_square; // 0 when there is none
    uint8_t white_to_move;
};

// Piece codes of the prober: type 1 pawn .. 6 king, plus 8 for the second colour.
enum : int { TB_PAWN = 1, TB_KNIGHT = 2, TB_BISHOP = 3, TB_ROOK = 4, TB_QUEEN = 5, TB_KING = 6 };

constexpr int TB_PIECES   = 6; // the most pieces a table can have
constexpr int TBMAX_PIECE = 254;
constexpr int TBMAX_PAWN  = 256;
constexpr int TB_HASHBITS = 10;
constexpr int HSHMAX      = 5;
constexpr int TB_MAX_PATH = 259;

extern const char pchr[7]; // "KQRBNP"

struct PairCodeTable;

// The start shared by every table record (win/draw/loss and distance-to-zero).
struct TableHeader {
    const uint8_t* mapped_base; // null while not mapped
    uint64_t material_key; // key of the name as written
    FileMapping mapping_handle;
    std::atomic<uint8_t> loaded; // mapped and decoded; published with release ordering
    uint8_t piece_count;
    uint8_t is_symmetric;
    uint8_t with_pawns;
};

struct WdlPieceTable : TableHeader {
    uint8_t encoding; // 0: three or more unique pieces, 2: only the kings are unique
    PairCodeTable* decoder[2];
    int32_t index_factor[2][TB_PIECES];
    uint8_t piece_code[2][TB_PIECES];
    uint8_t group_len[2][TB_PIECES];
};

struct WdlFileRecord {
    PairCodeTable* decoder[2];
    int32_t index_factor[2][TB_PIECES];
    uint8_t piece_code[2][TB_PIECES];
    uint8_t group_len[2][TB_PIECES];
};

struct WdlPawnTable : TableHeader {
    uint8_t pawn_counts[2]; // the leading side's pawns, then the other side's
    WdlFileRecord file[4];
};

struct MaterialSlot {
    std::atomic<uint64_t> key; // set to 0 when the table's file proved unusable
    TableHeader* table; // null for an empty slot
};

extern WdlPieceTable TB_piece[TBMAX_PIECE];
extern WdlPawnTable TB_pawn[TBMAX_PAWN];
extern int TBnum_piece;
extern int TBnum_pawn;
extern MaterialSlot TB_hash[1 << TB_HASHBITS][HSHMAX];
extern Mutex TB_MUTEX;

// Squares of one piece code; 0 for a code that names no piece.
uint64_t get_pieces(const ProbePosition* pos, int code);

uint64_t calc_key(const ProbePosition* pos, int mirror);
// Counts the pieces of a table name into sixteen counters indexed by piece code.
void count_name(const char* name, int counts[16]);
// Key of a name such as "KRPvKR"; the sides exchanged when mirror is non-zero.
uint64_t calc_key_from_name(const char* name, int mirror);
void prt_str(const ProbePosition* pos, char* name, int mirror); // name holds 16 bytes

// The slot whose key is the position's material key, or null.
MaterialSlot* find_table(uint64_t key);

// Every table name the registration tries, in order; of a name and its colour-swapped twin
// only one is listed. Returns the count (TB_CANDIDATES).
constexpr int TB_CANDIDATES = 510;
int list_candidate_names(char (*names)[16]);

void init_tb(const char* name);
void add_to_hash(TableHeader* table, uint64_t key);

// Whether name + suffix exists in one of the directories (the first one is used).
bool open_tb(const char* name, const char* suffix);

enum MapStatus { TB_MAPPED, TB_MISSING, TB_UNMAPPABLE };
// Maps name + suffix read-only; null unless the status is TB_MAPPED. A file that exists but
// cannot be mapped prints the mapping message.
const uint8_t* map_file(
    const char* name, const char* suffix, FileMapping* mapping_out, MapStatus* status);
void release_file(FileMapping* mapping);
