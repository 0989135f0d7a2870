/*
 * Maps a whole file with open, fstat and mmap, and closes the descriptor on success and failure
 * alike. What remains is the view, which the caller hands to unmapFile.
 */
#include "platform/filemap.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool fileIsReadable(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    // Opening a directory with O_RDONLY succeeds, so the type has to be checked too.
    bool regular = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    close(fd);
    return regular;
}

MapResult mapFile(const char* path, FileMapping* mapping, int* error)
{
    mapping->data = nullptr;
    mapping->size = 0;
    *error        = 0;

    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return MAP_NOT_FOUND;
    }

    struct stat info;
    if (fstat(fd, &info) != 0) {
        *error = errno;
        close(fd);
        return MAP_SIZE_FAILED;
    }
    // mmap rejects a length of zero, so an empty file stops here, with *error still 0.
    if (S_ISDIR(info.st_mode) || info.st_size <= 0) {
        close(fd);
        return MAP_SIZE_FAILED;
    }

    void* view = mmap(nullptr, (size_t)info.st_size, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        *error = errno;
        close(fd);
        return MAP_VIEW_FAILED;
    }

    // The view keeps the file open.
    close(fd);
    mapping->data = (const uint8_t*)view;
    mapping->size = (size_t)info.st_size;
    return MAP_OK;
}

int unmapFile(FileMapping* mapping)
{
    int error = 0;
    // The record is cleared even when munmap fails, so a second call does nothing and returns 0.
    if (mapping->data && munmap((void*)mapping->data, mapping->size) != 0) error = errno;
    mapping->data = nullptr;
    mapping->size = 0;
    return error;
}
