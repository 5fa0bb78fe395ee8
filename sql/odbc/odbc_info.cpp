// Driver information: SQLGetInfo. The driver supports one fixed set of features, so nearly every answer
// is a constant of the table below, written at the width ODBC gives its information type; four answers come
// from the connection (data source, server and user name, and the server's version, asked of the server
// once per connection and kept). An information type the table does not hold is refused with SQL_ERROR
// and no diagnostic record, so the Driver Manager answers the ones it knows itself.
#include "odbc_api.h"
#include "odbc_charset.h"
#include "odbc_driverreg.h"
#include "odbc_link.h"
#include "odbc_session.h"
#include "odbc_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The letters an identifier may hold beyond A-Z, 0-9 and _: å ä ö ü Å Ä Ö Ü é É, in UTF-8; the application
// gets them in its own character set.
constexpr char kSpecialCharacters[] =
    "\xC3\xA5\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x85\xC3\x84\xC3\x96\xC3\x9C\xC3\xA9\xC3\x89";

// Chooses how getInfo writes an answer: U16 and U32 go into the caller's buffer at their fixed
// width without looking at the buffer length, and every other kind is built as a text and copied
// out, with truncation reported.
enum class InfoKind : uint8_t {
    Text,       // a fixed text
    Letters,    // a fixed UTF-8 text, given in the application's character set
    U16,        // a fixed SQLUSMALLINT
    U32,        // a fixed SQLUINTEGER
    DataSource, // the connection's data source name
    Server,     // the connection's server name
    User,       // the connection's user name
    DbmsVersion // the server's version text
};

// One row of kInfo. The text field is read only for Text, Letters and the default case, and number
// only for U16 and U32. The four connection kinds use neither field and carry null and 0.
struct InfoEntry {
    SQLUSMALLINT type;
    InfoKind kind;
    const char* text;
    SQLUINTEGER number;
};

// Builds a Text row; number stays 0 and is never read for this kind.
constexpr InfoEntry text(SQLUSMALLINT type, const char* value) {
    return {type, InfoKind::Text, value, 0};
}
// Builds a U16 row. A row written without a value answers 0. The value is kept as SQLUINTEGER and
// narrowed to SQLUSMALLINT only when written out.
constexpr InfoEntry u16(SQLUSMALLINT type, SQLUINTEGER value = 0) {
    return {type, InfoKind::U16, nullptr, value};
}
// Builds a U32 row; flag masks are ORed into value, and a row written without one answers 0.
constexpr InfoEntry u32(SQLUSMALLINT type, SQLUINTEGER value = 0) {
    return {type, InfoKind::U32, nullptr, value};
}
// Builds a row whose answer is read from the connection on each call, so neither text nor number
// is set.
constexpr InfoEntry from(SQLUSMALLINT type, InfoKind kind) {
    return {type, kind, nullptr, 0};
}

