// The leveled logger. Lines are built whole and written with one call under the logger's lock, then
// flushed, so lines of several threads never interleave and a log survives a crash of its process.
#include "ZfxLogger.h"

#include "zfxruntime.h"
#include "zos.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Level words, each seven characters, indexed by level.
const char* const kLevelWords[] = {"       ", "  FATAL", "  ERROR", "WARNING", "   INFO", "  DEBUG"};

// Indexed from Sunday at 0; write takes the weekday modulo 7, so any weekday value picks a name.
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Indexed from 0, while write passes (t.month + 11) % 12: month 1 gives 12 % 12 = 0, "Jan", and
// month 12 gives 23 % 12 = 11, "Dec".
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// ---- IZfxLogger -----------------------------------------------------------------------------------------

void IZfxLogger::formatAndWrite(int level, const char* source, int code, const char* fmt, va_list args) {
    // vsnprintf cuts a longer message at kMessageLimit - 1 bytes and still ends it with a NUL.
    char text[kMessageLimit];
    // A NULL format or a vsnprintf failure writes an empty text rather than dropping the line.
    if (fmt == nullptr || vsnprintf(text, sizeof text, fmt, args) < 0) text[0] = '\0';
    write(level, source, code, text);
}

void IZfxLogger::fatal(const char* source, int code, const char* fmt, ...) {
    // The level is tested before va_start, so a message above the logger's level is never
    // formatted; each wrapper below repeats this with its own fixed level.
    if (getLevel() < 1) return;
    va_list args;
    va_start(args, fmt);
    formatAndWrite(1, source, code, fmt, args);
    va_end(args);
}

void IZfxLogger::error(const char* source, int code, const char* fmt, ...) {
    if (getLevel() < 2) return;
    va_list args;
    va_start(args, fmt);
    formatAndWrite(2, source, code, fmt, args);
    va_end(args);
}

void IZfxLogger::warning(const char* source, int code, const char* fmt, ...) {
    if (getLevel() < 3) return;
    va_list args;
    va_start(args, fmt);
    formatAndWrite(3, source, code, fmt, args);
    va_end(args);
}

// info and debug pass code 0, so their lines never get a code piece.
void IZfxLogger::info(const char* source, const char* fmt, ...) {
    if (getLevel() < 4) return;
    va_list args;
    va_start(args, fmt);
    formatAndWrite(4, source, 0, fmt, args);
    va_end(args);
}

void IZfxLogger::debug(const char* source, const char* fmt, ...) {
    if (getLevel() < 5) return;
    va_list args;
    va_start(args, fmt);
    formatAndWrite(5, source, 0, fmt, args);
    va_end(args);
}

// ---- ZfxFileLogger --------------------------------------------------------------------------------------

ZfxFileLogger::ZfxFileLogger() : m_lock(zfxLockCreate()) {}

ZfxFileLogger::~ZfxFileLogger() {
    // The stream is closed before the lock is destroyed; closeStream itself takes no lock.
    closeStream();
    zfxLockDestroy(m_lock);
}

void ZfxFileLogger::closeStream() {
    // Standard output and standard error, which setFile may hand in, are left open; m_file is
    // reset either way, so later writes return at once.
    if (m_file != nullptr && m_file != stdout && m_file != stderr) fclose(m_file);
    m_file = nullptr;
}

void ZfxFileLogger::write(int level, const char* source, int code, const char* text) {
    // Tested again under the lock below, because open or setFile on another thread may close or
    // replace the stream in between.
    if (m_file == nullptr) return;
    if (text == nullptr) text = "";
    zfxLockAcquire(m_lock, 1);
    if (m_file != nullptr) {
        std::string line = "[";
        if (m_timestamps) {
            // The C library's ctime form without its year: "Www Mmm dd hh:mm:ss".
            ZosLocalTime t;
            zosLocalTime(&t);
            char stamp[64];
            // %.3s caps each name at three characters and %3d pads the day, so day 5 at 9:03:07
            // reads "Mon Jan  5 09:03:07 ", the trailing space parting it from the level word.
            snprintf(stamp, sizeof stamp, "%.3s %.3s%3d %.2d:%.2d:%.2d ", kWeekdays[t.weekday % 7],
                     kMonths[(t.month + 11) % 12], t.day, t.hour, t.minute, t.second);
            line += stamp;
        }
        // A level outside 0..5 gets the blank word.
        line += (level >= 0 && level <= 5) ? kLevelWords[level] : kLevelWords[0];
        line += "] ";
        if (source != nullptr && *source != '\0') line.append(source).append(": ");
        // Only levels below 4 show a code: an error with code 42 adds "#42 ".
        if (code != 0 && level < 4) line.append("#").append(std::to_string(code)).append(" ");
        line += text;
        // A text holding a line feed anywhere gets none added.
        if (strchr(text, '\n') == nullptr) line += "\n";
        // The whole line goes out in one fwrite and is flushed while the lock is still held.
        fwrite(line.data(), 1, line.size(), m_file);
        fflush(m_file);
    }
    zfxLockRelease(m_lock);
}

