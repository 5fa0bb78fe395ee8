// Answers that must match what SQL means, checked through execsql against the in-memory kernel, one table
// of statements and the rows they give per rule: outer joins with several terms, terms of ON that filter
// the joined rows, join chains naming any earlier table, DISTINCT over values that differ only in blanks or
// length, NOT LIKE and BETWEEN with a NULL bound under three-valued logic, qualified double-quoted names,
// aggregates over a grouped column and a "%" in an ordering comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql_cases.h"

using namespace dmltest;

namespace {

// EMP, DPT and PRJ: rows that join and rows that do not, a NULL in CITY, DNO, BONUS, BUDGET and TYPE, and
// names that differ only in a blank ('Ann Lee', 'AnnLee') or in their length ('Ed', 'Edward').
class SqlJoinsTest : public SqlCasesTest {
protected:
    void SetUp() override {
        SqlCasesTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Given({
            "CREATE TABLE EMP (ID VARCHAR(5) PRIMARY KEY, NAME VARCHAR(20), DNO INTEGER, CITY "
            "VARCHAR(10), HIRED DATE, SAL NUMERIC(9,2), BONUS INTEGER)",
            "INSERT INTO EMP VALUES ('E01', 'Ann Lee', 1, 'Oslo', '2019-03-01', 2500.10, 10)",
            "INSERT INTO EMP VALUES ('E02', 'AnnLee', 2, 'Rome', '2020-07-15', 1800, NULL)",
            "INSERT INTO EMP VALUES ('E03', 'Ed', 1, 'Rome', '2021-01-10', 3000, 5)",
            "INSERT INTO EMP VALUES ('E04', 'Edward', 9, NULL, '2018-05-05', 2200, 8)",
            "CREATE TABLE DPT (CODE VARCHAR(5) PRIMARY KEY, DNO INTEGER, DNAME VARCHAR(20), CITY "
            "VARCHAR(10), BUDGET INTEGER)",
            "INSERT INTO DPT VALUES ('D1', 1, 'Research', 'Oslo', 9000)",
            "INSERT INTO DPT VALUES ('D2', 2, 'Sales', 'Oslo', 3000)",
            "INSERT INTO DPT VALUES ('D3', 3, 'Admin', 'Rome', NULL)",
            "CREATE TABLE PRJ (PID VARCHAR(5) PRIMARY KEY, DNO INTEGER, \"TYPE\" VARCHAR(10), HOURS "
            "INTEGER)",
            "INSERT INTO PRJ VALUES ('P1', 1, 'fix', 8)",
            "INSERT INTO PRJ VALUES ('P2', 2, NULL, 5)",
            "INSERT INTO PRJ VALUES ('P3', 9, 'feat', 12)",
            "CREATE TABLE SINK (ID VARCHAR(5), CODE VARCHAR(5))",
        }));
    }
};

