// CFilterBase: request parameters, the log level and file logger, the private log, kernel error reports
// and calls of other extension modules. Every log text passes through the logger's formatting a second
// time, so the wrappers double each "%" of the finished text: what a caller formats is written literally.
#include "CFilterBase.h"

#include "ZfxLogger.h"
#include "zdbsrtl64.h"
#include "zfxconfig.h"
#include "zfxruntime.h"
#include "zos.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The setting read for the log level unless setLogVariable names another; the constructor copies
// it into m_logVariable.
const char* const kDefaultLogVariable = "ZBS_LOG";
const char* const kSelf = "FilterBase";
constexpr int kMessageRoom = 256; // the request record's message: 255 characters and the terminator
constexpr int kLogDirLimit = 1023;

// The decimal value a setting starts with, as the C library's atoi reads it; 0 for none.
int decimalValue(const char* text) {
    // No setting gives 0, which readLogLevel treats as no logging and openPrivateLog as below its
    // threshold of 3.
    if (text == nullptr) return 0;
    errno = 0;
    // strtol skips leading blanks and stops at the first non-digit, so "4abc" gives 4 and "abc"
    // gives 0; a value outside int's range also gives 0 rather than a clamped value.
    long value = strtol(text, nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) return 0;
    return static_cast<int>(value);
}

