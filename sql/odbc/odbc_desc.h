// odbc_desc.h - descriptor handles and their records. Every statement carries four descriptors (IRD, IPD
// and its implicit ARD and APD); an application may allocate explicit ones on a connection and make a
// statement use them as its ARD or APD. This file holds the records and the operations that allocate,
// grow, shrink and free them and fill their type fields; the ODBC entry points that read and write them
// live in odbc_descapi.cpp, the filling of the IRD from a reply in odbc_metadata.cpp.
#ifndef ODBC_DESC_H
#define ODBC_DESC_H

#include "odbc_diag.h"

#include <optional>
#include <string>
#include <vector>

struct OdbcConnection;

// Descriptor kinds.
enum OdbcDescKind : uint32_t { kDescIrd = 1, kDescIpd = 2, kDescArd = 3, kDescApd = 4 };

// The most records a descriptor can hold: its count is a SQLSMALLINT.
inline constexpr int kMaxDescRecords = 32767;

// One record: a field for each ODBC record field, in alphabetical order of the field names. A text that is
// absent (std::nullopt) reads as null; it is not the same as an empty text.
struct OdbcDescRecord {
    SQLINTEGER autoUniqueValue = 0;            // SQL_DESC_AUTO_UNIQUE_VALUE
    std::optional<std::string> baseColumnName; // SQL_DESC_BASE_COLUMN_NAME
    std::optional<std::string> baseTableName;  // SQL_DESC_BASE_TABLE_NAME
    SQLINTEGER caseSensitive = 0;              // SQL_DESC_CASE_SENSITIVE
    std::optional<std::string> catalogName;    // SQL_DESC_CATALOG_NAME
    SQLSMALLINT conciseType = 0;               // SQL_DESC_CONCISE_TYPE
    SQLPOINTER dataPtr = nullptr;              // SQL_DESC_DATA_PTR
    SQLSMALLINT datetimeIntervalCode = 0;      // SQL_DESC_DATETIME_INTERVAL_CODE
    SQLINTEGER datetimeIntervalPrecision = 0;  // SQL_DESC_DATETIME_INTERVAL_PRECISION
    SQLLEN displaySize = 0;                    // SQL_DESC_DISPLAY_SIZE
    SQLSMALLINT fixedPrecScale = 0;            // SQL_DESC_FIXED_PREC_SCALE
    SQLLEN* indicatorPtr = nullptr;            // SQL_DESC_INDICATOR_PTR
    std::optional<std::string> label;          // SQL_DESC_LABEL
    SQLULEN length = 0;                        // SQL_DESC_LENGTH
    std::optional<std::string> literalPrefix;  // SQL_DESC_LITERAL_PREFIX
    std::optional<std::string> literalSuffix;  // SQL_DESC_LITERAL_SUFFIX
    std::optional<std::string> localTypeName;  // SQL_DESC_LOCAL_TYPE_NAME
    std::optional<std::string> name;           // SQL_DESC_NAME
    SQLSMALLINT nullable = 0;                  // SQL_DESC_NULLABLE
    SQLINTEGER numPrecRadix = 0;               // SQL_DESC_NUM_PREC_RADIX
    SQLLEN octetLength = 0;                    // SQL_DESC_OCTET_LENGTH
    SQLLEN* octetLengthPtr = nullptr;          // SQL_DESC_OCTET_LENGTH_PTR
    SQLSMALLINT parameterType = 0;             // SQL_DESC_PARAMETER_TYPE
    SQLSMALLINT precision = 0;                 // SQL_DESC_PRECISION
    SQLSMALLINT rowver = 0;                    // SQL_DESC_ROWVER
    SQLSMALLINT scale = 0;                     // SQL_DESC_SCALE
    std::optional<std::string> schemaName;     // SQL_DESC_SCHEMA_NAME
    SQLSMALLINT searchable = 0;                // SQL_DESC_SEARCHABLE
    std::optional<std::string> tableName;      // SQL_DESC_TABLE_NAME
    SQLSMALLINT type = 0;                      // SQL_DESC_TYPE
    std::optional<std::string> typeName;       // SQL_DESC_TYPE_NAME
    SQLSMALLINT unnamed = 0;                   // SQL_DESC_UNNAMED
    SQLSMALLINT unsignedAttr = 0;              // SQL_DESC_UNSIGNED
    SQLSMALLINT updatable = 0;                 // SQL_DESC_UPDATABLE
};

