// Fuzz target: the ODBC driver's connection strings. Any text an application hands to SQLDriverConnect
// goes through the keyword parser, the data source lookup, the session start (a stand-in session layer that
// takes what it is given and answers as the input says) and the completed out string, copied into a buffer
// of any size; a few data sources exist in a private ODBC configuration. SQLConnect takes any data source
// name, user and password. The driver log is on at its highest level and written to a private file, which
// is checked after each connect: the password the session layer received never shows where the
// application's connection string is logged.
//
// Input: two control bytes, then pieces (fuzz_input.h): the connection string, the reason the session
// layer gives for a refused start, and for SQLConnect the data source name, the user and the password.
//   byte 1 bits 0-1  DriverCompletion (0..3); bit 2 a window handle; bit 3 the string's length given (else
//                    SQL_NTS); bits 4-6 the out buffer's length: -1, 0, 1, 9, 10, 64, 256, 1024; bit 7 no
//                    out buffer
//   byte 2 bits 0-1  what the session start answers: 1, 3 (a login message), 2, -2; bit 2 SQLConnect after
//                    the disconnect; bit 3 no length pointer for the out string
// Inputs that name the LogFile keyword are skipped: the driver would open the file they name.
#include "fuzz_input.h"
#include "fuzz_odbc_fakes.h"
#include "odbc_log.h"
#include "odbc_session.h"
#include "odbc_sql.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

// The connect of the input being run: what the session start answers, and what it was given.
struct StartState {
    int32_t result = 1;
    std::string failureText;
    std::string password;
};
StartState gStart;

int32_t FakeStart(HZDB* session, CommsBlock* block, const char*, const char* password, uint32_t, uint32_t) {
    gStart.password = password != nullptr ? password : "";
    // What the driver hands over is terminated inside its fields.
    if (strnlen(block->host, sizeof block->host) == sizeof block->host ||
        strnlen(block->service, sizeof block->service) == sizeof block->service)
        abort();
    if ((gStart.result & 1) == 0) {
        ErrStackPush(block->errorStack, "ZARNkernel", "", gStart.failureText.c_str());
        *session = nullptr;
        return gStart.result;
    }
    *session = reinterpret_cast<HZDB>(&gStart);
    return gStart.result;
}
int32_t FakeExport(HZDB, ExportBlock*) {
    return 2;
}
constexpr char kLoginMessage[] = "Welcome";
const OdbcSessionApi kFakeSession = fuzzfake::Api<kLoginMessage>(FakeStart, FakeExport);

std::string gDir;
std::string gLog;

void RemoveDir() {
    if (gDir.empty()) return;
    for (const char* name : {"odbc.ini", "odbcinst.ini", "odbc-user.ini", "driver.log"})
        unlink((gDir + "/" + name).c_str());
    rmdir(gDir.c_str());
}

