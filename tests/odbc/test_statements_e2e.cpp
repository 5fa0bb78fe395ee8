// Statements through the real unixODBC Driver Manager against a real zdbsd: a prepared INSERT run twice
// with different values (a quote, a NULL, a 70,000-character text given at execution) and read back
// exactly; a binary value stored with UPDATE ... SET OBJECT and read back in pieces; UTF-8 text there and
// back as narrow and as wide text; 10,000 rows fetched with a row array of 100.
#include "odbc_e2e_connected.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// kBigRows is a multiple of kRowArray, which lets the row-array test expect 100 full rowsets of
// 100 rows and no short last one.
constexpr int kBigRows = 10000;
constexpr SQLULEN kRowArray = 100;

// The ODBC text arguments are SQLCHAR* without const, so the casts let string literals be passed.
SQLCHAR* sql(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

// A fixture of one record with kBigRows parts (NUM 1.., NAME "row n"): a SELECT of the part fields gives
// one row per part, and the kernel stores the record in one go.
std::string writeBigFixture(const std::string& dir) {
    const std::string path = dir + "/big.fixture";
    std::ofstream f(path);
    f << "base BIG\nfield ID INTEGER mandatory\nfield NUM INTEGER part\nfield NAME PHRASE part\nrecord\nID: "
         "1\n";
    for (int i = 1; i <= kBigRows; ++i)
        f << "part\nNUM: " << i << "\nNAME: row " << i << "\n";
    // An empty path means the fixture could not be written, and SetUpTestSuite fails on it.
    return f.good() ? path : std::string();
}

class StatementsE2e : public OdbcConnectedTest {
protected:
    // One server, started with both fixtures, serves every test of the suite and is stopped before
    // the directory holding the big fixture is removed.
    static void SetUpTestSuite() {
        fixtureDir_ = new e2e::ScopedDir("zarnodbcfix");
        const std::string big = writeBigFixture(fixtureDir_->path);
        ASSERT_FALSE(big.empty());
        odbc_ = new OdbcE2eEnv;
        ASSERT_TRUE(odbc_->Start({"t1.fixture", big}));
        odbc_->Apply();
    }
    static void TearDownTestSuite() {
        delete odbc_;
        delete fixtureDir_;
    }
    std::string why() { return diag(SQL_HANDLE_STMT, stmt); }
    void Exec(const char* text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << why();
    }
    // The whole value of a column of the current row, read with SQLGetData in pieces of pieceSize bytes;
    // nullopt for NULL.
    std::optional<std::string> ReadAll(SQLUSMALLINT column, SQLSMALLINT cType, size_t pieceSize) {
        std::string value;
        std::vector<char> piece(pieceSize);
        // Bytes SQLGetData reserves for a terminator: one for narrow text, two for wide text, none
        // for binary.
        const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
        for (;;) {
            SQLLEN length = 0;
            SQLRETURN rc =
                SQLGetData(stmt, column, cType, piece.data(), static_cast<SQLLEN>(piece.size()), &length);
            if (rc == SQL_NO_DATA) break;
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << why();
            // A failed call is recorded by the EXPECT and ends the read with the bytes gathered so
            // far.
            if (!SQL_SUCCEEDED(rc)) return value;
            if (length == SQL_NULL_DATA) return std::nullopt;
            // On truncation SQLGetData reports the length still remaining, not the bytes it wrote,
            // so the piece is taken as the full buffer less the terminator, rounded down to whole
            // wide characters. For example, "O'Brien" read in pieces of 4 gives "O'B", "rie", then
            // "n" with SQL_SUCCESS and length 1, then SQL_NO_DATA.
            const size_t room = piece.size() - terminator;
            const size_t got = rc == SQL_SUCCESS_WITH_INFO ? room - room % (terminator ? terminator : 1)
                                                           : static_cast<size_t>(length);
            value.append(piece.data(), got);
        }
        return value;
    }

    static OdbcE2eEnv* odbc_;
    static e2e::ScopedDir* fixtureDir_;
};
OdbcE2eEnv* StatementsE2e::odbc_ = nullptr;
e2e::ScopedDir* StatementsE2e::fixtureDir_ = nullptr;

TEST_F(StatementsE2e, PreparedInsertTwiceReadBackExactly) {
    // 70,000 characters in paragraphs of 10,000 (the kernel holds at most 32,000 bytes in one).
    std::string pattern;
    for (int i = 0; pattern.size() < 10000; ++i)
        pattern += "row " + std::to_string(i) + " it's a \\ back'slash; ";
    std::string big;
    // Paragraphs are 9,998 characters plus "\n\n". After six of them the text is 60,000 long, and
    // 60,002 + 10,000 is not below 70,000, so the loop stops there. The last 10,000 characters are
    // then added with no blank line. Each paragraph carries quotes, backslashes and semicolons.
    while (big.size() + 2 + 10000 < 70000)
        big += pattern.substr(0, 9998) + "\n\n";
    big += pattern.substr(0, 70000 - big.size());

    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO T1 (ID, NAME, NOTES) VALUES (?, ?, ?)"), SQL_NTS),
              SQL_SUCCESS);
    int32_t id = 0;
    char name[64] = "";
    SQLLEN nameInd = SQL_NTS;
    // SQL_LEN_DATA_AT_EXEC marks parameter 3 as sent at execution time. Its buffer address,
    // notesToken, is what SQLParamData hands back to name that parameter.
    SQLLEN notesInd = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(big.size()));
    char notesToken[] = "notes";
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // With SQL_NTS the driver reads name up to its terminator at each execution, so the strcpy and
    // the later nameInd change take effect without binding again.
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, name, sizeof name,
                               &nameInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, big.size(), 0,
                               notesToken, 0, &notesInd),
              SQL_SUCCESS);

    // First: a quote in the name, the long text given at execution in pieces.
    id = 21;
    strcpy(name, "O'Brien");
    // The data-at-execution parameter makes SQLExecute stop with SQL_NEED_DATA. The first
    // SQLParamData names the parameter, and the one after the SQLPutData calls runs the statement.
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << why();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << why();
    EXPECT_EQ(token, notesToken);
    // 70,000 bytes go out as eight pieces of 8,000 and a last piece of 6,000.
    for (size_t at = 0; at < big.size(); at += 8000) {
        const size_t n = std::min<size_t>(8000, big.size() - at);
        ASSERT_EQ(SQLPutData(stmt, const_cast<char*>(big.data() + at), static_cast<SQLLEN>(n)), SQL_SUCCESS)
            << why();
    }
    SQLRETURN rc = SQLParamData(stmt, &token);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << why();
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);

    // Second: other values, the name NULL, the text short and bound.
    id = 22;
    // SQL_NULL_DATA sends NULL whatever name still holds.
    nameInd = SQL_NULL_DATA;
    char shortNotes[] = "short";
    notesInd = SQL_NTS;
    // Binding parameter 3 again to an ordinary buffer ends data at execution, so this run
    // completes without SQL_NEED_DATA.
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, shortNotes, 0,
                               &notesInd),
              SQL_SUCCESS);
    rc = SQLExecute(stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << why();

    // The bindings are dropped before the same handle runs a SELECT that has no markers.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    Exec("SELECT ID, NAME, NOTES FROM T1 WHERE ID >= 21 ORDER BY ID");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << why();
    EXPECT_EQ(ReadAll(1, SQL_C_CHAR, 16).value_or("<null>"), "21");
    EXPECT_EQ(ReadAll(2, SQL_C_CHAR, 4).value_or("<null>"), "O'Brien");
    // Pieces of 4,096 take 4,095 text bytes each, so the 70,000 bytes come back in 18 pieces.
    std::optional<std::string> notes = ReadAll(3, SQL_C_CHAR, 4096);
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->size(), big.size());
    EXPECT_TRUE(*notes == big);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << why();
    EXPECT_EQ(ReadAll(1, SQL_C_CHAR, 16).value_or("<null>"), "22");
    EXPECT_FALSE(ReadAll(2, SQL_C_CHAR, 16).has_value());
    EXPECT_EQ(ReadAll(3, SQL_C_CHAR, 16).value_or("<null>"), "short");
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(StatementsE2e, BinaryValueBySetObjectReadInPieces) {
    std::string bytes;
    // Byte i is (i * 7) & 0xff, so the value has zero bytes and every byte value, which a text
    // reading would not carry through.
    for (int i = 0; i < 3000; ++i)
        bytes.push_back(static_cast<char>((i * 7) & 0xff));
    ASSERT_EQ(SQLPrepare(stmt, sql("UPDATE T1 SET OBJECT (PHOTO, ?) WHERE ID = 8"), SQL_NTS), SQL_SUCCESS);
    SQLLEN length = static_cast<SQLLEN>(bytes.size());
    // The same variable serves as buffer length and indicator: 3,000 bytes, with no terminator.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bytes.size(), 0,
                               bytes.data(), length, &length),
              SQL_SUCCESS);
    SQLRETURN rc = SQLExecute(stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << why();

    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLCloseCursor(stmt);
    Exec("SELECT PHOTO FROM T1 WHERE ID = 8");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << why();
    // With no terminator for binary, the value comes back as two truncated pieces of 1,000 and a
    // last one with length 1,000.
    std::optional<std::string> back = ReadAll(1, SQL_C_BINARY, 1000);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->size(), bytes.size());
    EXPECT_TRUE(*back == bytes);
}

