// Opening and closing the session with the database server, and the data source definitions: SQLConnect,
// SQLDriverConnect, SQLDisconnect and ConfigDSN. Data sources live in the installer library's "ODBC.INI"
// (unixODBC's odbc.ini files, found through ODBCSYSINI and ODBCINI); the session is the session layer's,
// opened with a start block naming the server. There are no dialog boxes: where one would be shown the
// call fails with IM008, and ConfigDSN always works from its attribute list.
#include "odbc_connect.h"

#include "odbc_api.h"
#include "odbc_charset.h"
#include "odbc_connstr.h"
#include "odbc_driverreg.h"
#include "odbc_link.h"
#include "odbc_session.h"
#include "odbc_text.h"
#include "Wsa11com.h"
#include "Zdbstartfailure.h"

#include <cstring>
#include <mutex>
#include <thread>
#include <strings.h>

SQLLEN lengthOrNts(const SQLCHAR* text, SQLLEN length) {
    if (text == nullptr) return 0;
    if (length == SQL_NTS) return static_cast<SQLLEN>(strlen(reinterpret_cast<const char*>(text)));
    return length;
}

namespace {

constexpr char kOdbcIni[] = "ODBC.INI";
// The start block: a transport name kept for compatibility; its time-outs are the connection's.
constexpr char kTransportName[] = "wsa11.dll";
// The texts of the two too-long refusals name these limits.
static_assert(sizeof(CommsBlock::host) == 130 && sizeof(CommsBlock::service) == 34);
// The error stack the session layer pushes the reason of a refused start on.
constexpr char kErrorStackApplication[] = "ZARNsql ODBC";
// Room for the text of a login message.
constexpr int16_t kLoginMessageRoom = 512;

// Limits of the connect arguments.
constexpr SQLLEN kMaxDsnLength = 64;
constexpr SQLLEN kMaxUserLength = 255;
constexpr SQLLEN kMaxPasswordLength = 32; // what the session layer can send
// The installer library's truth values.
constexpr BOOL kFalse = 0;
constexpr BOOL kTrue = 1;
// A key of this many characters or more matches no keyword.
constexpr size_t kKeywordRoom = 16;
// Profile values are read whole up to this size; the installer library cuts nothing shorter.
constexpr int kFirstProfileRoom = 256;
constexpr int kMaxProfileRoom = 1 << 20;

// SQLConnect's defaults.
constexpr char kDefaultServer[] = "localhost";
constexpr char kDefaultService[] = "pczdbs";

enum Keyword {
    kDsn,
    kDescription,
    kServer,
    kService,
    kUid,
    kPwd,
    kLogLevel,
    kLogFile,
    kCommTimeout,
    kKeywordCount
};
const char* const kKeywords[kKeywordCount] = {"DSN", "Description", "Server",  "Service",    "UID",
                                              "PWD", "LogLevel",    "LogFile", "CommTimeout"};
// The data source keys read for SQLDriverConnect and written by ConfigDSN, in that order (UID and PWD are
// never read or written by the driver).
const Keyword kProfileKeywords[] = {kDescription, kServer, kService, kLogLevel, kLogFile, kCommTimeout};

void wipe(std::string& secret) {
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// The working record of SQLDriverConnect and ConfigDSN: one entry per keyword.
struct DsnAttributes {
    struct Entry {
        bool given = false;
        std::string value;
    };
    std::string driver;
    Entry entries[kKeywordCount];
    std::string previousName; // the data source name given to ConfigDSN, whole
    bool add = false;

    DsnAttributes() = default;
    DsnAttributes(const DsnAttributes&) = delete;
    DsnAttributes& operator=(const DsnAttributes&) = delete;
    ~DsnAttributes() { wipe(entries[kPwd].value); }
    Entry& operator[](Keyword k) { return entries[k]; }
};

int keywordIndex(std::string_view key) {
    if (key.size() >= kKeywordRoom) return -1;
    for (int i = 0; i < kKeywordCount; ++i)
        if (key.size() == strlen(kKeywords[i]) && strncasecmp(key.data(), kKeywords[i], key.size()) == 0)
            return i;
    return -1;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// One pair into the record; an unknown keyword changes nothing, and a repeated keyword keeps its last value.
void takePair(const ConnectionPair& pair, DsnAttributes& a) {
    int k = keywordIndex(pair.keyword);
    if (k < 0) return;
    a.entries[k].given = true;
    a.entries[k].value = pair.value;
}

// A connection string, ended by a NUL or the end of the text; the fault of a string that cannot be read
// (empty when it was read whole).
std::string parseConnectionString(std::string_view text, DsnAttributes& a) {
    text = text.substr(0, text.find('\0'));
    return readConnectionString(text, [&](ConnectionPair& pair) { takePair(pair, a); });
}

// ConfigDSN's attribute list: "key=value" entries each ended by a NUL, the list by an empty entry.
std::string parseAttributeList(const char* list, DsnAttributes& a) {
    for (const char* p = list; *p != '\0'; p += strlen(p) + 1) {
        std::string fault = readAttributePair(p, [&](ConnectionPair& pair) { takePair(pair, a); });
        if (!fault.empty()) return fault;
    }
    return {};
}

// A key of a data source, read whole; def when the data source or the key does not exist.
std::string profileString(const std::string& section, const char* key, const char* def) {
    if (section.empty()) return def;
    std::string buffer;
    for (int room = kFirstProfileRoom;; room *= 2) {
        buffer.assign(static_cast<size_t>(room), '\0');
        int n = SQLGetPrivateProfileString(section.c_str(), key, def, buffer.data(), room, kOdbcIni);
        if (n < 0) return def;
        // A value that fills the room may have been cut: read it again with more room.
        if (n < room - 1 || room >= kMaxProfileRoom) {
            buffer.resize(static_cast<size_t>(n < room ? n : room - 1));
            return buffer;
        }
    }
}

// The keys of a data source (key == nullptr lists them, each ended by a NUL).
std::vector<std::string> profileKeys(const std::string& section) {
    std::string list = profileString(section, nullptr, "");
    std::vector<std::string> keys;
    for (size_t pos = 0; pos < list.size();) {
        size_t end = list.find('\0', pos);
        if (end == std::string::npos) end = list.size();
        if (end > pos) keys.push_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    return keys;
}

// A key's value as the data source means it (a braced value without its braces); empty when the data
// source or the key does not exist.
std::string profileValue(const std::string& section, const char* key) {
    std::string stored = profileString(section, key, "");
    std::string value = profileValueRead(stored);
    wipe(stored); // it may be a password
    return value;
}

// The keys of the named data source that the record does not carry.
void readDsnFromIni(DsnAttributes& a) {
    for (Keyword k : kProfileKeywords) {
        if (a[k].given) continue;
        a[k].value = profileValue(a[kDsn].value, kKeywords[k]);
    }
}

// The log level of a LogLevel value: its leading decimal number.
int logLevelOf(const std::string& value) {
    int n = 0;
    for (char ch : value) {
        if (ch < '0' || ch > '9' || n > 100) break;
        n = n * 10 + (ch - '0');
    }
    return n;
}

// A data source or connection string that names a log level or file puts it in force for the whole
// process; one that names none leaves the log as it is (as the environment set it when the driver was
// loaded, or an earlier connect).
void applyLogSettings(const std::string& level, const std::string& file) {
    if (!level.empty()) setDriverLogLevel(logLevelOf(level));
    if (!file.empty()) openDriverLogFile(file.c_str());
}

// Where a connect goes: a host and a service (a port number or a service name).
struct ServerAddress {
    std::string host;
    std::string service;
};

// The address of Server and Service. A port written after the host ("host:port") is the service; it must
// agree with a Service named in the same place, and one named in the connection string wins over one of
// the data source (given: the value came in the connection string). An empty host or service takes the
// default a data source has. Answers the fault, or empty.
std::string addressOf(const std::string& server, bool serverGiven, const std::string& service,
                      bool serviceGiven, ServerAddress& address) {
    address.host = server;
    address.service = service;
    const size_t colon = server.rfind(':');
    if (colon != std::string::npos) {
        const std::string port = server.substr(colon + 1);
        if (port.empty()) return "the server name " + server + " has no port after its colon";
        address.host = server.substr(0, colon);
        if (service.empty() || service == port || serverGiven != serviceGiven) {
            if (service.empty() || serverGiven) address.service = port;
        } else {
            return "the server name " + server + " names port " + port + ", the service " + service;
        }
    }
    if (address.host.empty()) address.host = kDefaultServer;
    if (address.service.empty()) address.service = kDefaultService;
    return {};
}

// A communication time-out: whole seconds from 1 to the most the session keeps; empty is the default.
bool parseCommTimeout(const std::string& value, uint32_t& seconds) {
    const std::string_view v = trimBlanks(value);
    if (v.empty()) {
        seconds = kDefaultCommTimeout;
        return true;
    }
    uint32_t n = 0;
    for (char ch : v) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + static_cast<uint32_t>(ch - '0');
        if (n > kMaxCommTimeout) return false;
    }
    if (n == 0) return false;
    seconds = n;
    return true;
}

// The server the process last found silent at connect (no answer within the deadline). The Driver Manager
// asks again at once when an application such as pyodbc tries a failed connect a second time (through the
// wide function, then the narrow one, each on new driver handles): its deadline has passed, and that one
// call gets the same answer at once rather than a second deadline. Only that call: the note is taken by
// the first connect that follows, and it is answered so only when it is that immediate second try: on the
// thread that failed, to the same host and port, begun within kSilentRetryMs of the failure (the Driver
// Manager asks again within a millisecond or so). Every other connect tries the server anew, among them
// an application's own retries, which come after a pause of their own or from another thread.
constexpr int64_t kSilentRetryMs = 100;
struct SilentServer {
    std::mutex lock;
    std::string target;
    std::thread::id thread;
    int64_t untilMs = 0;
    std::string answer;
};

SilentServer& silentServer() {
    static SilentServer s;
    return s;
}

void noteSilentServer(const ServerAddress& address, const std::string& answer) {
    SilentServer& s = silentServer();
    std::lock_guard<std::mutex> hold(s.lock);
    s.target = address.host + ":" + address.service;
    s.thread = std::this_thread::get_id();
    s.untilMs = NetConNowMs() + kSilentRetryMs;
    s.answer = answer;
}

bool recentlySilent(const ServerAddress& address, std::string& answer) {
    SilentServer& s = silentServer();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.target.empty()) return false;
    const bool retry = s.target == address.host + ":" + address.service &&
                       s.thread == std::this_thread::get_id() && NetConNowMs() < s.untilMs;
    // Whatever this connect is, the note has had its one call.
    s.target.clear();
    if (!retry) return false;
    answer = s.answer;
    return true;
}

// Posts why a start failed: what was tried (the host and port) and why it failed, in the user's words.
SQLRETURN failStart(OdbcConnection& c, const char* source, int32_t rc, const ServerAddress& address,
                    uint32_t seconds) {
    const ZdbStartFailure f = ZdbReadStartFailure(c.errorStack.get());
    std::string text;
    if (f.timedOut) {
        text = ZdbStartTimeoutText(diagText(DiagId::ConnectionTimeoutExpired).text, address.host,
                                   address.service, seconds);
        odbcLog(source, "Session start failed with %d: %s", rc, text.c_str());
        post(c, diagText(DiagId::ConnectionTimeoutExpired).sqlState, text);
        noteSilentServer(address, text);
        return SQL_ERROR;
    }
    text = ZdbStartFailureText(f, diagText(DiagId::UnableToConnect).text, address.host, address.service);
    odbcLog(source, "Session start failed with %d: %s", rc, text.c_str());
    post(c, diagText(DiagId::UnableToConnect).sqlState, text);
    return SQL_ERROR;
}

// Opens the connection's session. The password is the caller's to wipe.
SQLRETURN startSession(OdbcConnection& c, const char* source, const ServerAddress& address,
                       const std::string& user, const std::string& password) {
    const std::string& host = address.host;
    const std::string& service = address.service;
    std::string silent;
    if (recentlySilent(address, silent)) {
        odbcLog(source, "Session start answered at once: %s", silent.c_str());
        post(c, diagText(DiagId::ConnectionTimeoutExpired).sqlState, silent);
        return SQL_ERROR;
    }
    CommsBlock block;
    memset(&block, 0, sizeof block);
    // A name the start block cannot hold is refused, never cut: a cut name could reach another server.
    if (host.size() >= sizeof block.host || host.find('\0') != std::string::npos)
        return fail(c, DiagId::ServerNameTooLong);
    if (service.size() >= sizeof block.service || service.find('\0') != std::string::npos)
        return fail(c, DiagId::ServiceNameTooLong);
    memcpy(block.transportName, kTransportName, sizeof kTransportName);
    memcpy(block.host, host.data(), host.size());
    memcpy(block.service, service.data(), service.size());
    block.traceFlags = 0;
    // The login exchange may take the login time-out when the application set a shorter one.
    block.readTimeout = exchangeSeconds(c, c.loginTimeout);
    block.writeTimeout = block.readTimeout;
    // The session keeps the stack's address for its whole life and writes on it at every failure, so the
    // stack is the connection's and outlives the session.
    if (!c.errorStack) c.errorStack.reset(ErrStackCreate(kErrorStackApplication, "", "", ""));
    ErrStackClear(c.errorStack.get());
    block.errorStack = c.errorStack.get();
    c.linkDead = false;
    c.linkTimedOut = false;
    c.linkFailure.clear();

    HZDB session = nullptr;
    const int32_t rc = sessionApi().startZarn(&session, &block, user.c_str(), password.c_str(), 0, 0);
    if ((rc & 1) == 0 || session == nullptr) return failStart(c, source, rc, address, block.readTimeout);
    c.session = session;
    // Who connected where; the password is never among it.
    driverLogger().info(source, "Connected to host %s, service %s, as user %s", host.c_str(), service.c_str(),
                        user.c_str());
    if ((rc & 2) != 0) {
        // A login message: the session layer has its own way to show it; the driver logs it.
        char text[kLoginMessageRoom] = "";
        sessionApi().message(session, static_cast<uint32_t>(rc), text, sizeof text - 1);
        driverLogger().warning(source, rc, "%s", text);
    }
    armSession(c, c.connectionTimeout);
    int32_t charsetResult = 1;
    c.sessionCharset = querySessionCharset(session, &charsetResult);
    if (noteSessionResult(c, charsetResult)) {
        // The server went away right after the login: the connection is not made.
        SQLRETURN failed = failDeadLink(c, c, DiagId::ConnectionTimeoutExpired);
        stopSession(c);
        c.sessionCharset.clear();
        return failed;
    }
    return SQL_SUCCESS;
}

// The completed connection string of SQLDriverConnect.
std::string outConnectionString(DsnAttributes& a) {
    std::string out =
        a[kDsn].given ? "DSN=" + connectionValue(a[kDsn].value) : "DRIVER=" + connectionValue(kDriverName);
    const std::pair<const char*, Keyword> pieces[] = {{";SERVER=", kServer},
                                                      {";SERVICE=", kService},
                                                      {";UID=", kUid},
                                                      {";PWD=", kPwd},
                                                      {";LogLevel=", kLogLevel},
                                                      {";LogFile=", kLogFile},
                                                      {";CommTimeout=", kCommTimeout}};
    for (const auto& [name, k] : pieces)
        if (!a[k].value.empty()) out.append(name).append(connectionValue(a[k].value));
    return out;
}

// Writes the data source: its section anew with the driver, then the keys kept from before and the keys the
// record carries (all of them when the keys were typed in a dialog, else those given).
BOOL writeDsnToIni(DsnAttributes& a, const std::vector<std::pair<std::string, std::string>>& kept) {
    const std::string& dsn = a[kDsn].value;
    const char* driver = a.driver.empty() ? kDriverName : a.driver.c_str();
    if (!SQLWriteDSNToIni(dsn.c_str(), driver)) return kFalse;
    BOOL ok = kTrue;
    for (const auto& [key, value] : kept)
        ok = SQLWritePrivateProfileString(dsn.c_str(), key.c_str(), value.c_str(), kOdbcIni) && ok;
    for (Keyword k : kProfileKeywords) {
        if (!a[k].given) continue;
        // Written so that it reads back as given, blanks at its ends included.
        const std::string stored = profileValueToStore(a[k].value);
        ok = SQLWritePrivateProfileString(dsn.c_str(), kKeywords[k], stored.c_str(), kOdbcIni) && ok;
    }
    // A data source renamed in the setup dialog leaves its old name; without the dialog the name never
    // changes, and the whole previous name is compared so that no other data source can be hit.
    if (!a.previousName.empty() && strcasecmp(a.previousName.c_str(), dsn.c_str()) != 0)
        SQLRemoveDSNFromIni(a.previousName.c_str());
    return ok;
}

// The keys of an existing data source that the record does not name (its Driver aside): changing a data
// source keeps them, though the installer library writes the section anew.
std::vector<std::pair<std::string, std::string>> keysToKeep(DsnAttributes& a) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const std::string& key : profileKeys(a[kDsn].value)) {
        if (strcasecmp(key.c_str(), "Driver") == 0) continue;
        int k = keywordIndex(key);
        if (k >= 0 && a.entries[k].given) continue;
        kept.emplace_back(key, profileString(a[kDsn].value, key.c_str(), ""));
    }
    return kept;
}

} // namespace

