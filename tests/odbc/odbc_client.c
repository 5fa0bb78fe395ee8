/* odbc_client.c - a user's C program linked with -lodbc, as the driver's end-to-end tests run it: it
 * connects with SQLDriverConnect from the connection string given as its argument, makes a table, inserts
 * rows with arrays of parameters and a long value given at execution, reads them back with bound row
 * arrays (by column, and by row behind a bind offset) and with SQLGetData, and runs a bad statement. It
 * prints what it saw, one line per step, for the test to compare; a call that fails where it must not
 * ends the program with status 1 after printing its diagnostic record.
 *
 *   odbc_client "DSN=ZARNtest;UID=admin;PWD=..." */
#include <sql.h>
#include <sqlext.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    kRows = 7,          /* rows inserted by the parameter arrays */
    kRowArray = 3,      /* rows per fetch */
    kNameRoom = 16,     /* bytes of a bound name */
    kParagraph = 20000, /* characters of one paragraph of the long value */
    kParagraphs = 3,    /* paragraphs in it, separated by blank lines */
    kPiece = 7000,      /* bytes given to one SQLPutData */
    kOutRoom = 1024,    /* bytes of the completed connection string */
    kMessageRoom = 1024 /* bytes of a diagnostic message */
};

static SQLHENV env = SQL_NULL_HENV;
static SQLHDBC dbc = SQL_NULL_HDBC;
static SQLHSTMT stmt = SQL_NULL_HSTMT;

/* The first diagnostic record of a handle as "STATE message", into text. */
static void diagnostic(SQLSMALLINT type, SQLHANDLE handle, char* text, size_t room) {
    SQLCHAR state[6] = "";
    SQLCHAR message[kMessageRoom] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length)))
        snprintf(text, room, "(no diagnostic record)");
    else
        snprintf(text, room, "%s %s", (char*)state, (char*)message);
}

/* Ends the program when a call failed. */
static void check(SQLRETURN rc, const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    if (SQL_SUCCEEDED(rc)) return;
    char text[kMessageRoom + 16];
    diagnostic(type, handle, text, sizeof text);
    printf("%s failed (%d): %s\n", what, (int)rc, text);
    exit(1);
}

static void checkStmt(SQLRETURN rc, const char* what) {
    check(rc, what, SQL_HANDLE_STMT, stmt);
}

static void run(const char* sql) {
    checkStmt(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), sql);
}

/* Appends to a line of output. */
static void add(char* line, size_t room, const char* format, ...) {
    size_t used = strlen(line);
    va_list args;
    va_start(args, format);
    vsnprintf(line + used, room - used, format, args);
    va_end(args);
}

static void connectWith(const char* connection) {
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), "SQLAllocHandle", SQL_HANDLE_ENV, env);
    check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), "SQLSetEnvAttr",
          SQL_HANDLE_ENV, env);
    check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), "SQLAllocHandle", SQL_HANDLE_ENV, env);
    SQLCHAR out[kOutRoom] = "";
    SQLSMALLINT outLength = 0;
    check(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connection, SQL_NTS, out, sizeof out, &outLength,
                           SQL_DRIVER_NOPROMPT),
          "SQLDriverConnect", SQL_HANDLE_DBC, dbc);
    printf("connected: %s (%d)\n", (char*)out, (int)outLength);
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "SQLAllocHandle", SQL_HANDLE_DBC, dbc);
}

/* Seven rows in one execution: arrays of parameters bound by column, one name NULL. */
static void insertWithParameterArrays(void) {
    SQLINTEGER ids[kRows];
    SQLLEN idInd[kRows];
    char names[kRows][kNameRoom];
    SQLLEN nameInd[kRows];
    SQLUSMALLINT status[kRows];
    SQLULEN processed = 0;
    for (int i = 0; i < kRows; ++i) {
        ids[i] = i + 1;
        idInd[i] = 0;
        snprintf(names[i], sizeof names[i], "name '%d'", i + 1);
        nameInd[i] = i == 1 ? SQL_NULL_DATA : SQL_NTS;
        status[i] = 99;
    }
    checkStmt(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO CLIENT (ID, NAME) VALUES (?, ?)", SQL_NTS),
              "SQLPrepare");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)kRows, 0), "PARAMSET_SIZE");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), "PARAM_STATUS_PTR");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), "PARAMS_PROCESSED_PTR");
    checkStmt(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ids, 0, idInd),
              "SQLBindParameter");
    checkStmt(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kNameRoom - 1, 0, names,
                               kNameRoom, nameInd),
              "SQLBindParameter");
    SQLRETURN rc = SQLExecute(stmt);
    checkStmt(rc, "SQLExecute");
    SQLLEN count = 0;
    checkStmt(SQLRowCount(stmt, &count), "SQLRowCount");
    char line[256] = "";
    for (int i = 0; i < kRows; ++i)
        add(line, sizeof line, "%s%d", i ? "," : "", (int)status[i]);
    printf("parameter arrays: rc=%d processed=%d status=%s rows=%d\n", (int)rc, (int)processed, line,
           (int)count);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), "PARAMSET_SIZE");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, NULL, 0), "PARAM_STATUS_PTR");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, NULL, 0), "PARAMS_PROCESSED_PTR");
}