struct OdbcDescriptor {
    OdbcConnection* connection = nullptr; // its lock guards the descriptor
    uint32_t kind = 0;                    // OdbcDescKind
    SQLSMALLINT allocType = SQL_DESC_ALLOC_AUTO;
    SQLULEN arraySize = 0; // 1 for a new ARD or APD, 0 for IRD and IPD
    SQLUSMALLINT* arrayStatusPtr = nullptr;
    SQLLEN* bindOffsetPtr = nullptr;
    SQLINTEGER bindType = SQL_BIND_BY_COLUMN;
    SQLSMALLINT count = 0; // records 1..count are valid
    SQLULEN* rowsProcessedPtr = nullptr;
    // Record n is records[n - 1]. The vector keeps its size when the count goes down, so it holds at least
    // count records; the records beyond the count are never visible.
    std::vector<OdbcDescRecord> records;
    OdbcDiagArea diag;

    OdbcDescRecord& record(int n) { return records[static_cast<size_t>(n - 1)]; }
    const OdbcDescRecord& record(int n) const { return records[static_cast<size_t>(n - 1)]; }
};

// A new descriptor of a kind and allocation type; an ARD or APD gets array size 1 and bind type 0.
// Throws std::bad_alloc when the heap is exhausted.
OdbcDescriptor* allocDescriptor(OdbcConnection* connection, uint32_t kind, SQLSMALLINT allocType);
// clearDescriptorRecords, then frees the handle (null is ignored).
void freeDescriptor(OdbcDescriptor* descriptor);
// Frees the texts of every record and the record array; count 0.
void clearDescriptorRecords(OdbcDescriptor& descriptor);

// What resizeDescriptorRecords answers.
inline constexpr int kResizeOk = 0;
inline constexpr int kResizeNoMemory = -1;   // the heap is exhausted; the descriptor is unchanged
inline constexpr int kResizeOutOfRange = -2; // n below 0 or above kMaxDescRecords; nothing changes

// Makes records 1..n valid. Records count+1..n start with every field zero and every text absent (also
// when the array once held more records and was shrunk), then take the initial values of the kind (IPD:
// parameter type input; ARD and APD: concise type and type SQL_C_DEFAULT). Going down frees the texts of
// the records beyond n and keeps the array.
int resizeDescriptorRecords(OdbcDescriptor& descriptor, int n);
// Frees the eleven texts of a record; each becomes absent.
void freeRecordStrings(OdbcDescRecord& record);

// Concise type, type and interval code from a C type code (SQL_C_DATE and SQL_C_TIME are datetime types).
void setRecordCType(OdbcDescRecord& record, SQLSMALLINT cType);
// The same from an SQL type code (SQL_TYPE_DATE and SQL_TYPE_TIME are datetime types).
void setRecordSqlType(OdbcDescRecord& record, SQLSMALLINT sqlType);
// The defaults that follow a change of SQL_DESC_TYPE.
void setRecordTypeDefaults(OdbcDescRecord& record);
// Sets SQL_DESC_TYPE by ODBC's consistency rules: a type other than SQL_DATETIME and SQL_INTERVAL is also
// the concise type (and the code goes to 0); for those two the concise type follows from the code.
void setRecordTypeField(OdbcDescRecord& record, SQLSMALLINT type);
// Sets SQL_DESC_DATETIME_INTERVAL_CODE; the concise type of a datetime or interval record follows it.
void setRecordIntervalCode(OdbcDescRecord& record, SQLSMALLINT code);
// An application buffer bound to a record of an ARD or APD (SQLBindCol, SQLBindParameter): its C type with
// the defaults that follow it, the buffer and its length, and one variable for both length and indicator.
void bindRecordBuffer(OdbcDescRecord& record, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                      SQLLEN* indicator);

#endif // ODBC_DESC_H
