// The rules of the SQL a user writes, checked through execsql against the in-memory kernel, one table of
// statements and the rows they give per rule: NOT under three-valued logic, `t.*` and `*` beside other
// items, double-quoted column names wherever a column may stand, the column name R, NOT NULL beside a
// foreign key, UPDATE and DELETE whose condition reads another table through a subselect, integers in a
// NUMERIC column and the label of COUNT(DISTINCT x); subselects in conditions and as values: one value or a
// set, aggregates, correlated forms and the type of a scalar subselect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql_cases.h"

using namespace dmltest;

namespace {

// The column names of a result set.
Values Labels(const std::string& reply) {
    Values labels;
    const std::string key = "columnName=\"";
    for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at)) {
        at += key.size();
        labels.push_back(reply.substr(at, reply.find('"', at) - at));
    }
    return labels;
}

// KWT holds a NULL in each of N, TYPE and NAME; AUTH and BOOK are the other tables a statement reads.
class SqlRulesTest : public SqlCasesTest {
protected:
    void SetUp() override {
        SqlCasesTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Given({
            "CREATE TABLE KWT (ID VARCHAR(5) PRIMARY KEY, N INTEGER, \"TYPE\" VARCHAR(10), NAME "
            "VARCHAR(20))",
            "INSERT INTO KWT VALUES ('a', 1, 'nov', 'Ann')",
            "INSERT INTO KWT VALUES ('b', 2, 'keep', 'Bo')",
            "INSERT INTO KWT VALUES ('c', NULL, 'keep', NULL)",
            "INSERT INTO KWT VALUES ('d', 4, NULL, 'Dan')",
            "CREATE TABLE AUTH (AID VARCHAR(5) PRIMARY KEY, ANAME VARCHAR(20))",
            "INSERT INTO AUTH VALUES ('a', 'Ann')",
            "INSERT INTO AUTH VALUES ('d', 'Dan')",
            "CREATE TABLE BOOK (BID VARCHAR(5) PRIMARY KEY, AID VARCHAR(5))",
            "INSERT INTO BOOK VALUES ('B1', 'a')",
            "INSERT INTO BOOK VALUES ('B2', 'd')",
        }));
    }
};