// Every answered information type, in ascending order of its number.
constexpr InfoEntry kInfo[] = {
    u16(SQL_MAX_DRIVER_CONNECTIONS),
    u16(SQL_MAX_CONCURRENT_ACTIVITIES),
    from(SQL_DATA_SOURCE_NAME, InfoKind::DataSource),
    text(SQL_DRIVER_NAME, kDriverFileName),
    text(SQL_DRIVER_VER, "02.00.0000"),
    u16(SQL_ODBC_API_CONFORMANCE),
    text(SQL_ROW_UPDATES, "N"),
    from(SQL_SERVER_NAME, InfoKind::Server),
    text(SQL_SEARCH_PATTERN_ESCAPE, "\\"),
    text(SQL_DATABASE_NAME, ""),
    text(SQL_DBMS_NAME, "ZARN"),
    from(SQL_DBMS_VER, InfoKind::DbmsVersion),
    text(SQL_ACCESSIBLE_TABLES, "Y"),
    text(SQL_ACCESSIBLE_PROCEDURES, "N"),
    text(SQL_PROCEDURES, "N"),
    u16(SQL_CONCAT_NULL_BEHAVIOR),
    u16(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_PRESERVE),
    u16(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_PRESERVE),
    text(SQL_DATA_SOURCE_READ_ONLY, "N"),
    u32(SQL_DEFAULT_TXN_ISOLATION),
    text(SQL_EXPRESSIONS_IN_ORDERBY, "N"),
    u16(SQL_IDENTIFIER_CASE, SQL_IC_UPPER),
    text(SQL_IDENTIFIER_QUOTE_CHAR, " "), // identifiers cannot be quoted
    u16(SQL_MAX_COLUMN_NAME_LEN, 255),
    u16(SQL_MAX_CURSOR_NAME_LEN),
    u16(SQL_MAX_SCHEMA_NAME_LEN, 255),
    u16(SQL_MAX_PROCEDURE_NAME_LEN),
    u16(SQL_MAX_CATALOG_NAME_LEN, 255),
    u16(SQL_MAX_TABLE_NAME_LEN, 255),
    text(SQL_MULT_RESULT_SETS, "N"),
    text(SQL_MULTIPLE_ACTIVE_TXN, "N"),
    text(SQL_SCHEMA_TERM, ""),
    text(SQL_PROCEDURE_TERM, ""),
    text(SQL_CATALOG_NAME_SEPARATOR, "."),
    text(SQL_CATALOG_TERM, "Database"),
    u32(SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC),
    text(SQL_TABLE_TERM, "table"),
    u16(SQL_TXN_CAPABLE),
    from(SQL_USER_NAME, InfoKind::User),
    u32(SQL_CONVERT_FUNCTIONS),
    u32(SQL_NUMERIC_FUNCTIONS),
    u32(SQL_STRING_FUNCTIONS),
    u32(SQL_SYSTEM_FUNCTIONS),
    u32(SQL_TIMEDATE_FUNCTIONS,
        SQL_FN_TD_CURRENT_DATE | SQL_FN_TD_CURRENT_TIME | SQL_FN_TD_CURRENT_TIMESTAMP),
    u32(SQL_CONVERT_BIGINT),
    u32(SQL_CONVERT_BINARY),
    u32(SQL_CONVERT_BIT),
    u32(SQL_CONVERT_CHAR),
    u32(SQL_CONVERT_DATE),
    u32(SQL_CONVERT_DECIMAL),
    u32(SQL_CONVERT_DOUBLE),
    u32(SQL_CONVERT_FLOAT),
    u32(SQL_CONVERT_INTEGER),
    u32(SQL_CONVERT_LONGVARCHAR),
    u32(SQL_CONVERT_NUMERIC),
    u32(SQL_CONVERT_REAL),
    u32(SQL_CONVERT_SMALLINT),
    u32(SQL_CONVERT_TIME),
    u32(SQL_CONVERT_TIMESTAMP),
    u32(SQL_CONVERT_TINYINT),
    u32(SQL_CONVERT_VARBINARY),
    u32(SQL_CONVERT_VARCHAR),
    u32(SQL_CONVERT_LONGVARBINARY),
    u32(SQL_TXN_ISOLATION_OPTION),
    text(SQL_INTEGRITY, "N"),
    u16(SQL_CORRELATION_NAME, SQL_CN_ANY),
    u16(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL),
    text(SQL_DRIVER_ODBC_VER, kDriverOdbcVersion),
    u32(SQL_POS_OPERATIONS),
    u32(SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND),
    u32(SQL_BOOKMARK_PERSISTENCE),
    u16(SQL_FILE_USAGE),
    u16(SQL_NULL_COLLATION),
    u32(SQL_ALTER_TABLE),
    text(SQL_COLUMN_ALIAS, "Y"),
    u16(SQL_GROUP_BY, SQL_GB_GROUP_BY_EQUALS_SELECT),
    text(SQL_KEYWORDS, "PROPERTY,OBJECT,VALUELIST,R"),
    text(SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"),
    u32(SQL_SCHEMA_USAGE),
    u32(SQL_CATALOG_USAGE, SQL_CU_DML_STATEMENTS | SQL_CU_TABLE_DEFINITION),
    u16(SQL_QUOTED_IDENTIFIER_CASE),
    {SQL_SPECIAL_CHARACTERS, InfoKind::Letters, kSpecialCharacters, 0},
    u32(SQL_SUBQUERIES, SQL_SQ_COMPARISON),
    u32(SQL_UNION, SQL_U_UNION | SQL_U_UNION_ALL),
    u16(SQL_MAX_COLUMNS_IN_GROUP_BY),
    u16(SQL_MAX_COLUMNS_IN_INDEX),
    u16(SQL_MAX_COLUMNS_IN_ORDER_BY),
    u16(SQL_MAX_COLUMNS_IN_SELECT),
    u16(SQL_MAX_COLUMNS_IN_TABLE),
    u32(SQL_MAX_INDEX_SIZE),
    text(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "N"),
    u32(SQL_MAX_ROW_SIZE),
    u32(SQL_MAX_STATEMENT_LEN),
    u16(SQL_MAX_TABLES_IN_SELECT),
    u16(SQL_MAX_USER_NAME_LEN, 255),
    u32(SQL_MAX_CHAR_LITERAL_LEN),
    u32(SQL_TIMEDATE_ADD_INTERVALS),
    u32(SQL_TIMEDATE_DIFF_INTERVALS),
    text(SQL_NEED_LONG_DATA_LEN, "N"),
    u32(SQL_MAX_BINARY_LITERAL_LEN),
    text(SQL_LIKE_ESCAPE_CLAUSE, "Y"),
    u16(SQL_CATALOG_LOCATION, SQL_CL_START),
    u32(SQL_OJ_CAPABILITIES),
    u16(SQL_ACTIVE_ENVIRONMENTS),
    u32(SQL_ALTER_DOMAIN),
    u32(SQL_SQL_CONFORMANCE),
    u32(SQL_DATETIME_LITERALS),
    u32(SQL_BATCH_ROW_COUNT),
    u32(SQL_BATCH_SUPPORT),
    u32(SQL_CONVERT_INTERVAL_DAY_TIME),
    u32(SQL_CONVERT_INTERVAL_YEAR_MONTH),
    u32(SQL_CREATE_ASSERTION),
    u32(SQL_CREATE_CHARACTER_SET),
    u32(SQL_CREATE_COLLATION),
    u32(SQL_CREATE_DOMAIN),
    u32(SQL_CREATE_SCHEMA),
    u32(SQL_CREATE_TABLE, SQL_CT_CREATE_TABLE),
    u32(SQL_CREATE_TRANSLATION),
    u32(SQL_CREATE_VIEW),
    u32(SQL_DROP_ASSERTION),
    u32(SQL_DROP_CHARACTER_SET),
    u32(SQL_DROP_COLLATION),
    u32(SQL_DROP_DOMAIN),
    u32(SQL_DROP_SCHEMA),
    u32(SQL_DROP_TABLE, SQL_DT_DROP_TABLE),
    u32(SQL_DROP_TRANSLATION),
    u32(SQL_DROP_VIEW),
    u32(SQL_DYNAMIC_CURSOR_ATTRIBUTES1),
    u32(SQL_DYNAMIC_CURSOR_ATTRIBUTES2),
    u32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT),
    u32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2),
    u32(SQL_INDEX_KEYWORDS),
    u32(SQL_INFO_SCHEMA_VIEWS),
    u32(SQL_KEYSET_CURSOR_ATTRIBUTES1),
    u32(SQL_KEYSET_CURSOR_ATTRIBUTES2),
    u32(SQL_ODBC_INTERFACE_CONFORMANCE, SQL_OIC_CORE),
    u32(SQL_PARAM_ARRAY_ROW_COUNTS),
    u32(SQL_PARAM_ARRAY_SELECTS),
    u32(SQL_SQL92_DATETIME_FUNCTIONS,
        SQL_SDF_CURRENT_DATE | SQL_SDF_CURRENT_TIME | SQL_SDF_CURRENT_TIMESTAMP),
    u32(SQL_SQL92_FOREIGN_KEY_DELETE_RULE,
        SQL_SFKD_CASCADE | SQL_SFKD_NO_ACTION | SQL_SFKD_SET_DEFAULT | SQL_SFKD_SET_NULL),
    u32(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE,
        SQL_SFKU_CASCADE | SQL_SFKU_NO_ACTION | SQL_SFKU_SET_DEFAULT | SQL_SFKU_SET_NULL),
    u32(SQL_SQL92_GRANT),
    u32(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS),
    u32(SQL_SQL92_PREDICATES,
        SQL_SP_ISNOTNULL | SQL_SP_ISNULL | SQL_SP_LIKE | SQL_SP_IN | SQL_SP_BETWEEN | SQL_SP_COMPARISON),
    u32(SQL_SQL92_RELATIONAL_JOIN_OPERATORS,
        SQL_SRJO_INNER_JOIN | SQL_SRJO_LEFT_OUTER_JOIN | SQL_SRJO_NATURAL_JOIN | SQL_SRJO_RIGHT_OUTER_JOIN),
    u32(SQL_SQL92_REVOKE),
    u32(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_SRVC_VALUE_EXPRESSION | SQL_SRVC_NULL | SQL_SRVC_ROW_SUBQUERY),
    u32(SQL_SQL92_STRING_FUNCTIONS),
    u32(SQL_SQL92_VALUE_EXPRESSIONS),
    u32(SQL_STANDARD_CLI_CONFORMANCE),
    u32(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT),
    u32(SQL_STATIC_CURSOR_ATTRIBUTES2),
    u32(SQL_AGGREGATE_FUNCTIONS,
        SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM | SQL_AF_DISTINCT | SQL_AF_ALL),
    u32(SQL_DDL_INDEX),
    u32(SQL_INSERT_STATEMENT, SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED | SQL_IS_SELECT_INTO),
    u32(SQL_CONVERT_GUID),
    text(SQL_XOPEN_CLI_YEAR, ""),
    u32(SQL_CURSOR_SENSITIVITY),
    text(SQL_DESCRIBE_PARAMETER, "N"),
    text(SQL_CATALOG_NAME, "Y"),
    text(SQL_COLLATION_SEQ, ""),
    u16(SQL_MAX_IDENTIFIER_LEN),
    u32(SQL_ASYNC_MODE),
    u32(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS),
};

