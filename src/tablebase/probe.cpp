/*
 * Looks positions up in the stored endgame tables and adds what those leave out. A lookup derives
 * a material key, finds the table, orients the position to the stored colours and turns its
 * squares into an index for decompression. Stored values take no account of captures, so probe_ab
 * searches captures and promotions before reading the win/draw/loss table, and probe_wdl and
 * probe_dtz then weigh in en passant. A lookup writes *success only when it cannot answer, so
 * callers set it nonzero first, and a zero ends the whole probe.
 */
#include "tablebase/probe.h"

#include "board/attacks.h"
#include "tablebase/decoder.h"
#include "tablebase/indexing.h"

// Indexed by WDL + 2: the DTZ of a move that zeroes the fifty-move counter at once, so a spoiled
// win (1) gives 101.
const int wdl_to_dtz[5] = { -1, -101, 0, 101, 1 };
// Indexed by WDL + 2: which map_start entry applies, for instance 1 for a loss. The draw entry
// goes unused, since probe_dtz answers draws without a table.
const int wdl_to_map[5] = { 1, 3, 0, 2, 0 };
// The flag saying that distances for a loss (8) or a win (4) are stored in half-moves already; the
// other outcomes have none.
const int pa_flags[5]   = { 8, 0, 0, 0, 4 };

uint64_t tb_king_attacks(int sq) { return kingAttacks(sq); }
uint64_t tb_knight_attacks(int sq) { return knightAttacks(sq); }
uint64_t tb_bishop_attacks(int sq, uint64_t occupied) { return bishopAttacks(sq, occupied); }
uint64_t tb_rook_attacks(int sq, uint64_t occupied) { return rookAttacks(sq, occupied); }
uint64_t tb_queen_attacks(int sq, uint64_t occupied) { return queenAttacks(sq, occupied); }
uint64_t tb_pawn_attacks(int sq, int white) { return pawnAttacks(white ? WHITE : BLACK, sq); }

static constexpr uint64_t Rank1 = 0xffull, Rank2 = 0xffull << 8, Rank4 = 0xffull << 24;
static constexpr uint64_t Rank5 = 0xffull << 32, Rank7 = 0xffull << 48, Rank8 = 0xffull << 56;

// From e2 (12) to e4 (28) gives 28 + 12 * 64 = 796; a promotion code adds a multiple of 4096.
static ProbeMove make_probe_move(int from, int to, int promotion)
{
    return (ProbeMove)(to | (from << 6) | (promotion << 12));
}

static uint64_t sideToMove(const ProbePosition* pos)
{
    return pos->white_to_move ? pos->white : pos->black;
}
static uint64_t sideNotToMove(const ProbePosition* pos)
{
    return pos->white_to_move ? pos->black : pos->white;
}

// Whether sq is attacked by the pieces of the set `by`.
static bool attacked_by(const ProbePosition* pos, int sq, uint64_t by, int byWhite)
{
    // Attacks are looked up from sq outwards: a rook on sq hits exactly the squares from which a
    // rook hits sq, so one lookup per piece kind finds its attackers.
    uint64_t occupied = pos->white | pos->black;
    if (tb_king_attacks(sq) & pos->kings & by) return true;
    if (tb_rook_attacks(sq, occupied) & (pos->queens | pos->rooks) & by) return true;
    if (tb_bishop_attacks(sq, occupied) & (pos->queens | pos->bishops) & by) return true;
    if (tb_knight_attacks(sq) & pos->knights & by) return true;
    // A pawn of byWhite attacks sq when a pawn of the other colour on sq would attack it.
    return tb_pawn_attacks(sq, !byWhite) & pos->pawns & by;
}

bool tb_in_check(const ProbePosition* pos)
{
    uint64_t king = pos->kings & sideToMove(pos);
    return king && attacked_by(pos, __builtin_ctzll(king), sideNotToMove(pos), !pos->white_to_move);
}

