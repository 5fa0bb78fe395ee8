// odbc_diag.h - the diagnostic areas of the driver's handles and the one place where diagnostic records
// are made. Every handle (environment, connection, statement, descriptor) carries an OdbcDiagArea; entry
// points clear it on entry and append records through addOdbcError or, for the driver's fixed messages,
// through post() with a DiagId. A record without its own text takes the standard text of its SQLSTATE from
// the message table; an environment that asked for ODBC 2.x behaviour gets 2.x SQLSTATEs through the state
// map; every message starts with the driver's prefix.
#ifndef ODBC_DIAG_H
#define ODBC_DIAG_H

#include "odbc_sql.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The prefix of every message the driver posts.
inline constexpr char kDriverMessagePrefix[] = "[Pelmor][ZARNsql driver]";

struct OdbcDiagRecord {
    char sqlState[6] = "";                          // five characters and a NUL
    std::string message;                            // the prefix followed directly by the text, never cut
    SQLINTEGER nativeError = 0;                     // always 0
    SQLLEN rowNumber = SQL_NO_ROW_NUMBER;           // -1 unless given
    SQLINTEGER columnNumber = SQL_NO_COLUMN_NUMBER; // -1 unless given
};

// The records of one handle. The area has a small lock of its own, so a record can be posted on a handle
// whose connection lock another thread holds (freeing a connection that is in use says why it refused)
// and readers always see whole records.
class OdbcDiagArea {
public:
    OdbcDiagArea() = default;
    OdbcDiagArea(const OdbcDiagArea&) = delete;
    OdbcDiagArea& operator=(const OdbcDiagArea&) = delete;

    void add(OdbcDiagRecord record);
    void clear();
    int count() const;
    // A copy of record n (from 1); false when there is no such record.
    bool get(int n, OdbcDiagRecord& out) const;
    // Sets row and column of the last record, when there is one.
    void setLastRowColumn(SQLLEN row, SQLINTEGER column);
    // Sets the row number of record first (from 1) and of every later record.
    void setRowFrom(int first, SQLLEN row);

    // What the last entry point on the handle returned.
    std::atomic<SQLRETURN> returnCode{SQL_SUCCESS};

private:
    mutable std::mutex m_mutex;
    std::vector<OdbcDiagRecord> m_records; // oldest first
    // Whether m_records may hold a record, set and reset with the lock held: clearing an area that holds
    // none (what nearly every call does) takes no lock.
    std::atomic<bool> m_any{false};
};