// Runs at compile time. It uses a strict comparison, so a duplicate type fails as well as a row
// out of order; findInfo's binary search needs types that are both sorted and unique.
constexpr bool ascending() {
    for (size_t i = 1; i < std::size(kInfo); ++i)
        if (kInfo[i - 1].type >= kInfo[i].type) return false;
    return true;
}
// Stops the build when a row is added out of place, instead of letting lower_bound silently miss
// entries.
static_assert(ascending(), "the information table must stay in ascending order of its types");

// Binary search over kInfo: lower_bound gives the first row whose type is not below the asked one.
// For a type that lies between two rows, it lands on the larger row, the types differ, and null is
// returned.
const InfoEntry* findInfo(SQLUSMALLINT type) {
    const InfoEntry* end = std::end(kInfo);
    const InfoEntry* e = std::lower_bound(std::begin(kInfo), end, type,
                                          [](const InfoEntry& a, SQLUSMALLINT t) { return a.type < t; });
    return e != end && e->type == type ? e : nullptr;
}

// The server's version text: asked of the server on the first call of a connection and kept. Without a
// session there is nothing to ask, and nothing is kept, so a later call on the connected handle asks.
std::string dbmsVersion(OdbcConnection& c) {
    // A cache exists only after a successful ask. Null means it has not been asked yet, or the
    // last ask failed or could not be made.
    if (!c.versionCache) {
        // Without a session, or on a link already marked dead, the answer is an empty text and no
        // cache is made.
        if (c.session == nullptr || c.linkDead) return std::string();
        // A failed allocation answers "?" and leaves the cache null, so the next call tries again.
        try {
            c.versionCache = std::make_unique<OdbcVersionCache>();
        } catch (const std::bad_alloc&) {
            return "?";
        }
        // The three texts start zeroed by the value initialisation of the array.
        auto& t = c.versionCache->texts;
        // The connection's SQL_ATTR_CONNECTION_TIMEOUT is handed to armSession before the
        // exchange; 0 leaves the communication time-out alone.
        armSession(c, c.connectionTimeout);
        // The server fills three texts of at most kVersionTextSize bytes each; only the first is
        // ever answered.
        const int32_t rc = sessionApi().xVersion(c.session, t[0].data(), kVersionTextSize, t[1].data(),
                                                 kVersionTextSize, t[2].data(), kVersionTextSize);
        // On a failed exchange the half-filled cache is dropped, so nothing partial is kept. The
        // link may have been marked dead here, which getInfo checks right after.
        if (noteSessionResult(c, rc)) {
            c.versionCache.reset();
            return std::string();
        }
        // Forces a terminator into the last byte of each text, so a text that filled its buffer
        // still ends inside it. For example, a 64-character version keeps its first 63 characters.
        for (auto& one : t)
            one.back() = '\0';
    }
    // Copied into a std::string, so the caller does not hold a pointer into the cache.
    return std::string(c.versionCache->texts[0].data());
}

} // namespace