// Legality is checked last, so next is filled even when the result is 0. It must not be the same
// object as pos, which is still read after next has been partly written.
int do_move(ProbePosition* next, const ProbePosition* pos, ProbeMove move)
{
    int to = probe_move_to(move), from = probe_move_from(move);
    int promotion    = probe_move_promotion(move);
    uint64_t fromBit = 1ull << from, toBit = 1ull << to;
    uint64_t movedPawn = pos->pawns & fromBit;
    bool capture       = ((pos->white | pos->black) & toBit) != 0;

    next->white_to_move = !pos->white_to_move;
    // Treats the two colour sets and six piece sets as one array, so they must stay adjacent in
    // ProbePosition with white first. Clearing the destination in every set removes a captured
    // piece before the mover lands there.
    const uint64_t* in  = &pos->white;
    uint64_t* out       = &next->white;
    for (int i = 0; i < 8; i++) {
        uint64_t b = in[i] & ~(fromBit | toBit);
        out[i]     = (in[i] & fromBit) ? b | toBit : b;
    }
    next->ep_square = 0;

    if (promotion) {
        next->pawns &= ~toBit;
        uint64_t* target = promotion == 1 ? &next->queens
            : promotion == 2              ? &next->rooks
            : promotion == 3              ? &next->bishops
                                          : &next->knights;
        *target |= toBit;
        next->fifty_counter = 0;
    } else if (movedPawn) {
        next->fifty_counter = 0;
        // The en passant square is recorded only if an enemy pawn could use it. For 12 to 28 it is
        // 20, and a white pawn's attacks from 20, squares 27 and 29, are where a black pawn would
        // have to stand.
        if ((fromBit & Rank2) && (toBit & Rank4)
            && (tb_pawn_attacks(from + 8, 1) & pos->pawns & pos->black))
            next->ep_square = (uint8_t)(from + 8);
        else if ((fromBit & Rank7) && (toBit & Rank5)
            && (tb_pawn_attacks(from - 8, 0) & pos->pawns & pos->white))
            next->ep_square = (uint8_t)(from - 8);
        else if (to == pos->ep_square) {
            // The captured pawn is not on the destination, so the loop above left it: a white
            // capture onto 44 removes the pawn on 36.
            uint64_t captured = 1ull << (pos->white_to_move ? to - 8 : to + 8);
            next->white &= ~captured;
            next->black &= ~captured;
            next->pawns &= ~captured;
        }
    } else if (capture)
        next->fifty_counter = 0;
    else // counts up to 255 and stays there, so that a quiet move is never taken for a zeroing one
        next->fifty_counter = pos->fifty_counter < 255 ? pos->fifty_counter + 1 : 255;

    // The mover's king must not be attacked in the new position.
    uint64_t mover = pos->white_to_move ? next->white : next->black;
    uint64_t them  = pos->white_to_move ? next->black : next->white;
    uint64_t king  = next->kings & mover;
    return king && !attacked_by(next, __builtin_ctzll(king), them, !pos->white_to_move);
}

static ProbeMove* add_moves(ProbeMove* moves, int from, uint64_t targets)
{
    while (targets) {
        int to   = __builtin_ctzll(targets);
        *moves++ = make_probe_move(from, to, 0);
        targets &= targets - 1;
    }
    return moves;
}

static ProbeMove* add_pawn_moves(ProbeMove* moves, int from, uint64_t targets)
{
    while (targets) {
        int to = __builtin_ctzll(targets);
        targets &= targets - 1;
        // A pawn reaches either back rank only by promoting, so its colour need not be known. The
        // codes 1, 4, 2, 3 are queen, knight, rook and bishop.
        if ((1ull << to) & (Rank1 | Rank8)) {
            *moves++ = make_probe_move(from, to, 1);
            *moves++ = make_probe_move(from, to, 4);
            *moves++ = make_probe_move(from, to, 2);
            *moves++ = make_probe_move(from, to, 3);
        } else
            *moves++ = make_probe_move(from, to, 0);
    }
    return moves;
}