// Every term of an outer join's ON decides together which rows match; an unmatched row of the kept side
// stays, with the other side's columns NULL.
TEST_F(SqlJoinsTest, OuterJoinsWithSeveralTerms) {
    const Table emp = {{"E01", "D1"}, {"E02", ""}, {"E03", ""}, {"E04", ""}};
    const Table dpt = {{"D1", "E01"}, {"D2", ""}, {"D3", ""}};
    Check({
        {"SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND E.CITY = D.CITY ORDER BY E.ID",
         emp},
        {"SELECT E.ID, D.CODE FROM EMP E LEFT OUTER JOIN DPT D ON D.CITY = E.CITY AND D.DNO = E.DNO "
         "ORDER BY E.ID",
         emp},
        {"SELECT D.CODE, E.ID FROM EMP E RIGHT JOIN DPT D ON E.DNO = D.DNO AND E.CITY = D.CITY ORDER BY "
         "D.CODE",
         dpt},
        {"SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D USING (DNO, CITY) ORDER BY E.ID", emp},
        {"SELECT D.CODE, E.ID FROM EMP E RIGHT JOIN DPT D USING (DNO, CITY) ORDER BY D.CODE", dpt},
        {"SELECT E.ID, D.CODE FROM EMP E NATURAL LEFT JOIN DPT D ORDER BY E.ID", emp},
        {"SELECT D.CODE, E.ID FROM EMP E NATURAL RIGHT JOIN DPT D ORDER BY D.CODE", dpt},
        // A second term of another operator.
        {"SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND E.CITY <> D.CITY ORDER BY E.ID",
         {{"E01", ""}, {"E02", "D2"}, {"E03", "D1"}, {"E04", ""}}},
        {"SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND E.BONUS < D.BUDGET "
         "ORDER BY E.ID",
         {{"E01", "D1"}, {"E02", ""}, {"E03", "D1"}, {"E04", ""}}},
        // An inner join keeps the matching rows only.
        {"SELECT E.ID, D.CODE FROM EMP E INNER JOIN DPT D ON E.DNO = D.DNO AND E.CITY = D.CITY",
         {{"E01", "D1"}}},
        {"INSERT INTO SINK SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND E.CITY = "
         "D.CITY",
         {{"count 4"}}},
        {"SELECT ID, CODE FROM SINK ORDER BY ID", emp},
        {"INSERT INTO SINK (ID, CODE) SELECT E.ID, D.CODE FROM EMP E NATURAL RIGHT JOIN DPT D",
         {{"count 3"}}},
        {"SELECT COUNT(*), COUNT(ID), COUNT(CODE) FROM SINK", {{"7", "5", "4"}}},
    });
}

// Terms of ON that are not a comparison of two columns filter the joined rows: in an outer join they
// decide which rows match and never drop a row of the kept side.
TEST_F(SqlJoinsTest, OnTermsFilterTheJoinedRows) {
    Check({
        {"SELECT D.CODE, E.ID FROM DPT D INNER JOIN EMP E ON D.CITY = E.CITY AND E.HIRED <= '2020-07-15' "
         "ORDER BY D.CODE, E.ID",
         {{"D1", "E01"}, {"D2", "E01"}, {"D3", "E02"}}},
        {"SELECT P.PID, EMP.ID FROM PRJ P LEFT JOIN EMP ON P.HOURS = EMP.BONUS AND EMP.NAME <> 'Ed' "
         "ORDER BY P.PID",
         {{"P1", "E04"}, {"P2", ""}, {"P3", ""}}},
        {"SELECT P.PID, EMP.ID FROM PRJ P LEFT JOIN EMP ON P.HOURS = EMP.BONUS AND EMP.NAME <> 'O''Brien' "
         "ORDER BY P.PID",
         {{"P1", "E04"}, {"P2", "E03"}, {"P3", ""}}},
        {"SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND D.BUDGET > 5000 ORDER BY E.ID",
         {{"E01", "D1"}, {"E02", ""}, {"E03", "D1"}, {"E04", ""}}},
        {"SELECT E.ID, D.CODE FROM EMP E INNER JOIN DPT D ON E.DNO = D.DNO AND D.BUDGET > 5000 ORDER BY E.ID",
         {{"E01", "D1"}, {"E03", "D1"}}},
        {"SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON D.BUDGET BETWEEN 1000 AND 5000 AND E.DNO = D.DNO "
         "ORDER BY E.ID",
         {{"E01", ""}, {"E02", "D2"}, {"E03", ""}, {"E04", ""}}},
        {"SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND D.DNAME LIKE 'r%' ORDER BY "
         "E.ID",
         {{"E01", "D1"}, {"E02", ""}, {"E03", "D1"}, {"E04", ""}}},
        {"SELECT E.ID, P.PID FROM EMP E LEFT JOIN PRJ P ON P.DNO = E.DNO AND P.\"TYPE\" IS NULL ORDER BY "
         "E.ID",
         {{"E01", ""}, {"E02", "P2"}, {"E03", ""}, {"E04", ""}}},
        // A term on the kept side decides the match too; it drops no row.
        {"SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND E.CITY = 'Oslo' ORDER BY E.ID",
         {{"E01", "D1"}, {"E02", ""}, {"E03", ""}, {"E04", ""}}},
        {"SELECT D.CODE, E.ID FROM EMP E RIGHT JOIN DPT D ON E.DNO = D.DNO AND (E.BONUS > 9 OR E.BONUS IS "
         "NULL) "
         "ORDER BY D.CODE",
         {{"D1", "E01"}, {"D2", "E02"}, {"D3", ""}}},
        {"SELECT D.CODE, E.ID FROM EMP E RIGHT JOIN DPT D ON E.DNO = D.DNO AND NOT (E.NAME LIKE 'Ann%') "
         "ORDER BY D.CODE",
         {{"D1", "E03"}, {"D2", ""}, {"D3", ""}}},
        {"INSERT INTO SINK SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND D.BUDGET > "
         "5000",
         {{"count 4"}}},
        {"SELECT ID, CODE FROM SINK ORDER BY ID", {{"E01", "D1"}, {"E02", ""}, {"E03", "D1"}, {"E04", ""}}},
        // A comparison of two columns under OR or NOT cannot decide a join.
        {"SELECT E.ID FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO OR E.CITY = D.CITY",
         {{"fault: Only the \"AND\" operator is supported in JOIN conditions."}}},
        {"SELECT E.ID FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND NOT (E.CITY = D.CITY)",
         {{"fault: Only the \"AND\" operator is supported in JOIN conditions."}}},
    });
}