namespace odbc {

// Looks the type up in kInfo, then answers by the row's kind. Numeric answers are written whatever
// bufferLength says; text answers need a non-negative bufferLength and are cut to fit. An unlisted
// type answers SQL_ERROR.
SQLRETURN getInfo(OdbcConnection& c, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                  SQLSMALLINT* length) {
    odbcLog("SQLGetInfo", "Enter with InfoType = %d", type);
    SQLRETURN rc = SQL_SUCCESS;
    // Null for any type kInfo does not list.
    const InfoEntry* e = findInfo(type);
    if (e == nullptr) {
        driverLogger().warning("SQLGetInfo", 0, "Unhandled InfoType %d", type);
        // Posts DiagId::InvalidInformationType on the connection and answers SQL_ERROR; nothing is
        // written to value or length.
        rc = fail(c, DiagId::InvalidInformationType);
    } else if (e->kind == InfoKind::U16) {
        // A null value still gets its length reported, so a caller can learn the width alone.
        if (value != nullptr) *static_cast<SQLUSMALLINT*>(value) = static_cast<SQLUSMALLINT>(e->number);
        if (length != nullptr) *length = sizeof(SQLUSMALLINT);
    } else if (e->kind == InfoKind::U32) {
        if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = e->number;
        if (length != nullptr) *length = sizeof(SQLUINTEGER);
    } else if (bufferLength < 0) {
        rc = fail(c, DiagId::InvalidBufferLength);
    } else {
        // Every text answer is first gathered here, then copied once below, whichever kind
        // produced it.
        std::string answer;
        switch (e->kind) {
        case InfoKind::DataSource:
            answer = c.dataSourceName;
            break;
        case InfoKind::Server:
            answer = c.server;
            break;
        case InfoKind::User:
            answer = c.user;
            break;
        case InfoKind::DbmsVersion:
            // Without a session this yields an empty text, which is answered as a successful empty
            // string.
            answer = dbmsVersion(c);
            // No version kept and a dead link, whether it died before this call or in it: nothing to answer.
            if (c.linkDead && !c.versionCache) {
                // The version could not be had because the link is dead. The call answers through
                // failDeadLink with ConnectionTimeoutExpired and returns at once, so nothing is
                // copied out.
                rc = failDeadLink(c, c, DiagId::ConnectionTimeoutExpired);
                odbcLog("SQLGetInfo", "Exit");
                return rc;
            }
            break;
        case InfoKind::Letters:
            // The UTF-8 letters are converted by replyToApplication, so their byte count can
            // differ from the table's.
            answer = replyToApplication(e->text);
            break;
        // Covers Text rows; the U16 and U32 kinds were handled above and never reach this switch.
        default:
            answer = e->text;
            break;
        }
        // copyStringOut reports true when the answer did not fit in bufferLength. The call then
        // posts StringTruncated and answers SQL_SUCCESS_WITH_INFO instead of SQL_SUCCESS.
        if (copyStringOut(value, bufferLength, length, answer)) {
            post(c, DiagId::StringTruncated);
            rc = SQL_SUCCESS_WITH_INFO;
        }
    }
    // Every path logs its exit here except the dead-link return above, which logs its own before
    // returning.
    odbcLog("SQLGetInfo", "Exit");
    return rc;
}

} // namespace odbc