// Moves of the king, queens, rooks, bishops and knights of the side to move onto targets.
static ProbeMove* add_piece_moves(const ProbePosition* pos, ProbeMove* moves, uint64_t targets)
{
    // Targets of ~us give quiet moves and captures, the enemy set captures alone. King safety is
    // left to do_move.
    uint64_t us = sideToMove(pos), occupied = pos->white | pos->black;
    for (uint64_t b = pos->kings & us; b; b &= b - 1) {
        int sq = __builtin_ctzll(b);
        moves  = add_moves(moves, sq, tb_king_attacks(sq) & targets);
    }
    for (uint64_t b = pos->queens & us; b; b &= b - 1) {
        int sq = __builtin_ctzll(b);
        moves  = add_moves(moves, sq, tb_queen_attacks(sq, occupied) & targets);
    }
    for (uint64_t b = pos->rooks & us; b; b &= b - 1) {
        int sq = __builtin_ctzll(b);
        moves  = add_moves(moves, sq, tb_rook_attacks(sq, occupied) & targets);
    }
    for (uint64_t b = pos->bishops & us; b; b &= b - 1) {
        int sq = __builtin_ctzll(b);
        moves  = add_moves(moves, sq, tb_bishop_attacks(sq, occupied) & targets);
    }
    for (uint64_t b = pos->knights & us; b; b &= b - 1) {
        int sq = __builtin_ctzll(b);
        moves  = add_moves(moves, sq, tb_knight_attacks(sq) & targets);
    }
    return moves;
}

// The single push of the pawn on sq, and its double push from its first rank, where the
// squares are empty.
static uint64_t pawn_push_targets(int sq, bool white, uint64_t occupied)
{
    uint64_t targets = 0;
    int ahead        = white ? sq + 8 : sq - 8;
    if (!(occupied & (1ull << ahead))) {
        targets |= 1ull << ahead;
        // The double push is tried only once the square ahead is known to be empty: a pawn on 12
        // needs both 20 and 28 free.
        int twice = white ? sq + 16 : sq - 16;
        if (((1ull << sq) & (white ? Rank2 : Rank7)) && !(occupied & (1ull << twice)))
            targets |= 1ull << twice;
    }
    return targets;
}

static bool pawn_attacks_ep(const ProbePosition* pos, int sq)
{
    return pos->ep_square && (tb_pawn_attacks(sq, pos->white_to_move) & (1ull << pos->ep_square));
}

ProbeMove* gen_moves(const ProbePosition* pos, ProbeMove* moves)
{
    uint64_t us = sideToMove(pos), them = sideNotToMove(pos), occupied = pos->white | pos->black;
    int white = pos->white_to_move;
    moves     = add_piece_moves(pos, moves, ~us);
    for (uint64_t b = pos->pawns & us; b; b &= b - 1) {
        int sq = __builtin_ctzll(b);
        // The en passant square is empty and so missing from the attacks on enemy pieces; the
        // capture needs its own entry.
        if (pawn_attacks_ep(pos, sq)) *moves++ = make_probe_move(sq, pos->ep_square, 0);
        uint64_t targets
            = (tb_pawn_attacks(sq, white) & them) | pawn_push_targets(sq, white, occupied);
        moves = add_pawn_moves(moves, sq, targets);
    }
    return moves;
}

ProbeMove* gen_captures(const ProbePosition* pos, ProbeMove* moves)
{
    uint64_t us = sideToMove(pos), them = sideNotToMove(pos), occupied = pos->white | pos->black;
    int white = pos->white_to_move;
    moves     = add_piece_moves(pos, moves, them);
    for (uint64_t b = pos->pawns & us; b; b &= b - 1) {
        int sq = __builtin_ctzll(b);
        if (pawn_attacks_ep(pos, sq)) *moves++ = make_probe_move(sq, pos->ep_square, 0);
        moves     = add_pawn_moves(moves, sq, tb_pawn_attacks(sq, white) & them);
        int ahead = white ? sq + 8 : sq - 8;
        // A push to the last rank changes the material as a capture does, so its value comes from
        // another table and has to be searched.
        if (((1ull << sq) & (white ? Rank7 : Rank2)) && !(occupied & (1ull << ahead)))
            moves = add_pawn_moves(moves, sq, 1ull << ahead);
    }
    return moves;
}

static bool is_ep_capture(const ProbePosition* pos, ProbeMove move)
{
    // The origin must hold a pawn: a knight moving to the same square makes an ordinary move.
    return pos->ep_square && probe_move_to(move) == pos->ep_square
        && (pos->pawns & sideToMove(pos) & (1ull << probe_move_from(move)));
}

