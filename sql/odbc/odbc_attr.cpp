// Environment, connection and statement attributes and cursor names. The driver has one cursor model
// (forward-only, autocommit, no transactions), so most attributes are fixed: setting the one value they
// have is accepted, another value is answered with 01S02 and the attribute keeps its value. A few are
// stored only to be given back (access mode, login timeout, quiet-mode window, no-scan), and the statement
// attributes that ODBC defines as aliases of descriptor header fields read and write the statement's
// current descriptors.
#include "odbc_api.h"
#include "odbc_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <type_traits>

namespace {

// The attribute value as an unsigned integer (integer attributes travel in the pointer itself).
SQLULEN asInteger(SQLPOINTER value) {
    return static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
}

void putU32(SQLPOINTER target, SQLUINTEGER v) {
    if (target != nullptr) *static_cast<SQLUINTEGER*>(target) = v;
}

// Statement attribute values are written at the width of SQLULEN or of a pointer (both 8 bytes in the
// 64-bit build), and that width goes to the length when it is asked for.
void putStmtInteger(SQLPOINTER target, SQLINTEGER* length, SQLULEN v) {
    if (target != nullptr) *static_cast<SQLULEN*>(target) = v;
    if (length != nullptr) *length = sizeof(SQLULEN);
}
void putStmtPointer(SQLPOINTER target, SQLINTEGER* length, const void* p) {
    if (target != nullptr) *static_cast<SQLPOINTER*>(target) = const_cast<void*>(p);
    if (length != nullptr) *length = sizeof(SQLPOINTER);
}

// Accepts only the one value an attribute has; another value is answered with 01S02.
SQLRETURN onlyValue(OdbcConnection& c, SQLPOINTER value, SQLULEN accepted) {
    if (asInteger(value) == accepted) return SQL_SUCCESS;
    post(c, DiagId::OptionValueChanged);
    return SQL_SUCCESS_WITH_INFO;
}
SQLRETURN onlyValue(OdbcStatement& s, SQLPOINTER value, SQLULEN accepted) {
    if (asInteger(value) == accepted) return SQL_SUCCESS;
    post(s, DiagId::OptionValueChanged);
    return SQL_SUCCESS_WITH_INFO;
}

// The current ARD or APD of a statement, set through SQL_ATTR_APP_ROW_DESC or SQL_ATTR_APP_PARAM_DESC: a
// null handle or the statement's own implicit descriptor makes the implicit one current; an explicit
// descriptor of the statement's connection becomes current. Anything else is ignored: an automatic
// descriptor of another statement, and a descriptor of another connection, which is guarded by another
// lock and freed with that connection.
void setApplicationDescriptor(OdbcStatement& s, SQLPOINTER value, OdbcDescriptor*& current,
                              OdbcDescriptor* implicit) {
    if (value == nullptr || value == implicit) {
        current = implicit;
        return;
    }
    if (!isLiveHandle(value, HandleKind::Descriptor)) return;
    auto* d = static_cast<OdbcDescriptor*>(value);
    if (d->allocType == SQL_DESC_ALLOC_USER && d->connection == s.connection) current = d;
}

// The statement attributes that are another name for a header field of one of the statement's current
// descriptors: read and written through that descriptor. Pointer fields are written at the width of a
// pointer, integer fields at the width of SQLULEN.
struct DescriptorAlias {
    SQLINTEGER attribute;
    OdbcDescriptor* OdbcStatement::*descriptor;
    void (*get)(const OdbcDescriptor&, SQLPOINTER target, SQLINTEGER* length);
    void (*set)(OdbcDescriptor&, SQLPOINTER value);
};

template <auto Field> void getField(const OdbcDescriptor& d, SQLPOINTER target, SQLINTEGER* length) {
    if constexpr (std::is_pointer_v<std::remove_reference_t<decltype(d.*Field)>>)
        putStmtPointer(target, length, d.*Field);
    else
        putStmtInteger(target, length, static_cast<SQLULEN>(d.*Field));
}

template <auto Field> void setField(OdbcDescriptor& d, SQLPOINTER value) {
    using T = std::remove_reference_t<decltype(d.*Field)>;
    if constexpr (std::is_pointer_v<T>)
        d.*Field = static_cast<T>(value);
    else
        d.*Field = static_cast<T>(asInteger(value));
}

template <auto Field>
constexpr DescriptorAlias alias(SQLINTEGER attribute, OdbcDescriptor* OdbcStatement::*descriptor) {
    return {attribute, descriptor, &getField<Field>, &setField<Field>};
}

constexpr DescriptorAlias kDescriptorAliases[] = {
    alias<&OdbcDescriptor::bindType>(SQL_ATTR_ROW_BIND_TYPE, &OdbcStatement::ard),
    alias<&OdbcDescriptor::bindOffsetPtr>(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &OdbcStatement::apd),
    alias<&OdbcDescriptor::bindType>(SQL_ATTR_PARAM_BIND_TYPE, &OdbcStatement::apd),
    alias<&OdbcDescriptor::arrayStatusPtr>(SQL_ATTR_PARAM_OPERATION_PTR, &OdbcStatement::apd),
    alias<&OdbcDescriptor::arrayStatusPtr>(SQL_ATTR_PARAM_STATUS_PTR, &OdbcStatement::ipd),
    alias<&OdbcDescriptor::rowsProcessedPtr>(SQL_ATTR_PARAMS_PROCESSED_PTR, &OdbcStatement::ipd),
    alias<&OdbcDescriptor::arraySize>(SQL_ATTR_PARAMSET_SIZE, &OdbcStatement::apd),
    alias<&OdbcDescriptor::bindOffsetPtr>(SQL_ATTR_ROW_BIND_OFFSET_PTR, &OdbcStatement::ard),
    alias<&OdbcDescriptor::arrayStatusPtr>(SQL_ATTR_ROW_OPERATION_PTR, &OdbcStatement::ard),
    alias<&OdbcDescriptor::arrayStatusPtr>(SQL_ATTR_ROW_STATUS_PTR, &OdbcStatement::ird),
    alias<&OdbcDescriptor::rowsProcessedPtr>(SQL_ATTR_ROWS_FETCHED_PTR, &OdbcStatement::ird),
    alias<&OdbcDescriptor::arraySize>(SQL_ATTR_ROW_ARRAY_SIZE, &OdbcStatement::ard),
};

const DescriptorAlias* findDescriptorAlias(SQLINTEGER attribute) {
    for (const DescriptorAlias& a : kDescriptorAliases)
        if (a.attribute == attribute) return &a;
    return nullptr;
}

// Attributes fixed at the one value the driver's cursor model has: reading gives that value, setting it is
// accepted, another value is answered with 01S02.
struct FixedAttribute {
    SQLINTEGER attribute;
    SQLULEN value;
};
constexpr FixedAttribute kFixedConnectionAttributes[] = {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON},
                                                         {SQL_ATTR_ODBC_CURSORS, SQL_CUR_USE_DRIVER},
                                                         {SQL_ATTR_METADATA_ID, SQL_FALSE}};
