#pragma once

// Reading the words and numbers of command lines.

bool strEquals(const char* text, const char* word);
bool strStartsWith(const char* text, const char* word);
bool strContains(const char* text, const char* word);

// A decimal integer with optional leading blanks and sign, read up to the first non-digit;
// 0 when there is none. Saturates instead of overflowing.
long long readInteger(const char* text);
