// Fuzz target: the ODBC driver's statement texts and parameters. Any statement text an application
// prepares or executes goes through the marker scan, and the parameters it binds (any C type, SQL type,
// length or indicator, values given at bind time or in pieces at execution) are written into it as
// literals. The text that reaches the engine (a stand-in session layer records it) is then read with the
// engine's own scanner and compared with the application's text: each marker must have become exactly one
// literal (a string, a number with or without its sign, or NULL) and everything else must read as it did,
// so no value can end a string, start one, join a word, or turn the rest of the statement into a comment.
// The one ';' that ends the text is dropped by the driver, as the consoles drop theirs, and may be missing.
//
// Input: two flags bytes, then pieces (fuzz_input.h): the statement text, then one piece per parameter: a
// C type byte, an SQL type byte, a length byte, then the value's bytes.
//   flags 1 bits 0-3  parameters bound (1..n); bit 4 SQLExecDirect (else SQLPrepare and SQLExecute);
//                     bit 5 executed twice; bit 6 SQLNativeSql and SQLNumParams first
//   flags 2 bits 0-2  column size given to SQLBindParameter: 0, 1, 4, 10, 255, 65535, 2^31-1, 2^32+1
//           bit 3     values given at execution come in two pieces (else one)
//   length byte       0 SQL_NTS, 1 the value's length, 2 SQL_NULL_DATA, 3 SQL_DATA_AT_EXEC,
//                     4 SQL_LEN_DATA_AT_EXEC(length), 5 no indicator pointer, 6 a length of 0,
//                     7 no value pointer
#include "fuzz_input.h"
#include "fuzz_odbc_fakes.h"
#include "fuzz_sql_tokens.h"
#include "odbc_convert.h"
#include "odbc_session.h"
#include "odbc_sql.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// What the session layer received: the text of every execsql call.
std::vector<std::string> gSent;

