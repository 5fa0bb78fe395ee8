// Environment, connection and statement attributes and cursor names: one table per handle kind with what
// each attribute gives, what setting it answers and what it gives afterwards; the attributes that alias
// descriptor header fields, the application descriptors, and the cursor names a connection makes.
#include "odbc_test_support.h"

#include <cstring>

namespace {

using Attr = DriverTest;

// The prefix that onlyRecord strips from each message, so the tables below can hold bare SQLSTATE
// and text pairs.
const std::string kPrefix = "[Pelmor][ZARNsql driver]";

// The SQLSTATE and message of a handle's only record, "" when it has none.
std::string onlyRecord(SQLSMALLINT type, SQLHANDLE h) {
    // More than one record fails the expectation, so a record still held from an earlier call
    // would show up here and fail the test.
    auto rows = diagRows(type, h);
    if (rows.empty()) return "";
    EXPECT_EQ(rows.size(), 1u);
    // std::min keeps substr in range when a message is shorter than the prefix; substr at the
    // string's size gives an empty string instead of throwing.
    return rows[0].state + " " + rows[0].message.substr(std::min(rows[0].message.size(), kPrefix.size()));
}

// Integer attribute values travel in the SQLPOINTER argument itself; going through uintptr_t turns
// the number into a pointer of the same width.
SQLPOINTER asValue(SQLULEN n) {
    return reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(n));
}

// The fixture's environment starts at ODBC 3; the version can be switched to 2 and read back, then
// is switched back.
TEST_F(Attr, EnvironmentAttributes) {
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_OV_ODBC3));
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, asValue(SQL_OV_ODBC2), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_OV_ODBC2));
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, asValue(SQL_OV_ODBC3), 0), SQL_SUCCESS);

    v = 0;
    // Output strings are always null-terminated here: the get gives SQL_TRUE and setting SQL_TRUE
    // is accepted, while setting SQL_FALSE is refused in the table below.
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_OUTPUT_NTS, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_TRUE));
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_OUTPUT_NTS, asValue(SQL_TRUE), 0), SQL_SUCCESS);

    const struct {
        SQLINTEGER attribute;
        bool set;
        SQLULEN value;
        const char* record;
    } refused[] = {
        {SQL_ATTR_CONNECTION_POOLING, false, 0, "HYC00 Optional feature not implemented"},
        {SQL_ATTR_CONNECTION_POOLING, true, SQL_CP_OFF, "HYC00 Optional feature not implemented"},
        {SQL_ATTR_CP_MATCH, false, 0, "HYC00 Optional feature not implemented"},
        {SQL_ATTR_CP_MATCH, true, SQL_CP_STRICT_MATCH, "HYC00 Optional feature not implemented"},
        {SQL_ATTR_OUTPUT_NTS, true, SQL_FALSE, "HY092 Invalid attribute/option identifier"},
        {999, false, 0, "HY092 Invalid attribute/option identifier"},
        {999, true, 1, "HY092 Invalid attribute/option identifier"},
    };
    // v is reset to 77 for each case, so the check after the call shows that a refused get wrote
    // nothing.
    for (const auto& c : refused) {
        v = 77;
        // Set cases pass the value through asValue; get cases write into v.
        SQLRETURN rc = c.set ? SQLSetEnvAttr(env, c.attribute, asValue(c.value), 0)
                             : SQLGetEnvAttr(env, c.attribute, &v, 0, nullptr);
        EXPECT_EQ(rc, SQL_ERROR) << c.attribute;
        EXPECT_EQ(onlyRecord(SQL_HANDLE_ENV, env), c.record) << c.attribute;
        EXPECT_EQ(v, 77u) << c.attribute;
    }
}

// What an attribute gives (a value, or a refusal), what setting one value answers, and what it gives then.
struct ConnectCase {
    // A case reads the attribute, sets it to set, and, when the get succeeds, reads it again
    // expecting after; after differs from set where the driver answers 01S02 and keeps its own
    // value.
    SQLINTEGER attribute;
    const char* getRecord; // "" the value get is written; "-" nothing is written; else the record
    SQLUINTEGER get;
    SQLULEN set;
    const char* setRecord; // "" accepted without a record
    SQLUINTEGER after;
};