bool ZfxFileLogger::open(const char* name, const char* mode) {
    if (getLevel() == 0 || name == nullptr || *name == '\0' || mode == nullptr) return false;
    int flags;
    std::string streamMode;
    // Only the first character picks the base flags; "b" has no effect, and any other first
    // character is refused.
    switch (mode[0]) {
    case 'a':
        flags = O_CREAT | O_APPEND;
        streamMode = "a";
        break;
    case 'w':
        flags = O_CREAT | O_TRUNC;
        streamMode = "w";
        break;
    case 'r':
        flags = 0;
        streamMode = "r";
        break;
    default:
        return false;
    }
    bool update = strchr(mode, '+') != nullptr;
    flags |= update ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (update) streamMode += "+";
    // With "x" an existing file makes the open fail; a read mode ignores it.
    if (strchr(mode, 'x') != nullptr && mode[0] != 'r') flags |= O_EXCL;

    zfxLockAcquire(m_lock, 1);
    // The old stream is closed first, so a failed open leaves no stream and later writes are
    // dropped.
    closeStream();
    // A log file is private to its user and never written through a planted symbolic link.
    int fd = ::open(name, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        m_file = fdopen(fd, streamMode.c_str());
        // On fdopen failure the descriptor is closed so it does not leak.
        if (m_file == nullptr) ::close(fd);
    }
    bool opened = m_file != nullptr;
    zfxLockRelease(m_lock);
    return opened;
}

bool ZfxFileLogger::openGenerated(const char* dir, const char* stem, const char* ext, const char* mode,
                                  bool withPid, bool withTid) {
    char name[ZFX_FILENAME_SIZE];
    if (makeFileName(name, dir, stem, ext, withPid, withTid, false) == nullptr) return false;
    return open(name, mode);
}

// The logger owns stream from here: the next open, setFile or the destructor closes it unless it
// is standard output or standard error.
void ZfxFileLogger::setFile(FILE* stream) {
    zfxLockAcquire(m_lock, 1);
    closeStream();
    m_file = stream;
    zfxLockRelease(m_lock);
}

// ---- File names -----------------------------------------------------------------------------------------

char* makeFileName(char* buf, const char* dir, const char* stem, const char* ext, bool withPid, bool withTid,
                   bool withTimestamp) {
    std::string directory;
    if (dir != nullptr && *dir != '\0') {
        directory = dir;
    } else if (const char* env = getenv("ZDBS_LOG"); env != nullptr && *env != '\0') {
        directory = env;
    } else if (char* setting = zfxGetSystemVariable("ZDBS_LOG"); setting != nullptr) {
        directory = setting;
        // The setting comes as a zfxAlloc block, freed once copied.
        zfxFree(setting);
    }
    if (directory.empty()) {
        char temp[ZFX_FILENAME_SIZE];
        directory = zosTempDir(temp, sizeof temp) > 0 ? temp : "/tmp";
    }
    // The size test keeps a root "/" intact while "/var/log/" becomes "/var/log".
    if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
    // Only a directory still ending in "/" (the root) gets no separator: "/" and stem "app" give
    // "/app.log".
    const char* separator = (directory.empty() || directory.back() == '/') ? "" : "/";

    char pid[16] = "", tid[16] = "", stamp[32] = "";
    if (withPid) snprintf(pid, sizeof pid, "_%d", zosProcessId());
    if (withTid) snprintf(tid, sizeof tid, "_%u", zosThreadId());
    if (withTimestamp) {
        ZosLocalTime t;
        zosLocalTime(&t);
        snprintf(stamp, sizeof stamp, "_%04d%02d%02d%02d%02d%02d%03d", t.year, t.month, t.day, t.hour,
                 t.minute, t.second, t.millisecond);
    }
    if (ext == nullptr) ext = "log";
    if (*ext == '.') ++ext;

    bool allocated = buf == nullptr;
    if (allocated) {
        buf = static_cast<char*>(zfxAlloc(ZFX_FILENAME_SIZE));
        if (buf == nullptr) return nullptr;
    }
    int n = snprintf(buf, ZFX_FILENAME_SIZE, "%s%s%s%s%s%s.%s", directory.c_str(), separator,
                     stem != nullptr ? stem : "", pid, tid, stamp, ext);
    // A return of ZFX_FILENAME_SIZE or more means snprintf cut the name; an allocated block is
    // freed so the caller sees only NULL.
    if (n < 0 || n >= ZFX_FILENAME_SIZE) {
        buf[0] = '\0';
        if (allocated) zfxFree(buf);
        return nullptr;
    }
    return buf;
}
