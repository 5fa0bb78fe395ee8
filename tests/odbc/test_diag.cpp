// Diagnostics: the message table, the 2.x state map, addOdbcError's prefix and texts, the copy of texts
// into application buffers, and the diagnostic entry points SQLGetDiagRec and SQLGetDiagField.
#include "odbc_diag.h"
#include "odbc_test_support.h"
#include "odbc_text.h"

#include <cstring>

namespace {

// The prefix every record's message starts with; the tests build each expected message by
// appending the record's text to it.
const std::string kPrefix = "[Pelmor][ZARNsql driver]";

// Checks standardMessage's lookup: each state listed with a text must return exactly that text,
// and each state listed with nullptr, the empty string among them, must return a null pointer
// rather than an empty text.
TEST(DiagTables, StandardTexts) {
    struct Case {
        const char* state;
        const char* text; // nullptr: no row
    } cases[] = {
        {"01004", "String data, right-truncated"},
        {"01S02", "Option value changed"},
        {"07002", "COUNT field incorrect"},
        {"07006", "Restricted data type attribute validation"},
        {"07009", "Invalid descriptor index"},
        {"08001", "Client unable to establish connection"},
        {"22002", "Indicator variable required but not supplied"},
        {"24000", "Invalid cursor state"},
        {"34000", "Invalid cursor name"},
        {"HY000", "General error"},
        {"HY001", "Memory allocation error"},
        {"HY003", "Invalid application buffer type"},
        {"HY007", "Associated statement is not prepared"},
        {"HY009", "Invalid use of null pointer"},
        {"HY016", "Cannot modify an implementation row descriptor"},
        {"HY017", "Invalid use of an automatically allocated descriptor handle"},
        {"HY019", "Non-character and non-binary data sent in pieces"},
        {"HY020", "Attempt to concatenate a null value"},
        {"HY090", "Invalid string or buffer length"},
        {"HY091", "Invalid descriptor field identifier"},
        {"HY092", "Invalid attribute/option identifier"},
        {"HY106", "Fetch type out of range"},
        {"HY109", "Invalid cursor position"},
        {"HYC00", "Optional feature not implemented"},
        {"hyc00", "Optional feature not implemented"}, // compared ignoring case
        // ODBC's standard texts for what a value, a cursor name or an information type can break.
        {"22018", "Invalid character value for cast specification"},
        {"01S07", "Fractional truncation"},
        {"3C000", "Duplicate cursor name"},
        {"HY096", "Invalid information type"},
        {"22003", "Numeric value out of range"},
        {"HY010", nullptr},
        {"", nullptr},
    };
    // Each failure is tagged with its state so the failing row shows in the output; rows without a
    // text compare pointers, so any non-null answer fails.
    for (const Case& c : cases) {
        const char* got = standardMessage(c.state);
        if (c.text == nullptr)
            EXPECT_EQ(got, nullptr) << c.state;
        else
            EXPECT_STREQ(got, c.text) << c.state;
    }
}

// Checks odbc2State's mapping from 3.x to 2.x states: listed states map to their 2.x form,
// matching ignores case as "hyc00" shows, and any state without a row, even a six-character one,
// comes back unchanged.
TEST(DiagTables, Odbc2StateMap) {
    struct Case {
        const char* odbc3;
        const char* odbc2;
    } cases[] = {
        // The first match wins: the second rows of 01001, 07009 and HY092 are never reached.
        {"01001", "01S03"},
        {"07009", "S1002"},
        {"HY092", "S1009"},
        {"07005", "24000"},
        {"22007", "22008"},
        {"22018", "22005"},
        {"42000", "37000"},
        {"42S23", "S0023"},
        {"HY000", "S1000"},
        {"HY001", "S1001"},
        {"HY007", "S1010"},
        {"HY010", "S1010"},
        {"HY018", "70100"},
        {"HY019", "22003"},
        {"HY024", "S1009"},
        {"HY090", "S1090"},
        {"HY111", "S1111"},
        {"HYC00", "S1C00"},
        {"HYT00", "S1T00"},
        {"hyc00", "S1C00"},
        // States without a row stay as they are.
        {"08001", "08001"},
        {"01004", "01004"},
        {"22002", "22002"},
        {"24000", "24000"},
        {"HY003x", "HY003x"},
    };
    // EXPECT_STREQ compares contents, so an unmapped state passes whether it comes back as the
    // input pointer or as another string with the same text.
    for (const Case& c : cases)
        EXPECT_STREQ(odbc2State(c.odbc3), c.odbc2) << c.odbc3;
    // findOdbc2State gives the index of the first matching row, -1 when none matches; 01001
    // matches row 0.
    EXPECT_EQ(findOdbc2State("08001"), -1);
    EXPECT_EQ(findOdbc2State("01001"), 0);
}

// Tests addOdbcError's three message forms: with an empty own text, a state that has a standard
// text gets the prefix plus that text (HY001) and a state without one gets the prefix alone
// (HY010); a non-empty own text follows the prefix instead (HY000).
TEST(DiagRecords, PrefixStandardTextOwnTextAndNone) {
    OdbcDiagArea area;
    addOdbcError(3, area, "HY001", "");
    addOdbcError(3, area, "HY010", "");
    addOdbcError(3, area, "HY000", "Unknown error");
    addOdbcError(3, area, "08001x", "cut to five"); // a longer state keeps five characters
    // Each call appends one record, so four calls give four records, numbered from 1 in call
    // order.
    ASSERT_EQ(area.count(), 4);
    OdbcDiagRecord r;
    ASSERT_TRUE(area.get(1, r));
    EXPECT_STREQ(r.sqlState, "HY001");
    // Without the trailing arguments a record has native error 0 and neither a row nor a column
    // number.
    EXPECT_EQ(r.message, kPrefix + "Memory allocation error");
    EXPECT_EQ(r.nativeError, 0);
    EXPECT_EQ(r.rowNumber, SQL_NO_ROW_NUMBER);
    EXPECT_EQ(r.columnNumber, SQL_NO_COLUMN_NUMBER);
    ASSERT_TRUE(area.get(2, r));
    // HY010 has no standard text, so with an empty own text the message is the prefix and nothing
    // after it.
    EXPECT_EQ(r.message, kPrefix);
    ASSERT_TRUE(area.get(3, r));
    EXPECT_EQ(r.message, kPrefix + "Unknown error");
    ASSERT_TRUE(area.get(4, r));
    // The six-character state was cut to its first five characters.
    EXPECT_STREQ(r.sqlState, "08001");
    // get fails on both sides of the range 1..count: record 0 and record count+1 both return
    // false.
    EXPECT_FALSE(area.get(5, r));
    EXPECT_FALSE(area.get(0, r));

    // A message longer than 512 characters is kept whole.
    addOdbcError(3, area, "HY000", std::string(600, 'x'), 4, 7);
    // The two trailing arguments of the call above gave the new fifth record row 4 and column 7.
    ASSERT_TRUE(area.get(5, r));
    // The message is the prefix plus all 600 characters, nothing cut: the prefix length plus 600.
    EXPECT_EQ(r.message.size(), kPrefix.size() + 600);
    EXPECT_EQ(r.rowNumber, 4);
    EXPECT_EQ(r.columnNumber, 7);
    // After this call record 5, the latest, reads row 2 and column 3 instead of 4 and 7.
    setDiagRowColumn(area, 2, 3);
    ASSERT_TRUE(area.get(5, r));
    EXPECT_EQ(r.rowNumber, 2);
    EXPECT_EQ(r.columnNumber, 3);

    // clearDiagnostics removes every record, so count drops from 5 to 0.
    clearDiagnostics(area);
    EXPECT_EQ(area.count(), 0);
}

// Each fixed DiagId carries its own state and text through diagText, which can differ from the
// state's standard text: 01004 has "right truncated" without the comma, 07009 reads "Column out of
// range", HY003 "Not supported", and two ids share HYC00 with different texts.
TEST(DiagRecords, FixedIdsUseTheirOwnTexts) {
    OdbcDiagArea area;
    struct Case {
        DiagId id;
        const char* state;
        std::string message;
    } cases[] = {
        {DiagId::StringTruncated, "01004", kPrefix + "String data, right truncated"},
        {DiagId::RestrictedTypeValidation, "07006", kPrefix + "Restricted data type attribute validation"},
        {DiagId::ColumnOutOfRange, "07009", kPrefix + "Column out of range"},
        {DiagId::UnableToConnect, "08001", kPrefix + "Unable to establish connection"},
        {DiagId::NumericOutOfRange, "22003", kPrefix + "Numeric value out of range"},
        {DiagId::BufferTypeNotSupported, "HY003", kPrefix + "Not supported"},
        {DiagId::StatementNotPrepared, "HY007", kPrefix + "Associated statement is not prepared"},
        {DiagId::FunctionSequence, "HY010", kPrefix + "Function sequence error"},
        {DiagId::InvalidIdentifier, "HY092", kPrefix + "Invalid identifier"},
        {DiagId::NotImplemented, "HYC00", kPrefix + "Optional feature not implemented"},
        {DiagId::OptionalFeature, "HYC00", kPrefix + "Optional feature"},
    };
    // The area is cleared each round so record 1 is always the record just added.
    for (const Case& c : cases) {
        const DiagText& t = diagText(c.id);
        clearDiagnostics(area);
        // A null text is passed as an empty one, which addOdbcError answers with the state's
        // standard text when it has one.
        addOdbcError(3, area, t.sqlState, t.text ? t.text : "");
        OdbcDiagRecord r;
        ASSERT_TRUE(area.get(1, r));
        EXPECT_STREQ(r.sqlState, c.state);
        EXPECT_EQ(r.message, c.message);
    }
}

// The copy into application buffers at sizes 0, 1, one short, exact and one more, with both length widths.
TEST(CopyStringOut, TruncationRules) {
    // With its terminating NUL the text needs 7 bytes, so 7 is the first buffer length that holds
    // it whole.
    const std::string text = "ABCDEF"; // 6 characters
    // Each row gives the buffer length, what the buffer must then hold, and whether the copy
    // reports a cut: length 0 writes nothing, 1 only the NUL, 6 keeps five characters and the NUL.
    struct Case {
        int bufferLength;
        const char* written; // nullptr: nothing written
        bool cut;
    } cases[] = {
        {0, nullptr, true}, {1, "", true}, {6, "ABCDE", true}, {7, "ABCDEF", false}, {8, "ABCDEF", false},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // Filling with '#' shows which bytes the copy touched.
        memset(buffer, '#', sizeof buffer);
        SQLSMALLINT length = -1;
        EXPECT_EQ(copyStringOut(buffer, static_cast<SQLSMALLINT>(c.bufferLength), &length, text), c.cut)
            << c.bufferLength;
        // The length written is always the whole text's, 6, whether or not the text was cut.
        EXPECT_EQ(length, 6);
        if (c.written == nullptr) {
            EXPECT_EQ(buffer[0], '#');
        } else {
            EXPECT_STREQ(buffer, c.written);
            // The byte after the NUL must still be '#': the copy writes only the characters it
            // keeps and one NUL.
            EXPECT_EQ(buffer[strlen(c.written) + 1], '#') << "wrote past the NUL";
        }
        memset(buffer, '#', sizeof buffer);
        // The same copy with a 32-bit buffer length and length out; it must give the same cut
        // flag, length and text.
        SQLINTEGER length32 = -1;
        EXPECT_EQ(copyStringOutInt(buffer, c.bufferLength, &length32, text), c.cut);
        EXPECT_EQ(length32, 6);
        if (c.written != nullptr) {
            EXPECT_STREQ(buffer, c.written);
        }
    }
    // No buffer: only the length; nothing counts as cut. A negative length writes nothing.
    SQLSMALLINT length = 0;
    // With no buffer and length 0 only the length, 6, is reported, and false is returned since
    // nothing was cut.
    EXPECT_FALSE(copyStringOut(nullptr, 0, &length, text));
    EXPECT_EQ(length, 6);
    char buffer[4] = "##";
    // A negative buffer length counts as cut, yet the buffer keeps its "##".
    EXPECT_TRUE(copyStringOut(buffer, -1, nullptr, text));
    EXPECT_STREQ(buffer, "##");
    // The empty text fits a one-byte buffer; a length past 32767 is reported as 32767.
    EXPECT_FALSE(copyStringOut(buffer, 1, &length, ""));
    // The empty text needs only the NUL, so a one-byte buffer holds it whole and the length is 0.
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(copyStringOut(buffer, 4, &length, std::string(40000, 'y')));
    // 40000 does not fit SQLSMALLINT, so the reported length is held at 32767 instead of wrapping;
    // the 4-byte buffer gets three characters and the NUL.
    EXPECT_EQ(length, 32767);
    EXPECT_STREQ(buffer, "yyy");
}

// ---- The diagnostic entry points -----------------------------------------------------------------------

using DiagApi = DriverTest;

// SQLGetDiagRec copies the state, native error and message of a record without removing it, and
// answers record numbers, buffer lengths and handles it cannot serve with distinct return codes.
TEST_F(DiagApi, GetDiagRecReadsWithoutClearing) {
    post(S(), DiagId::InvalidCursorState);
    // Six bytes: a five-character state and its NUL.
    SQLCHAR state[6] = "";
    SQLINTEGER native = -1;
    SQLCHAR message[10];
    SQLSMALLINT length = 0;
    const std::string full = kPrefix + "Invalid cursor state";
    // A 10-byte buffer takes 9 characters; the length is the whole message's.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "24000");
    EXPECT_EQ(native, 0);
    // Nine characters and the NUL fill the 10-byte buffer; this cut is what made the call answer
    // SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(message)), full.substr(0, 9));
    // The length is the untruncated message, prefix included, so a caller can size a buffer and
    // call again.
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(full.size()));
    // Reading again finds the record still there.
    auto rows = diagRows(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].message, full);
    // With one record, record 2 is not an error but SQL_NO_DATA.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 2, state, &native, message, sizeof message, &length),
              SQL_NO_DATA);
    // Record number 0 is not valid here and gives SQL_ERROR.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 0, state, &native, message, sizeof message, &length),
              SQL_ERROR);
    // A negative message buffer length gives SQL_ERROR.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, -1, &length), SQL_ERROR);
    // An unknown handle type, 7, answers SQL_NO_DATA rather than SQL_INVALID_HANDLE.
    EXPECT_EQ(SQLGetDiagRec(7, stmt, 1, state, &native, message, sizeof message, &length), SQL_NO_DATA);
    // A connection handle passed as a statement handle is caught: SQL_INVALID_HANDLE.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, dbc, 1, state, &native, message, sizeof message, &length),
              SQL_INVALID_HANDLE);
}

