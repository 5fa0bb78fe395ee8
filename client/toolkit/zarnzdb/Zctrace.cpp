// Zctrace.cpp - trace flag word, trace lock, the process-wide trace logger and the packet dump.
#include "Zctrace.h"

#include "Wsa11com.h"
#include "zarnzdb.h"
#include "zos.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// Read and written with relaxed order, because only the flag word itself is shared.
std::atomic<uint32_t> g_traceFlags{0};
// A timed lock, so callers wait at most a few seconds and then go on without it.
std::timed_mutex g_traceLock;
// Created by GetTraceLogger and deleted by CloseTraceLogger, both while holding the trace lock
// when it could be taken.
ZCFileLogger* g_traceLogger = nullptr;

// A line can run a few bytes past this limit. A non-printable byte adds up to three characters,
// and a closing '>' is added after the loop; at 32762 a line can reach 32766.
constexpr size_t kDumpLineMax = 32762; // bytes are added while the line is at most this long
constexpr size_t kTraceDirMax = 256;

} // namespace

// ------------------------------------------------------------------------------------------- IZCLogger

void IZCLogger::Emit(int needed, const char* tag, uint32_t session, int32_t code, const char* format,
                     va_list args) {
    // The top byte of level_ must be at least the level passed in: fatal is 1 and debug is 5. For
    // example 0x03000000 writes fatal, error and warning lines, while a top byte of 0xFF (-1)
    // writes nothing.
    if (Level(level_) < needed) return;
    char text[ZC_TRACE_MESSAGE_MAX + 1];
    vsnprintf(text, sizeof text, format, args);
    write(level_, tag, session, code, text);
}

void IZCLogger::fatal(const char* tag, uint32_t session, int32_t code, const char* format, ...) {
    va_list a;
    va_start(a, format);
    Emit(1, tag, session, code, format, a);
    va_end(a);
}

void IZCLogger::error(const char* tag, uint32_t session, int32_t code, const char* format, ...) {
    va_list a;
    va_start(a, format);
    Emit(2, tag, session, code, format, a);
    va_end(a);
}

void IZCLogger::warning(const char* tag, uint32_t session, int32_t code, const char* format, ...) {
    va_list a;
    va_start(a, format);
    Emit(3, tag, session, code, format, a);
    va_end(a);
}

void IZCLogger::info(const char* tag, uint32_t session, const char* format, ...) {
    va_list a;
    va_start(a, format);
    Emit(4, tag, session, 0, format, a);
    va_end(a);
}

void IZCLogger::debug(const char* tag, uint32_t session, const char* format, ...) {
    va_list a;
    va_start(a, format);
    Emit(5, tag, session, 0, format, a);
    va_end(a);
}

// ----------------------------------------------------------------------------------------- ZCFileLogger

ZCFileLogger::~ZCFileLogger() {
    std::lock_guard<std::mutex> hold(lock_);
    if (file_) fclose(file_);
    file_ = nullptr;
}

bool ZCFileLogger::open(const char* path, const char* mode) {
    std::lock_guard<std::mutex> hold(lock_);
    if (file_) {
        fclose(file_);
        file_ = nullptr;
    }
    // Any old file is closed first, so a null path or mode leaves the logger with no file.
    if (!path || !mode) return false;
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    // A mode starting with 'a' appends, and every other mode empties the file.
    flags |= (mode[0] == 'a') ? O_APPEND : O_TRUNC;
    int fd = ::open(path, flags, 0600);
    if (fd < 0) return false;
    file_ = fdopen(fd, mode[0] == 'a' ? "a" : "w");
    if (!file_) {
        ::close(fd);
        return false;
    }
    return true;
}

void ZCFileLogger::write(uint32_t level, const char* tag, uint32_t session, int32_t code, const char* text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!file_) return;
    char when[32] = "";
    if (timestamps_) {
        time_t now = time(nullptr);
        char c[32];
        // The first 19 characters of ctime's text keep the weekday, date and time, dropping the
        // year and the newline.
        if (ctime_r(&now, c)) snprintf(when, sizeof when, "%.19s ", c);
    }
    char codeText[24] = "";
    // The code is shown only for a nonzero code when the level passed in is 4 or more; for example
    // code -2 gives "#-2 ".
    if (code != 0 && Level(level) >= 4) snprintf(codeText, sizeof codeText, "#%d ", code);
    const bool tagged = tag && tag[0];
    fprintf(file_, "[%sTID=%04d SID=%08X] %s%s%s%s\n", when, int(zosThreadId()), session, tagged ? tag : "",
            tagged ? ": " : "", codeText, text ? text : "");
    // Each line is flushed, so the file is up to date if the process ends.
    fflush(file_);
}

