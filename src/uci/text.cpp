/*
 * Case-sensitive string tests and a decimal parser, all reading the caller's text without changing
 * it.
 */
#include "uci/text.h"

#include <climits>
#include <cstring>

bool strEquals(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

bool strStartsWith(const char* text, const char* word)
{
    // Compares only the word's length, so "go" also matches "gone".
    return std::strncmp(text, word, std::strlen(word)) == 0;
}

bool strContains(const char* text, const char* word) { return std::strstr(text, word) != nullptr; }

long long readInteger(const char* text)
{
    while (*text == ' ' || *text == '\t') text++;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        // Tested after each digit, so value stays below 2.2e13 and neither the next multiplication
        // nor the negation can overflow.
        if (value > (long long)INT_MAX * 1024) break; // saturate far beyond any option range
    }
    return negative ? -value : value;
}