// A JOIN's ON may name any table written before it.
TEST_F(SqlJoinsTest, JoinChainsNameAnyEarlierTable) {
    Check({
        {"SELECT E.ID, D.CODE, P.PID FROM EMP E INNER JOIN DPT D ON E.DNO = D.DNO INNER JOIN PRJ P ON "
         "E.DNO = P.DNO ORDER BY E.ID",
         {{"E01", "D1", "P1"}, {"E02", "D2", "P2"}, {"E03", "D1", "P1"}}},
        {"SELECT E.ID, D.CODE, P.PID FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO LEFT JOIN PRJ P ON "
         "P.DNO = E.DNO ORDER BY E.ID",
         {{"E01", "D1", "P1"}, {"E02", "D2", "P2"}, {"E03", "D1", "P1"}, {"E04", "", "P3"}}},
        {"SELECT P.PID, E.ID, D.CODE FROM EMP E INNER JOIN DPT D ON E.DNO = D.DNO RIGHT JOIN PRJ P ON "
         "E.DNO = P.DNO ORDER BY P.PID, E.ID",
         {{"P1", "E01", "D1"}, {"P1", "E03", "D1"}, {"P2", "E02", "D2"}, {"P3", "", ""}}},
        {"SELECT E.ID, P.PID FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO LEFT JOIN PRJ P ON "
         "E.DNO = P.DNO AND D.CITY = 'Oslo' ORDER BY E.ID",
         {{"E01", "P1"}, {"E02", "P2"}, {"E03", "P1"}, {"E04", ""}}},
        // In a self join the table's name names the side written without a correlation name.
        {"SELECT E1.ID, EMP.ID FROM EMP E1 RIGHT JOIN EMP ON E1.CITY = EMP.CITY AND E1.ID <> EMP.ID "
         "ORDER BY EMP.ID",
         {{"", "E01"}, {"E03", "E02"}, {"E02", "E03"}, {"", "E04"}}},
        {"SELECT E.ID FROM EMP E INNER JOIN DPT D ON E.DNO = D.DNO INNER JOIN PRJ P ON X.DNO = P.DNO",
         {{"fault: Unknown table reference \"X\" for column \"DNO\". Expected \"EMP\", \"DPT\" or "
           "\"PRJ\"."}}},
    });
}

