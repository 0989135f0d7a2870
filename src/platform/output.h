#pragma once

// The engine's standard output. Every line the engine prints goes through here, from any
// thread: each call writes whole lines in one piece and flushes them, so lines from the search
// and from the command loop never run into each other. When a debug log is open (the "Debug
// Log File" option), every line written and every line read is also appended to it with its
// direction, "<< " for written and ">> " for read, in the order they happened. Without a log a
// write costs one relaxed load more than the plain write.

#include <cstddef>

// Writes text (one or more whole lines) to standard output and flushes it.
void writeOutput(const char* text, size_t length);

// printf into writeOutput. Not for the search's hot paths: it formats into a buffer first.
void printOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Records a line read from standard input (without its line end) in the log, if one is open.
void logInput(const char* line);

// Opens the file at path for appending as the log, after closing the one before; an empty path
// only closes it. Returns false when the file cannot be opened: logging is then off and
// *reason says why.
bool openDebugLog(const char* path, const char** reason);