TEST_F(Attr, ConnectionAttributes) {
    const char* kNotSupported = "HYC00 Not supported";
    const char* kChanged = "01S02 Option value changed";
    // A row such as AUTOCOMMIT shows the pattern: reading gives ON, setting OFF answers "01S02
    // Option value changed", and reading again still gives ON.
    const ConnectCase cases[] = {
        {SQL_ATTR_ASYNC_ENABLE, kNotSupported, 0, SQL_ASYNC_ENABLE_OFF, kNotSupported, 0},
        {SQL_ATTR_ACCESS_MODE, "", SQL_MODE_READ_WRITE, SQL_MODE_READ_ONLY, "", SQL_MODE_READ_ONLY},
        {SQL_ATTR_AUTOCOMMIT, "", SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_OFF, kChanged, SQL_AUTOCOMMIT_ON},
        {SQL_ATTR_AUTOCOMMIT, "", SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_ON, "", SQL_AUTOCOMMIT_ON},
        {SQL_ATTR_LOGIN_TIMEOUT, "", 0, 30, "", 30},
        {SQL_ATTR_TRANSLATE_LIB, kNotSupported, 0, 0, kNotSupported, 0},
        {SQL_ATTR_TRANSLATE_OPTION, kNotSupported, 0, 0, kNotSupported, 0},
        {SQL_ATTR_TXN_ISOLATION, kNotSupported, 0, SQL_TXN_SERIALIZABLE, kNotSupported, 0},
        {SQL_ATTR_ODBC_CURSORS, "", SQL_CUR_USE_DRIVER, SQL_CUR_USE_ODBC, kChanged, SQL_CUR_USE_DRIVER},
        {SQL_ATTR_ODBC_CURSORS, "", SQL_CUR_USE_DRIVER, SQL_CUR_USE_DRIVER, "", SQL_CUR_USE_DRIVER},
        {SQL_ATTR_PACKET_SIZE, kNotSupported, 0, 4096, kNotSupported, 0},
        {SQL_ATTR_CONNECTION_TIMEOUT, "", 0, 5, "", 5},
        {SQL_ATTR_CONNECTION_TIMEOUT, "", 5, 0, "", 0},
        {SQL_ATTR_CONNECTION_DEAD, "", SQL_CD_TRUE, SQL_CD_FALSE, "", SQL_CD_TRUE},
        {SQL_ATTR_AUTO_IPD, "", SQL_FALSE, SQL_TRUE, "", SQL_FALSE},
        {SQL_ATTR_METADATA_ID, "", SQL_FALSE, SQL_TRUE, kChanged, SQL_FALSE},
        {SQL_ATTR_METADATA_ID, "", SQL_FALSE, SQL_FALSE, "", SQL_FALSE},
        // A number that is no attribute of ODBC's.
        {4321, "HY092 Invalid attribute/option identifier", 0, 1, "HY092 Invalid attribute/option identifier",
         0},
    };
    for (const ConnectCase& c : cases) {
        // The sentinel 0xABCDEF shows whether a get wrote its value.
        SQLUINTEGER v = 0xABCDEF;
        SQLRETURN rc = SQLGetConnectAttr(dbc, c.attribute, &v, 0, nullptr);
        // A getRecord longer than one character is a refusal record; "" and "-" are the two
        // success forms, told apart in the else branch.
        if (std::string(c.getRecord).size() > 1) {
            EXPECT_EQ(rc, SQL_ERROR) << c.attribute;
            EXPECT_EQ(onlyRecord(SQL_HANDLE_DBC, dbc), c.getRecord) << c.attribute;
            EXPECT_EQ(v, 0xABCDEFu) << c.attribute;
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << c.attribute;
            // "-" means success without any write, so the sentinel must still be there.
            EXPECT_EQ(v, std::string(c.getRecord) == "-" ? 0xABCDEFu : c.get) << c.attribute;
        }
        rc = SQLSetConnectAttr(dbc, c.attribute, asValue(c.set), 0);
        const std::string setRecord = c.setRecord;
        // The return code expected follows from the record: none gives SQL_SUCCESS, a "01" state
        // gives SQL_SUCCESS_WITH_INFO, anything else SQL_ERROR. "01S02 Option value changed"
        // expects SQL_SUCCESS_WITH_INFO, "HYC00 Not supported" SQL_ERROR.
        EXPECT_EQ(rc, setRecord.empty()               ? SQL_SUCCESS
                      : setRecord.rfind("01", 0) == 0 ? SQL_SUCCESS_WITH_INFO
                                                      : SQL_ERROR)
            << c.attribute;
        EXPECT_EQ(onlyRecord(SQL_HANDLE_DBC, dbc), setRecord) << c.attribute;
        // The value after the set is read back only for attributes whose get writes a value.
        if (std::string(c.getRecord).empty()) {
            v = 0xABCDEF;
            EXPECT_EQ(SQLGetConnectAttr(dbc, c.attribute, &v, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(v, c.after) << c.attribute;
        }
    }

    // The quiet-mode window is a handle, kept at pointer width.
    SQLHWND window = reinterpret_cast<SQLHWND>(static_cast<uintptr_t>(0x123456789ABull));
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_QUIET_MODE, window, 0), SQL_SUCCESS);
    SQLHWND back = nullptr;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_QUIET_MODE, &back, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(back, window);

    // A connection with a session is not dead.
    C().session = FakeSession::handle();
    // Preset to 9 so that a get that wrote nothing would fail both checks below.
    SQLUINTEGER dead = 9;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_FALSE));
    // One whose link failed is, though it still holds its session until SQLDisconnect.
    C().linkDead = true;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    // The connection goes back to having no session and no failed link before TearDown frees it.
    C().linkDead = false;
    C().session = nullptr;
}

