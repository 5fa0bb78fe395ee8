// The leveled logger: the interface IZfxLogger every component logs through, the file logger
// ZfxFileLogger, and makeFileName, which builds log file names from a directory, a stem and optional
// process id, thread id and time stamp pieces.
//
// Levels: 0 off, 1 fatal, 2 error, 3 warning, 4 information, 5 debug. A message is written when the
// logger's level is at least the message's; below it nothing is even formatted. A line reads
//     [Www Mmm dd hh:mm:ss   LEVEL] source: #code text
// with the time (when time stamps are on), the seven-character level word, the source piece (when a source
// is given), the code piece (only for fatal, error and warning messages with a code other than 0) and a
// line feed unless the text holds one already.
#ifndef ZFXLOGGER_H
#define ZFXLOGGER_H

#include <cstdarg>
#include <cstdio>

struct ZfxLock;

class IZfxLogger {
public:
    // A formatted message holds at most kMessageLimit - 1 characters; a longer one is cut there.
    static constexpr int kMessageLimit = 8192;

    IZfxLogger() = default;
    IZfxLogger(const IZfxLogger&) = delete;
    IZfxLogger& operator=(const IZfxLogger&) = delete;
    virtual ~IZfxLogger() = default;

    // Writes one finished message; source may be NULL or empty, code 0 means none.
    virtual void write(int level, const char* source, int code, const char* text) = 0;
    virtual void setLevel(int level) { m_level = level; }
    virtual int getLevel() const { return m_level; }
    virtual void fatal(const char* source, int code, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void error(const char* source, int code, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void warning(const char* source, int code, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void info(const char* source, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    virtual void debug(const char* source, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

protected:
    // Formats fmt with args and writes it at level when the logger's level admits it.
    void formatAndWrite(int level, const char* source, int code, const char* fmt, va_list args);

    int m_level = 0;
};

class ZfxFileLogger : public IZfxLogger {
public:
    ZfxFileLogger();
    ~ZfxFileLogger() override;

    void write(int level, const char* source, int code, const char* text) override;

    // Refused (false) while the level is 0, so a logger that logs nothing never creates a file. Otherwise
    // closes the current stream and opens name with the fopen-style mode ("a" or "w", optionally with "+"
    // and "b"). A created file gets mode 0600; a symbolic link is never followed; the descriptor is not
    // inherited by programs the process starts.
    bool open(const char* name, const char* mode);
    // makeFileName (without time stamp piece), then open. False also when the name does not fit.
    bool openGenerated(const char* dir, const char* stem, const char* ext, const char* mode, bool withPid,
                       bool withTid);
    // Closes the current stream (never standard output or standard error) and logs to stream.
    void setFile(FILE* stream);
    void setTimestamps(bool on) { m_timestamps = on; }

private:
    void closeStream();

    bool m_timestamps = true;
    FILE* m_file = nullptr;
    ZfxLock* m_lock = nullptr;
};

// The size of the name area makeFileName writes into.
constexpr int ZFX_FILENAME_SIZE = 1024;

// Writes "<dir>/<stem>[_pid][_tid][_yyyymmddhhmmssmmm].<ext>" into buf (ZFX_FILENAME_SIZE bytes; NULL: a
// new zfxAlloc block the caller frees) and returns it. The directory is the first non-empty of dir, the
// environment variable ZDBS_LOG, the system setting ZDBS_LOG and the temporary directory; one trailing
// separator is dropped. ext NULL means "log"; a leading "." is skipped. A name that does not fit is not
// cut: the result is NULL (buf then holds "").
char* makeFileName(char* buf, const char* dir, const char* stem, const char* ext, bool withPid, bool withTid,
                   bool withTimestamp);

#endif // ZFXLOGGER_H