constexpr FixedAttribute kFixedStatementAttributes[] = {{SQL_ATTR_METADATA_ID, SQL_FALSE}};

template <size_t N> const FixedAttribute* findFixed(const FixedAttribute (&table)[N], SQLINTEGER attribute) {
    for (const FixedAttribute& f : table)
        if (f.attribute == attribute) return &f;
    return nullptr;
}

// Connection attributes the driver does not support, read or set (HYC00).
constexpr SQLINTEGER kUnsupportedConnectionAttributes[] = {SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_TRANSLATE_LIB,
                                                           SQL_ATTR_TRANSLATE_OPTION, SQL_ATTR_TXN_ISOLATION,
                                                           SQL_ATTR_PACKET_SIZE};
// Statement attributes of optional features the driver does not have, read or set (HYC00).
constexpr SQLINTEGER kOptionalStatementAttributes[] = {
    SQL_ATTR_CURSOR_SENSITIVITY, SQL_ATTR_CURSOR_SCROLLABLE, SQL_ATTR_MAX_ROWS,
    SQL_ATTR_MAX_LENGTH,         SQL_ATTR_ASYNC_ENABLE,      SQL_ATTR_CONCURRENCY,
    SQL_ATTR_KEYSET_SIZE,        SQL_ATTR_SIMULATE_CURSOR,   SQL_ATTR_RETRIEVE_DATA,
    SQL_ATTR_USE_BOOKMARKS,      SQL_ATTR_FETCH_BOOKMARK_PTR};

template <size_t N> bool listed(const SQLINTEGER (&list)[N], SQLINTEGER attribute) {
    return std::find(std::begin(list), std::end(list), attribute) != std::end(list);
}