TEST_F(Attr, CurrentCatalogIsTheServerName) {
    // The current catalog is read from this field, so the test sets it directly.
    C().server = "db.example";
    char text[32] = "";
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "db.example");
    // The length is that of the whole 10-character name.
    EXPECT_EQ(length, 10);
    char small[4] = "";
    // A 4-byte buffer holds three characters and the terminator; the call warns with 01004, and
    // the length still gives the full 10.
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, small, sizeof small, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "db.");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(onlyRecord(SQL_HANDLE_DBC, dbc), "01004 String data, right truncated");
    // A negative buffer length is refused with HY090.
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, small, -1, &length), SQL_ERROR);
    EXPECT_EQ(onlyRecord(SQL_HANDLE_DBC, dbc), "HY090 Invalid string or buffer length");
    // The catalog can be read but not set.
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "other", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(onlyRecord(SQL_HANDLE_DBC, dbc), "HYC00 Not supported");
}

// Values are SQLULEN here because statement attributes are read into a full-width integer.
struct StmtCase {
    SQLINTEGER attribute;
    const char* getRecord; // "" the value get is written; else the record
    SQLULEN get;
    SQLULEN set;
    const char* setRecord; // "" accepted without a record
    SQLULEN after;
};

TEST_F(Attr, StatementAttributes) {
    const char* kOptional = "HYC00 Optional feature";
    const char* kChanged = "01S02 Option value changed";
    // Not every row refuses both ways: SQL_ROWSET_SIZE and SQL_GET_BOOKMARK refuse the get but
    // accept the set without a record, SQL_ATTR_ROW_NUMBER reads but refuses the set with HY092,
    // and the implementation descriptors read but refuse the set with HY017.
    const StmtCase cases[] = {
        {SQL_ATTR_CURSOR_SENSITIVITY, kOptional, 0, SQL_INSENSITIVE, kOptional, 0},
        {SQL_ATTR_CURSOR_SCROLLABLE, kOptional, 0, SQL_NONSCROLLABLE, kOptional, 0},
        {SQL_ATTR_QUERY_TIMEOUT, "", 0, 10, "", 10},
        {SQL_ATTR_QUERY_TIMEOUT, "", 10, 0, "", 0},
        {SQL_ATTR_MAX_ROWS, kOptional, 0, 0, kOptional, 0},
        {SQL_ATTR_NOSCAN, "", SQL_NOSCAN_OFF, SQL_NOSCAN_ON, "", SQL_NOSCAN_ON},
        {SQL_ATTR_MAX_LENGTH, kOptional, 0, 0, kOptional, 0},
        {SQL_ATTR_ASYNC_ENABLE, kOptional, 0, SQL_ASYNC_ENABLE_OFF, kOptional, 0},
        {SQL_ATTR_ROW_BIND_TYPE, "", SQL_BIND_BY_COLUMN, 24, "", 24},
        {SQL_ATTR_CURSOR_TYPE, "", SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, kChanged,
         SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CURSOR_TYPE, "", SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_FORWARD_ONLY, "",
         SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CONCURRENCY, kOptional, 0, SQL_CONCUR_READ_ONLY, kOptional, 0},
        {SQL_ATTR_KEYSET_SIZE, kOptional, 0, 0, kOptional, 0},
        {SQL_ROWSET_SIZE, kOptional, 0, 5, "", 0},
        {SQL_ATTR_SIMULATE_CURSOR, kOptional, 0, 0, kOptional, 0},
        {SQL_ATTR_RETRIEVE_DATA, kOptional, 0, SQL_RD_ON, kOptional, 0},
        {SQL_ATTR_USE_BOOKMARKS, kOptional, 0, SQL_UB_OFF, kOptional, 0},
        {SQL_GET_BOOKMARK, kOptional, 0, 1, "", 0},
        {SQL_ATTR_ROW_NUMBER, "", 0, 3, "HY092 Invalid identifier", 0},
        {SQL_ATTR_ENABLE_AUTO_IPD, "", SQL_FALSE, SQL_TRUE, kOptional, SQL_FALSE},
        {SQL_ATTR_ENABLE_AUTO_IPD, "", SQL_FALSE, SQL_FALSE, "", SQL_FALSE},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, kOptional, 0, 0, kOptional, 0},
        {SQL_ATTR_PARAM_BIND_TYPE, "", SQL_PARAM_BIND_BY_COLUMN, 16, "", 16},
        {SQL_ATTR_PARAMSET_SIZE, "", 1, 4, "", 4},
        {SQL_ATTR_ROW_ARRAY_SIZE, "", 1, 20, "", 20},
        {SQL_ATTR_IMP_ROW_DESC, "", 0, 0, "HY017 Invalid use of an automatically allocated descriptor handle",
         0},
        {SQL_ATTR_IMP_PARAM_DESC, "", 0, 0,
         "HY017 Invalid use of an automatically allocated descriptor handle", 0},
        {SQL_ATTR_METADATA_ID, "", SQL_FALSE, SQL_TRUE, kChanged, SQL_FALSE},
        // A number that is no attribute of ODBC's.
        {999, "HY092 Invalid attribute/option identifier", 0, 1, "HY092 Invalid attribute/option identifier",
         0},
    };
    for (const StmtCase& c : cases) {
        const std::string getRecord = c.getRecord, setRecord = c.setRecord;
        const bool descriptorHandle =
            c.attribute == SQL_ATTR_IMP_ROW_DESC || c.attribute == SQL_ATTR_IMP_PARAM_DESC;
        SQLULEN v = 0xABCDEF;
        SQLINTEGER length = -1;
        // length starts at -1 so the check below shows the driver reported it.
        SQLRETURN rc = SQLGetStmtAttr(stmt, c.attribute, &v, 0, &length);
        if (getRecord.empty()) {
            EXPECT_EQ(rc, SQL_SUCCESS) << c.attribute;
            // A descriptor handle is an address that changes from run to run, so only the return
            // code and length are checked for those.
            if (!descriptorHandle) {
                EXPECT_EQ(v, c.get) << c.attribute;
            }
            // Every successful get in the table reports a length of 8, the descriptor handles
            // included.
            EXPECT_EQ(length, 8) << c.attribute;
        } else {
            EXPECT_EQ(rc, SQL_ERROR) << c.attribute;
            EXPECT_EQ(onlyRecord(SQL_HANDLE_STMT, stmt), getRecord) << c.attribute;
            EXPECT_EQ(v, 0xABCDEFu) << c.attribute;
        }
        rc = SQLSetStmtAttr(stmt, c.attribute, asValue(c.set), 0);
        EXPECT_EQ(rc, setRecord.empty()               ? SQL_SUCCESS
                      : setRecord.rfind("01", 0) == 0 ? SQL_SUCCESS_WITH_INFO
                                                      : SQL_ERROR)
            << c.attribute;
        EXPECT_EQ(onlyRecord(SQL_HANDLE_STMT, stmt), setRecord) << c.attribute;
        // No read-back for refused gets, and none for descriptor handles, whose set was refused
        // anyway.
        if (getRecord.empty() && !descriptorHandle) {
            v = 0xABCDEF;
            EXPECT_EQ(SQLGetStmtAttr(stmt, c.attribute, &v, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(v, c.after) << c.attribute;
        }
    }
    // The aliases of descriptor header fields are those fields.
    EXPECT_EQ(S().ard->bindType, 24);
    EXPECT_EQ(S().apd->bindType, 16);
    EXPECT_EQ(S().apd->arraySize, 4u);
    EXPECT_EQ(S().ard->arraySize, 20u);
    // noScan holds NOSCAN_ON from the table, and cursorType stays forward-only because the set to
    // STATIC was answered with 01S02.
    EXPECT_EQ(S().noScan, static_cast<uint32_t>(SQL_NOSCAN_ON));
    EXPECT_EQ(S().cursorType, static_cast<uint32_t>(SQL_CURSOR_FORWARD_ONLY));
}

TEST_F(Attr, RowArraySizeIsTheArdArraySizeBothWays) {
    SQLHDESC ard = nullptr;
    // The row array size is changed through the statement and read through the ARD, then changed
    // through the ARD and read through the statement; both see one value.
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, asValue(20), 0), SQL_SUCCESS);
    SQLULEN size = 0;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 20u);
    ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, asValue(7), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 7u);
}

