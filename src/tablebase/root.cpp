#include "tablebase/root.h"

#include "tablebase/probe.h"

// Whether a probe position is one the prober can work on: two kings of opposite colours,
// disjoint sets, no pawn on the first or last rank, and the side not to move not in check.
static bool position_is_sane(const ProbePosition* pos)
{
    const uint64_t sets[6]
        = { pos->kings, pos->queens, pos->rooks, pos->bishops, pos->knights, pos->pawns };
    if (__builtin_popcountll(pos->kings) != 2 || __builtin_popcountll(pos->kings & pos->white) != 1
        || (pos->white & pos->black))
        return false;
    uint64_t all = 0;
    for (int i = 0; i < 6; i++) {
        if (all & sets[i]) return false;
        all |= sets[i];
    }
    if (pos->pawns & 0xff000000000000ffull) return false;
    if (all != (pos->white | pos->black)) return false;

    // The side not to move must not be in check: look at it with the move passed over.
    ProbePosition other = *pos;
    other.white_to_move = !pos->white_to_move;
    return !tb_in_check(&other);
}

// A distance-to-zero or win/draw/loss value with the fifty-move rule set aside: a win or loss
// it would spoil becomes a plain one (distance without the 100 added, WDL +-1 to +-2).
static int plain_dtz(int dtz) { return dtz > 100 ? dtz - 100 : dtz < -100 ? dtz + 100 : dtz; }
static int plain_wdl(int wdl) { return wdl > 0 ? 2 : wdl < 0 ? -2 : 0; }

unsigned tb_probe_root_impl(const ProbePosition* pos, int half_move_clock, bool fifty_move_rule)
{
    if (!position_is_sane(pos)) return TB_RESULT_FAILED;

    int success;
    int dtz = probe_dtz(pos, &success);
    if (!success) return TB_RESULT_FAILED;
    if (!fifty_move_rule) dtz = plain_dtz(dtz);

    ProbeMove moves[TB_MAX_MOVES];
    ProbeMove* end = gen_moves(pos, moves);
    int count      = (int)(end - moves);
    if (count == 0) return TB_RESULT_FAILED;

    // Scores from the root side's view: positive wins in that many half-moves to zeroing (plus
    // 100 when the fifty-move rule spoils it), 0 draws, negative loses; 32767 illegal.
    int16_t scores[TB_MAX_MOVES];
    int draws = 0;
    ProbePosition next;
    for (int i = 0; i < count; i++) {
        int score;
        if (!do_move(&next, pos, moves[i]))
            score = 32767;
        else if (dtz > 0 && tb_in_check(&next) && !has_legal_move(&next))
            score = 1;
        else if (next.fifty_counter == 0) {
            int w = probe_wdl(&next, &success);
            if (!success) return TB_RESULT_FAILED;
            score = wdl_to_dtz[2 - (fifty_move_rule ? w : plain_wdl(w))];
        } else {
            int d = probe_dtz(&next, &success);
            if (!success) return TB_RESULT_FAILED;
            if (!fifty_move_rule) d = plain_dtz(d);
            score = d < 0 ? 1 - d : d == 0 ? 0 : -d - 1;
        }
        scores[i] = (int16_t)score;
        draws += score == 0;
    }

    int chosen = -1;
    if (dtz > 0) {
        for (int i = 0; i < count; i++)
            if (scores[i] > 0 && (chosen < 0 || scores[i] < scores[chosen])) chosen = i;
    } else if (dtz < 0) {
        for (int i = 0; i < count; i++)
            if (scores[i] < 0 && (chosen < 0 || scores[i] < scores[chosen])) chosen = i;
    } else if (draws > 0) {
        // The same material and side to move always play the same drawing move.
        uint64_t r = calc_key(pos, pos->white_to_move ? 0 : 1) % (uint64_t)draws;
        for (int i = 0; i < count; i++)
            if (scores[i] == 0 && r-- == 0) {
                chosen = i;
                break;
            }
    }
    if (chosen < 0) return TB_RESULT_FAILED;

    unsigned wdl;
    if (dtz > 0)
        wdl = !fifty_move_rule || dtz + half_move_clock <= 100 ? 4 : 3;
    else if (dtz < 0)
        wdl = !fifty_move_rule || -dtz + half_move_clock <= 100 ? 0 : 1;
    else
        wdl = 2;

    ProbeMove move = moves[chosen];
    int from = probe_move_from(move), to = probe_move_to(move);
    unsigned result = wdl | ((unsigned)to << TB_RESULT_TO_SHIFT)
        | ((unsigned)from << TB_RESULT_FROM_SHIFT)
        | ((unsigned)probe_move_promotion(move) << TB_RESULT_PROMOTES_SHIFT);
    if (pos->ep_square && to == pos->ep_square
        && (pos->pawns & (pos->white_to_move ? pos->white : pos->black) & (1ull << from)))
        result |= TB_RESULT_EP_MASK;
    result |= (unsigned)(dtz < 0 ? -dtz : dtz) << TB_RESULT_DTZ_SHIFT;
    return result;
}