namespace odbc {

SQLRETURN connect(OdbcConnection& c, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                  SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
    SQLRETURN rc = SQL_ERROR;
    const SQLLEN n = lengthOrNts(dsn, dsnLength);
    if (c.session != nullptr) {
        rc = fail(c, DiagId::ConnectionInUse);
    } else if (n < 1 || n > kMaxDsnLength) {
        rc = fail(c, DiagId::InvalidConnectionParameters);
    } else {
        c.dataSourceName.assign(reinterpret_cast<const char*>(dsn), static_cast<size_t>(n));
        const std::string& name = c.dataSourceName;
        c.user = profileValue(name, "User");
        std::string secret = profileValue(name, "Password");
        const SQLLEN userN = lengthOrNts(user, userLength);
        if (userN >= 1 && userN <= kMaxUserLength)
            c.user.assign(reinterpret_cast<const char*>(user), static_cast<size_t>(userN));
        const SQLLEN passwordN = lengthOrNts(password, passwordLength);
        if (passwordN >= 1 && passwordN <= kMaxPasswordLength) {
            wipe(secret);
            secret.assign(reinterpret_cast<const char*>(password), static_cast<size_t>(passwordN));
        }
        ServerAddress address;
        const std::string fault =
            addressOf(profileValue(name, "Server"), false, profileValue(name, "Service"), false, address);
        c.server = address.host;
        // The data source's log level holds for the whole process (one character of it); without the key,
        // the log stays as it is.
        applyLogSettings(profileValue(name, "LogLevel").substr(0, 1), profileValue(name, "LogFile"));
        if (!fault.empty()) {
            post(c, diagText(DiagId::UnableToConnect).sqlState,
                 std::string(diagText(DiagId::UnableToConnect).text) + ": " + fault);
            rc = SQL_ERROR;
        } else if (!parseCommTimeout(profileValue(name, kKeywords[kCommTimeout]), c.commTimeout)) {
            rc = fail(c, DiagId::InvalidCommTimeout);
        } else {
            rc = startSession(c, "SQLConnect", address, c.user, secret);
        }
        wipe(secret);
    }
    odbcLog("SQLConnect", "Exit with retVal = %d", rc);
    return rc;
}

SQLRETURN driverConnect(OdbcConnection& c, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                        SQLSMALLINT bufferLength, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    odbcLog("SQLDriverConnect", "Enter with DriverCompletion=%d", completion);
    const SQLLEN n = lengthOrNts(in, inLength);
    SQLRETURN rc = SQL_ERROR;
    if (c.session != nullptr) {
        rc = fail(c, DiagId::ConnectionInUse);
    } else if (n < 0 || bufferLength < 0) {
        rc = fail(c, DiagId::InvalidBufferLength);
    } else {
        // The connection string ends at its NUL whatever length the application gave: what follows is no
        // part of it, neither for the parser nor for the log.
        const char* given = reinterpret_cast<const char*>(in);
        std::string text(given, given != nullptr ? strnlen(given, static_cast<size_t>(n)) : 0);
        odbcLog("SQLDriverConnect", "Connstring %s", maskConnectionString(text).c_str());
        DsnAttributes a;
        const std::string unreadable = parseConnectionString(text, a);
        wipe(text);
        readDsnFromIni(a);
        const bool promptNeeded = a[kServer].value.empty() || a[kService].value.empty() ||
                                  a[kUid].value.empty() || a[kPwd].value.empty();
        const bool dialog =
            window != nullptr &&
            (completion == SQL_DRIVER_PROMPT ||
             ((completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED) &&
              promptNeeded));
        ServerAddress address;
        const std::string fault = !unreadable.empty()
                                      ? unreadable
                                      : addressOf(a[kServer].value, a[kServer].given, a[kService].value,
                                                  a[kService].given, address);
        if (!fault.empty()) {
            // A string that cannot be read is refused whole: a value cut at the wrong place could be
            // another password or reach another server.
            post(c, diagText(DiagId::UnableToConnect).sqlState,
                 std::string(diagText(DiagId::UnableToConnect).text) + ": " + fault);
            rc = SQL_ERROR;
        } else if (dialog) {
            // There is no dialog to show; a cancelled one (SQL_NO_DATA) would be a lie.
            rc = fail(c, DiagId::DialogFailed);
        } else if (!parseCommTimeout(a[kCommTimeout].value, c.commTimeout)) {
            rc = fail(c, DiagId::InvalidCommTimeout);
        } else {
            applyLogSettings(a[kLogLevel].value, a[kLogFile].value);
            c.dataSourceName = a[kDsn].value;
            c.server = address.host;
            c.user = a[kUid].value;
            // The completed string names the address the connect went to.
            a[kServer].value = address.host;
            a[kService].value = address.service;
            rc = startSession(c, "SQLDriverConnect", address, a[kUid].value, a[kPwd].value);
            if (rc == SQL_SUCCESS && (out != nullptr || outLength != nullptr)) {
                std::string completed = outConnectionString(a);
                odbcLog("SQLDriverConnect", "Connstring %s", maskConnectionString(completed).c_str());
                // A cut copy is no failure: the full length tells the application.
                copyStringOut(out, bufferLength, outLength, completed);
                wipe(completed);
            }
        }
    }
    odbcLog("SQLDriverConnect", "Leaving SQLDriverConnect with return value %d", rc);
    return rc;
}

SQLRETURN disconnect(OdbcConnection& c) {
    if (c.session != nullptr) driverLogger().info("SQLDisconnect", "Disconnected");
    odbcLog("SQLDisconnect", "Number of statements %d", static_cast<int>(c.statements.size()));
    while (!c.statements.empty())
        ZSqlFreeStatement(c.statements.front(), SQL_DROP);
    odbcLog("SQLDisconnect", "Number of descriptors %d", static_cast<int>(c.descriptors.size()));
    while (!c.descriptors.empty())
        ZSqlFreeDescriptor(c.descriptors.front());
    stopSession(c);
    // What belonged to the session goes with it: the next connect may reach another server.
    c.versionCache.reset();
    c.tableDescriptions.reset();
    c.sessionCharset.clear();
    odbcLog("SQLDisconnect", "Exit");
    return SQL_SUCCESS;
}

BOOL configDsn(HWND /*parent: there is no setup dialog; the attribute list says everything*/, WORD request,
               LPCSTR driver, LPCSTR attributes) {
    DsnAttributes a;
    // A list that cannot be read is refused: nothing of it is written.
    if (attributes != nullptr && !parseAttributeList(attributes, a).empty()) return kFalse;
    // A line break cannot be stored in a key: such a value would come back as another.
    for (Keyword k : kProfileKeywords)
        if (a[k].value.find_first_of("\r\n") != std::string::npos) return kFalse;
    const bool named = a[kDsn].given && !a[kDsn].value.empty();
    if (named) {
        if (!SQLValidDSN(a[kDsn].value.c_str())) return kFalse;
        a.previousName = a[kDsn].value;
    }
    switch (request) {
    case ODBC_REMOVE_DSN:
        return named ? SQLRemoveDSNFromIni(a[kDsn].value.c_str()) : kFalse;
    case ODBC_ADD_DSN:
    case ODBC_CONFIG_DSN: {
        if (!named) return kFalse;
        a.driver = driver != nullptr ? driver : "";
        a.add = request == ODBC_ADD_DSN;
        std::vector<std::pair<std::string, std::string>> kept;
        if (!a.add) kept = keysToKeep(a);
        BOOL ok = writeDsnToIni(a, kept);
        for (auto& entry : kept)
            wipe(entry.second);
        return ok;
    }
    default:
        return kFalse;
    }
}

} // namespace odbc