TEST_F(Attr, PointerAttributesAreDescriptorFields) {
    SQLLEN offset = 0;
    SQLUSMALLINT statuses[4] = {};
    SQLULEN processed = 0;
    const struct {
        SQLINTEGER attribute;
        void* pointer;
    } cases[] = {
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset}, {SQL_ATTR_PARAM_OPERATION_PTR, statuses},
        {SQL_ATTR_PARAM_STATUS_PTR, statuses + 1}, {SQL_ATTR_PARAMS_PROCESSED_PTR, &processed},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset},   {SQL_ATTR_ROW_OPERATION_PTR, statuses + 2},
        {SQL_ATTR_ROW_STATUS_PTR, statuses + 3},   {SQL_ATTR_ROWS_FETCHED_PTR, &processed},
    };
    // Each pointer starts null; after the set, a read gives the same address back with a length of
    // sizeof(SQLPOINTER).
    for (const auto& c : cases) {
        SQLPOINTER back = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(stmt, c.attribute, &back, 0, nullptr), SQL_SUCCESS) << c.attribute;
        EXPECT_EQ(back, nullptr) << c.attribute;
        EXPECT_EQ(SQLSetStmtAttr(stmt, c.attribute, c.pointer, 0), SQL_SUCCESS) << c.attribute;
        SQLINTEGER length = 0;
        EXPECT_EQ(SQLGetStmtAttr(stmt, c.attribute, &back, 0, &length), SQL_SUCCESS) << c.attribute;
        EXPECT_EQ(back, c.pointer) << c.attribute;
        EXPECT_EQ(length, static_cast<SQLINTEGER>(sizeof(SQLPOINTER)));
    }
    // Parameter bind offset and operation pointers land in the APD, parameter status and processed
    // count in the IPD; the row counterparts land in the ARD and IRD. offset and processed serve
    // both sides, so two descriptors hold the same address.
    OdbcStatement& s = S();
    EXPECT_EQ(s.apd->bindOffsetPtr, &offset);
    EXPECT_EQ(s.apd->arrayStatusPtr, statuses);
    EXPECT_EQ(s.ipd->arrayStatusPtr, statuses + 1);
    EXPECT_EQ(s.ipd->rowsProcessedPtr, &processed);
    EXPECT_EQ(s.ard->bindOffsetPtr, &offset);
    EXPECT_EQ(s.ard->arrayStatusPtr, statuses + 2);
    EXPECT_EQ(s.ird->arrayStatusPtr, statuses + 3);
    EXPECT_EQ(s.ird->rowsProcessedPtr, &processed);
    // The row number is the first row of the current rowset.
    s.rowPosition = 11;
    // The attribute reads rowPosition directly, so the value set just above comes back.
    SQLULEN row = 0;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, 11u);
}