// DISTINCT keeps each value once: values that differ in a blank or in their length are different.
TEST_F(SqlJoinsTest, DistinctKeepsEveryDifferentValue) {
    const Table names = {{"Ann Lee"}, {"AnnLee"}, {"Ed"}, {"Edward"}};
    Check({
        {"SELECT DISTINCT NAME FROM EMP ORDER BY NAME", names},
        {"SELECT DISTINCT NAME FROM EMP", names},
        {"SELECT DISTINCT NAME FROM EMP ORDER BY NAME DESC", {{"Edward"}, {"Ed"}, {"AnnLee"}, {"Ann Lee"}}},
        {"SELECT DISTINCT NAME, CITY FROM EMP ORDER BY CITY, NAME",
         {{"Edward", ""}, {"Ann Lee", "Oslo"}, {"AnnLee", "Rome"}, {"Ed", "Rome"}}},
        {"INSERT INTO EMP VALUES ('E05', 'ED', 1, 'Oslo', NULL, NULL, NULL)", {{"count 1"}}},
        {"SELECT DISTINCT NAME FROM EMP WHERE ID <> 'E03' ORDER BY NAME",
         {{"Ann Lee"}, {"AnnLee"}, {"ED"}, {"Edward"}}},
        {"SELECT COUNT(DISTINCT NAME) FROM EMP", {{"4"}}},
        {"SELECT DISTINCT DNO, CITY FROM EMP ORDER BY DNO, CITY",
         {{"1", "Oslo"}, {"1", "Rome"}, {"2", "Rome"}, {"9", ""}}},
    });
}

// NOT LIKE is unknown for a NULL, as LIKE is.
TEST_F(SqlJoinsTest, NotLikeLeavesNullsOut) {
    Check({
        {"SELECT ID FROM EMP WHERE CITY LIKE '%'", {{"E01"}, {"E02"}, {"E03"}}},
        {"SELECT ID FROM EMP WHERE CITY NOT LIKE '%'", {}},
        {"SELECT ID FROM EMP WHERE NOT (CITY LIKE '%')", {}},
        {"SELECT ID FROM EMP WHERE CITY NOT LIKE 'R%'", {{"E01"}}},
        {"UPDATE EMP SET BONUS = 1 WHERE CITY NOT LIKE '%'", {{"count 0"}}},
        {"DELETE FROM EMP WHERE CITY NOT LIKE '%'", {{"count 0"}}},
        {"DELETE FROM EMP WHERE NOT (CITY LIKE 'O%')", {{"count 2"}}},
        {"SELECT ID FROM EMP", {{"E01"}, {"E04"}}},
    });
}

// BETWEEN with a NULL bound is false where the other bound fails, else unknown.
TEST_F(SqlJoinsTest, BetweenWithANullBound) {
    Check({
        {"SELECT ID FROM EMP WHERE DNO BETWEEN NULL AND 7", {}},
        {"SELECT ID FROM EMP WHERE DNO BETWEEN 2 AND NULL", {}},
        {"SELECT ID FROM EMP WHERE NOT (DNO BETWEEN NULL AND 7)", {{"E04"}}},
        {"SELECT ID FROM EMP WHERE DNO NOT BETWEEN NULL AND 7", {{"E04"}}},
        {"SELECT ID FROM EMP WHERE DNO NOT BETWEEN 2 AND NULL", {{"E01"}, {"E03"}}},
        {"SELECT ID FROM EMP WHERE NOT (DNO NOT BETWEEN NULL AND 7)", {}},
        {"SELECT ID FROM EMP WHERE DNO NOT BETWEEN NULL AND NULL", {}},
        {"SELECT ID FROM EMP WHERE NOT (DNO BETWEEN NULL AND 7) OR ID = 'E01'", {{"E01"}, {"E04"}}},
        {"UPDATE EMP SET BONUS = 2 WHERE NOT (ID BETWEEN 'E02' AND NULL)", {{"count 1"}}},
        {"SELECT ID FROM EMP WHERE BONUS = 2", {{"E01"}}},
        {"DELETE FROM EMP WHERE ID NOT BETWEEN NULL AND 'E02'", {{"count 2"}}},
        {"SELECT ID FROM EMP", {{"E01"}, {"E02"}}},
    });
}

