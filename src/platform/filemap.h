#pragma once

// Read-only mapping of whole files. A mapped view starts on a page boundary, so offsets inside
// the file keep their alignment in memory.

#include <cstddef>
#include <cstdint>

struct FileMapping {
    const uint8_t* data; // null when nothing is mapped
    size_t size;
};

enum MapResult {
    MAP_OK,
    MAP_NOT_FOUND, // the file does not exist or cannot be opened
    MAP_SIZE_FAILED, // its size could not be read, or it is empty
    MAP_VIEW_FAILED, // the system refused the mapping
};

// Whether a file exists and opens for reading.
bool fileIsReadable(const char* path);

// Maps the whole file read-only. On any result but MAP_OK the mapping is left empty and
// *error holds the system error code (0 when there is none).
MapResult mapFile(const char* path, FileMapping* mapping, int* error);

// Releases a mapping made by mapFile; returns 0 or the system error code of a failed unmap.
// An empty mapping is accepted and ignored.
int unmapFile(FileMapping* mapping);