TEST_F(StatementsE2e, Utf8TextThereAndBack) {
    // The application set no locale: its text is UTF-8.
    const std::string narrow = "Gr\xc3\xbc\xc3\x9f"
                               "e \xe2\x82\xac 'q'";
    const std::u16string wide = u"\u00c5ngstr\u00f6m \u20ac";
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO T1 (ID, NAME, NOTES) VALUES (?, ?, ?)"), SQL_NTS),
              SQL_SUCCESS);
    int32_t id = 31;
    SQLLEN wideLength = static_cast<SQLLEN>(wide.size() * 2);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // A null length pointer means the narrow text is read up to its terminator.
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0,
                               const_cast<char*>(narrow.c_str()), 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 60, 0,
                               const_cast<char16_t*>(wide.data()), wideLength, &wideLength),
              SQL_SUCCESS);
    SQLRETURN rc = SQLExecute(stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << why();

    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLCloseCursor(stmt);
    Exec("SELECT NAME, NOTES FROM T1 WHERE ID = 31");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << why();
    // Pieces of 5 hold 4 text bytes, so multi-byte characters are split across pieces and must
    // join back into the same bytes.
    EXPECT_EQ(ReadAll(1, SQL_C_CHAR, 5).value_or("<null>"), narrow);
    // Pieces of 8 bytes hold 6 bytes of wide text, that is three UTF-16 units.
    std::optional<std::string> asWide = ReadAll(2, SQL_C_WCHAR, 8);
    ASSERT_TRUE(asWide.has_value());
    // The bytes read are taken as UTF-16 units, two bytes each.
    const std::u16string back(reinterpret_cast<const char16_t*>(asWide->data()), asWide->size() / 2);
    EXPECT_TRUE(back == wide) << asWide->size() << " bytes: "
                              << std::string(back.begin(), back.end()); // the low bytes, for a first look
}