TEST_F(Attr, ApplicationDescriptors) {
    OdbcStatement& s = S();
    SQLHDESC handle = nullptr;
    // The implementation descriptors come back as the statement's own ird and ipd pointers.
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &handle, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(handle, s.ird);
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_PARAM_DESC, &handle, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(handle, s.ipd);

    // mine is an explicit descriptor on the same connection; other is a second statement whose
    // automatic descriptors serve as candidates that must not be taken.
    SQLHDESC mine = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &mine), SQL_SUCCESS);
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    // A descriptor of another connection stays with that connection.
    SQLHDBC dbc2 = nullptr;
    SQLHDESC foreign = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc2), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc2, &foreign), SQL_SUCCESS);

    for (SQLINTEGER attribute : {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC}) {
        // The member pointer picks ard or apd, so one loop body tests both attributes.
        OdbcDescriptor* OdbcStatement::*current =
            attribute == SQL_ATTR_APP_ROW_DESC ? &OdbcStatement::ard : &OdbcStatement::apd;
        // implicit keeps the automatic descriptor, so the null set and the explicit set back to it
        // can be checked.
        OdbcDescriptor* implicit = s.*current;
        EXPECT_EQ(SQLSetStmtAttr(stmt, attribute, mine, 0), SQL_SUCCESS);
        EXPECT_EQ(s.*current, mine);
        EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, &handle, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(handle, mine);
        // An automatic descriptor of another statement, a foreign one and a stranger are ignored.
        OdbcStatement& o = *static_cast<OdbcStatement*>(other);
        int stranger = 0;
        // Each candidate is answered with SQL_SUCCESS, yet the statement keeps mine.
        for (SQLPOINTER ignored :
             {static_cast<SQLPOINTER>(o.*current), foreign, static_cast<SQLPOINTER>(&stranger)}) {
            EXPECT_EQ(SQLSetStmtAttr(stmt, attribute, ignored, 0), SQL_SUCCESS);
            EXPECT_EQ(s.*current, mine);
        }
        // A null handle puts the statement's automatic descriptor back.
        EXPECT_EQ(SQLSetStmtAttr(stmt, attribute, nullptr, 0), SQL_SUCCESS);
        EXPECT_EQ(s.*current, implicit);
        EXPECT_EQ(SQLSetStmtAttr(stmt, attribute, mine, 0), SQL_SUCCESS);
        // Setting the statement's own automatic descriptor by handle also puts it back.
        EXPECT_EQ(SQLSetStmtAttr(stmt, attribute, implicit, 0), SQL_SUCCESS);
        EXPECT_EQ(s.*current, implicit);
    }
    // Every handle made in this test is freed before TearDown, whose live-handle count must match
    // the baseline.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, mine), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, foreign), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc2), SQL_SUCCESS);
}

