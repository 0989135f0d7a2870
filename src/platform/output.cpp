#include "platform/output.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/thread.h"

namespace {

// The open log, and the lock that keeps standard output and the log in one order while it is
// open. Writers look at the pointer without the lock and take the lock only when it is set;
// it is changed only under the lock, so a writer that found it set reads it again there.
std::atomic<std::FILE*> LogFile { nullptr };
Mutex LogLock;

// Appends each line of text to the log behind the prefix; a last line without its line end
// gets one.
void logLines(std::FILE* log, const char* prefix, const char* text, size_t length)
{
    size_t begin = 0;
    while (begin < length) {
        const char* end   = (const char*)std::memchr(text + begin, '\n', length - begin);
        const size_t next = end ? (size_t)(end - text) + 1 : length;
        std::fputs(prefix, log);
        std::fwrite(text + begin, 1, next - begin, log);
        if (!end) std::fputc('\n', log);
        begin = next;
    }
    std::fflush(log);
}

} // namespace

void writeOutput(const char* text, size_t length)
{
    if (!LogFile.load(std::memory_order_relaxed)) {
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
        return;
    }
    lockMutex(&LogLock);
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
    if (std::FILE* log = LogFile.load(std::memory_order_relaxed))
        logLines(log, "<< ", text, length);
    unlockMutex(&LogLock);
}

void printOutput(const char* format, ...)
{
    char buffer[4096];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) return;
    if ((size_t)length < sizeof buffer) {
        writeOutput(buffer, (size_t)length);
        return;
    }
    // Longer than the buffer (a long option value echoed back): formatted again on the heap.
    char* text = (char*)std::malloc((size_t)length + 1);
    if (!text) return;
    va_start(args, format);
    std::vsnprintf(text, (size_t)length + 1, format, args);
    va_end(args);
    writeOutput(text, (size_t)length);
    std::free(text);
}

void logInput(const char* line)
{
    if (!LogFile.load(std::memory_order_relaxed)) return;
    lockMutex(&LogLock);
    if (std::FILE* log = LogFile.load(std::memory_order_relaxed))
        logLines(log, ">> ", line, std::strlen(line));
    unlockMutex(&LogLock);
}

bool openDebugLog(const char* path, const char** reason)
{
    std::FILE* opened = nullptr;
    if (*path) {
        opened = std::fopen(path, "a");
        if (!opened) *reason = std::strerror(errno);
    }
    lockMutex(&LogLock);
    std::FILE* old = LogFile.exchange(opened, std::memory_order_relaxed);
    unlockMutex(&LogLock);
    if (old) std::fclose(old);
    return opened || !*path;
}