// Side index, square flip and colour flip of a table lookup.
struct Orientation {
    int side;
    // XORed into squares; 56 mirrors the ranks, turning a1 (0) into a8 (56).
    int square_flip;
    // XORed into piece codes; 8 swaps the colours.
    int colour_flip;
};

// A table has fixed colours, so a position with them reversed is flipped into its view. If Black
// holds the queen and the table is KQvK, the keys differ and codes and ranks are flipped; Black to
// move then reads side 0, the queen's side. With equal material on both sides, positions with
// Black to move are flipped and side 0 serves both.
static Orientation orientation(const TableHeader* table, const ProbePosition* pos, uint64_t key)
{
    bool black = !pos->white_to_move;
    if (table->is_symmetric) return { 0, black ? 56 : 0, black ? 8 : 0 };
    if (key == table->material_key) return { black ? 1 : 0, 0, 0 };
    return { black ? 0 : 1, 56, 8 };
}

// Fetches the squares of the pieces named by codes[from..num) into squares, each kind in
// increasing square order; false when a kind is missing or there are more pieces than places.
static bool fetch_squares(const ProbePosition* pos, const uint8_t* codes, int from, int num,
    int colour_flip, int square_flip, int* squares)
{
    // codes[i] names the kind of a whole run: the inner loop moves i past its pieces, so the next
    // pass begins at the next kind.
    for (int i = from; i < num;) {
        uint64_t b = get_pieces(pos, codes[i] ^ colour_flip);
        if (!b) return false;
        for (; b; b &= b - 1) {
            if (i >= num) return false;
            squares[i++] = __builtin_ctzll(b) ^ square_flip;
        }
    }
    return true;
}

// Index of a pawnless position inside one stored table.
static bool piece_index(const ProbePosition* pos, const uint8_t* codes, const uint8_t* group_len,
    const int32_t* factor, int num, int encoding, int colour_flip, uint64_t* idx)
{
    int squares[TB_PIECES];
    // No square flip is needed, because encode_piece treats mirrored boards alike when there are
    // no pawns.
    if (!fetch_squares(pos, codes, 0, num, colour_flip, 0, squares)) return false;
    *idx = encode_piece(num, encoding, group_len, squares, factor);
    return true;
}

// The leading file of a pawn position, and its leading pawns in squares[0..).
static bool leading_pawns(const ProbePosition* pos, int lead_code, int lead, int colour_flip,
    int square_flip, int* squares, int* file)
{
    uint64_t b = get_pieces(pos, lead_code ^ colour_flip);
    // The count must match before anything is written, which keeps the loop within the lead
    // places.
    if (__builtin_popcountll(b) != lead) return false;
    for (int i = 0; b; b &= b - 1) squares[i++] = __builtin_ctzll(b) ^ square_flip;
    *file = pawn_file(lead, squares);
    return true;
}

// The stored win/draw/loss value of a position (no captures considered).
static int probe_wdl_table(const ProbePosition* pos, int* success)
{
    uint64_t key = calc_key(pos, 0);
    // Kings add nothing to the key. *success keeps the nonzero value given by the caller.
    if (key == 0) return 0; // two bare kings

    MaterialSlot* slot = find_table(key);
    if (!slot || !ensure_wdl_loaded(slot, pos, key)) {
        *success = 0;
        return 0;
    }
    TableHeader* table = slot->table;
    Orientation o      = orientation(table, pos, key);
    int num            = table->piece_count;
    const PairCodeTable* decoder;
    uint64_t idx;

    if (!table->with_pawns) {
        WdlPieceTable* t = static_cast<WdlPieceTable*>(table);
        decoder          = t->decoder[o.side];
        if (!decoder
            || !piece_index(pos, t->piece_code[o.side], t->group_len[o.side],
                t->index_factor[o.side], num, t->encoding, o.colour_flip, &idx)) {
            *success = 0;
            return 0;
        }
    } else {
        WdlPawnTable* t = static_cast<WdlPawnTable*>(table);
        int squares[TB_PIECES], f;
        // The lead pawns pick the file record, and that record gives the order of the other
        // pieces. Their own code is therefore read from file 0, before the file is known.
        if (!leading_pawns(pos, t->file[0].piece_code[0][0], t->pawn_counts[0], o.colour_flip,
                o.square_flip, squares, &f)) {
            *success = 0;
            return 0;
        }
        WdlFileRecord* file = &t->file[f];
        decoder             = file->decoder[o.side];
        // Fetching starts behind the lead pawns; fetching those again would undo the order
        // pawn_file gave them.
        if (!decoder
            || !fetch_squares(pos, file->piece_code[o.side], t->pawn_counts[0], num, o.colour_flip,
                o.square_flip, squares)) {
            *success = 0;
            return 0;
        }
        idx = encode_pawn(
            num, t->pawn_counts, file->group_len[o.side], squares, file->index_factor[o.side]);
    }

    int value = decompress_pairs(decoder, idx);
    if (value > 4) { // only a damaged table stores such a value
        *success = 0;
        return 0;
    }
    return value - 2;
}