// The attribute numbers ODBC defines for connections: the connection attributes, the statement attributes
// an ODBC 2 application may set on a connection for all its statements, and those of the Driver Manager's
// own use. Any other number is no attribute at all (HY092).
// The highest statement attribute number below the descriptor handles (31, the notification context of
// asynchronous statements) and the highest connection attribute number of the 1xx series (121).
constexpr SQLINTEGER kLastStatementAttribute = 31;
constexpr SQLINTEGER kLastConnectionAttribute = 121;
constexpr SQLINTEGER kDriverThreading = 1028;

bool knownConnectionAttribute(SQLINTEGER attribute) {
    return (attribute >= SQL_QUERY_TIMEOUT && attribute <= kLastStatementAttribute) ||
           (attribute >= SQL_ATTR_ACCESS_MODE && attribute <= kLastConnectionAttribute) ||
           attribute == kDriverThreading ||
           (attribute >= SQL_ATTR_ENLIST_IN_DTC && attribute <= SQL_ATTR_CONNECTION_DEAD) ||
           attribute == SQL_ATTR_AUTO_IPD || attribute == SQL_ATTR_METADATA_ID;
}

// The attribute numbers ODBC defines for statements; any other number is no attribute at all (HY092).
bool knownStatementAttribute(SQLINTEGER attribute) {
    return (attribute >= SQL_QUERY_TIMEOUT && attribute <= kLastStatementAttribute) ||
           attribute == SQL_ATTR_CURSOR_SCROLLABLE || attribute == SQL_ATTR_CURSOR_SENSITIVITY ||
           (attribute >= SQL_ATTR_APP_ROW_DESC && attribute <= SQL_ATTR_METADATA_ID);
}

// True when a cursor name is one the driver keeps for the names it makes (SQL_CUR..., SQLCUR...).
bool isReservedCursorName(const std::string& name) {
    return strncasecmp(name.c_str(), "SQLCUR", 6) == 0 || strncasecmp(name.c_str(), "SQL_CUR", 7) == 0;
}

// True when another statement of the connection already has the name (compared ignoring case, as the
// names of SQL are).
bool cursorNameTaken(const OdbcStatement& s, const std::string& name) {
    for (const OdbcStatement* other : s.connection->statements)
        if (other != &s && other->cursorName && strcasecmp(other->cursorName->c_str(), name.c_str()) == 0)
            return true;
    return false;
}

} // namespace

namespace odbc {

// ---- Environment ----------------------------------------------------------------------------------------

SQLRETURN getEnvAttr(OdbcEnvironment& e, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
    odbcLog("SQLGetEnv", "Enter with Attribute %d", attribute);
    SQLRETURN rc = SQL_SUCCESS;
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        putU32(value, e.odbcVersion.load());
        break;
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH:
        rc = fail(e, DiagId::NotImplemented);
        break;
    case SQL_ATTR_OUTPUT_NTS:
        putU32(value, SQL_TRUE);
        break;
    default:
        rc = fail(e, DiagId::InvalidAttribute);
        break;
    }
    return rc;
}

SQLRETURN setEnvAttr(OdbcEnvironment& e, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    odbcLog("SQLSetEnvAttr", "Enter with Attribute=%d", attribute);
    SQLRETURN rc = SQL_SUCCESS;
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        e.odbcVersion = static_cast<uint32_t>(asInteger(value));
        break;
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH:
        rc = fail(e, DiagId::NotImplemented);
        break;
    case SQL_ATTR_OUTPUT_NTS:
        if (asInteger(value) != SQL_TRUE) rc = fail(e, DiagId::InvalidAttribute);
        break;
    default:
        rc = fail(e, DiagId::InvalidAttribute);
        break;
    }
    return rc;
}

// ---- Connection -----------------------------------------------------------------------------------------