// The driver's fixed diagnostics: each id names one SQLSTATE and one text (or the standard text of its
// SQLSTATE). The table behind them is in odbc_diag.cpp and is searched by id.
enum class DiagId {
    StringTruncated,             // 01004 "String data, right truncated"
    OptionValueChanged,          // 01S02 "Option value changed"
    CountFieldIncorrect,         // 07002 "COUNT field incorrect"
    RestrictedTypeValidation,    // 07006, standard text
    RestrictedTypeViolation,     // 07006 "Restricted data type attribute violation"
    ParameterTypeRefused,        // 07006, a parameter of a type not taken, with the types taken and how
    NotSetObjectStatement,       // 07006, the LONG VARBINARY outside UPDATE SET OBJECT text
    InvalidDescriptorIndex,      // 07009 "Invalid descriptor index"
    ColumnOutOfRange,            // 07009 "Column out of range"
    UnableToConnect,             // 08001 "Unable to establish connection"
    ServerNameTooLong,           // 08001, a Server longer than the session's start block holds
    ServiceNameTooLong,          // 08001, a Service longer than the session's start block holds
    InvalidCommTimeout,          // 08001, a CommTimeout that is not whole seconds from 1 to 32767
    ConnectionInUse,             // 08002 "Connection name in use"
    CommunicationLinkFailure,    // 08S01 "Communication link failure"
    IndicatorRequired,           // 22002 "Indicator variable required but not supplied"
    NumericOutOfRange,           // 22003, no standard text: the prefix alone
    InvalidCharacterValue,       // 22018, standard text
    FractionalTruncation,        // 01S07, standard text
    DuplicateCursorName,         // 3C000, standard text
    InvalidInformationType,      // HY096, standard text
    InvalidCursorState,          // 24000 "Invalid cursor state"
    InvalidCursorName,           // 34000 "Invalid cursor name"
    InvalidConnectionParameters, // HY000 "Invalid Connection Parameters"
    UnknownError,                // HY000 "Unknown error"
    UntranslatableText,          // HY000, statement text the session's character set cannot carry
    GeneralError,                // HY000 "General error"
    MemoryAllocation,            // HY001 "Memory allocation error"
    BufferTypeNotSupported,      // HY003 "Not supported"
    StatementNotPrepared,        // HY007, standard text
    NullPointer,                 // HY009 "Invalid use of null pointer"
    FunctionSequence,            // HY010 "Function sequence error"
    CannotModifyIrd,             // HY016 "Cannot modify an implementation row descriptor"
    AutoDescriptor,              // HY017 "Invalid use of an automatically allocated descriptor handle"
    NonCharacterPieces,          // HY019 "Non-character and non-binary data sent in pieces"
    ConcatenateNull,             // HY020 "Attempt to concatenate a null value"
    InvalidBufferLength,         // HY090 "Invalid string or buffer length"
    InvalidDescriptorField,      // HY091 "Invalid descriptor field identifier"
    InvalidAttribute,            // HY092 "Invalid attribute/option identifier"
    InvalidIdentifier,           // HY092 "Invalid identifier"
    FetchTypeOutOfRange,         // HY106 "Fetch type out of range"
    InvalidCursorPosition,       // HY109 "Invalid cursor position"
    NotImplemented,              // HYC00 "Optional feature not implemented"
    NotSupported,                // HYC00 "Not supported"
    GetObjectStatement,          // HYC00, GET OBJECT: large values are read with SQLGetData
    OptionalFeature,             // HYC00 "Optional feature"
    DialogFailed,                // IM008 "Dialog failed"
    TimeoutExpired,              // HYT00 "Timeout expired"
    ConnectionTimeoutExpired,    // HYT01 "Connection timeout expired"
    // Fetching and parameters
    ValueTruncated,              // 01004, standard text: a value cut to the application's buffer
    InvalidCastValue,            // 22018, standard text
    ValueWithNul,                // 22018, a character parameter holding a NUL character
    LiteralWouldChangeStatement, // 22018, a parameter value that would not stand as one literal
    NameNotOneLiteral,           // HY000, a catalog name that cannot be written as one string literal
    TooManyMarkers,              // 07002, more parameter markers than a parameter number can name
};

struct DiagText {
    DiagId id;
    const char* sqlState;
    const char* text; // nullptr: the standard text of the SQLSTATE (or none)
};

// The SQLSTATE and text of an id.
const DiagText& diagText(DiagId id);

// Appends a record: text, or when it is empty the standard text of state; under an ODBC version below 3
// the 2.x SQLSTATE of the state map; row and column as given (-1 and -1 by default).
void addOdbcError(uint32_t odbcVersion, OdbcDiagArea& area, const char* state, std::string_view text,
                  SQLLEN row = SQL_NO_ROW_NUMBER, SQLINTEGER column = SQL_NO_COLUMN_NUMBER);
// Sets row and column of the area's last record, when there is one.
void setDiagRowColumn(OdbcDiagArea& area, SQLLEN row, SQLINTEGER column);
// Frees every record.
void clearDiagnostics(OdbcDiagArea& area);

// Row index in the message table of a SQLSTATE (compared ignoring case), or -1.
int findSqlStateMessage(const char* state);
// The standard text of a SQLSTATE, or nullptr when the table has no row for it.
const char* standardMessage(const char* state);
// Row index in the 3.x to 2.x state map of a SQLSTATE (first match, ignoring case), or -1.
int findOdbc2State(const char* state);
// The 2.x SQLSTATE of a 3.x one, or the state itself when the map has no row for it.
const char* odbc2State(const char* state);

#endif // ODBC_DIAG_H