// Returns the best of the captures, the promotions and the stored value, as a negamax search
// between alpha and beta. It ends because each searched move uses up a piece or a pawn. En passant
// captures are skipped and left to the callers.
int probe_ab(const ProbePosition* pos, int alpha, int beta, int* success)
{
    ProbeMove moves[TB_MAX_MOVES];
    ProbeMove* end = gen_captures(pos, moves);
    ProbePosition next;
    for (ProbeMove* m = moves; m < end; m++) {
        if (is_ep_capture(pos, *m) || !do_move(&next, pos, *m)) continue;
        int v = -probe_ab(&next, -beta, -alpha, success);
        if (*success == 0) return 0;
        if (v > alpha) {
            if (v >= beta) {
                *success = 2;
                return v;
            }
            alpha = v;
        }
    }

    int v = probe_wdl_table(pos, success);
    if (*success == 0) return 0;
    // Only a strictly better stored value counts as the table's own. If a capture gave 1 and the
    // table holds 0 or 1, the result is 1 with success 2, which tells probe_dtz that a zeroing
    // move wins; if both are -2, success is 1.
    if (v > alpha) {
        *success = 1;
        return v;
    }
    *success = alpha > 0 ? 2 : 1;
    return alpha;
}

// Whether a move of gen_moves other than an en passant capture is legal.
static bool has_legal_non_ep_move(const ProbePosition* pos)
{
    // Separates a forced en passant capture from an optional one: a losing capture replaces a draw
    // only when this finds nothing.
    ProbeMove moves[TB_MAX_MOVES];
    ProbeMove* end = gen_moves(pos, moves);
    ProbePosition next;
    for (ProbeMove* m = moves; m < end; m++)
        if (!is_ep_capture(pos, *m) && do_move(&next, pos, *m)) return true;
    return false;
}

bool has_legal_move(const ProbePosition* pos)
{
    ProbeMove moves[TB_MAX_MOVES];
    ProbeMove* end = gen_moves(pos, moves);
    ProbePosition next;
    for (ProbeMove* m = moves; m < end; m++)
        if (do_move(&next, pos, *m)) return true;
    return false;
}

// The best value of the legal en passant captures, -3 when there is none; false on failure.
static bool best_ep_capture(const ProbePosition* pos, int* best, int* success)
{
    *best = -3;
    if (!pos->ep_square) return true;
    // An enemy pawn's attacks from the en passant square are the squares from which the mover's
    // pawns can capture there, two at most.
    uint64_t pawns
        = pos->pawns & sideToMove(pos) & tb_pawn_attacks(pos->ep_square, !pos->white_to_move);
    ProbePosition next;
    for (; pawns; pawns &= pawns - 1) {
        ProbeMove move = make_probe_move(__builtin_ctzll(pawns), pos->ep_square, 0);
        if (!do_move(&next, pos, move)) continue;
        // The position after the capture has no en passant square, so probe_ab is enough.
        int v = -probe_ab(&next, -2, 2, success);
        if (*success == 0) return false;
        if (v > *best) *best = v;
    }
    return true;
}