/* The long value: paragraphs of letters with a quote in each, separated by blank lines. */
static char* longValue(size_t* length) {
    const size_t n = (size_t)kParagraphs * kParagraph + (size_t)(kParagraphs - 1) * 2;
    char* value = malloc(n + 1);
    if (value == NULL) exit(1);
    size_t at = 0;
    for (int p = 0; p < kParagraphs; ++p) {
        if (p > 0) {
            value[at++] = '\n';
            value[at++] = '\n';
        }
        for (int i = 0; i < kParagraph; ++i)
            value[at++] = i % 50 == 49 ? '\'' : (char)('a' + (i + p) % 26);
    }
    value[at] = '\0';
    *length = n;
    return value;
}

/* A row whose NOTES come at execution, in pieces. */
static void insertDataAtExecution(const char* value, size_t length) {
    SQLINTEGER id = 100;
    char token[] = "notes";
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC((SQLLEN)length);
    checkStmt(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO CLIENT (ID, NOTES) VALUES (?, ?)", SQL_NTS),
              "SQLPrepare");
    checkStmt(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, NULL),
              "SQLBindParameter");
    checkStmt(
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, length, 0, token, 0, &atExec),
        "SQLBindParameter");
    SQLRETURN rc = SQLExecute(stmt);
    SQLPOINTER asked = NULL;
    SQLRETURN data = rc == SQL_NEED_DATA ? SQLParamData(stmt, &asked) : rc;
    int pieces = 0;
    if (data == SQL_NEED_DATA) {
        for (size_t at = 0; at < length; at += kPiece, ++pieces) {
            const size_t n = length - at < kPiece ? length - at : kPiece;
            checkStmt(SQLPutData(stmt, (SQLPOINTER)(value + at), (SQLLEN)n), "SQLPutData");
        }
        data = SQLParamData(stmt, &asked);
    }
    checkStmt(data, "SQLParamData");
    SQLLEN count = 0;
    checkStmt(SQLRowCount(stmt, &count), "SQLRowCount");
    printf("data at execution: execute=%d token=%s pieces=%d rows=%d\n", (int)rc,
           asked == token ? "ours" : "other", pieces, (int)count);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

/* The long value read back in pieces with SQLGetData. */
static void readLongValue(const char* value, size_t length) {
    run("SELECT NOTES FROM CLIENT WHERE ID = 100");
    checkStmt(SQLFetch(stmt), "SQLFetch");
    char* back = malloc(length + 1);
    if (back == NULL) exit(1);
    size_t got = 0;
    char piece[4097];
    SQLLEN indicator = 0;
    SQLRETURN rc;
    while ((rc = SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &indicator)) != SQL_NO_DATA) {
        checkStmt(rc, "SQLGetData");
        size_t n = rc == SQL_SUCCESS_WITH_INFO ? sizeof piece - 1 : (size_t)indicator;
        if (got + n > length) break;
        memcpy(back + got, piece, n);
        got += n;
    }
    printf("read back: %d characters, %s\n", (int)got,
           got == length && memcmp(back, value, length) == 0 ? "the same" : "different");
    free(back);
    SQLCloseCursor(stmt);
}