// A directory only the server's user (or root) can write to.
bool privateDirectory(const struct stat& st) {
    // Group or other write permission rules a directory out even when the server's user owns it;
    // directories owned by root also pass.
    return S_ISDIR(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The directory for the private log, ending in "/": dir itself when only the server's user can write
// there, else the private subdirectory zarn-<uid> in it (created 0700 when missing). "" when neither is
// safe.
std::string privateLogDirectory(std::string dir) {
    // The trailing "/" lets callers append a file name directly; an empty dir becomes "/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    struct stat st;
    // stat follows symbolic links, so a link to a directory is judged by its target here.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    if (privateDirectory(st)) return dir;
    std::string sub = dir + "zarn-" + std::to_string(geteuid());
    // EEXIST lets the subdirectory of an earlier call be reused; whether it is private is checked
    // next.
    if (mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) return "";
    // lstat does not follow links, so a symbolic link standing at the subdirectory's name fails
    // S_ISDIR and yields "".
    if (lstat(sub.c_str(), &st) != 0 || !privateDirectory(st)) return "";
    return sub + "/";
}

} // namespace

// ---- Construction and parameters --------------------------------------------------------------------------

CFilterBase::CFilterBase(FilterData* context, bool parse) : m_context(context) {
    snprintf(m_logVariable, sizeof m_logVariable, "%s", kDefaultLogVariable);
    m_privateLogStem[0] = '\0';
    // Called from the constructor, this runs CFilterBase's own parseParams even when a derived
    // class overrides it.
    if (parse) parseParams('=', '\n');
}

// The request record is not owned and is left alone; everything else the object holds is freed
// here.
CFilterBase::~CFilterBase() {
    freeParams(m_params);
    delete m_logger;
    zfxFree(m_logDir);
    closePrivateLog();
    configFree(m_config);
}

void CFilterBase::parseParams(char pairSeparator, char itemSeparator) {
    std::string text;
    // textLength bounds the read, and strnlen stops earlier at a terminator inside that range.
    if (m_context != nullptr && m_context->text != nullptr && m_context->textLength >= 1) {
        text.assign(m_context->text, strnlen(m_context->text, static_cast<size_t>(m_context->textLength)));
    }
    std::vector<std::string> pairs; // name, value, name, value, ...
    size_t start = 0;
    // Only items ended by itemSeparator are taken: for "a=1\nb=2" only a=1 is parsed and b=2 is
    // dropped.
    for (size_t end = text.find(itemSeparator); end != std::string::npos;
         start = end + 1, end = text.find(itemSeparator, start)) {
        std::string item = text.substr(start, end - start);
        // The split is at the first pairSeparator, so "k=a=b" gives name k and value "a=b"; an
        // empty name or value is kept.
        size_t split = item.find(pairSeparator);
        if (split == std::string::npos) continue;
        pairs.push_back(item.substr(0, split));
        pairs.push_back(item.substr(split + 1));
    }
    // Each name and value is a zfxStrDup block of its own in a NULL-terminated zfxAlloc array.
    char** params = static_cast<char**>(zfxAlloc((pairs.size() + 1) * sizeof(char*)));
    if (params == nullptr) throw std::bad_alloc();
    for (size_t i = 0; i < pairs.size(); ++i) {
        params[i] = zfxStrDup(pairs[i].c_str());
        if (params[i] == nullptr) {
            freeParams(params);
            throw std::bad_alloc();
        }
    }
    // The old parameters are freed only once the new array is complete, so a bad_alloc above
    // leaves them in place.
    freeParams(m_params);
    m_params = params;
}

void CFilterBase::freeParams(char** params) {
    if (params == nullptr) return;
    for (char** p = params; *p != nullptr; ++p)
        zfxFree(*p);
    zfxFree(params);
}

bool CFilterBase::getParam(const char* name, char** value) {
    if (value != nullptr) *value = nullptr;
    if (m_params == nullptr || name == nullptr || value == nullptr) return false;
    // Entries are stepped two at a time, and the loop also stops at a name without a value.
    for (char** p = m_params; p[0] != nullptr && p[1] != nullptr; p += 2) {
        if (zfxStrCaseCompare(p[0], name) == 0) {
            *value = zfxStrDup(p[1]);
            return true;
        }
    }
    return false;
}

bool CFilterBase::getParam(const char* name, CStringBuffer& text) {
    // The buffer is emptied even when the name is not found.
    text.clear();
    char* value = nullptr;
    if (!getParam(name, &value)) return false;
    text.set(value, -1);
    zfxFree(value);
    return true;
}

// ---- Log level and logging -------------------------------------------------------------------------------

bool CFilterBase::setLogVariable(const char* name) {
    // The name and its terminator must fit the 256-byte field, so 255 characters is the longest
    // name accepted.
    if (name == nullptr || strlen(name) >= sizeof m_logVariable) return false;
    memcpy(m_logVariable, name, strlen(name) + 1);
    return true;
}

const char* CFilterBase::getSetting(const char* name, bool useRcs) {
    if (name == nullptr) return nullptr;
    if (m_config != nullptr) {
        // Only the unnamed section is searched; an entry found there wins over the kernel's
        // setting even when useRcs is set.
        if (ConfigEntry* entry = configFindEntry(configFindSection(m_config, ""), name)) return entry->value;
    }
    // QueryRCS gets a writable copy of the name, so a name too long for the local array gives
    // NULL.
    if (!useRcs || strlen(name) >= static_cast<size_t>(kLogVariableSize)) return nullptr;
    char query[kLogVariableSize];
    memcpy(query, name, strlen(name) + 1);
    return QueryRCS(query, ZDB_RCS_SESSION | ZDB_RCS_SYMBOL | ZDB_RCS_SYSTEM);
}

// Writes one of the "Log level is set to ..." lines at the level the table gives for it.
void CFilterBase::writeLevelMessage(int level, const char* text) {
    if (m_logger != nullptr) m_logger->write(level, kSelf, 0, text);
}

void CFilterBase::readLogLevel() {
    // This line is written at the logger's old level, before the new level is set below.
    if (m_logger != nullptr) m_logger->write(4, kSelf, 0, "Trying to obtain log level setting.");
    int level = decimalValue(getSetting(m_logVariable, true));
    // Levels outside 0..5, and unset or non-numeric settings, all become 0.
    if (level < 0 || level > 5) level = 0;
    setLogLevel(level);
    // Quiet mode still applies the level; only the announcement is skipped.
    if (m_quiet) return;
    switch (level) {
    case 1:
        writeLevelMessage(1, "Log level is set to log critical errors only.");
        break;
    case 2:
        writeLevelMessage(2, "Log level is set to log errors.");
        break;
    case 3:
        writeLevelMessage(3, "Log level is set to log errors and warnings.");
        break;
    case 4:
        writeLevelMessage(4, "Log level is set to log all information.");
        break;
    case 5:
        writeLevelMessage(5, "Log level is set to log everything including debug messages.");
        break;
    default:
        // After the clamp above, only 0 reaches this case; its message is written at level 4.
        writeLevelMessage(4, "Log level is set to no logging.");
        break;
    }
}

void CFilterBase::setQuiet(bool flag) {
    m_quiet = flag;
    // Rereading applies the level again, so the announcement follows the new flag.
    readLogLevel();
}

void CFilterBase::setLogLevel(int level) {
    // m_logLevel is kept for a logger made later, which startLogging sets from it.
    m_logLevel = level;
    if (m_logger != nullptr) m_logger->setLevel(level);
}

int CFilterBase::getLogLevel() const {
    // Once a logger exists, its level is reported, since setLogLevel keeps both in step.
    return m_logger != nullptr ? m_logger->getLevel() : m_logLevel;
}

bool CFilterBase::startLogging(const char* name, bool withPid, bool withTid, bool withTimestamp) {
    if (name == nullptr) name = "";
    // A backslash is looked for only when there is no "/", so "a\\b/c" splits at the "/".
    const char* cut = strrchr(name, '/');
    if (cut == nullptr) cut = strrchr(name, '\\');
    std::string directory =
        cut != nullptr ? std::string(name, static_cast<size_t>(cut - name)) : std::string();
    const char* stem = cut != nullptr ? cut + 1 : name;
    if (directory.size() > static_cast<size_t>(kLogDirLimit)) return false; // never a cut directory

    if (m_logger == nullptr) {
        m_logger = new ZfxFileLogger();
        m_logger->setLevel(m_logLevel);
    }
    // m_logger may be another kind of IZfxLogger; only a file logger opens a file, else false.
    auto* fileLogger = dynamic_cast<ZfxFileLogger*>(m_logger);
    if (fileLogger == nullptr) return false;
    if (m_logger->getLevel() == 0) {
        // A logger at level 0 opens no file, so no name is made for one: that would ask the environment,
        // the settings and the temporary directory on every call that does not log.
        if (m_logDir == nullptr && !directory.empty()) m_logDir = zfxStrDup(directory.c_str());
        return false;
    }
    char fileName[ZFX_FILENAME_SIZE];
    if (makeFileName(fileName, directory.c_str(), stem, "log", withPid, withTid, withTimestamp) == nullptr)
        return false;
    bool opened = fileLogger->open(fileName, "a");

    if (m_logger->getLevel() > 0) {
        m_logger->write(4, kSelf, 0, "Logging started.");
        // The file name is formatted by the logger directly, without logFormatted's "%" doubling.
        if (m_logger->getLevel() >= 5) m_logger->debug(kSelf, "Logfile is \"%s\"\n", fileName);
    }
    // Only the first call that finds a directory records it; later calls keep it.
    if (m_logDir == nullptr) {
        if (!directory.empty()) {
            m_logDir = zfxStrDup(directory.c_str());
        } else if (const char* found = *stem != '\0' ? strstr(fileName, stem) : nullptr; found > fileName) {
            // With no directory in name, the directory is the text of the built file name before
            // the stem, minus its separator: "/tmp/zf_12.log" with stem "zf" gives "/tmp".
            m_logDir = zfxStrDup(std::string(fileName, static_cast<size_t>(found - fileName - 1)).c_str());
        }
    }
    // The result tells only whether the file opened; the messages above are attempted either way.
    return opened;
}

void CFilterBase::logFormatted(int level, const char* source, int code, const char* fmt, va_list args) {
    // m_messageText is reused by every log call and privateLog, so the previous message's text is
    // overwritten.
    m_messageText.formatV(fmt, args);
    // The logger formats the text once more: doubled "%" come out single.
    m_messageText.replaceAll("%", "%%");
    // A finished "100% done" is passed on as "100%% done", which the logger prints as "100% done".
    const char* text = m_messageText.c_str();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Levels 1 to 3 pass the code; level 4 goes out as info without it, and 5 or anything else as
    // debug.
    switch (level) {
    case 1:
        m_logger->fatal(source, code, text);
        break;
    case 2:
        m_logger->error(source, code, text);
        break;
    case 3:
        m_logger->warning(source, code, text);
        break;
    case 4:
        m_logger->info(source, text);
        break;
    default:
        m_logger->debug(source, text);
        break;
    }
#pragma GCC diagnostic pop
}

// Each wrapper returns before formatting when there is no logger or its level is below the
// message's, so a logger at level 2 drops warnings, info and debug. It is a macro because va_start
// must run in the variadic function itself.
#define ZFX_FILTER_LOG(level, source, code, fmt)                                                             \
    do {                                                                                                     \
        if (m_logger == nullptr || m_logger->getLevel() < (level)) return;                                   \
        va_list args;                                                                                        \
        va_start(args, fmt);                                                                                 \
        logFormatted((level), (source), (code), (fmt), args);                                                \
        va_end(args);                                                                                        \
    } while (0)

void CFilterBase::logFatal(const char* source, int code, const char* fmt, ...) {
    ZFX_FILTER_LOG(1, source, code, fmt);
}
void CFilterBase::logError(const char* source, int code, const char* fmt, ...) {
    ZFX_FILTER_LOG(2, source, code, fmt);
}
void CFilterBase::logWarning(const char* source, int code, const char* fmt, ...) {
    ZFX_FILTER_LOG(3, source, code, fmt);
}
void CFilterBase::logInfo(const char* source, const char* fmt, ...) {
    ZFX_FILTER_LOG(4, source, 0, fmt);
}
void CFilterBase::logDebug(const char* source, const char* fmt, ...) {
    ZFX_FILTER_LOG(5, source, 0, fmt);
}

#undef ZFX_FILTER_LOG

bool CFilterBase::isLogging() const {
    // Without a logger, the private log's flag answers instead.
    return m_logger != nullptr ? m_logger->getLevel() > 0 : m_privateLogOn;
}

void CFilterBase::setLogging(bool on) {
    m_privateLogOn = on;
    // The kernel setting is rewritten too, so a later readLogLevel or openPrivateLog sees "3" (on)
    // or "0".
    UpdateRCS(m_logVariable, on ? "3" : "0");
    if (on && m_privateLogFile == nullptr) {
        // A copy is passed because openPrivateLog writes its argument into m_privateLogStem, the
        // very field it would be read from.
        std::string stem = m_privateLogStem;
        openPrivateLog(stem.c_str());
    }
    // Turning on sets level 5 (everything); turning off sets 0.
    setLogLevel(on ? 5 : 0);
}

bool CFilterBase::openPrivateLog(const char* stem) {
    // An open log is kept, and the stem given is then ignored.
    if (m_privateLogFile != nullptr) return true;
    if (stem == nullptr) stem = "";
    // The stem is stored before the level check, so a later setLogging(true) reuses it even when
    // this call opens nothing.
    if (strlen(stem) >= sizeof m_privateLogStem) return false; // never a cut name
    memmove(m_privateLogStem, stem, strlen(stem) + 1);
    // Private logging needs a level setting of 3 or more; a lower or unset setting returns false
    // without touching any file.
    if (decimalValue(getSetting(m_logVariable, true)) < 3) return false;

    std::string dir;
    // An empty ZDBS_LOG counts as unset and falls back to the temporary directory.
    if (const char* setting = getSetting("ZDBS_LOG", true); setting != nullptr) dir = setting;
    if (dir.empty()) {
        char temp[ZFX_FILENAME_SIZE];
        dir = zosTempDir(temp, sizeof temp) > 0 ? temp : "/tmp";
    }
    dir = privateLogDirectory(dir);
    if (dir.empty()) return false;

    // One file per thread: a server runs calls on many threads at once, and each call starts its file anew.
    std::string name = dir + m_privateLogStem + "_" + std::to_string(zosProcessId()) + "_" +
                       std::to_string(zosThreadId()) + ".log";
    // O_TRUNC empties a file left by an earlier call on the same process and thread; O_NOFOLLOW
    // refuses a symbolic link at the name; 0600 applies only when the file is created.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // On success the stream takes over fd; on failure the descriptor is closed here.
    m_privateLogFile = fdopen(fd, "w");
    if (m_privateLogFile == nullptr) {
        close(fd);
        return false;
    }
    m_privateLogOn = true;
    return true;
}

void CFilterBase::closePrivateLog() {
    // The standard streams are left open if the field holds one of them.
    if (m_privateLogFile != nullptr && m_privateLogFile != stdout && m_privateLogFile != stderr)
        fclose(m_privateLogFile);
    m_privateLogFile = nullptr;
}

void CFilterBase::privateLog(const char* fmt, ...) {
    // Both an open file and the flag are needed, so setLogging(false) stops writing without
    // closing the file.
    if (m_privateLogFile == nullptr || !m_privateLogOn) return;
    va_list args;
    va_start(args, fmt);
    // There is no "%" doubling here: the text is written with fwrite exactly as formatted.
    m_messageText.formatV(fmt, args);
    va_end(args);
    m_messageText.writeTo(m_privateLogFile);
    // Each message is flushed at once, so the file holds it even if the process ends before the
    // file is closed.
    fflush(m_privateLogFile);
}

// ---- Kernel error report and extension call --------------------------------------------------------------

void CFilterBase::kernelErrorText(int code, const char* source, CStringBuffer& text) {
    char message[kMessageRoom] = "";
    // One byte is kept back for the terminator set below, in case ZdbMessage fills all 255.
    int32_t length = kMessageRoom - 1;
    ZdbMessage(code, message, &length);
    message[kMessageRoom - 1] = '\0';
    // A NULL or empty source is replaced by a fixed name.
    text.format("Error #%d in %s: %s", code, (source != nullptr && *source != '\0') ? source : "DEDOrid",
                message);
}

int CFilterBase::reportKernelError(int code, const char* source) {
    CStringBuffer text(256);
    kernelErrorText(code, source, text);
    // The text is copied before the newline is appended: the record gets at most 255 characters
    // without a line break, and the log gets the line with one.
    if (m_context != nullptr) text.copyTo(m_context->message, kMessageRoom);
    text.append("\n");
    // With a logger, the text goes only there and only at level 2 or more; the private log is used
    // only when there is no logger.
    if (m_logger != nullptr)
        logError(source, code, "%s", text.c_str());
    else
        privateLog("%s", text.c_str());
    return code;
}

int CFilterBase::reportKernelErrorPrivate(int code, const char* source) {
    CStringBuffer text(256);
    kernelErrorText(code, source, text);
    text.append("\n");
    privateLog("%s", text.c_str());
    // Unlike reportKernelError, this sets the status and leaves the message field alone.
    if (m_context != nullptr) m_context->status = code;
    return code;
}

bool CFilterBase::setConfigFile(const char* path) {
    // NULL or an empty path is not an error: it drops the configuration, and getSetting then falls
    // back to QueryRCS.
    if (path == nullptr || *path == '\0') {
        configFree(m_config);
        m_config = nullptr;
        return true;
    }
    // The new tree is loaded before the old one is freed, so a failed load keeps the current
    // configuration; the error is logged only when a logger exists.
    ConfigTree* config = configLoad(path);
    if (config == nullptr) {
        logError("CFilterBase::setConfigFile", 4, "Could not open config file %s", path);
        return false;
    }
    configFree(m_config);
    m_config = config;
    return true;
}

int CFilterBase::callZud(const char* name, void* request, int* reply) {
    uint32_t handle = 0;
    int32_t result = ZdbLoadZud(name, &handle);
    // An even result from ZdbLoadZud is treated as a failure, reported and returned (4 comes back
    // as 4); an odd result goes on to the call.
    if (result % 2 == 0) return reportKernelError(result, "CFilterBase::callZud");
    int32_t local = 0;
    // A caller not interested in the reply passes NULL, and a local int then receives it.
    return ZdbCallZud(handle, request, reply != nullptr ? reply : &local);
}