SQLRETURN getConnectAttr(OdbcConnection& c, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                         SQLINTEGER* length) {
    odbcLog("SQLGetConnectAttr", "Enter with Attribute=%d", attribute);
    SQLRETURN rc = SQL_SUCCESS;
    switch (attribute) {
    case SQL_ATTR_ACCESS_MODE:
        putU32(value, c.accessMode);
        break;
    case SQL_ATTR_LOGIN_TIMEOUT:
        putU32(value, c.loginTimeout);
        break;
    case SQL_ATTR_CURRENT_CATALOG:
        if (bufferLength < 0) {
            rc = fail(c, DiagId::InvalidBufferLength);
        } else if (copyStringOutInt(value, bufferLength, length, c.server)) {
            post(c, DiagId::StringTruncated);
            rc = SQL_SUCCESS_WITH_INFO;
        }
        break;
    case SQL_ATTR_QUIET_MODE:
        if (value != nullptr) *static_cast<SQLHWND*>(value) = c.quietMode;
        break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        putU32(value, c.connectionTimeout);
        break;
    case SQL_ATTR_CONNECTION_DEAD:
        putU32(value, c.session == nullptr || c.linkDead ? SQL_CD_TRUE : SQL_CD_FALSE);
        break;
    case SQL_ATTR_AUTO_IPD:
        putU32(value, SQL_FALSE);
        break;
    default:
        if (listed(kUnsupportedConnectionAttributes, attribute))
            rc = fail(c, DiagId::NotSupported);
        else if (const FixedAttribute* f = findFixed(kFixedConnectionAttributes, attribute))
            putU32(value, static_cast<SQLUINTEGER>(f->value));
        else if (!knownConnectionAttribute(attribute))
            rc = fail(c, DiagId::InvalidAttribute);
        break; // the rest: nothing written
    }
    return rc;
}

SQLRETURN setConnectAttr(OdbcConnection& c, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    odbcLog("SQLSetConnectAttr", "Enter with Attribute=%d", attribute);
    SQLRETURN rc = SQL_SUCCESS;
    switch (attribute) {
    case SQL_ATTR_CURRENT_CATALOG: // read, never set
        rc = fail(c, DiagId::NotSupported);
        break;
    case SQL_ATTR_ACCESS_MODE:
        c.accessMode = static_cast<uint32_t>(asInteger(value));
        break;
    case SQL_ATTR_LOGIN_TIMEOUT:
        c.loginTimeout = static_cast<uint32_t>(asInteger(value));
        break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        c.connectionTimeout = static_cast<uint32_t>(asInteger(value));
        break;
    case SQL_ATTR_QUIET_MODE:
        c.quietMode = static_cast<SQLHWND>(value);
        break;
    default:
        if (listed(kUnsupportedConnectionAttributes, attribute))
            rc = fail(c, DiagId::NotSupported);
        else if (const FixedAttribute* f = findFixed(kFixedConnectionAttributes, attribute))
            rc = onlyValue(c, value, f->value);
        else if (!knownConnectionAttribute(attribute))
            rc = fail(c, DiagId::InvalidAttribute);
        break; // SQL_ATTR_CONNECTION_DEAD, SQL_ATTR_AUTO_IPD and the rest: nothing stored
    }
    odbcLog("SQLSetConnectAttr", "Exit with return %d", rc);
    return rc;
}

// ---- Statement ------------------------------------------------------------------------------------------

SQLRETURN getStmtAttr(OdbcStatement& s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                      SQLINTEGER* length) {
    odbcLog("SQLGetStmtAttr", "Enter with Attribute %d", attribute);
    SQLRETURN rc = SQL_SUCCESS;
    switch (attribute) {
    case SQL_ATTR_NOSCAN:
        putStmtInteger(value, length, s.noScan);
        break;
    case SQL_ATTR_QUERY_TIMEOUT:
        putStmtInteger(value, length, s.queryTimeout);
        break;
    case SQL_ATTR_CURSOR_TYPE:
        putStmtInteger(value, length, s.cursorType);
        break;
    case SQL_ATTR_ROW_NUMBER:
        putStmtInteger(value, length, s.rowPosition);
        break;
    case SQL_ATTR_ENABLE_AUTO_IPD:
        putStmtInteger(value, length, SQL_FALSE);
        break;
    case SQL_ATTR_APP_ROW_DESC:
        putStmtPointer(value, length, s.ard);
        break;
    case SQL_ATTR_APP_PARAM_DESC:
        putStmtPointer(value, length, s.apd);
        break;
    case SQL_ATTR_IMP_ROW_DESC:
        putStmtPointer(value, length, s.ird);
        break;
    case SQL_ATTR_IMP_PARAM_DESC:
        putStmtPointer(value, length, s.ipd);
        break;
    default:
        if (listed(kOptionalStatementAttributes, attribute))
            rc = fail(s, DiagId::OptionalFeature);
        else if (const FixedAttribute* f = findFixed(kFixedStatementAttributes, attribute))
            putStmtInteger(value, length, f->value);
        else if (const DescriptorAlias* a = findDescriptorAlias(attribute))
            a->get(*(s.*a->descriptor), value, length);
        else if (knownStatementAttribute(attribute))
            rc = fail(s, DiagId::OptionalFeature); // SQL_ROWSET_SIZE, SQL_GET_BOOKMARK and the rest
        else
            rc = fail(s, DiagId::InvalidAttribute);
        break;
    }
    return rc;
}