// Environment, connection, descriptor and statement each keep their own area: a record posted on
// one is read only through that handle.
TEST_F(DiagApi, EveryHandleKindHasItsArea) {
    SQLHDESC desc = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    post(E(), DiagId::InvalidAttribute);
    post(C(), DiagId::UnableToConnect);
    // The descriptor handle is cast to the driver's descriptor object so a record can be posted on
    // it directly.
    post(*static_cast<OdbcDescriptor*>(desc), DiagId::CannotModifyIrd);
    EXPECT_EQ(firstState(SQL_HANDLE_ENV, env), "HY092");
    EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc), "08001");
    EXPECT_EQ(firstState(SQL_HANDLE_DESC, desc), "HY016");
    // Nothing was posted on the statement, so its first state reads as empty.
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
}

// With the environment at ODBC 2, states read through any of its handles use the 2.x map (07009 to
// S1002, HYC00 to S1C00, HY091 to S1091), while states without a row, such as 22002, 08001 and
// 01004, keep their 3.x form.
TEST_F(DiagApi, Odbc2EnvironmentGets2xStates) {
    E().odbcVersion = SQL_OV_ODBC2;
    SQLHDESC desc = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    post(S(), DiagId::InvalidDescriptorIndex);
    post(S(), DiagId::NotImplemented);
    post(S(), DiagId::IndicatorRequired);
    post(C(), DiagId::UnableToConnect);
    post(C(), DiagId::StringTruncated);
    post(*static_cast<OdbcDescriptor*>(desc), DiagId::InvalidDescriptorField);
    auto s = diagRows(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].state, "S1002");
    EXPECT_EQ(s[1].state, "S1C00");
    EXPECT_EQ(s[2].state, "22002");
    // The text stays that of the 3.x state.
    EXPECT_EQ(s[1].message, kPrefix + "Optional feature not implemented");
    auto c = diagRows(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].state, "08001");
    EXPECT_EQ(c[1].state, "01004");
    // The descriptor's HY091 comes back as S1091.
    EXPECT_EQ(firstState(SQL_HANDLE_DESC, desc), "S1091");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
}