// A double-quoted name after a table name is that column wherever a column may stand.
TEST_F(SqlJoinsTest, QualifiedQuotedNames) {
    Check({
        {"SELECT P.PID FROM PRJ P WHERE P.\"TYPE\" IS NULL", {{"P2"}}},
        {"SELECT P.PID FROM PRJ P WHERE P.\"TYPE\" IS NOT NULL", {{"P1"}, {"P3"}}},
        {"SELECT P.PID FROM PRJ P WHERE P.\"HOURS\" BETWEEN 1 AND 9", {{"P1"}, {"P2"}}},
        {"SELECT P.PID FROM PRJ P WHERE P.\"TYPE\" LIKE 'f%'", {{"P1"}, {"P3"}}},
        {"SELECT P.PID FROM PRJ P WHERE P.\"TYPE\" NOT LIKE 'fi%'", {{"P3"}}},
        {"SELECT MAX(P.\"DNO\"), COUNT(DISTINCT P.\"TYPE\") FROM PRJ P", {{"9", "2"}}},
        {"SELECT P.\"DNO\", COUNT(*) FROM PRJ P GROUP BY P.\"DNO\"", {{"1", "1"}, {"2", "1"}, {"9", "1"}}},
        {"SELECT PRJ.PID FROM PRJ WHERE PRJ.\"TYPE\" IS NULL", {{"P2"}}},
        {"UPDATE PRJ SET HOURS = 1 WHERE PRJ.\"TYPE\" LIKE 'fe%'", {{"count 1"}}},
        {"DELETE FROM PRJ WHERE PRJ.\"TYPE\" IS NULL", {{"count 1"}}},
        {"SELECT PID, HOURS FROM PRJ", {{"P1", "8"}, {"P3", "1"}}},
        {"SELECT P.PID FROM PRJ P WHERE P.\"NOPE\" IS NULL",
         {{"fault: Could not find column \"NOPE\" in any specified table."}}},
    });
}

// An aggregate may take a column the SELECT groups by.
TEST_F(SqlJoinsTest, AggregateOverAGroupedColumn) {
    Check({
        {"SELECT DNO, AVG(DNO) FROM DPT GROUP BY DNO", {{"1", "1"}, {"2", "2"}, {"3", "3"}}},
        {"SELECT DNAME, MIN(DNAME), COUNT(*) FROM DPT GROUP BY DNO, DNAME",
         {{"Research", "Research", "1"}, {"Sales", "Sales", "1"}, {"Admin", "Admin", "1"}}},
        {"SELECT CITY, MAX(CITY), SUM(BUDGET) FROM DPT GROUP BY CITY",
         {{"Oslo", "Oslo", "12000"}, {"Rome", "Rome", ""}}},
        {"INSERT INTO SINK (ID, CODE) SELECT CITY, MIN(CITY) FROM DPT GROUP BY CITY", {{"count 2"}}},
        {"SELECT ID, CODE FROM SINK", {{"Oslo", "Oslo"}, {"Rome", "Rome"}}},
        // Without GROUP BY a plain column beside an aggregate is still refused.
        {"SELECT DNO, AVG(DNO) FROM DPT",
         {{"fault: Aggregate function AVG argument \"DPT.DNO\" cannot be specified in non-aggregate "
           "column."}}},
    });
}

// "%" is a wildcard for "=" (and "<>", its negation) and LIKE; elsewhere it is a character.
TEST_F(SqlJoinsTest, PercentInOrderingComparisons) {
    Check({
        {"SELECT ID FROM EMP WHERE NAME < '50% OFF'", {}},
        {"SELECT ID FROM EMP WHERE NAME > '50% OFF'", {{"E01"}, {"E02"}, {"E03"}, {"E04"}}},
        {"SELECT ID FROM EMP WHERE NAME < 'B%'", {{"E01"}, {"E02"}}},
        {"SELECT ID FROM EMP WHERE NAME >= 'Ed%' AND NAME <= 'Edz'", {{"E04"}}},
        {"SELECT ID FROM EMP WHERE NAME BETWEEN 'A%' AND 'Ed'", {{"E01"}, {"E02"}, {"E03"}}},
        {"SELECT ID FROM EMP WHERE NAME = 'Ed%'", {{"E03"}, {"E04"}}},
        {"SELECT ID FROM EMP WHERE NAME <> 'Ed%'", {{"E01"}, {"E02"}}},
        {"SELECT ID FROM EMP WHERE NAME < 'x) OR (EMP.R=FROM 1'", {{"E01"}, {"E02"}, {"E03"}, {"E04"}}},
        {"DELETE FROM EMP WHERE NAME <= 'AnnLee%'", {{"count 2"}}},
        {"SELECT ID FROM EMP", {{"E03"}, {"E04"}}},
    });
}

} // namespace
