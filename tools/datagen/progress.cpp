/*
 * Keeps the record that lets a generation run stop and go on, and prints how far it has got.
 * openOutput reads the record, compares it with the request and the size of the data file, and
 * leaves the descriptor at the end of the last recorded game. From then on Output holds two
 * states, progress for the data file and saved for the progress file, and closeOutput brings them
 * together at the end. The run's data occupy base up to base + bytes in the data file, and
 * whatever lies past that is cut off when the file is opened. The printing functions only read the
 * counts they are given.
 */
#include "progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "datagen/record.h"

// Fills progress while it reads, so after a false return the structure may hold some of the values
// and must not be used. Lines that match nothing are skipped, and a repeated key overwrites the
// earlier value.
bool readProgress(const std::string& path, Progress* progress)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char line[4096];
    bool headed = false, complete = false;
    // One bit for each key seen: settings 1, base 2, games 4, positions 8, bytes 16. All five
    // together make 31, so a file with no games line ends at 27 and is refused.
    int fields = 0;
    while (std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        unsigned long long value         = 0;
        if (std::strcmp(line, "tarnwick-datagen progress 1") == 0)
            headed = true;
        else if (std::strncmp(line, "settings ", 9) == 0)
            progress->settings = line + 9, fields |= 1;
        else if (std::sscanf(line, "base %llu", &value) == 1)
            progress->base = value, fields |= 2;
        else if (std::sscanf(line, "games %llu", &value) == 1)
            progress->games = value, fields |= 4;
        else if (std::sscanf(line, "positions %llu", &value) == 1)
            progress->positions = value, fields |= 8;
        else if (std::sscanf(line, "bytes %llu", &value) == 1)
            progress->bytes = value, fields |= 16;
        else if (std::strcmp(line, "end") == 0)
            complete = true;
    }
    std::fclose(file);
    // The end line shows that the text was not cut short. The byte count must also match the
    // positions exactly: if RecordSize were 32, then 100 positions need 3200 bytes, and 3210 or
    // 3232 would be refused.
    return headed && complete && fields == 31 && progress->bytes % RecordSize == 0
        && progress->bytes / RecordSize == progress->positions;
}

// Replaces the progress file in one step (a new file renamed over the old one), so that it is
// always either the old record or the new one.
bool writeProgress(const std::string& path, const Progress* progress)
{
    // The temporary file lies beside the real one because rename replaces a file in one step only
    // within a single filesystem.
    const std::string temporary = path + ".tmp";
    FILE* file                  = std::fopen(temporary.c_str(), "w");
    if (!file) return false;
    std::fprintf(file,
        "tarnwick-datagen progress 1\nsettings %s\nbase %" PRIu64 "\ngames %" PRIu64
        "\npositions %" PRIu64 "\nbytes %" PRIu64 "\nend\n",
        progress->settings.c_str(), progress->base, progress->games, progress->positions,
        progress->bytes);
    // Buffered text may fail to reach the file only at the flush or the close, so both are checked
    // before the rename. On any failure the temporary file is removed and the old record stays as
    // it was.
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// A recorded run is resumed only with its own settings and only when the file still holds all
// it records; anything else needs -append (or another file), so that no data are lost by a
// mistyped command.
int openOutput(const RunRequest* request, Output* output)
{
    output->path                    = request->output;
    output->progressPath            = request->output + ".progress";
    const std::string& progressPath = output->progressPath;
    Progress& progress              = output->progress;

    // Where this run starts: a resumed run where it stopped, a new one at the end of the file.
    Progress recorded;
    // The return value alone cannot tell a missing record from an unreadable one, so the access
    // call below separates them: a file that exists but does not parse stops the run, since its
    // base and counts are unknown.
    const bool hasProgress = readProgress(progressPath, &recorded);
    struct stat info;
    const bool exists   = stat(request->output.c_str(), &info) == 0;
    // A missing output counts as size 0, which makes it an ordinary new run when there is no
    // record, and too short to resume when the record claims any data.
    const uint64_t size = exists ? (uint64_t)info.st_size : 0;
    if (!hasProgress && access(progressPath.c_str(), F_OK) == 0) {
        std::fprintf(stderr, "tarnwick-datagen: %s is damaged; remove it to start afresh\n",
            progressPath.c_str());
        return 1;
    }
    if (hasProgress && recorded.settings == request->settings) {
        // Only a shorter file is refused. A longer one is normal after an abrupt end, because
        // games are written to it before the record is brought up to date; the surplus is cut off
        // below and those games are played again.
        if (size < recorded.base + recorded.bytes) {
            std::fprintf(stderr,
                "tarnwick-datagen: %s is shorter (%" PRIu64 " bytes) than %s records (%" PRIu64
                "): cannot resume\n",
                request->output.c_str(), size, progressPath.c_str(),
                recorded.base + recorded.bytes);
            return 1;
        }
        progress = recorded;
        // Returns before the output is opened or cut, so a finished run leaves both files
        // untouched.
        if (progress.positions >= request->positions) {
            std::fprintf(stderr,
                "tarnwick-datagen: %s already holds the %" PRIu64 " positions of this run\n",
                request->output.c_str(), progress.positions);
            return 0;
        }
        std::fprintf(stderr, "resuming at game %" PRIu64 " (%" PRIu64 " positions written)\n",
            progress.games, progress.positions);
    } else if (hasProgress && !request->append) {
        std::fprintf(stderr,
            "tarnwick-datagen: %s records a run with other settings:\n  recorded: %s\n  asked:    "
            "%s\nrun the recorded settings to resume it, or add -append to start a new run after "
            "its data\n",
            progressPath.c_str(), recorded.settings.c_str(), request->settings.c_str());
        return 1;
    } else if (!hasProgress && size > 0 && !request->append) {
        std::fprintf(stderr,
            "tarnwick-datagen: %s exists: add -append to add a run to its end, or choose another "
            "file\n",
            request->output.c_str());
        return 1;
    } else {
        // A new run after whatever whole records the file holds (a recorded run's tail past
        // its last whole game is dropped).
        const uint64_t end = hasProgress ? recorded.base + recorded.bytes : size;
        if (end % RecordSize != 0 || end > size) {
            std::fprintf(stderr,
                "tarnwick-datagen: %s is %" PRIu64 " bytes, not whole %d-byte records\n",
                request->output.c_str(), size, RecordSize);
            return 1;
        }
        // Only base is set here; games, positions and bytes keep the zeros of a fresh Output, so
        // the new run counts its games from 0.
        progress.base = end;
    }
    progress.settings = request->settings;

    // Opened without O_TRUNC, since the data before the starting point must survive; the exact cut
    // is made by ftruncate below.
    const int fd = open(request->output.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "tarnwick-datagen: cannot open %s: %s\n", request->output.c_str(),
            std::strerror(errno));
        return 1;
    }
    const uint64_t end = progress.base + progress.bytes;
    // The order matters: the file is cut and positioned first, and the record is written last, so
    // a new record appears only once the data file agrees with it. The lseek is needed because
    // ftruncate does not move the file offset, which is 0 after open.
    if (ftruncate(fd, (off_t)end) != 0 || lseek(fd, (off_t)end, SEEK_SET) < 0
        || !writeProgress(progressPath, &progress)) {
        std::fprintf(stderr, "tarnwick-datagen: cannot prepare %s: %s\n", request->output.c_str(),
            std::strerror(errno));
        close(fd);
        return 1;
    }
    output->fd    = fd;
    // The record just written equals progress, which gives later failures a state to fall back on.
    output->saved = progress;
    return -1;
}