// Header fields are read with record number 0 and describe the area as a whole; each one asked for
// here must be written even when there is nothing to report.
TEST_F(DiagApi, GetDiagFieldHeaderFieldsAreAlwaysWritten) {
    post(S(), DiagId::GeneralError);
    post(S(), DiagId::GeneralError);
    // SQL_DIAG_RETURNCODE reads this field, so setting it directly fixes what the header answers.
    S().diag.returnCode = SQL_ERROR;
    SQLINTEGER number = -1;
    // SQL_DIAG_NUMBER counts the records: two posts, 2.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 2);
    SQLRETURN rc = 99;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE, &rc, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rc, SQL_ERROR);
    // The fields the Driver Manager reads after every error get a value (SQLLEN row counts).
    for (SQLSMALLINT id : {SQL_DIAG_ROW_COUNT, SQL_DIAG_CURSOR_ROW_COUNT}) {
        // -77 marks an unwritten value: a count still at -77 shows the field was not filled.
        SQLLEN count = -77;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, id, &count, 0, nullptr), SQL_SUCCESS) << id;
        EXPECT_EQ(count, 0) << id;
    }
    // The dynamic function code is written as an SQLINTEGER and is 0 here.
    SQLINTEGER code = -77;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(code, 0);
    // Seven '#' and a NUL; the field must turn the buffer into the empty string and report length
    // 0.
    char function[8] = "#######";
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, function, sizeof function,
                              &length),
              SQL_SUCCESS);
    EXPECT_STREQ(function, "");
    EXPECT_EQ(length, 0);
    // Only statements have them.
    SQLLEN count = -77;
    // On a connection the row count field gives SQL_ERROR and leaves count at -77.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_ROW_COUNT, &count, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(count, -77);
    // For an unknown handle type, 9, SQLGetDiagField answers SQL_INVALID_HANDLE, unlike
    // SQLGetDiagRec's SQL_NO_DATA for type 7 above.
    EXPECT_EQ(SQLGetDiagField(9, dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_INVALID_HANDLE);
    // Reading never clears.
    EXPECT_EQ(diagRows(SQL_HANDLE_STMT, stmt).size(), 2u);
}

