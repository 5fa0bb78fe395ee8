// CFilterBase: the base of an extension filter, an object that lives for one call of the database server
// into an extension module and serves that call. It holds the call's request record, the parameters
// parsed from the request text, the filter's log level and file logger, a single-file private log and an
// optional configuration tree; it reports kernel errors into the request record and the log, and calls
// other extension modules.
//
// The kernel API it calls (QueryRCS, UpdateRCS, ZdbMessage, ZdbLoadZud, ZdbCallZud) comes from the kernel
// runtime: a program that uses CFilterBase links libzdbsrtl64 and includes zdbsrtl64.h for FilterData.
#ifndef CFILTERBASE_H
#define CFILTERBASE_H

#include "CStringBuffer.h"

#include <cstdarg>
#include <cstdio>

struct FilterData;
struct ConfigTree;
class IZfxLogger;

class CFilterBase {
public:
    // Room of the log variable's name and of the private log's stem, terminator included.
    static constexpr int kLogVariableSize = 256;
    static constexpr int kPrivateLogStemSize = 2048;

    // Keeps context (not owned); with parse, parses the request text into parameters ('=' between name
    // and value, one pair per line).
    CFilterBase(FilterData* context, bool parse);
    virtual ~CFilterBase();
    CFilterBase(const CFilterBase&) = delete;
    CFilterBase& operator=(const CFilterBase&) = delete;

    // Replaces the parameters by the NAME<pairSeparator>VALUE items of the request text, each ended by
    // itemSeparator; text after the last itemSeparator and items without pairSeparator are dropped.
    virtual void parseParams(char pairSeparator, char itemSeparator);

    // Looks name up ignoring case; the first match wins. Found: a zfxStrDup copy of its value (the caller
    // frees it with zfxFree) and true; else NULL and false.
    bool getParam(const char* name, char** value);
    // The same into a buffer, which is emptied first.
    bool getParam(const char* name, CStringBuffer& text);
    FilterData* getContext() const { return m_context; }

    // Names the setting that holds the log level ("ZBS_LOG" by default). A name of kLogVariableSize
    // characters or more (or NULL) is refused and the old name stays.
    bool setLogVariable(const char* name);
    // A setting's value: the configuration tree's unnamed section first, then (useRcs) the kernel's
    // QueryRCS. Not owned by the caller; NULL when unset.
    const char* getSetting(const char* name, bool useRcs);
    void readLogLevel();
    void setQuiet(bool flag);
    void setLogLevel(int level);
    int getLogLevel() const;
    // Splits name at its last separator into directory and stem, creates the logger when there is none
    // and opens <directory>/<stem>[_pid][_tid][_time].log for appending. True when the file opened.
    bool startLogging(const char* name, bool withPid, bool withTid, bool withTimestamp);
    // Log through the logger at its level; the text is written literally ("%" survives).
    void logInfo(const char* source, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void logDebug(const char* source, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void logFatal(const char* source, int code, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    void logError(const char* source, int code, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    void logWarning(const char* source, int code, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    bool isLogging() const;
    void setLogging(bool on);
    // Opens "<dir>/<stem>_<pid>_<tid>.log" (created 0600, never through a symbolic link) when the log level
    // setting is 3 or more. The directory is the setting ZDBS_LOG, else the temporary directory; when
    // users other than the server's may write there, a private subdirectory "zarn-<uid>" (mode 0700) in it
    // is used instead. True when the private log is open.
    bool openPrivateLog(const char* stem);
    void privateLog(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Writes "Error #<code> in <source>: <kernel message>" into the request record's message (at most 255
    // characters) and the log (else the private log); returns code.
    int reportKernelError(int code, const char* source);
    // The same text into the private log only; sets the request record's status to code; returns code.
    int reportKernelErrorPrivate(int code, const char* source);
    // Loads the configuration file path (NULL or "": drops the current one). False when it cannot be
    // loaded.
    bool setConfigFile(const char* path);
    // Calls the extension function name with request; a name the kernel cannot load is reported and its
    // code returned.
    int callZud(const char* name, void* request, int* reply);

protected:
    void logFormatted(int level, const char* source, int code, const char* fmt, va_list args);
    void writeLevelMessage(int level, const char* text);
    void closePrivateLog();
    static void freeParams(char** params);
    // Builds "Error #<code> in <source>: <kernel message>".
    void kernelErrorText(int code, const char* source, CStringBuffer& text);

    FilterData* m_context;
    char** m_params = nullptr;
    char* m_logDir = nullptr;
    bool m_quiet = false;
    IZfxLogger* m_logger = nullptr;
    ConfigTree* m_config = nullptr;
    FILE* m_privateLogFile = nullptr;
    char m_logVariable[kLogVariableSize];
    char m_privateLogStem[kPrivateLogStemSize];
    bool m_privateLogOn = false;
    CStringBuffer m_messageText{256};
    int m_logLevel = 0;
};

#endif // CFILTERBASE_H