int probe_wdl(const ProbePosition* pos, int* success)
{
    *success = 1;
    int v    = probe_ab(pos, -2, 2, success);
    if (*success == 0) return 0;
    if (!pos->ep_square) return v;

    int e;
    if (!best_ep_capture(pos, &e, success)) return 0;
    if (e > -3) {
        // Say v is 0 and the capture gives -2. If the draw is a stalemate that overlooks the
        // capture, the capture has to be played and the result is -2; if another legal move
        // exists, the draw stands.
        if (e >= v)
            v = e;
        else if (v == 0 && !has_legal_non_ep_move(pos))
            v = e; // the en passant capture is forced
    }
    return v;
}

// The stored distance-to-zero value, or *success = -1 when the table stores the other side.
static int probe_dtz_table(const ProbePosition* pos, int wdl, int* success)
{
    TableHeader* table = load_dtz_table(pos);
    if (!table) {
        *success = 0;
        return 0;
    }
    uint64_t key  = calc_key(pos, 0);
    Orientation o = orientation(table, pos, key);
    int num       = table->piece_count;
    const PairCodeTable* decoder;
    uint64_t idx;
    int flags;
    const uint16_t* map_start;
    const uint8_t* value_map;
    uint32_t value_map_len;

    if (!table->with_pawns) {
        DtzPieceTable* t = static_cast<DtzPieceTable*>(table);
        flags            = t->value_flags;
        // Bit 0 of the flags names the one side stored. For the other side, -1 asks probe_dtz to
        // search one ply deeper. Symmetric material has a single view, so the bit is not
        // consulted.
        if (!table->is_symmetric && (flags & 1) != o.side) {
            *success = -1;
            return 0;
        }
        decoder = t->decoder;
        if (!decoder
            || !piece_index(pos, t->piece_code, t->group_len, t->index_factor, num, t->encoding,
                o.colour_flip, &idx)) {
            *success = 0;
            return 0;
        }
        map_start     = t->map_start;
        value_map     = t->value_map;
        value_map_len = t->value_map_len;
    } else {
        DtzPawnTable* t = static_cast<DtzPawnTable*>(table);
        int squares[TB_PIECES], f;
        if (!leading_pawns(pos, t->file[0].piece_code[0], t->pawn_counts[0], o.colour_flip,
                o.square_flip, squares, &f)) {
            *success = 0;
            return 0;
        }
        flags = t->value_flags[f];
        if ((flags & 1) != o.side) {
            // A symmetric table is always read for side 0; one that claims to store the other
            // side is damaged, and searching one ply further would never reach a stored side.
            *success = table->is_symmetric ? 0 : -1;
            return 0;
        }
        DtzFileRecord* file = &t->file[f];
        decoder             = file->decoder;
        if (!decoder
            || !fetch_squares(pos, file->piece_code, t->pawn_counts[0], num, o.colour_flip,
                o.square_flip, squares)) {
            *success = 0;
            return 0;
        }
        idx       = encode_pawn(num, t->pawn_counts, file->group_len, squares, file->index_factor);
        map_start = t->map_start[f];
        value_map = t->value_map;
        value_map_len = t->value_map_len;
    }

    int res = decompress_pairs(decoder, idx);
    // With this bit set, the decoded number is an offset into a list of distances whose start
    // depends on the outcome: start 10 and number 3 read value_map[13].
    if (flags & 2) {
        uint32_t at = map_start[wdl_to_map[wdl + 2]] + (uint32_t)res;
        if (at >= value_map_len) { // only a damaged table points outside its value map
            *success = 0;
            return 0;
        }
        res = value_map[at];
    }
    // Doubling turns moves into half-moves. A stored 7 for a win stays 7 with flag 4 set and
    // becomes 14 without it; for outcomes -1 and 1 it is doubled regardless.
    if (!(flags & pa_flags[wdl + 2]) || (wdl & 1)) res *= 2;
    return res;
}