TEST_F(SqlRulesTest, NotKeepsUnknownUnknown) {
    Check({
        {"SELECT ID FROM KWT WHERE N <> 1", {{"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (N = 1)", {{"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT N = 1", {{"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (N <> 1)", {{"a"}}},
        {"SELECT ID FROM KWT WHERE NOT (N < 2)", {{"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE N NOT BETWEEN 0 AND 1", {{"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (N BETWEEN 0 AND 1)", {{"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (N NOT BETWEEN 0 AND 1)", {{"a"}}},
        {"SELECT ID FROM KWT WHERE NAME NOT LIKE 'A%'", {{"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (NAME LIKE 'A%')", {{"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (N = 1 OR N = 2)", {{"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (N = 1 AND \"TYPE\" = 'nov')", {{"b"}, {"c"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (N = 1 AND NAME = 'Ann')", {{"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (NOT (N = 1))", {{"a"}}},
        {"SELECT ID FROM KWT WHERE NOT (N = 1) OR ID = 'c'", {{"b"}, {"c"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (N IS NULL)", {{"a"}, {"b"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (N IS NOT NULL)", {{"c"}}},
        {"SELECT ID FROM KWT WHERE NAME IN (SELECT ANAME FROM AUTH)", {{"a"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (NAME IN (SELECT ANAME FROM AUTH))", {{"b"}}},
        {"SELECT ID FROM KWT WHERE NOT (N = 1) AND NOT (NAME LIKE 'B%')", {{"d"}}},
        // NOT IN over no row holds for every row; NOT (x = (SELECT ...)) over no row for none.
        {"SELECT ID FROM KWT WHERE NOT (NAME IN (SELECT ANAME FROM AUTH WHERE AID = 'z'))",
         {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (NAME = (SELECT ANAME FROM AUTH WHERE AID = 'z'))", {}},
        {"SELECT ID FROM KWT WHERE NOT (NAME = (SELECT ANAME FROM AUTH WHERE AID = 'd'))", {{"a"}, {"b"}}},
        // A NULL among the subselect's values makes NOT IN unknown for every row.
        {"INSERT INTO AUTH VALUES ('e', NULL)", {{"count 1"}}},
        {"SELECT ID FROM KWT WHERE NAME IN (SELECT ANAME FROM AUTH)", {{"a"}, {"d"}}},
        {"SELECT ID FROM KWT WHERE NOT (NAME IN (SELECT ANAME FROM AUTH))", {}},
        {"DELETE FROM KWT WHERE NOT (NAME IN (SELECT ANAME FROM AUTH))", {{"count 0"}}},
        // A subselect that names the outer table becomes a join, which NOT or OR cannot take.
        {"SELECT ID FROM KWT WHERE NOT (ID IN (SELECT AID FROM AUTH WHERE AUTH.AID = KWT.ID))",
         {{"fault: A subselect that names a table of the outer SELECT cannot stand under NOT or OR."}}},
        {"SELECT ID FROM KWT WHERE N = 2 OR ID IN (SELECT AID FROM AUTH WHERE AUTH.AID = KWT.ID)",
         {{"fault: A subselect that names a table of the outer SELECT cannot stand under NOT or OR."}}},
        {"SELECT ID FROM KWT WHERE N > 0 AND ID IN (SELECT AID FROM AUTH WHERE AUTH.AID = KWT.ID)",
         {{"a"}, {"d"}}},
    });
}

TEST_F(SqlRulesTest, StarsExpandInPlace) {
    Check({
        {"SELECT K.*, K.N FROM KWT K WHERE ID = 'a'", {{"a", "1", "nov", "Ann", "1"}}},
        {"SELECT N, KWT.* FROM KWT WHERE ID = 'a'", {{"1", "a", "1", "nov", "Ann"}}},
        {"SELECT *, N FROM KWT WHERE ID = 'a'", {{"a", "1", "nov", "Ann", "1"}}},
        {"SELECT N, * FROM KWT WHERE ID = 'a'", {{"1", "a", "1", "nov", "Ann"}}},
        {"SELECT K.* FROM KWT K, AUTH A WHERE K.ID = A.AID",
         {{"a", "1", "nov", "Ann"}, {"d", "4", "", "Dan"}}},
        {"SELECT A.*, K.N FROM KWT K, AUTH A WHERE K.ID = A.AID", {{"a", "Ann", "1"}, {"d", "Dan", "4"}}},
        {"SELECT * FROM KWT K, AUTH A WHERE K.ID = A.AID AND K.ID = 'a'",
         {{"a", "1", "nov", "Ann", "a", "Ann"}}},
        {"SELECT X.* FROM KWT K", {{"fault: Failed to expand column #1."}}},
        {"SELECT DISTINCT K.*, K.N FROM KWT K WHERE N = 1", {{"a", "1", "nov", "Ann", "1"}}},
        // INSERT ... SELECT without a column list counts a `*` by the fields of its tables.
        {"CREATE TABLE WIDE (A VARCHAR(5), B INTEGER, C VARCHAR(10), D VARCHAR(20), E INTEGER)", {{"ok"}}},
        {"INSERT INTO WIDE SELECT *, N FROM KWT WHERE ID = 'a'", {{"count 1"}}},
        {"INSERT INTO WIDE SELECT *, N, N FROM KWT",
         {{"fault: Specified number of values (6) does not match the number of columns in the table (5)."}}},
        {"SELECT * FROM WIDE", {{"a", "1", "nov", "Ann", "1"}}},
    });
}

// A table's correlation name may follow AS, and ORDER BY may name a column item by its alias; the alias of
// an aggregate is no column to order by, and an alias two items share names neither.
TEST_F(SqlRulesTest, CorrelationNamesAfterAsAndOrderByAnAlias) {
    Check({
        {"SELECT K.NAME FROM KWT AS K WHERE K.ID = 'b'", {{"Bo"}}},
        {"SELECT K.NAME, A.ANAME FROM KWT AS K JOIN AUTH AS A ON K.ID = A.AID WHERE K.N = 4",
         {{"Dan", "Dan"}}},
        {"UPDATE KWT AS K SET N = 3 WHERE K.ID = 'c'", {{"count 1"}}},
        {"DELETE FROM BOOK AS B WHERE B.BID = 'B2'", {{"count 1"}}},
        {"SELECT ID AS KEYV, N FROM KWT ORDER BY KEYV DESC",
         {{"d", "4"}, {"c", "3"}, {"b", "2"}, {"a", "1"}}},
        {"SELECT NAME AS WHO FROM KWT WHERE NAME IS NOT NULL ORDER BY who DESC", {{"Dan"}, {"Bo"}, {"Ann"}}},
        {"SELECT ID, N AS V FROM KWT ORDER BY V", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"SELECT COUNT(*) AS C FROM KWT ORDER BY C", {{"fault: Order-by column \"C\" does not exist."}}},
        {"SELECT ID AS X, N AS X FROM KWT ORDER BY X", {{"fault: Order-by column \"X\" does not exist."}}},
    });
}

TEST_F(SqlRulesTest, DoubleQuotedNamesAreColumns) {
    Check({
        {"SELECT ID FROM KWT WHERE \"TYPE\" = 'nov'", {{"a"}}},
        {"SELECT ID FROM KWT WHERE 'nov' = \"TYPE\"", {{"a"}}},
        {"SELECT ID FROM KWT WHERE \"TYPE\" IS NULL", {{"d"}}},
        {"SELECT ID FROM KWT WHERE \"TYPE\" IS NOT NULL AND \"TYPE\" LIKE 'k%'", {{"b"}, {"c"}}},
        {"SELECT ID FROM KWT WHERE \"TYPE\" BETWEEN 'k' AND 'l'", {{"b"}, {"c"}}},
        {"SELECT ID FROM KWT WHERE \"TYPE\" IN (SELECT ANAME FROM AUTH)", {}},
        {"SELECT ID, \"TYPE\" FROM KWT ORDER BY \"TYPE\" DESC, ID",
         {{"a", "nov"}, {"b", "keep"}, {"c", "keep"}, {"d", ""}}},
        {"SELECT \"TYPE\", COUNT(*) FROM KWT GROUP BY \"TYPE\"", {{"", "1"}, {"keep", "2"}, {"nov", "1"}}},
        {"SELECT K.ID FROM KWT K WHERE K.\"TYPE\" = 'keep' ORDER BY K.\"TYPE\", K.ID DESC", {{"c"}, {"b"}}},
        {"SELECT ID FROM KWT WHERE \"TYPE\" = 'keep' AND NOT (\"TYPE\" IN (SELECT ANAME FROM AUTH))",
         {{"b"}, {"c"}}},
        // Where only a column may stand, a double-quoted name of no column is refused.
        {"SELECT ID FROM KWT WHERE \"nothing\" IS NULL",
         {{"fault: Could not find column \"nothing\" in any specified table."}}},
        {"SELECT ID FROM KWT ORDER BY \"nothing\"",
         {{"fault: String constants not valid in order-by expression."}}},
        // Single quotes make a text; a double-quoted text that names no column stays a text.
        {"SELECT ID FROM KWT WHERE 'TYPE' = 'TYPE' AND ID = 'a'", {{"a"}}},
        {"SELECT ID FROM KWT WHERE \"nothing\" = 'nothing' AND ID = 'a'", {{"a"}}},
        {"UPDATE KWT SET \"TYPE\" = 'x' WHERE ID = 'd'", {{"count 1"}}},
        {"SELECT \"TYPE\" FROM KWT WHERE ID = 'd'", {{"x"}}},
        {"DELETE FROM KWT WHERE \"TYPE\" <> 'keep'", {{"count 2"}}},
        {"SELECT ID FROM KWT", {{"b"}, {"c"}}},
    });
}

TEST_F(SqlRulesTest, ColumnNamedR) {
    Check({
        {"CREATE TABLE C3 (ID VARCHAR(5) PRIMARY KEY, R INTEGER)",
         {{"fault: A column cannot be named \"R\": R is the record number in every search."}}},
        {"CREATE TABLE C3 (ID VARCHAR(5) PRIMARY KEY, \"r\" INTEGER)",
         {{"fault: A column cannot be named \"r\": R is the record number in every search."}}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME = 'C3'", {}},
        {"SELECT R, ID FROM KWT WHERE ID = 'b'", {{"2", "b"}}},
    });
}

TEST_F(SqlRulesTest, NotNullBesideForeignKey) {
    Check({
        {"CREATE TABLE P1 (PID VARCHAR(5) PRIMARY KEY)", {{"ok"}}},
        {"INSERT INTO P1 VALUES ('p')", {{"count 1"}}},
        {"CREATE TABLE F1 (ID VARCHAR(5) PRIMARY KEY, PID VARCHAR(5) NOT NULL, FOREIGN KEY (PID) REFERENCES "
         "P1 (PID))",
         {{"ok"}}},
        {"CREATE TABLE F2 (ID VARCHAR(5) PRIMARY KEY, PID VARCHAR(5) NOT NULL REFERENCES P1 (PID))",
         {{"ok"}}},
        {"INSERT INTO F1 VALUES ('1', NULL)",
         {{"fault: NULL cannot be stored in the NOT NULL column \"PID\"."}}},
        {"INSERT INTO F2 VALUES ('1', NULL)",
         {{"fault: NULL cannot be stored in the NOT NULL column \"PID\"."}}},
        {"INSERT INTO F1 VALUES ('1', 'p')", {{"count 1"}}},
        {"INSERT INTO F2 VALUES ('1', 'p')", {{"count 1"}}},
        {"INSERT INTO F2 VALUES ('2', 'q')",
         {{"fault: No record of the referenced database holds the value: F2.PID \"q\" is not a value of "
           "P1.PID."}}},
        {"SELECT TABLENAME, NULLABLE FROM ZDBS.COLUMNS WHERE COLNAME = 'PID'",
         {{"P1", "0"}, {"F1", "0"}, {"F2", "0"}}},
        {"SELECT FKTABLE_NAME, FKCOLUMN_NAME, PKTABLE_NAME FROM ZDBS.KEYREFS",
         {{"F1", "PID", "P1"}, {"F2", "PID", "P1"}}},
    });
}

TEST_F(SqlRulesTest, SubselectsInUpdateAndDelete) {
    Check({
        {"SELECT ID FROM KWT WHERE ID IN (SELECT AID FROM AUTH)", {{"a"}, {"d"}}},
        {"UPDATE KWT SET N = 5 WHERE ID IN (SELECT AID FROM AUTH)", {{"count 2"}}},
        {"SELECT ID, N FROM KWT", {{"a", "5"}, {"b", "2"}, {"c", ""}, {"d", "5"}}},
        {"UPDATE KWT SET N = 6 WHERE ID = (SELECT AID FROM BOOK WHERE BID = 'B2')", {{"count 1"}}},
        {"UPDATE KWT SET N = 7 WHERE NOT (ID IN (SELECT AID FROM AUTH))", {{"count 2"}}},
        {"SELECT ID, N FROM KWT", {{"a", "5"}, {"b", "7"}, {"c", "7"}, {"d", "6"}}},
        {"DELETE FROM KWT WHERE ID = (SELECT AID FROM BOOK WHERE BID = 'B2')", {{"count 1"}}},
        {"DELETE FROM KWT WHERE ID IN (SELECT AID FROM AUTH) OR ID = 'b'", {{"count 2"}}},
        {"SELECT ID FROM KWT", {{"c"}}},
        {"DELETE FROM AUTH WHERE AID IN (SELECT AID FROM AUTH WHERE ANAME = 'Dan')", {{"count 1"}}},
        {"SELECT AID FROM AUTH", {{"a"}}},
        // SET OBJECT searches the same way.
        {"CREATE TABLE DOCS (ID VARCHAR(5) PRIMARY KEY, TXT LONG VARCHAR)", {{"ok"}}},
        {"INSERT INTO DOCS VALUES ('a', NULL)", {{"count 1"}}},
        {"INSERT INTO DOCS VALUES ('b', NULL)", {{"count 1"}}},
        {"UPDATE DOCS SET OBJECT (TXT, 'data=hello') WHERE ID IN (SELECT AID FROM AUTH)", {{"count 1"}}},
        {"SELECT ID FROM DOCS WHERE TXT = 'hello'", {{"a"}}},
    });
}

TEST_F(SqlRulesTest, IntegersInNumericColumns) {
    Check({
        {"CREATE TABLE NUMS (ID VARCHAR(5) PRIMARY KEY, BIG NUMERIC(15), I INTEGER)", {{"ok"}}},
        {"INSERT INTO NUMS VALUES ('n', 12345678901, 1)", {{"count 1"}}},
        {"INSERT INTO NUMS VALUES ('m', -12345678901, 1)", {{"count 1"}}},
        {"INSERT INTO NUMS VALUES ('o', 1, 12345678901)",
         {{"fault: Integer constant 12345678901 is out of range."}}},
        {"UPDATE NUMS SET BIG = 98765432109 WHERE ID = 'm'", {{"count 1"}}},
        {"UPDATE NUMS SET I = 12345678901", {{"fault: Integer constant 12345678901 is out of range."}}},
        {"INSERT INTO NUMS VALUES ('p', 1234567890123456789012345678901, 1)",
         {{"fault: Value too long for column \"BIG\": 31 characters, at most 30 allowed."}}},
        // Elsewhere such a number is refused as before; a NUMERIC value is found with a fraction written.
        {"SELECT ID FROM NUMS WHERE BIG = 12345678901",
         {{"fault: Integer constant 12345678901 is out of range."}}},
        {"SELECT ID FROM NUMS WHERE BIG = 12345678901.0", {{"n"}}},
        {"SELECT ID, BIG FROM NUMS", {{"n", "12345678901"}, {"m", "98765432109"}}},
    });
}

TEST_F(SqlRulesTest, CountDistinctLabel) {
    EXPECT_EQ(Labels(Sql("SELECT COUNT(DISTINCT N), COUNT(N), COUNT(*) FROM KWT")),
              (Values{"COUNT(DISTINCT N)", "COUNT(N)", "COUNT(*)"}));
    EXPECT_EQ(Answer(Sql("SELECT COUNT(DISTINCT \"TYPE\") FROM KWT")), (Table{{"2"}}));
}

// The column types of a result set, as its metadata describes them.
Values Types(const std::string& reply) {
    Values types;
    const std::string key = "columnType=\"";
    for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at)) {
        at += key.size();
        types.push_back(reply.substr(at, reply.find('"', at) - at));
    }
    return types;
}

// Departments (DNO 2 twice, one BUDGET NULL), employees (one without CITY), projects and an empty SINK.
class SubselectRulesTest : public SqlCasesTest {
protected:
    void SetUp() override {
        SqlCasesTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Given({
            "CREATE TABLE DPT (CODE VARCHAR(5) PRIMARY KEY, DNO INTEGER, DNAME VARCHAR(20), BUDGET "
            "NUMERIC)",
            "INSERT INTO DPT VALUES ('D1', 1, 'Research', 5000)",
            "INSERT INTO DPT VALUES ('D2', 2, 'Resale', 10)",
            "INSERT INTO DPT VALUES ('D2b', 2, 'Support', 30)",
            "INSERT INTO DPT VALUES ('D3', 3, 'Sales', NULL)",
            "CREATE TABLE EMP (ID VARCHAR(5) PRIMARY KEY, NAME VARCHAR(20), CITY VARCHAR(10), DNO "
            "INTEGER, "
            "SAL NUMERIC(9,2), HIRED DATE, BONUS INTEGER)",
            "INSERT INTO EMP VALUES ('E1', 'Ann', 'Oslo', 1, 1000, '2019-03-01', NULL)",
            "INSERT INTO EMP VALUES ('E2', 'Bo', 'Rome', 2, 3000.5, '2020-01-01', NULL)",
            "INSERT INTO EMP VALUES ('E3', 'Cy', 'Oslo', 3, 2000, '2021-06-15', NULL)",
            "INSERT INTO EMP VALUES ('E4', 'Ann', NULL, 2, 1500, '2022-02-02', NULL)",
            "CREATE TABLE PRJ (PID VARCHAR(5) PRIMARY KEY, DNO INTEGER, RATE INTEGER, HOURS INTEGER, "
            "EMPID VARCHAR(5))",
            "INSERT INTO PRJ VALUES ('P1', 1, 10, 8, 'E1')",
            "INSERT INTO PRJ VALUES ('P2', 2, 20, 5, 'E2')",
            "INSERT INTO PRJ VALUES ('P3', 2, 10, 3, 'E2')",
            "INSERT INTO PRJ VALUES ('P4', 9, 30, 8, NULL)",
            "CREATE TABLE SINK (N INTEGER)",
        }));
    }
};

constexpr char kSeveralRows[] = "fault: A subselect used as one value gives more than one row.";

// One row per fault mended: each case failed before its mend.
TEST_F(SubselectRulesTest, SubselectsAnswerAsStandardSql) {
    Check({
        // `<>` with a subselect of no row or NULL is unknown: no row, in every statement.
        {"SELECT PID FROM PRJ WHERE HOURS <> (SELECT BUDGET FROM DPT WHERE CODE = 'D3')", {}},
        {"SELECT PID FROM PRJ WHERE HOURS != (SELECT BUDGET FROM DPT WHERE CODE = 'none')", {}},
        {"SELECT PID FROM PRJ WHERE HOURS ~= (SELECT DNO FROM DPT WHERE CODE = 'none')", {}},
        {"SELECT PID FROM PRJ WHERE HOURS <> (SELECT DNO FROM DPT WHERE CODE = 'D3')",
         {{"P1"}, {"P2"}, {"P4"}}},
        {"INSERT INTO SINK SELECT HOURS FROM PRJ WHERE HOURS <> (SELECT BUDGET FROM DPT WHERE CODE = 'D3')",
         {{"count 0"}}},
        {"UPDATE PRJ SET RATE = 0 WHERE HOURS <> (SELECT BUDGET FROM DPT WHERE CODE = 'none')",
         {{"count 0"}}},
        {"DELETE FROM PRJ WHERE HOURS <> (SELECT BUDGET FROM DPT WHERE CODE = 'D3')", {{"count 0"}}},
        // A correlated IN gives each outer row once, however many inner rows match.
        {"SELECT P.PID FROM PRJ P WHERE P.DNO IN (SELECT D.DNO FROM DPT D WHERE D.DNO = P.DNO)",
         {{"P1"}, {"P2"}, {"P3"}}},
        {"SELECT P.PID FROM PRJ P WHERE P.DNO IN (SELECT DISTINCT D.DNO FROM DPT D WHERE D.DNO = P.DNO)",
         {{"P1"}, {"P2"}, {"P3"}}},
        {"SELECT COUNT(*) FROM PRJ P WHERE P.DNO IN (SELECT D.DNO FROM DPT D WHERE D.DNO = P.DNO)", {{"3"}}},
        {"INSERT INTO SINK SELECT P.HOURS FROM PRJ P WHERE P.DNO IN (SELECT D.DNO FROM DPT D WHERE D.DNO = "
         "P.DNO)",
         {{"count 3"}}},
        {"DELETE FROM SINK", {{"count 3"}}},
        // An unqualified column of a subselect is the inner table's.
        {"SELECT PID FROM PRJ WHERE RATE IN (SELECT P2.RATE FROM PRJ P2 WHERE HOURS = 8)",
         {{"P1"}, {"P3"}, {"P4"}}},
        // A subselect used as one value gives at most one row.
        {"SELECT ID FROM EMP WHERE DNO = (SELECT DNO FROM DPT WHERE DNAME LIKE 'Res%')", {{kSeveralRows}}},
        {"UPDATE EMP SET BONUS = 1 WHERE DNO = (SELECT DNO FROM DPT WHERE DNAME LIKE 'Res%')",
         {{kSeveralRows}}},
        {"DELETE FROM EMP WHERE DNO < (SELECT DNO FROM DPT WHERE DNAME LIKE 'Res%')", {{kSeveralRows}}},
        {"INSERT INTO SINK SELECT DNO FROM EMP WHERE DNO = (SELECT DNO FROM DPT WHERE DNAME LIKE 'Res%')",
         {{kSeveralRows}}},
        {"SELECT (SELECT DNO FROM DPT WHERE DNAME LIKE 'Res%') FROM EMP WHERE ID = 'E1'", {{kSeveralRows}}},
        {"INSERT INTO SINK VALUES ((SELECT DNO FROM DPT WHERE DNAME LIKE 'Res%'))", {{kSeveralRows}}},
        {"UPDATE EMP SET BONUS = (SELECT DNO FROM DPT WHERE DNAME LIKE 'Res%')", {{kSeveralRows}}},
        {"SELECT N FROM SINK", {}},
        {"SELECT BONUS FROM EMP WHERE BONUS IS NOT NULL", {}},
        {"SELECT ID FROM EMP WHERE DNO = (SELECT DNO FROM DPT WHERE DNAME = 'Research')", {{"E1"}}},
        // Aggregates in subselects of conditions.
        {"SELECT ID FROM EMP WHERE SAL > (SELECT AVG(SAL) FROM EMP)", {{"E2"}, {"E3"}}},
        {"SELECT ID FROM EMP WHERE DNO IN (SELECT MAX(DNO) FROM DPT)", {{"E3"}}},
        {"SELECT ID FROM EMP WHERE NOT (DNO IN (SELECT MIN(DNO) FROM DPT))", {{"E2"}, {"E3"}, {"E4"}}},
        {"UPDATE DPT SET DNAME = 'Big' WHERE BUDGET > (SELECT SUM(HOURS) FROM PRJ)", {{"count 2"}}},
        {"SELECT CODE FROM DPT WHERE DNAME = 'Big'", {{"D1"}, {"D2b"}}},
        {"INSERT INTO SINK SELECT DNO FROM EMP WHERE SAL >= (SELECT MAX(SAL) FROM EMP)", {{"count 1"}}},
        {"DELETE FROM SINK WHERE N = (SELECT COUNT(*) FROM DPT WHERE DNO = 2)", {{"count 1"}}},
        // Correlated subselects as a SET value and in a DELETE condition.
        {"UPDATE EMP SET BONUS = (SELECT MAX(HOURS) FROM PRJ WHERE PRJ.EMPID = EMP.ID)", {{"count 4"}}},
        {"SELECT ID, BONUS FROM EMP", {{"E1", "8"}, {"E2", "5"}, {"E3", ""}, {"E4", ""}}},
        {"UPDATE EMP E SET BONUS = (SELECT MIN(P.HOURS) FROM PRJ P WHERE P.EMPID = E.ID) WHERE ID = 'E2'",
         {{"count 1"}}},
        {"SELECT BONUS FROM EMP WHERE ID = 'E2'", {{"3"}}},
        {"UPDATE EMP SET BONUS = (SELECT HOURS FROM PRJ WHERE PRJ.EMPID = EMP.ID)", {{kSeveralRows}}},
        {"SELECT ID FROM EMP WHERE SAL > 0 AND DNO = (SELECT DNO FROM PRJ WHERE PRJ.EMPID = EMP.ID)",
         {{kSeveralRows}}},
        {"SELECT ID FROM EMP WHERE DNO = (SELECT P.DNO FROM PRJ P WHERE P.EMPID = EMP.ID AND P.HOURS = 5)",
         {{"E2"}}},
        {"INSERT INTO SINK VALUES (1)", {{"count 1"}}},
        {"INSERT INTO SINK VALUES (7)", {{"count 1"}}},
        {"DELETE FROM SINK WHERE N IN (SELECT D.DNO FROM DPT D WHERE D.DNO = SINK.N)", {{"count 1"}}},
        {"SELECT N FROM SINK", {{"7"}}},
        // Correlated forms out of reach are refused by name.
        {"SELECT ID FROM EMP WHERE SAL > (SELECT AVG(E2.SAL) FROM EMP E2 WHERE E2.CITY = EMP.CITY)",
         {{"fault: A correlated subselect that selects an aggregate is not supported in a condition."}}},
        // A subselect inside a correlated one runs as a subselect of the SELECT that answers it; one that
        // names the outer table there is refused as any that names another outer table.
        {"SELECT ID FROM EMP WHERE DNO IN (SELECT D.DNO FROM DPT D WHERE D.DNO = EMP.DNO AND D.DNO IN "
         "(SELECT DNO FROM PRJ)) ORDER BY 1",
         {{"E1"}, {"E2"}, {"E4"}}},
        {"SELECT ID FROM EMP WHERE DNO = (SELECT D.DNO FROM DPT D WHERE D.DNO = EMP.DNO AND D.BUDGET > "
         "(SELECT MAX(RATE) FROM PRJ))",
         {{"E1"}}},
        {"SELECT ID FROM EMP WHERE DNO IN (SELECT D.DNO FROM DPT D WHERE D.DNO = EMP.DNO AND D.CODE IN "
         "(SELECT D2.CODE FROM DPT D2 WHERE D2.DNAME = EMP.NAME))",
         {{"fault: A correlated subselect that names an outer table other than the one of the column before "
           "its operator is not supported."}}},
        {"DELETE FROM EMP WHERE ID = 'E1' OR DNO IN (SELECT D.DNO FROM DPT D WHERE D.DNO = EMP.DNO)",
         {{"fault: A subselect that names a table of the outer SELECT cannot stand under NOT or OR."}}},
        {"SELECT E.ID, (SELECT MAX(P.HOURS) FROM PRJ P WHERE P.EMPID = E.ID) FROM EMP E",
         {{"fault: A correlated subselect as a select item is not supported."}}},
        {"SELECT P2.RATE, (SELECT MIN(D4.BUDGET) FROM DPT D4 WHERE D4.DNO = D3.DNO) FROM PRJ P2 RIGHT JOIN "
         "DPT D3 ON P2.DNO = D3.DNO",
         {{"fault: A correlated subselect as a select item is not supported."}}},
        // The other outer table by its name, which the outer table of the column before IN bears too.
        {"SELECT P1.HOURS FROM PRJ P1, PRJ WHERE P1.PID = PRJ.PID AND P1.DNO IN (SELECT P2.DNO FROM PRJ P2 "
         "WHERE P2.RATE = PRJ.RATE)",
         {{"fault: A correlated subselect that names an outer table other than the one of the column before "
           "its operator is not supported."}}},
        // One that names no outer table is answered once.
        {"SELECT E.ID, (SELECT MAX(P.HOURS) FROM PRJ P WHERE P.EMPID = 'E2') FROM EMP E WHERE E.ID = 'E1'",
         {{"E1", "5"}}},
        // A subselect correlated with its own table.
        {"SELECT ID FROM EMP WHERE NAME IN (SELECT E2.NAME FROM EMP E2 WHERE E2.CITY = EMP.CITY)",
         {{"E1"}, {"E2"}, {"E3"}}},
        // The values of a correlated SET are those of the table before the statement changes it.
        {"UPDATE EMP SET BONUS = (SELECT COUNT(*) FROM EMP E2 WHERE E2.CITY = EMP.CITY), CITY = NULL",
         {{"count 4"}}},
        {"SELECT ID, BONUS, CITY FROM EMP",
         {{"E1", "2", ""}, {"E2", "1", ""}, {"E3", "2", ""}, {"E4", "0", ""}}},
    });
}

// A UNION as a subselect runs every member, in SELECT, UPDATE, DELETE and INSERT ... SELECT alike.
// A condition's subselects run before its text is written, yet it is refused as when it is read in order:
// a part refused before a subselect that fails is the answer (that part nests deeper than the kernel reads),
// and after one that fails, in UPDATE and DELETE too, the subselect's refusal is.
TEST_F(SubselectRulesTest, RefusalsFollowTheConditionsOrder) {
    std::string deep = "ID = 'E1'";
    for (int i = 0; i < 120; ++i)
        deep = std::string("ID = 'E1' ") + (i % 2 ? "AND" : "OR") + " (" + deep + ")";
    const std::string several = "DNO = (SELECT DNO FROM DPT WHERE DNAME LIKE 'Res%')";
    const Table nested = {{"fault: The search condition is nested too deeply."}};
    Check({
        {"SELECT ID FROM EMP WHERE (" + deep + ") AND " + several, nested},
        {"SELECT ID FROM EMP WHERE " + several + " AND (" + deep + ")", {{kSeveralRows}}},
        {"DELETE FROM EMP WHERE (" + deep + ") AND " + several, nested},
        {"UPDATE EMP SET BONUS = 1 WHERE " + several + " OR (" + deep + ")", {{kSeveralRows}}},
        {"SELECT ID FROM EMP WHERE BONUS IS NOT NULL", {}},
    });
}

TEST_F(SubselectRulesTest, UnionSubselectRunsEveryMember) {
    constexpr char kUnion[] =
        "(SELECT DNO FROM DPT WHERE DNAME = 'Research' UNION SELECT DNO FROM PRJ WHERE PID = 'P2')";
    const std::string in = std::string("DNO IN ") + kUnion;
    Check({
        {"SELECT ID FROM EMP WHERE " + in + " ORDER BY 1", {{"E1"}, {"E2"}, {"E4"}}},
        {"SELECT ID FROM EMP WHERE NOT (" + in + ")", {{"E3"}}},
        {"SELECT ID FROM EMP WHERE DNO IN (SELECT 3 UNION SELECT DNO FROM PRJ WHERE PID = 'P1') ORDER BY 1",
         {{"E1"}, {"E3"}}},
        {"SELECT ID FROM EMP WHERE DNO IN (SELECT MAX(DNO) FROM DPT UNION ALL SELECT DNO FROM PRJ WHERE PID "
         "= "
         "'P1') ORDER BY 1",
         {{"E1"}, {"E3"}}},
        // A NULL among the members leaves NOT IN unknown for every row; no row at all makes it hold.
        {"SELECT ID FROM EMP WHERE NOT (DNO IN (SELECT DNO FROM DPT WHERE CODE = 'D1' UNION SELECT NULL))",
         {}},
        {"SELECT ID FROM EMP WHERE NOT (DNO IN (SELECT DNO FROM DPT WHERE CODE = 'none' UNION SELECT DNO "
         "FROM "
         "PRJ WHERE PID = 'none')) ORDER BY 1",
         {{"E1"}, {"E2"}, {"E3"}, {"E4"}}},
        // As one value: UNION keeps a value once, UNION ALL keeps both.
        {"SELECT ID FROM EMP WHERE DNO = (SELECT DNO FROM DPT WHERE CODE = 'D3' UNION SELECT DNO FROM PRJ "
         "WHERE PID = 'none')",
         {{"E3"}}},
        {"SELECT ID FROM EMP WHERE DNO = (SELECT DNO FROM DPT WHERE CODE = 'D2' UNION SELECT DNO FROM DPT "
         "WHERE CODE = 'D2b') ORDER BY 1",
         {{"E2"}, {"E4"}}},
        {"SELECT ID FROM EMP WHERE DNO = (SELECT DNO FROM DPT WHERE CODE = 'D2' UNION ALL SELECT DNO FROM "
         "DPT "
         "WHERE CODE = 'D2b')",
         {{kSeveralRows}}},
        {"SELECT ID FROM EMP WHERE DNO <> (SELECT DNO FROM DPT WHERE CODE = 'none' UNION SELECT NULL)", {}},
        {"SELECT ID FROM EMP WHERE SAL = (SELECT SAL FROM EMP WHERE ID = 'E2' UNION SELECT 3000.50)",
         {{"E2"}}},
        {"SELECT ID FROM EMP WHERE NAME = (SELECT 'ANN' UNION SELECT NAME FROM EMP WHERE ID = 'E1') ORDER BY "
         "1",
         {{"E1"}, {"E4"}}},
        // A later member that names the outer table makes a correlated UNION.
        {"SELECT ID FROM EMP WHERE DNO IN (SELECT DNO FROM DPT UNION SELECT P.DNO FROM PRJ P WHERE P.EMPID = "
         "EMP.ID)",
         {{"fault: A correlated subselect with UNION is not supported in a condition."}}},
        {"INSERT INTO SINK SELECT DNO FROM EMP WHERE " + in, {{"count 3"}}},
        {"UPDATE EMP SET BONUS = 1 WHERE NOT (" + in + ")", {{"count 1"}}},
        {"SELECT ID FROM EMP WHERE BONUS = 1", {{"E3"}}},
        {"DELETE FROM EMP WHERE NOT (" + in + ")", {{"count 1"}}},
        {"DELETE FROM EMP WHERE DNO = (SELECT DNO FROM DPT WHERE CODE = 'D1' UNION SELECT DNO FROM PRJ WHERE "
         "PID = 'P1')",
         {{"count 1"}}},
        {"SELECT ID FROM EMP ORDER BY 1", {{"E2"}, {"E4"}}},
    });
}

// Two constants compare as a column and a text do; `<>` with a wildcard holds for no NULL; a UNION with
// constant members compares its rows as DISTINCT does and sorts them; a qualifier must name a table of the
// statement.
TEST_F(SubselectRulesTest, ConstantsWildcardsAndQualifiers) {
    Check({
        {"SELECT COUNT(*) FROM EMP WHERE 'x' = 'X'", {{"4"}}},
        {"SELECT COUNT(*) FROM EMP WHERE 1 = 1.0", {{"4"}}},
        {"DELETE FROM EMP WHERE 'x' <> 'X'", {{"count 0"}}},
        {"DELETE FROM EMP WHERE \"x\" <> 'X'", {{"count 0"}}},
        {"UPDATE EMP SET NAME = 'bob' WHERE 'a' <> 'A'", {{"count 0"}}},
        {"INSERT INTO SINK SELECT DNO FROM EMP WHERE 'a' = 'A' AND ID = 'E1'", {{"count 1"}}},
        {"SELECT ID FROM EMP WHERE CITY <> '%'", {}},
        {"SELECT ID FROM EMP WHERE CITY != 'os%'", {{"E2"}}},
        {"SELECT ID FROM EMP WHERE NOT (CITY ~= 'os%') ORDER BY 1", {{"E1"}, {"E3"}}},
        {"DELETE FROM EMP WHERE CITY ~= '%'", {{"count 0"}}},
        {"SELECT 1 UNION SELECT DNO FROM DPT WHERE CODE = 'D1'", {{"1"}}},
        {"SELECT 'OSLO' UNION SELECT CITY FROM EMP WHERE ID = 'E1'", {{"OSLO"}}},
        {"SELECT 'Bea' UNION ALL SELECT NAME FROM EMP WHERE DNO = 2 ORDER BY 1", {{"Ann"}, {"Bea"}, {"Bo"}}},
        {"SELECT 'Bea' UNION SELECT NAME FROM EMP WHERE DNO = 2 ORDER BY NAME DESC",
         {{"Bo"}, {"Bea"}, {"Ann"}}},
        {"UPDATE EMP SET SAL = 8 WHERE DPT.DNO = 1",
         {{"fault: Could not find column \"DNO\" in any specified table."}}},
        {"DELETE FROM EMP WHERE Q.SAL = 1000",
         {{"fault: Could not find column \"SAL\" in any specified table."}}},
        {"UPDATE EMP E SET BONUS = 1 WHERE E.ID = 'E1' AND EMP.DNO = 1", {{"count 1"}}},
        {"DELETE FROM EMP X WHERE X.ID = 'none'", {{"count 0"}}},
        {"SELECT ID, SAL, BONUS FROM EMP ORDER BY 1",
         {{"E1", "1000", "1"}, {"E2", "3000.50", ""}, {"E3", "2000", ""}, {"E4", "1500", ""}}},
    });
}

// A value of INSERT ... VALUES from a subselect: of any type, NULL for no row or NULL, refused for a NOT
// NULL column as a literal NULL is; a number beyond 32 bits as the column's type takes it.
TEST_F(SubselectRulesTest, InsertValuesFromSubselects) {
    ASSERT_NO_FATAL_FAILURE(Given({"CREATE TABLE VALS (I INTEGER, M NUMERIC(10,2), V VARCHAR(10), D DATE)",
                                   "CREATE TABLE MUST (K INTEGER NOT NULL)"}));
    constexpr char kNone[] = "FROM DPT WHERE CODE = 'none')";
    Check({
        {"INSERT INTO VALS (D) VALUES ((SELECT MAX(HIRED) FROM EMP))", {{"count 1"}}},
        {"INSERT INTO VALS VALUES ((SELECT MAX(DNO) FROM DPT), (SELECT SAL FROM EMP WHERE ID = 'E2'), "
         "(SELECT NAME FROM EMP WHERE ID = 'E2'), (SELECT HIRED FROM EMP WHERE ID = 'E2'))",
         {{"count 1"}}},
        {std::string("INSERT INTO VALS VALUES ((SELECT DNO ") + kNone + ", (SELECT BUDGET " + kNone +
             ", (SELECT DNAME " + kNone + ", (SELECT MIN(HIRED) FROM EMP WHERE ID = 'none'))",
         {{"count 1"}}},
        {"INSERT INTO VALS (M, V) VALUES ((SELECT BUDGET FROM DPT WHERE CODE = 'D3'), (SELECT CITY FROM EMP "
         "WHERE ID = 'E4'))",
         {{"count 1"}}},
        {"INSERT INTO VALS (M) SELECT 12345678901 FROM DPT WHERE CODE = 'D1'", {{"count 1"}}},
        {"SELECT I, M, V, D FROM VALS",
         {{"", "", "", "2022-02-02"},
          {"3", "3000.50", "Bo", "2020-01-01"},
          {"", "", "", ""},
          {"", "", "", ""},
          {"", "12345678901", "", ""}}},
        {"INSERT INTO VALS (I) VALUES ((SELECT MAX(M) FROM VALS))",
         {{"fault: Value 12345678901 for column \"I\" is out of range: an INTEGER holds -2147483648 to "
           "2147483647."}}},
        {std::string("INSERT INTO MUST VALUES ((SELECT DNO ") + kNone + ")",
         {{"fault: NULL cannot be stored in the NOT NULL column \"K\"."}}},
        {"INSERT INTO MUST VALUES ((SELECT BUDGET FROM DPT WHERE CODE = 'D3'))",
         {{"fault: NULL cannot be stored in the NOT NULL column \"K\"."}}},
        {"SELECT COUNT(*) FROM MUST", {{"0"}}},
    });
    // A NULL refused for a NOT NULL column is the integrity rule's refusal, as a literal NULL's is.
    const std::string literal = Sql("INSERT INTO MUST VALUES (NULL)");
    const std::string selected = Sql(std::string("INSERT INTO MUST VALUES ((SELECT DNO ") + kNone + ")");
    EXPECT_EQ(ParseFault(selected).code, ParseFault(literal).code) << selected;
}

// A SET value that names the changed table runs per record, over more records than the session keeps
// search sets: the statement's own search is never pushed out by theirs.
TEST_F(SqlRulesTest, CorrelatedSetOverManyRecords) {
    ASSERT_NO_FATAL_FAILURE(
        Given({"CREATE TABLE A1 (AID VARCHAR(5), RATE INTEGER)", "INSERT INTO A1 VALUES ('a', 1)",
               "INSERT INTO A1 VALUES ('b', 2)", "INSERT INTO A1 VALUES ('c', 3)",
               "CREATE TABLE T1 (AID VARCHAR(5), COST INTEGER)", "INSERT INTO T1 VALUES ('a', NULL)",
               "INSERT INTO T1 VALUES ('b', NULL)", "INSERT INTO T1 VALUES ('c', NULL)",
               "INSERT INTO T1 VALUES ('d', 7)"}));
    // 4 * 2^9 = 2048 records.
    for (int i = 0; i < 9; i++)
        ASSERT_NO_FATAL_FAILURE(Given({"INSERT INTO T1 SELECT AID, COST FROM T1"}));
    Check({
        {"UPDATE T1 SET COST = (SELECT RATE FROM A1 WHERE A1.AID = T1.AID)", {{"count 2048"}}},
        {"SELECT AID, COUNT(*), COUNT(COST), MAX(COST) FROM T1 GROUP BY AID",
         {{"a", "512", "512", "1"},
          {"b", "512", "512", "2"},
          {"c", "512", "512", "3"},
          {"d", "512", "0", ""}}},
    });
}

TEST_F(SubselectRulesTest, ScalarSubselectItemHasItsColumnsType) {
    std::string reply = Sql(
        "SELECT (SELECT SAL FROM EMP WHERE ID = 'E2'), (SELECT HIRED FROM EMP WHERE ID = 'E2'), (SELECT DNO "
        "FROM EMP WHERE ID = 'E2'), (SELECT NAME FROM EMP WHERE ID = 'E2') FROM DPT WHERE CODE = 'D1'");
    EXPECT_EQ(Types(reply), (Values{"NUMERIC", "DATE", "INTEGER", "VARCHAR"})) << reply;
    // The values as the columns themselves give them.
    EXPECT_EQ(Answer(reply), Answer(Sql("SELECT SAL, HIRED, DNO, NAME FROM EMP WHERE ID = 'E2'")));
}

// A table twice in FROM, once by its own name: that name is the occurrence without a correlation name.
// A condition that holds for every row keeps the rows an outer join fills with NULLs.
TEST_F(SubselectRulesTest, TablesNamedTwiceAndConstantConditions) {
    Check({
        {"SELECT P1.PID, PRJ.PID FROM PRJ P1, EMP, PRJ WHERE P1.EMPID = EMP.ID AND EMP.ID = PRJ.EMPID ORDER "
         "BY "
         "1, 2",
         {{"P1", "P1"}, {"P2", "P2"}, {"P2", "P3"}, {"P3", "P2"}, {"P3", "P3"}}},
        {"SELECT E1.ID, EMP.ID FROM EMP E1 JOIN EMP ON E1.DNO = EMP.DNO ORDER BY 1, 2",
         {{"E1", "E1"}, {"E2", "E2"}, {"E2", "E4"}, {"E3", "E3"}, {"E4", "E2"}, {"E4", "E4"}}},
        {"SELECT EMP.ID FROM EMP, EMP E2 WHERE EMP.ID = E2.ID AND E2.DNO = 3", {{"E3"}}},
        {"SELECT P.PID FROM EMP RIGHT JOIN PRJ P ON EMP.DNO = P.DNO WHERE 'zz' = 'zz' ORDER BY 1",
         {{"P1"}, {"P2"}, {"P2"}, {"P3"}, {"P3"}, {"P4"}}},
        {"SELECT P.PID FROM EMP RIGHT JOIN PRJ P ON EMP.DNO = P.DNO WHERE 'zz' = 'zz' OR P.PID = 'P1' ORDER "
         "BY 1",
         {{"P1"}, {"P2"}, {"P2"}, {"P3"}, {"P3"}, {"P4"}}},
        {"SELECT P.PID FROM EMP RIGHT JOIN PRJ P ON EMP.DNO = P.DNO WHERE NOT ('a' = 'b') AND P.RATE > 10 "
         "ORDER "
         "BY 1",
         {{"P2"}, {"P2"}, {"P4"}}},
        {"SELECT P.PID FROM EMP RIGHT JOIN PRJ P ON EMP.DNO = P.DNO WHERE 'a' = 'b' OR P.PID = 'P4'",
         {{"P4"}}},
        {"INSERT INTO SINK SELECT P.HOURS FROM EMP RIGHT JOIN PRJ P ON EMP.DNO = P.DNO WHERE 1 = 1",
         {{"count 6"}}},
    });
}

// Correlated subselects: an unqualified select item is the inner tables'; one that names an outer table
// other than the one of the column before its operator is refused by name.
TEST_F(SubselectRulesTest, CorrelatedSubselectNames) {
    Check({
        {"SELECT PID FROM PRJ P1 WHERE P1.EMPID IN (SELECT CODE FROM DPT D4 WHERE D4.DNO = P1.DNO)", {}},
        {"SELECT PID FROM PRJ P1 WHERE P1.DNO IN (SELECT DNO FROM DPT D4 WHERE D4.DNO = P1.DNO) ORDER BY 1",
         {{"P1"}, {"P2"}, {"P3"}}},
        {"SELECT PID FROM PRJ P1 WHERE P1.EMPID IN (SELECT ID FROM EMP E WHERE E.DNO = P1.DNO) ORDER BY 1",
         {{"P1"}, {"P2"}, {"P3"}}},
        {"DELETE FROM PRJ WHERE EMPID IN (SELECT ID FROM EMP E WHERE E.DNO = PRJ.DNO AND E.ID = 'E1')",
         {{"count 1"}}},
        {"SELECT E.ID FROM EMP E, PRJ P1 WHERE E.DNO = P1.DNO AND P1.HOURS IN (SELECT DNO FROM PRJ WHERE "
         "PRJ.EMPID = E.ID)",
         {{"fault: A correlated subselect that names an outer table other than the one of the column before "
           "its "
           "operator is not supported."}}},
        {"SELECT E.ID, P.PID FROM EMP E, PRJ P WHERE E.DNO = P.DNO AND P.HOURS IN (SELECT Q.HOURS FROM PRJ Q "
         "WHERE Q.EMPID = P.EMPID) ORDER BY 1, 2",
         {{"E2", "P2"}, {"E2", "P3"}, {"E4", "P2"}, {"E4", "P3"}}},
    });
}

} // namespace
