#pragma once

// The training record: one position in 32 bytes, little-endian on every platform.
//   0  uint64 occupied squares (a1 = bit 0)
//   8  16 bytes: a 4-bit code (colour * 8 + type) per occupied square in ascending order, the
//      first in the low nibble of byte 8; unused nibbles 0
//   24 int16  score, side to move's view, within +-RecordScoreLimit
//   26 uint16 full move number
//   28 uint8  half-move clock (at most 255)
//   29 uint8  side to move (0 white, 1 black)
//   30 uint8  result, side to move's view (0 loss, 1 draw, 2 win)
//   31 uint8  flags: bit 0 the position is from a Chess960 game

#include <cstdint>

struct Board;

constexpr int RecordSize       = 32;
constexpr int RecordScoreLimit = 4000;

struct TrainingRecord {
    uint8_t bytes[RecordSize];
};

// Results from white's view.
enum : int { WhiteLoses = 0, GameDrawn = 1, WhiteWins = 2 };

// The record of the position with the score (side to move's view, clamped to the limit); the
// result is set later by setRecordResult.
void encodeRecord(const Board* board, int score, TrainingRecord* record);
// The game's result from white's view, stored from the record's side to move's view.
void setRecordResult(TrainingRecord* record, int whiteResult);

// The position of a record (castling rights and en passant square are not kept); false when
// the record is malformed (too many pieces, a bad piece code, a bad side to move). The fields
// the record keeps besides go to the optional outputs.
bool decodeRecord(const TrainingRecord* record, Board* board, int* score, int* result);