TEST_F(DiagApi, GetDiagFieldRecordFields) {
    // For a statement's record, SQL_DIAG_CONNECTION_NAME and SQL_DIAG_SERVER_NAME return these two
    // connection values.
    C().dataSourceName = "ZARNdemo";
    C().server = "db.example";
    // The trailing 2 and 5 become the record's row and column numbers.
    post(S(), DiagId::GeneralError, 2, 5);
    // A state and text given directly; the class origin below is "ISO 9075" for HY000 and "ODBC
    // 3.0" for this IM001.
    post(S(), "IM001", "Driver does not support this function");
    // The buffer starts as "#", so a call that writes nothing returns "#".
    auto text = [&](SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT id, SQLRETURN want) {
        char buffer[256] = "#";
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQLGetDiagField(type, h, rec, id, buffer, sizeof buffer, &length), want) << id;
        return std::string(buffer);
    };
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, SQL_SUCCESS), "HY000");
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, SQL_SUCCESS), kPrefix + "General error");
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CLASS_ORIGIN, SQL_SUCCESS), "ISO 9075");
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_CLASS_ORIGIN, SQL_SUCCESS), "ODBC 3.0");
    // HY000's subclass origin is the empty string.
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SUBCLASS_ORIGIN, SQL_SUCCESS), "");
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_CONNECTION_NAME, SQL_SUCCESS), "ZARNdemo");
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SERVER_NAME, SQL_SUCCESS), "db.example");
    // There are two records, so record 3 gives SQL_NO_DATA and the buffer keeps its "#".
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 3, SQL_DIAG_SQLSTATE, SQL_NO_DATA), "#");
    // Record 0 is not valid for a record field: SQL_ERROR and nothing written.
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_SQLSTATE, SQL_ERROR), "#");

    // The row number is read into an SQLLEN, the column and native error into SQLINTEGERs.
    SQLLEN row = 0;
    SQLINTEGER column = 0, native = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(column, 5);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    // The IM001 record was posted without a row, so it reports SQL_NO_ROW_NUMBER.
    EXPECT_EQ(row, SQL_NO_ROW_NUMBER);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_NATIVE, &native, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(native, 0);
    // A cut text answers with info; an unknown identifier writes nothing and does not succeed.
    char small[4];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_MESSAGE_TEXT, small, sizeof small, &length),
              SQL_SUCCESS_WITH_INFO);
    // A 4-byte buffer keeps the prefix's first three characters and the NUL.
    EXPECT_STREQ(small, "[Pe");
    // The length is the whole message, prefix plus "General error", not what fitted.
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(kPrefix.size() + strlen("General error")));
    // 4242 is not a field identifier: SQL_ERROR with the buffer untouched.
    EXPECT_EQ(text(SQL_HANDLE_STMT, stmt, 1, 4242, SQL_ERROR), "#");

    // Row and column numbers belong to statements; names are the connection's, none for the environment.
    post(C(), DiagId::UnableToConnect);
    post(E(), DiagId::InvalidAttribute);
    // The connection's record refuses both the row and the column number with SQL_ERROR.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr),
              SQL_ERROR);
    // A connection's record reports the server name set above.
    EXPECT_EQ(text(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SERVER_NAME, SQL_SUCCESS), "db.example");
    // The environment has no connection, so its connection name is the empty string, still with
    // SQL_SUCCESS.
    EXPECT_EQ(text(SQL_HANDLE_ENV, env, 1, SQL_DIAG_CONNECTION_NAME, SQL_SUCCESS), "");
}

// A non-diagnostic entry point empties its handle's area on entry, while reading diagnostics
// changes neither the records nor the header.
TEST_F(DiagApi, EntryPointsClearTheirHandlesArea) {
    post(S(), DiagId::GeneralError);
    // SQLCloseCursor succeeds and the GeneralError record posted before it is gone.
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_TRUE(diagRows(SQL_HANDLE_STMT, stmt).empty());
    // The diagnostic functions keep the return code of the call before them.
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    SQLRETURN rc = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE, &rc, 0, nullptr);
    // Read twice: if the first read replaced the return code with its own SQL_SUCCESS, the second
    // would see it.
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE, &rc, 0, nullptr);
    EXPECT_EQ(rc, SQL_ERROR);
}

} // namespace