SQLRETURN setStmtAttr(OdbcStatement& s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    odbcLog("SQLSetStmtAttr", "Enter with Attribute %d", attribute);
    SQLRETURN rc = SQL_SUCCESS;
    const SQLULEN n = asInteger(value);
    switch (attribute) {
    case SQL_ATTR_RETRIEVE_DATA:
        odbcLog("SQLSetStmtAttr", "Retrieve data value = %d", static_cast<int>(n));
        rc = fail(s, DiagId::OptionalFeature);
        break;
    case SQL_ATTR_NOSCAN:
        s.noScan = static_cast<uint32_t>(n);
        break;
    case SQL_ATTR_QUERY_TIMEOUT:
        s.queryTimeout = static_cast<SQLULEN>(n);
        break;
    case SQL_ATTR_CURSOR_TYPE:
        rc = onlyValue(s, value, SQL_CURSOR_FORWARD_ONLY);
        break;
    case SQL_ATTR_ROW_NUMBER:
        rc = fail(s, DiagId::InvalidIdentifier);
        break;
    case SQL_ATTR_ENABLE_AUTO_IPD:
        if (n != SQL_FALSE) rc = fail(s, DiagId::OptionalFeature);
        break;
    case SQL_ATTR_APP_ROW_DESC:
        setApplicationDescriptor(s, value, s.ard, s.implicitArd);
        break;
    case SQL_ATTR_APP_PARAM_DESC:
        setApplicationDescriptor(s, value, s.apd, s.implicitApd);
        break;
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
        rc = fail(s, DiagId::AutoDescriptor);
        break;
    default:
        if (listed(kOptionalStatementAttributes, attribute)) {
            rc = fail(s, DiagId::OptionalFeature);
        } else if (const FixedAttribute* f = findFixed(kFixedStatementAttributes, attribute)) {
            rc = onlyValue(s, value, f->value);
        } else if (const DescriptorAlias* a = findDescriptorAlias(attribute)) {
            if (attribute == SQL_ATTR_ROW_ARRAY_SIZE)
                odbcLog("SQLSetStmtAttr", "Row array size data value = %d", static_cast<int>(n));
            a->set(*(s.*a->descriptor), value);
        } else if (!knownStatementAttribute(attribute)) {
            rc = fail(s, DiagId::InvalidAttribute);
        }
        break; // SQL_ROWSET_SIZE, SQL_GET_BOOKMARK and the rest: nothing stored
    }
    return rc;
}

// ---- Cursor names ---------------------------------------------------------------------------------------

SQLRETURN getCursorName(OdbcStatement& s, SQLCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
    SQLRETURN rc = SQL_SUCCESS;
    if (bufferLength < 0) {
        rc = fail(s, DiagId::InvalidBufferLength);
    } else {
        if (!s.cursorName) s.cursorName = "SQL_CUR" + std::to_string(s.connection->cursorNameCounter++);
        if (copyStringOut(name, bufferLength, length, *s.cursorName)) {
            post(s, DiagId::StringTruncated);
            rc = SQL_SUCCESS_WITH_INFO;
        }
    }
    odbcLog("SQLGetCursorName", "Exit with return %d", rc);
    return rc;
}

SQLRETURN setCursorName(OdbcStatement& s, SQLCHAR* name, SQLSMALLINT length) {
    SQLRETURN rc = SQL_SUCCESS;
    if (name == nullptr) {
        rc = fail(s, DiagId::NullPointer);
    } else if (length < 0 && length != SQL_NTS) {
        rc = fail(s, DiagId::InvalidBufferLength);
    } else {
        const char* text = reinterpret_cast<const char*>(name);
        std::string given =
            length == SQL_NTS ? std::string(text) : std::string(text, static_cast<size_t>(length));
        if (length == 0 || isReservedCursorName(given))
            rc = fail(s, DiagId::InvalidCursorName);
        else if (cursorNameTaken(s, given))
            rc = fail(s, DiagId::DuplicateCursorName);
        else
            s.cursorName = std::move(given);
    }
    odbcLog("SQLSetCursorName", "Exit with return %d", rc);
    return rc;
}

} // namespace odbc