int32_t FakeStart(HZDB* session, CommsBlock*, const char*, const char*, uint32_t, uint32_t) {
    *session = reinterpret_cast<HZDB>(&gSent);
    return 1;
}
int32_t FakeExport(HZDB, ExportBlock* b) {
    static const char kReply[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Success>done</Success>\r\n";
    if (b->text != nullptr && b->textLength > 0) gSent.emplace_back(b->text, size_t(b->textLength));
    b->status = 1;
    b->data = static_cast<uint8_t*>(malloc(sizeof kReply));
    memcpy(b->data, kReply, sizeof kReply);
    b->dataLength = int32_t(sizeof kReply - 1);
    b->text = nullptr;
    b->textLength = 0;
    return 1;
}
constexpr char kLoginMessage[] = "message";
const OdbcSessionApi kFakeSession = fuzzfake::Api<kLoginMessage>(FakeStart, FakeExport);

// ---- The oracle: the engine's scanner over both texts ----

// True when sent reads as the application's text with each marker replaced by one literal.
bool ReadsAsWritten(const std::string& application, const std::string& sent) {
    const std::vector<SqlToken> a = SqlTokens(application), s = SqlTokens(sent);
    size_t j = 0;
    for (const SqlToken& t : a) {
        if (j >= s.size()) return false;
        if (t.code == '?') {
            const SqlToken& v = s[j];
            if (v.kind == SqlTokenKind::String || v.kind == SqlTokenKind::Number ||
                (v.kind == SqlTokenKind::Identifier && strcasecmp(v.text.c_str(), "NULL") == 0)) {
                ++j;
            } else if ((v.code == '-' || v.code == '+') && j + 1 < s.size() &&
                       s[j + 1].kind == SqlTokenKind::Number) {
                j += 2;
            } else {
                return false;
            }
            continue;
        }
        if (s[j].code != t.code || s[j].text != t.text) return false;
        ++j;
    }
    return j == s.size();
}

// The application's text without the ';' that ends it, as the driver drops it (the consoles drop theirs
// the same way): the last byte but blanks and line ends, when it is a token of its own (outside strings
// and comments) and something comes before it. None for any other text.
std::optional<std::string> WithoutFinalSemicolon(const std::string& application) {
    const size_t last = application.find_last_not_of(" \t\r\n");
    if (last == std::string::npos || application[last] != ';') return std::nullopt;
    std::string before = application.substr(0, last);
    if (before.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    const std::vector<SqlToken> whole = SqlTokens(application), cut = SqlTokens(before);
    if (whole.size() != cut.size() + 1 || whole.back().code != ';') return std::nullopt;
    return before;
}

// ---- Parameters ----

constexpr SQLSMALLINT kCTypes[] = {
    SQL_C_CHAR,           SQL_C_WCHAR,   SQL_C_BINARY,    SQL_C_SLONG,    SQL_C_LONG,      SQL_C_ULONG,
    SQL_C_SSHORT,         SQL_C_SHORT,   SQL_C_USHORT,    SQL_C_STINYINT, SQL_C_TINYINT,   SQL_C_UTINYINT,
    SQL_C_FLOAT,          SQL_C_DOUBLE,  SQL_C_TYPE_DATE, SQL_C_DATE,     SQL_C_TYPE_TIME, SQL_C_TIME,
    SQL_C_TYPE_TIMESTAMP, SQL_C_NUMERIC, SQL_C_DEFAULT,   SQL_C_BIT,      SQL_C_SBIGINT};
constexpr SQLSMALLINT kSqlTypes[] = {SQL_CHAR,           SQL_VARCHAR,       SQL_LONGVARCHAR, SQL_WCHAR,
                                     SQL_WVARCHAR,       SQL_WLONGVARCHAR,  SQL_INTEGER,     SQL_SMALLINT,
                                     SQL_FLOAT,          SQL_DOUBLE,        SQL_REAL,        SQL_BINARY,
                                     SQL_VARBINARY,      SQL_LONGVARBINARY, SQL_TYPE_DATE,   SQL_TYPE_TIME,
                                     SQL_TYPE_TIMESTAMP, SQL_NUMERIC,       SQL_DECIMAL,     SQL_BIGINT};

// The size of a C type's fixed value; 0 for the types of any length.
size_t FixedSize(SQLSMALLINT cType) {
    switch (cType) {
    case SQL_C_SLONG:
    case SQL_C_LONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
    case SQL_C_USHORT:
        return 2;
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
        return 1;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
        return 8;
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME:
        return 6;
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_NUMERIC:
        return sizeof(SQL_NUMERIC_STRUCT);
    default:
        return 0;
    }
}

// The C type the driver reads a parameter as: SQL_C_DEFAULT leaves it to the SQL type, and a BIGINT's is
// ODBC's SQL_C_SBIGINT.
SQLSMALLINT ReadAs(SQLSMALLINT cType, SQLSMALLINT sqlType) {
    if (cType != SQL_C_DEFAULT) return cType;
    return sqlType == SQL_BIGINT ? SQL_C_SBIGINT : defaultCType(sqlType);
}

// One bound parameter: its value as the application keeps it for the whole execution.
struct Parameter {
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    uint8_t lengthMode = 0;
    std::string bytes;             // the value as given
    std::unique_ptr<char[]> value; // the buffer bound
    SQLLEN bufferLength = 0;
    SQLLEN indicator = 0;
};

void Prepare(Parameter& p, std::string_view piece) {
    const uint8_t c = piece.size() > 0 ? uint8_t(piece[0]) : 0;
    const uint8_t t = piece.size() > 1 ? uint8_t(piece[1]) : 0;
    p.lengthMode = piece.size() > 2 ? uint8_t(piece[2]) % 8 : 0;
    p.cType = kCTypes[c % std::size(kCTypes)];
    p.sqlType = kSqlTypes[t % std::size(kSqlTypes)];
    p.bytes.assign(piece.size() > 3 ? piece.substr(3) : std::string_view());
    // The buffer is sized for the C type the driver reads, which SQL_C_DEFAULT leaves to the SQL type.
    const SQLSMALLINT read = ReadAs(p.cType, p.sqlType);
    const size_t fixed = FixedSize(read);
    // The buffer is exactly what the application gives: a fixed value's size, else the value and a
    // terminator (two bytes for a wide value).
    if (read == SQL_C_WCHAR) p.bytes.resize(p.bytes.size() & ~size_t(1));
    const size_t size = fixed != 0 ? fixed : p.bytes.size() + (read == SQL_C_WCHAR ? 2 : 1);
    p.value = std::make_unique<char[]>(size);
    memset(p.value.get(), 0, size);
    memcpy(p.value.get(), p.bytes.data(), std::min(size, p.bytes.size()));
    p.bufferLength = SQLLEN(size);
    const SQLLEN length = fixed != 0 ? SQLLEN(fixed) : SQLLEN(p.bytes.size());
    switch (p.lengthMode) {
    case 0:
        p.indicator = SQL_NTS;
        break;
    case 1:
    case 5:
    case 7:
        p.indicator = length;
        break;
    case 2:
        p.indicator = SQL_NULL_DATA;
        break;
    case 3:
        p.indicator = SQL_DATA_AT_EXEC;
        break;
    case 4:
        p.indicator = SQL_LEN_DATA_AT_EXEC(length);
        break;
    default:
        p.indicator = 0;
        break;
    }
}

// Supplies every value asked for at execution, in one or two pieces.
SQLRETURN SupplyData(SQLHSTMT stmt, std::vector<Parameter>& params, bool twoPieces) {
    SQLRETURN rc = SQL_NEED_DATA;
    for (int round = 0; rc == SQL_NEED_DATA && round < 32; ++round) {
        SQLPOINTER token = nullptr;
        rc = SQLParamData(stmt, &token);
        if (rc != SQL_NEED_DATA) break;
        Parameter* p = nullptr;
        for (Parameter& candidate : params)
            if (candidate.value.get() == token) p = &candidate;
        if (p == nullptr) {
            // No parameter of this token (no value pointer): a NULL ends it.
            SQLPutData(stmt, nullptr, SQL_NULL_DATA);
            continue;
        }
        const size_t fixed = FixedSize(ReadAs(p->cType, p->sqlType));
        if (fixed != 0) {
            SQLPutData(stmt, p->value.get(), SQLLEN(fixed));
        } else if (twoPieces && p->bytes.size() > 1) {
            const size_t half = p->bytes.size() / 2;
            SQLPutData(stmt, p->value.get(), SQLLEN(half));
            SQLPutData(stmt, p->value.get() + half, SQLLEN(p->bytes.size() - half));
        } else {
            SQLPutData(stmt, p->value.get(), SQLLEN(p->bytes.size()));
        }
    }
    return rc;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setSessionApi(&kFakeSession);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t flags1 = input.Byte();
    const uint8_t flags2 = input.Byte();
    const std::string text(input.Piece());
    std::vector<Parameter> params(size_t(flags1 & 15));
    for (Parameter& p : params)
        Prepare(p, input.HasPiece() ? input.Piece() : std::string_view());
    static const SQLULEN kColumnSizes[] = {0, 1, 4, 10, 255, 65535, 0x7FFFFFFF, 0x100000001ULL};
    const SQLULEN columnSize = kColumnSizes[flags2 & 7];

    const fuzzfake::Connected connected;
    SQLHDBC dbc = connected.dbc;
    SQLHSTMT stmt = connected.stmt;

    // The application's text, exactly as long as it says.
    std::unique_ptr<SQLCHAR[]> sql(new SQLCHAR[text.size() + 1]);
    memcpy(sql.get(), text.data(), text.size());
    sql[text.size()] = 0;
    const SQLINTEGER sqlLength = SQLINTEGER(text.size());
    if (flags1 & 0x40) {
        std::unique_ptr<SQLCHAR[]> native(new SQLCHAR[64]);
        SQLINTEGER nativeLength = 0;
        SQLNativeSql(dbc, sql.get(), sqlLength, native.get(), 64, &nativeLength);
        fuzzfake::DrainDiagnostics(SQL_HANDLE_DBC, dbc);
    }
    for (size_t i = 0; i < params.size(); ++i) {
        Parameter& p = params[i];
        SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, p.cType, p.sqlType, columnSize, 0,
                         p.lengthMode == 7 ? nullptr : p.value.get(), p.bufferLength,
                         p.lengthMode == 5 ? nullptr : &p.indicator);
    }
    gSent.clear();
    const bool direct = (flags1 & 0x10) != 0;
    if (!direct) SQLPrepare(stmt, sql.get(), sqlLength);
    if (flags1 & 0x40) {
        SQLSMALLINT count = 0;
        SQLNumParams(stmt, &count);
    }
    for (int run = 0; run < ((flags1 & 0x20) ? 2 : 1); ++run) {
        SQLRETURN rc = direct ? SQLExecDirect(stmt, sql.get(), sqlLength) : SQLExecute(stmt);
        if (rc == SQL_NEED_DATA) rc = SupplyData(stmt, params, (flags2 & 8) != 0);
        fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // Every text the engine got reads as the application's with one literal in place of each marker. The
    // engine reads a text up to its first NUL, and so does the comparison.
    const std::string application(text.data(), strnlen(text.data(), text.size()));
    for (const std::string& sent : gSent) {
        const std::string engine(sent.data(), strnlen(sent.data(), sent.size()));
        const std::optional<std::string> ended = WithoutFinalSemicolon(application);
        if (!ReadsAsWritten(application, engine) && !(ended && ReadsAsWritten(*ended, engine))) {
            fprintf(stderr,
                    "fuzz_odbc_markers: the engine reads another statement:\n  application: %s\n  sent: %s\n",
                    application.c_str(), engine.c_str());
            abort();
        }
    }
    return 0;
}