// Tries the cheapest answer first: a draw, a winning capture or promotion, a winning pawn move,
// the table, and last a search one ply deeper. Unless a probe fails, each route then passes
// through the en passant step.
int probe_dtz(const ProbePosition* pos, int* success)
{
    *success = 1;
    int wdl  = probe_ab(pos, -2, 2, success);
    if (*success == 0) return 0;

    int dtz;
    ProbePosition next;
    if (wdl == 0)
        dtz = 0;
    else if (*success == 2)
        dtz = wdl == 2 ? 1 : 101;
    else {
        if (wdl > 0) {
            // A winning pawn move zeroes at once.
            bool white  = pos->white_to_move;
            uint64_t us = sideToMove(pos), occupied = pos->white | pos->black;
            for (uint64_t b = pos->pawns & us; b; b &= b - 1) {
                int sq = __builtin_ctzll(b);
                ProbeMove moves[16];
                ProbeMove* end = add_pawn_moves(moves, sq, pawn_push_targets(sq, white, occupied));
                for (ProbeMove* m = moves; m < end; m++) {
                    if (!do_move(&next, pos, *m)) continue;
                    // The narrow window only asks whether the opponent loses as badly as wdl
                    // promises: -2 to -1 for wdl 2, -2 to 0 for wdl 1. After a double push that
                    // allows en passant, probe_ab would miss that reply, so probe_wdl is used.
                    int v = next.ep_square == 0 ? -probe_ab(&next, -2, -wdl + 1, success)
                                                : -probe_wdl(&next, success);
                    if (*success == 0) return 0;
                    if (v == wdl) {
                        dtz = wdl == 2 ? 1 : 101;
                        goto en_passant;
                    }
                }
            }
        }

        int res = probe_dtz_table(pos, wdl, success);
        if (*success == 0) return 0;
        // The table counts from zero, hence the added base: wdl 2 with 6 gives 7, wdl -2 with 6
        // gives -7, wdl 1 with 4 gives 105.
        if (*success > 0)
            dtz = wdl_to_dtz[wdl + 2] + (wdl > 0 ? res : -res);
        else {
            // The table stores the other side to move: one ply further.
            ProbeMove moves[TB_MAX_MOVES];
            ProbeMove* end = gen_moves(pos, moves);
            if (wdl > 0) {
                int best = 65535;
                for (ProbeMove* m = moves; m < end; m++) {
                    // A counter of zero marks a capture or pawn move, as a quiet move leaves at
                    // least 1. Winning ones were found above or are weighed at en_passant.
                    if (!do_move(&next, pos, *m) || next.fifty_counter == 0) continue;
                    int v = -probe_dtz(&next, success);
                    if (*success == 0) return 0;
                    // A mate ends the count: the mating move itself is the last half-move.
                    if (v == 1 && tb_in_check(&next) && !has_legal_move(&next))
                        best = 1;
                    else if (v > 0 && v + 1 < best)
                        best = v + 1;
                }
                dtz = best;
            } else {
                // The losing side picks the longest resistance, which is the lowest value. -1
                // remains when it has no legal move and is therefore mated.
                int best = -1;
                for (ProbeMove* m = moves; m < end; m++) {
                    if (!do_move(&next, pos, *m)) continue;
                    int v;
                    if (next.fifty_counter == 0) {
                        // With wdl -1 a zeroing move helps only if it denies the opponent a full
                        // win. If probe_ab returns 2, v becomes 0, which is never below best, so
                        // the move drops out; otherwise it counts -101.
                        if (wdl == -2)
                            v = -1;
                        else
                            v = probe_ab(&next, 1, 2, success) == 2 ? 0 : -101;
                    } else
                        v = -probe_dtz(&next, success) - 1;
                    if (*success == 0) return 0;
                    if (v < best) best = v;
                }
                dtz = best;
            }
        }
    }

en_passant:
    if (pos->ep_square) {
        int e;
        if (!best_ep_capture(pos, &e, success)) return 0;
        if (e > -3) {
            // The capture zeroes the counter, so its outcome maps straight to a distance.
            int d = wdl_to_dtz[e + 2];
            // The capture replaces a result it improves on: a loss saved by the rule yields to a
            // draw or win, a plain loss also to -101, a spoiled win to 1 or 101, a plain win only
            // to 1. A draw yields to a loss only when no other legal move exists.
            if (dtz < -100) {
                if (d >= 0) dtz = d;
            } else if (dtz < 0) {
                if (d >= 0 || d < -100) dtz = d;
            } else if (dtz > 100) {
                if (d > 0) dtz = d;
            } else if (dtz > 0) {
                if (d == 1) dtz = 1;
            } else if (!(d < 0 && has_legal_non_ep_move(pos)))
                dtz = d;
        }
    }
    return dtz;
}
