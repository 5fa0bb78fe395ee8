// Zctrace.h - the session layer's own diagnostic trace.
//
// A process-wide trace flag word chooses what is traced (ZC_TRACE_* in zarnzdb.h; the top byte is the
// level, taken as a signed 8-bit number), and a process-wide file logger, created by the first trace,
// writes one line per event into "ZARNclient_<pid>.log" in the temporary directory. Three kinds of event
// are traced: failed, busy and fatal return codes, calls with an invalid session handle, and a dump of
// every chunk of bytes sent or received on a traced connection.
#ifndef ZARNZDB_ZCTRACE_H
#define ZARNZDB_ZCTRACE_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

struct NETCON;

// Longest message a level operation formats; longer ones are cut.
constexpr size_t ZC_TRACE_MESSAGE_MAX = 8191;

class IZCLogger {
public:
    virtual ~IZCLogger() = default;
    // Writes one line: level word, tag, session id, code, message.
    virtual void write(uint32_t level, const char* tag, uint32_t session, int32_t code, const char* text) = 0;
    virtual void setLevel(uint32_t level) { level_ = level; }
    virtual uint32_t getLevel() { return level_; }
    virtual void fatal(const char* tag, uint32_t session, int32_t code, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    virtual void error(const char* tag, uint32_t session, int32_t code, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    virtual void warning(const char* tag, uint32_t session, int32_t code, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    virtual void info(const char* tag, uint32_t session, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void debug(const char* tag, uint32_t session, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // The level of a flag word: its top byte as a signed number.
    static int Level(uint32_t word) { return int(int8_t(uint8_t(word >> 24))); }

protected:
    void Emit(int needed, const char* tag, uint32_t session, int32_t code, const char* format, va_list args);
    uint32_t level_ = 0;
};

class ZCFileLogger : public IZCLogger {
public:
    ZCFileLogger() = default;
    ~ZCFileLogger() override;
    // Closes any open file and opens path; mode "w" empties it, "a" appends. The file is created with mode
    // 0600 and a symbolic link is never followed.
    bool open(const char* path, const char* mode);
    void setTimestamps(uint8_t on) { timestamps_ = on; }
    void write(uint32_t level, const char* tag, uint32_t session, int32_t code, const char* text) override;

private:
    uint8_t timestamps_ = 1;
    FILE* file_ = nullptr;
    std::mutex lock_;
};

extern "C" {
void SetTraceFlags(uint32_t flags);
uint32_t GetTraceFlags(void);
}

// The process-wide logger: flags 0 closes it and gives null; otherwise it is created on first use (its file
// "ZARNclient_<pid>.log" in the temporary directory, emptied) or re-levelled.
IZCLogger* GetTraceLogger(uint32_t flags);
void CloseTraceLogger();
// The trace lock guards creating, re-levelling and deleting the process-wide logger.
int LockTrace(uint32_t seconds);
void UnlockTrace();
// First step of every C entry that takes a session handle: traces an invalid handle when asked to.
void TraceHandleCheck(const void* handle, bool valid);
// Gate of the return-code traces. No stack walk is ever made, so nothing needs loading: always true.
bool LoadImageHelp();
// Dumps one chunk of bytes sent ('O') or received ('I') on a traced connection.
void DumpNetConData(const NETCON* con, char direction, const void* bytes, int32_t length);
// The file name of the trace log of this process (for tests and documentation).
void TraceLogPath(char* out, size_t size);

#endif