bool WriteFile(const std::string& path, const char* text) {
    std::ofstream out(path);
    out << text;
    return bool(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Occurrences(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

bool NamesLogFile(std::string_view text) {
    static constexpr char kKey[] = "logfile";
    for (size_t i = 0; i + sizeof kKey - 1 <= text.size(); ++i)
        if (strncasecmp(text.data() + i, kKey, sizeof kKey - 1) == 0) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A private ODBC configuration in a temporary directory, removed at exit.
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zarnfuzzXXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("fuzz_odbc_connect: temporary directory");
        abort();
    }
    gDir = pattern;
    atexit(RemoveDir);
    const char* sources = "[fz]\nDriver=Pelmor ZARNsql driver\nDescription=a data source\nServer=localhost\n"
                          "Service=pczdbs\nUser=reader\nPassword=stored-pw\nLogLevel=5\n"
                          "[partial]\nServer=db.example.org\n"
                          "[empty]\n";
    if (!WriteFile(gDir + "/odbc.ini", sources) || !WriteFile(gDir + "/odbc-user.ini", "") ||
        !WriteFile(gDir + "/odbcinst.ini", "")) {
        perror("fuzz_odbc_connect: configuration");
        abort();
    }
    setenv("ODBCSYSINI", gDir.c_str(), 1);
    setenv("ODBCINI", (gDir + "/odbc-user.ini").c_str(), 1);
    gLog = gDir + "/driver.log";
    setDriverLogLevel(5);
    if (!openDriverLogFile(gLog.c_str())) {
        perror("fuzz_odbc_connect: driver log");
        abort();
    }
    setSessionApi(&kFakeSession);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (NamesLogFile(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    FuzzInput input(data, size);
    const uint8_t b1 = input.Byte();
    const uint8_t b2 = input.Byte();
    const std::string in(input.Piece());
    static const int32_t kResults[] = {1, 3, 2, -2};
    gStart = StartState{kResults[b2 & 3], std::string(input.Piece()), ""};
    static const SQLSMALLINT kOutLengths[] = {-1, 0, 1, 9, 10, 64, 256, 1024};
    const SQLSMALLINT outLength = kOutLengths[(b1 >> 4) & 7];

    if (truncate(gLog.c_str(), 0) != 0) abort();
    setDriverLogLevel(5);

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) abort();
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) abort();

    // The application's buffers are exactly as long as it says.
    std::unique_ptr<SQLCHAR[]> text(new SQLCHAR[in.size() + 1]);
    memcpy(text.get(), in.data(), in.size());
    text[in.size()] = 0;
    std::unique_ptr<SQLCHAR[]> out;
    if (!(b1 & 0x80) && outLength > 0) out.reset(new SQLCHAR[size_t(outLength)]);
    SQLSMALLINT written = -7;
    const SQLSMALLINT inLength = (b1 & 8) ? SQLSMALLINT(in.size() > 32767 ? 32767 : in.size()) : SQL_NTS;
    const SQLRETURN rc =
        SQLDriverConnect(dbc, (b1 & 4) ? reinterpret_cast<SQLHWND>(&gStart) : nullptr, text.get(), inLength,
                         out.get(), outLength, (b2 & 8) ? nullptr : &written, SQLUSMALLINT(b1 & 3));
    if (SQL_SUCCEEDED(rc)) {
        if (out != nullptr &&
            strnlen(reinterpret_cast<char*>(out.get()), size_t(outLength)) >= size_t(outLength))
            abort();
        if (!(b2 & 8) && written < 0) abort();
    }
    // Where the application's string is logged, its password is masked: the password the session layer
    // got occurs there fewer times than in the string itself.
    const std::string& password = gStart.password;
    if (password.size() >= 4 && password.find('*') == std::string::npos) {
        const std::string log = ReadFile(gLog);
        static constexpr std::string_view kLine = "Connstring ";
        const size_t line = log.find(kLine);
        if (line != std::string::npos) {
            const size_t end = log.find('\n', line);
            const std::string_view logged =
                std::string_view(log).substr(line + kLine.size(), end - line - kLine.size());
            const std::string_view given(in.data(), strnlen(in.data(), in.size()));
            if (Occurrences(given, password) > 0 &&
                Occurrences(logged, password) >= Occurrences(given, password)) {
                fprintf(stderr, "fuzz_odbc_connect: the password shows in the log:\n  %.*s\n",
                        int(logged.size()), logged.data());
                abort();
            }
        }
    }
    // Every diagnostic record can be read.
    SQLCHAR state[6], message[512];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(SQL_HANDLE_DBC, dbc, i, state, &native, message, sizeof message,
                                          &length) == SQL_SUCCESS;
         ++i) {
    }
    SQLDisconnect(dbc);

    if (b2 & 4) {
        const std::string dsn(input.Piece()), user(input.Piece()), secret(input.Piece());
        auto copy = [](const std::string& s) {
            auto p = std::make_unique<SQLCHAR[]>(s.size() + 1);
            memcpy(p.get(), s.data(), s.size());
            return p;
        };
        auto d = copy(dsn), u = copy(user), p = copy(secret);
        auto len = [](const std::string& s) { return SQLSMALLINT(s.size() > 32767 ? 32767 : s.size()); };
        SQLConnect(dbc, d.get(), len(dsn), u.get(), len(user), p.get(), len(secret));
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
