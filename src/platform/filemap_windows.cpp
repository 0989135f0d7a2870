#include "platform/filemap.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <vector>

namespace {

// Paths arrive as UTF-8 (as a GUI writes the option) or in the ANSI code page: a path that is
// valid UTF-8 is opened through the wide-character call, any other through the ANSI one.
HANDLE openForReading(const char* path)
{
    const DWORD share = FILE_SHARE_READ;
    const int wide    = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (wide > 0) {
        std::vector<wchar_t> widePath((size_t)wide);
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath.data(), wide);
        return CreateFileW(widePath.data(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return CreateFileA(
        path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

bool fileIsReadable(const char* path)
{
    // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS, so it is not readable here.
    HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

MapResult mapFile(const char* path, FileMapping* mapping, int* error)
{
    mapping->data = nullptr;
    mapping->size = 0;
    *error        = 0;

    HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        *error = (int)GetLastError();
        return MAP_NOT_FOUND;
    }

    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        *error = (int)GetLastError();
        CloseHandle(file);
        return MAP_SIZE_FAILED;
    }
    if (size.QuadPart <= 0 || (unsigned long long)size.QuadPart > SIZE_MAX) {
        CloseHandle(file);
        return MAP_SIZE_FAILED;
    }

    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!section) {
        *error = (int)GetLastError();
        CloseHandle(file);
        return MAP_VIEW_FAILED;
    }
    void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
    if (!view) *error = (int)GetLastError();

    // The view keeps the file and its mapping object alive on its own.
    CloseHandle(section);
    CloseHandle(file);
    if (!view) return MAP_VIEW_FAILED;

    mapping->data = (const uint8_t*)view;
    mapping->size = (size_t)size.QuadPart;
    return MAP_OK;
}

int unmapFile(FileMapping* mapping)
{
    int error = 0;
    if (mapping->data && !UnmapViewOfFile(mapping->data)) error = (int)GetLastError();
    mapping->data = nullptr;
    mapping->size = 0;
    return error;
}