// Reads a statement's cursor name and checks that the reported length equals the text's length.
std::string cursorName(SQLHSTMT h) {
    char name[64] = "";
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetCursorName(h, reinterpret_cast<SQLCHAR*>(name), sizeof name, &length), SQL_SUCCESS);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(name)));
    return name;
}

TEST_F(Attr, GeneratedCursorNamesCountPerConnection) {
    SQLHSTMT second = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    // stmt is given SQL_CUR0 and second SQL_CUR1, and reading stmt again returns the same name.
    EXPECT_EQ(cursorName(stmt), "SQL_CUR0");
    EXPECT_EQ(cursorName(second), "SQL_CUR1");
    EXPECT_EQ(cursorName(stmt), "SQL_CUR0");
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS); // closing keeps the name
    EXPECT_EQ(cursorName(stmt), "SQL_CUR0");
    // A freed statement's number is not given again.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    // After second is freed, the next statement gets SQL_CUR2, not SQL_CUR1.
    EXPECT_EQ(cursorName(second), "SQL_CUR2");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);

    char small[4] = "";
    SQLSMALLINT length = 0;
    // A 4-byte buffer gets "SQL" and a 01004 warning, while the length is still 8, that of
    // SQL_CUR0.
    EXPECT_EQ(SQLGetCursorName(stmt, reinterpret_cast<SQLCHAR*>(small), sizeof small, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "SQL");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(onlyRecord(SQL_HANDLE_STMT, stmt), "01004 String data, right truncated");
    // A negative buffer length is refused with HY090, as for the catalog.
    EXPECT_EQ(SQLGetCursorName(stmt, reinterpret_cast<SQLCHAR*>(small), -1, &length), SQL_ERROR);
    EXPECT_EQ(onlyRecord(SQL_HANDLE_STMT, stmt), "HY090 Invalid string or buffer length");
}

