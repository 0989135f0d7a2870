/*
 * Packs a position into the fixed 32-byte record and rebuilds a board from one. Encoding leaves a
 * placeholder result, since the game is still running; setRecordResult overwrites it later and
 * reads the side to move already stored, so encodeRecord has to come first. Decoding rejects bad
 * bytes before they index anything and touches the caller's outputs only after its checks have
 * passed.
 */
#include "datagen/record.h"

#include <cstdio>
#include <cstring>

#include "board/board.h"

namespace {

void put16(uint8_t* at, uint16_t value)
{
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

uint16_t get16(const uint8_t* at) { return (uint16_t)(at[0] | (at[1] << 8)); }

} // namespace

void encodeRecord(const Board* board, int score, TrainingRecord* record)
{
    uint8_t* out = record->bytes;
    std::memset(out, 0, RecordSize);

    const Bitboard occupied = occupiedSquares(board);
    for (int i = 0; i < 8; i++) out[i] = (uint8_t)(occupied >> (8 * i));
    int index = 0;
    // Squares come lowest first, and decodeRecord walks them in the same order to match codes to
    // squares. The sixth piece (index 5) goes to the high nibble of byte 10; a black king is 1 * 8
    // + 5 = 13. The 16 bytes hold at most 32 pieces.
    for (Bitboard b = occupied; b; index++) {
        const int sq    = poplsb(&b);
        const int piece = board->pieceOn[sq];
        const int code  = pieceColour(piece) * 8 + pieceType(piece);
        out[8 + index / 2] |= (uint8_t)(code << (4 * (index % 2)));
    }

    if (score > RecordScoreLimit) score = RecordScoreLimit;
    if (score < -RecordScoreLimit) score = -RecordScoreLimit;
    put16(out + 24, (uint16_t)(int16_t)score);
    put16(out + 26, (uint16_t)board->fullMoveNumber);
    out[28] = (uint8_t)(board->halfMoveClock > 255 ? 255 : board->halfMoveClock);
    out[29] = (uint8_t)board->sideToMove;
    out[30] = 1;
    out[31] = board->isChess960 ? 1 : 0;
}

void setRecordResult(TrainingRecord* record, int whiteResult)
{
    // With black to move, WhiteWins (2) is stored as 0, a loss for the mover; a draw stays 1.
    record->bytes[30] = (uint8_t)(record->bytes[29] == WHITE ? whiteResult : 2 - whiteResult);
}

bool decodeRecord(const TrainingRecord* record, Board* board, int* score, int* result)
{
    const uint8_t* in = record->bytes;
    Bitboard occupied = 0;
    for (int i = 0; i < 8; i++) occupied |= (Bitboard)in[i] << (8 * i);
    // A 33rd piece would take its code from byte 24, which belongs to the score.
    if (popcount(occupied) > 32 || in[29] > 1 || in[30] > 2) return false;

    // Through a FEN, so that the board gets its keys and scores the usual way.
    char placement[SQUARE_NB];
    std::memset(placement, 0, sizeof placement);
    int index = 0;
    for (Bitboard b = occupied; b; index++) {
        const int sq   = poplsb(&b);
        const int code = (in[8 + index / 2] >> (4 * (index % 2))) & 15;
        // Types 6 and 7 have no letter in the six-letter strings below.
        if ((code & 7) > 5) return false;
        placement[sq] = ((code & 8) ? "pnbrqk" : "PNBRQK")[code & 7];
    }

    char fen[128];
    char* out = fen;
    for (int r = 7; r >= 0; r--) {
        int empty = 0;
        for (int f = 0; f < 8; f++) {
            const char c = placement[r * 8 + f];
            if (!c) {
                empty++;
                continue;
            }
            if (empty) *out++ = (char)('0' + empty);
            empty  = 0;
            *out++ = c;
        }
        if (empty) *out++ = (char)('0' + empty);
        *out++ = r ? '/' : ' ';
    }
    std::snprintf(out, sizeof fen - (size_t)(out - fen), "%c - - %d %d", in[29] ? 'b' : 'w', in[28],
        get16(in + 26));
    if (fenValidationError(fen)) return false;
    boardFromFEN(board, fen, in[31] & 1);
    if (score) *score = (int16_t)get16(in + 24);
    if (result) *result = in[30];
    return true;
}