// When the last record cannot be written the file is cut back to what the progress file
// says, so that the two always agree.
int closeOutput(Output* output, int status)
{
    // With status 2 the files were already cut back and recorded, so writing the record again is
    // left out.
    if (status != 2) {
        if (writeProgress(output->progressPath, &output->progress))
            output->saved = output->progress;
        else {
            std::fprintf(stderr, "tarnwick-datagen: cannot write %s: %s\n",
                output->progressPath.c_str(), std::strerror(errno));
            // The progress file still holds the older saved state, so games written since then are
            // given up to make the data file match it.
            if (ftruncate(output->fd, (off_t)(output->saved.base + output->saved.bytes)) != 0)
                status = 1;
            // A status that already reports a failure is kept; only 0 becomes 1.
            status = status ? status : 1;
        }
    }
    close(output->fd);
    output->fd = -1;
    return status;
}

// Taken from the steady clock, so differences are not disturbed by changes to the system time; the
// value itself is no time of day.
double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// text must have room for 32 characters. Negative times count as 0, and hours are not wrapped into
// days: 3725 seconds give 1:02:05.
void formatDuration(double seconds, char* text)
{
    const long long s = seconds > 0 ? (long long)seconds : 0;
    std::snprintf(text, 32, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

} // namespace

// target must not be 0, as the percentage divides by it.
void printProgress(uint64_t target, const Progress* progress, const Totals* totals, bool last)
{
    const double elapsed = nowSeconds() - totals->started;
    // The rate uses only this session's positions and time, so a resumed run is not credited with
    // earlier work. With 750000 positions left at 5000 a second, the time left shows as 0:02:30.
    const double rate    = elapsed > 0 ? (double)totals->kept / elapsed : 0;
    const double percent = 100.0 * (double)progress->positions / (double)target;
    // The last game may carry the count past the target, and the unsigned subtraction would then
    // wrap to a huge number.
    const uint64_t left  = target > progress->positions ? target - progress->positions : 0;
    char eta[32];
    formatDuration(rate > 0 ? (double)left / rate : 0, eta);
    // The spaces at the end cover what remains of a longer line when this one is drawn over it.
    std::fprintf(stderr,
        "%sgames %" PRIu64 "  positions %" PRIu64 " (%.1f%%)  %.0f positions/s  left %s   %s",
        isatty(STDERR_FILENO) ? "\r" : "", progress->games, progress->positions, percent, rate, eta,
        last || !isatty(STDERR_FILENO) ? "\n" : "");
    std::fflush(stderr);
}

void printSessionTotals(const Totals* totals)
{
    // Without a game there are no results to show, for instance when the run was stopped before
    // its first game was written.
    if (!totals->games) return;
    std::fprintf(stderr,
        "%" PRIu64 " games this session (white %" PRIu64 ", draws %" PRIu64 ", black %" PRIu64
        "), %" PRIu64 " of %" PRIu64 " positions searched kept (%.1f%%)\n",
        totals->games, totals->results[WhiteWins], totals->results[GameDrawn],
        totals->results[WhiteLoses], totals->kept, totals->searched,
        totals->searched ? 100.0 * (double)totals->kept / (double)totals->searched : 0.0);
}