TEST_F(Attr, SetCursorName) {
    const struct {
        const char* name;
        SQLSMALLINT length;
        const char* record; // "" accepted
    } cases[] = {
        {"C1", SQL_NTS, ""},
        {"sql_cur5", SQL_NTS, "34000 Invalid cursor name"},
        {"SqlCurX", SQL_NTS, "34000 Invalid cursor name"},
        {"SQL_CU", SQL_NTS, ""},
        {"ABC", 0, "34000 Invalid cursor name"},
        {nullptr, SQL_NTS, "HY009 Invalid use of null pointer"},
        {"ABC", -5, "HY090 Invalid string or buffer length"},
        {"OrdersXYZ", 6, ""},
    };
    // kept is the name the statement should report: the generated name at first, replaced only
    // when a set is accepted.
    std::string kept = "SQL_CUR0";
    EXPECT_EQ(cursorName(stmt), kept);
    for (const auto& c : cases) {
        // Lowercase sql_cur5 and mixed-case SqlCurX are refused with 34000 while SQL_CU is
        // accepted; a zero length gives 34000, null gives HY009 and -5 gives HY090.
        SQLRETURN rc = SQLSetCursorName(stmt, (SQLCHAR*)c.name, c.length);
        const std::string record = c.record;
        EXPECT_EQ(rc, record.empty() ? SQL_SUCCESS : SQL_ERROR) << (c.name ? c.name : "(null)");
        EXPECT_EQ(onlyRecord(SQL_HANDLE_STMT, stmt), record);
        // With an explicit length only that many characters are taken: "OrdersXYZ" with length 6
        // gives "Orders".
        if (record.empty()) kept = c.length == SQL_NTS ? c.name : std::string(c.name, c.length);
        EXPECT_EQ(cursorName(stmt), kept);
    }
    // The last accepted case decides the final name.
    EXPECT_EQ(kept, "Orders");
}

} // namespace