// ----------------------------------------------------------------------------------- flags, lock, logger

extern "C" void SetTraceFlags(uint32_t flags) {
    g_traceFlags.store(flags, std::memory_order_relaxed);
}

extern "C" uint32_t GetTraceFlags(void) {
    return g_traceFlags.load(std::memory_order_relaxed);
}

int LockTrace(uint32_t seconds) {
    return g_traceLock.try_lock_for(std::chrono::seconds(seconds)) ? 1 : 0;
}

void UnlockTrace() {
    g_traceLock.unlock();
}

void TraceLogPath(char* out, size_t size) {
    if (!out || !size) return;
    char dir[kTraceDirMax + 1];
    // The temporary directory falls back to /tmp. A '/' is added only when the directory lacks
    // one; for example "/var/tmp/" with pid 123 gives "/var/tmp/ZARNclient_123.log".
    if (zosTempDir(dir, sizeof dir) < 0) snprintf(dir, sizeof dir, "/tmp");
    size_t n = strlen(dir);
    const char* sep = (n && dir[n - 1] == '/') ? "" : "/";
    snprintf(out, size, "%s%sZARNclient_%d.log", dir, sep, zosProcessId());
}

IZCLogger* GetTraceLogger(uint32_t flags) {
    if (flags == 0) {
        CloseTraceLogger();
        return nullptr;
    }
    // If the lock is not taken within two seconds, the logger is still created or re-levelled,
    // just without the lock.
    const int held = LockTrace(2);
    if (g_traceLogger) {
        g_traceLogger->setLevel(flags);
    } else {
        // If allocation fails, no logger exists and null is returned.
        auto* logger = new (std::nothrow) ZCFileLogger;
        if (logger) {
            logger->setLevel(flags);
            logger->setTimestamps(1);
            char path[kTraceDirMax + 64];
            TraceLogPath(path, sizeof path);
            // The result of open is not checked. A logger whose file failed to open is kept, and
            // its write drops every line.
            logger->open(path, "w");
            g_traceLogger = logger;
        }
    }
    IZCLogger* result = g_traceLogger;
    if (held) UnlockTrace();
    return result;
}

void CloseTraceLogger() {
    const int held = LockTrace(2);
    delete g_traceLogger;
    g_traceLogger = nullptr;
    if (held) UnlockTrace();
}

void TraceHandleCheck(const void* /*handle*/, bool valid) {
    const uint32_t flags = GetTraceFlags();
    if (!(flags & ZC_TRACE_HANDLE)) return;
    IZCLogger* log = GetTraceLogger(flags);
    // Only an invalid handle is logged; the handle value itself is not used.
    if (log && !valid) log->error("", 0, 0, "HZDB pointer is invalid");
}

bool LoadImageHelp() {
    return true;
}

void DumpNetConData(const NETCON* con, char direction, const void* bytes, int32_t length) {
    // Only connections that have a trace name are dumped.
    if (!con || !con->traceName[0]) return;
    const uint32_t flags = GetTraceFlags();
    if (!(flags & ZC_TRACE_DATA)) return;
    IZCLogger* log = GetTraceLogger(flags);
    // Dumping needs trace level 5.
    if (!log || IZCLogger::Level(log->getLevel()) < 5) return;
    if (length < 0) length = 0;
    char head[32];
    // The length is padded to three digits; for example 7 gives "Len=007".
    snprintf(head, sizeof head, "%s Len=%.3d ", direction == 'I' ? "IN " : "OUT", int(length));
    std::string line(head);
    if (direction == 'O' && con->hideOut) {
        // A request that carries a password block is never written out, not even scrambled.
        line += "<not shown: carries a password>";
    } else {
        static const char hex[] = "0123456789ABCDEF";
        const auto* p = static_cast<const unsigned char*>(bytes);
        bool inRun = false;
        // Printable ASCII passes through as it is. Runs of other bytes are written in hex inside
        // angle brackets, so 'A', 0x01, 0x02, 'B' gives "A<0102>B".
        for (int32_t i = 0; p && i < length && line.size() <= kDumpLineMax; ++i) {
            const unsigned char c = p[i];
            const bool printable = c >= 0x20 && c <= 0x7E;
            if (printable) {
                if (inRun) line += '>';
                inRun = false;
                line += char(c);
            } else {
                if (!inRun) line += '<';
                inRun = true;
                line += hex[c >> 4];
                line += hex[c & 15];
            }
        }
        if (inRun) line += '>';
    }
    // Written whole, not through a format, so a '%' in the data stays a single '%'.
    log->write(log->getLevel(), "WSA11", uint32_t(reinterpret_cast<uintptr_t>(con)), 0, line.c_str());
}