/* One rowset as "id name, id name, ..." with each row's status. */
static void printRowset(const char* way, SQLULEN fetched, const SQLINTEGER* ids, size_t idStep,
                        const char* names, size_t nameStep, const SQLLEN* nameInd, size_t indStep,
                        const SQLUSMALLINT* status) {
    char line[512] = "";
    for (SQLULEN i = 0; i < fetched; ++i) {
        const SQLINTEGER id = *(const SQLINTEGER*)((const char*)ids + i * idStep);
        const char* name = names + i * nameStep;
        const SQLLEN ind = *(const SQLLEN*)((const char*)nameInd + i * indStep);
        add(line, sizeof line, "%s%d %s%s", i ? ", " : "", (int)id, ind == SQL_NULL_DATA ? "NULL" : name,
            status[i] == SQL_ROW_SUCCESS ? "" : " (not fetched)");
    }
    printf("%s: %d rows: %s\n", way, (int)fetched, line);
}

/* The seven rows in rowsets of three, into arrays bound by column. */
static void fetchByColumn(void) {
    SQLINTEGER ids[kRowArray];
    SQLLEN idInd[kRowArray];
    char names[kRowArray][kNameRoom];
    SQLLEN nameInd[kRowArray];
    SQLUSMALLINT status[kRowArray];
    SQLULEN fetched = 0;
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)kRowArray, 0),
              "ROW_ARRAY_SIZE");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), "ROW_STATUS_PTR");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "ROWS_FETCHED_PTR");
    checkStmt(SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, idInd), "SQLBindCol");
    checkStmt(SQLBindCol(stmt, 2, SQL_C_CHAR, names, kNameRoom, nameInd), "SQLBindCol");
    run("SELECT ID, NAME FROM CLIENT WHERE ID < 100 ORDER BY ID");
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        checkStmt(rc, "SQLFetch");
        printRowset("by column", fetched, ids, sizeof ids[0], names[0], kNameRoom, nameInd, sizeof nameInd[0],
                    status);
    }
    SQLCloseCursor(stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);
}

/* The same rows into an array of structures, bound by row; a bind offset moves them into a second array. */
static void fetchByRow(void) {
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
        char name[kNameRoom];
        SQLLEN nameInd;
    };
    struct Row bound[kRowArray], rows[kRowArray];
    SQLUSMALLINT status[kRowArray];
    SQLULEN fetched = 0;
    SQLLEN offset = (SQLLEN)((char*)rows - (char*)bound);
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(struct Row), 0),
              "ROW_BIND_TYPE");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), "ROW_BIND_OFFSET_PTR");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)kRowArray, 0),
              "ROW_ARRAY_SIZE");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), "ROW_STATUS_PTR");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "ROWS_FETCHED_PTR");
    checkStmt(SQLBindCol(stmt, 1, SQL_C_SLONG, &bound[0].id, 0, &bound[0].idInd), "SQLBindCol");
    checkStmt(SQLBindCol(stmt, 2, SQL_C_CHAR, bound[0].name, kNameRoom, &bound[0].nameInd), "SQLBindCol");
    run("SELECT ID, NAME FROM CLIENT WHERE ID < 100 ORDER BY ID");
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        checkStmt(rc, "SQLFetch");
        printRowset("by row", fetched, &rows[0].id, sizeof rows[0], rows[0].name, sizeof rows[0],
                    &rows[0].nameInd, sizeof rows[0], status);
    }
    SQLCloseCursor(stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, NULL, 0), "ROW_BIND_OFFSET_PTR");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
              "ROW_BIND_TYPE");
    checkStmt(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), "ROW_ARRAY_SIZE");
}

/* A statement the engine refuses: its reason comes back under the driver's prefix. */
static void badStatement(void) {
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID FROM NOSUCH", SQL_NTS);
    char text[kMessageRoom + 16];
    diagnostic(SQL_HANDLE_STMT, stmt, text, sizeof text);
    printf("bad statement: rc=%d %s\n", (int)rc, text);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: odbc_client CONNECTION-STRING\n");
        return 2;
    }
    connectWith(argv[1]);
    run("CREATE TABLE CLIENT (ID INTEGER NOT NULL, NAME VARCHAR(40), NOTES LONG VARCHAR)");
    insertWithParameterArrays();
    size_t length = 0;
    char* value = longValue(&length);
    insertDataAtExecution(value, length);
    readLongValue(value, length);
    free(value);
    fetchByColumn();
    fetchByRow();
    badStatement();
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    check(SQLDisconnect(dbc), "SQLDisconnect", SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    printf("disconnected\n");
    return 0;
}