TEST_F(StatementsE2e, TenThousandRowsInArraysOfAHundred) {
    int32_t ids[kRowArray] = {};
    SQLLEN idInd[kRowArray] = {};
    // Each name has 16 bytes, enough for "row 10000" and its terminator.
    char names[kRowArray][16] = {};
    SQLLEN nameLen[kRowArray] = {};
    SQLUSMALLINT status[kRowArray] = {};
    SQLULEN fetched = 0;
    // Column binding with a row array of 100: each SQLFetch fills ids, names and their length
    // arrays, sets status for each row and stores the row count in fetched.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowArray, 0)))
        << why();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0))) << why();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0))) << why();
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names, sizeof names[0], nameLen), SQL_SUCCESS);
    Exec("SELECT NUM, NAME FROM BIG");
    int seen = 0, rowsets = 0;
    bool inOrder = true;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        ASSERT_EQ(rc, SQL_SUCCESS) << why();
        ++rowsets;
        // Every rowset must be full, because 10,000 divides evenly into rowsets of 100.
        ASSERT_EQ(fetched, kRowArray);
        for (SQLULEN i = 0; i < fetched; ++i) {
            // seen counts rows across rowsets, so ids and names must run from 1 to 10,000 in
            // order. A mismatch only clears inOrder, so a bad run does not print thousands of
            // failures.
            ++seen;
            if (ids[i] != seen || std::string(names[i]) != "row " + std::to_string(seen) ||
                status[i] != SQL_ROW_SUCCESS)
                inOrder = false;
        }
    }
    EXPECT_EQ(seen, kBigRows);
    EXPECT_EQ(rowsets, kBigRows / static_cast<int>(kRowArray));
    EXPECT_TRUE(inOrder);
}

} // namespace
