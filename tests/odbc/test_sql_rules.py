"""The rules of the SQL a user writes, end to end: zdbsd on a free loopback port and Debian's pyodbc (under
/usr/bin/python3) through the Driver Manager with a private configuration.

- NOT keeps a row whose compared column is NULL out, as the comparison itself does (three-valued logic).
- `t.*` (by table or correlation name) and `*` expand in place beside other items and in joins.
- A double-quoted name of a column is that column in conditions, IS NULL, ORDER BY and SET; a DELETE whose
  condition names a column so deletes only the rows the condition says.
- UPDATE and DELETE whose condition reads another table through a subselect change the rows a SELECT with
  the same condition shows.
- A subselect used as one value: no row or NULL matches nothing (also with <>), more than one row is
  SQLSTATE 21000; aggregates in subselects; correlated subselects in conditions and as a SET value; a scalar
  subselect item has its column's type; a correlated subselect's unqualified item is its own table's.
- Outer joins with several terms and ON terms that filter keep every row of their kept side; NOT LIKE and
  BETWEEN with a NULL bound follow three-valued logic; DISTINCT keeps values that differ in a blank; and
  UPDATE, DELETE and INSERT ... SELECT change the rows those conditions and joins give.
- A table twice in FROM, once by its own name, is told apart from the other; a condition every row meets
  keeps the rows an outer join fills with NULLs.
- A UNION used as a subselect runs every member; two constants compare as a column and a text do (ignoring
  case); `<> '%'` holds for no row and leaves NULL rows alone; a UNION with a constant member keeps a value
  once and sorts by ORDER BY; INSERT ... VALUES takes subselects of any type, NULL for no row, and refuses
  NULL for a NOT NULL column (23000) and a number out of an INTEGER's range (22003) as it refuses literals;
  a qualifier naming a table the statement does not have is refused with nothing changed; a correlated SET
  over more than a thousand rows sets every row.
"""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from odbc_env import DEADLINE, DRIVER, OdbcEnv  # noqa: E402

# Run under /usr/bin/python3 with pyodbc: reads a list of statements as JSON on standard input and prints
# one answer per statement as JSON: the rows of a SELECT, the row count of another statement, or the error.
# A statement given as [statement, rows] runs once per row of parameters (executemany).
PYODBC_RUNNER = r"""
import json, os, sys
import pyodbc
db = pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"], autocommit=True)
cursor = db.cursor()
answers = []
for sql in json.load(sys.stdin):
    try:
        if isinstance(sql, list):
            cursor.executemany(*sql)
            answers.append({"count": len(sql[1])})
            continue
        cursor.execute(sql)
        if cursor.description is not None:
            answers.append({"rows": [list(row) for row in cursor.fetchall()]})
        else:
            answers.append({"count": cursor.rowcount})
        if cursor.description is not None:
            answers[-1]["types"] = [d[1].__name__ for d in cursor.description]
    except pyodbc.Error as e:
        answers.append({"error": str(e), "state": e.args[0]})
print(json.dumps(answers, default=str))
"""

SETUP = [
    'CREATE TABLE KWT (ID VARCHAR(5) PRIMARY KEY, N INTEGER, "TYPE" VARCHAR(10))',
    "INSERT INTO KWT VALUES ('a', 1, 'nov')",
    "INSERT INTO KWT VALUES ('b', 2, 'keep')",
    "INSERT INTO KWT VALUES ('c', NULL, 'keep')",
    "INSERT INTO KWT VALUES ('d', 4, NULL)",
    "CREATE TABLE AUTH (AID VARCHAR(5) PRIMARY KEY, ANAME VARCHAR(20))",
    "INSERT INTO AUTH VALUES ('a', 'Ann')",
    "INSERT INTO AUTH VALUES ('d', 'Dan')",
    "CREATE TABLE DPT (CODE VARCHAR(5) PRIMARY KEY, DNO INTEGER, BUDGET NUMERIC)",
    "INSERT INTO DPT VALUES ('D1', 1, 5000)",
    "INSERT INTO DPT VALUES ('D2', 2, 10)",
    "INSERT INTO DPT VALUES ('D2b', 2, 30)",
    "INSERT INTO DPT VALUES ('D3', 3, NULL)",
    "CREATE TABLE PRJ (PID VARCHAR(5) PRIMARY KEY, DNO INTEGER, HOURS INTEGER, EMPID VARCHAR(5))",
    "INSERT INTO PRJ VALUES ('P1', 1, 8, 'a')",
    "INSERT INTO PRJ VALUES ('P2', 2, 5, 'd')",
    "INSERT INTO PRJ VALUES ('P3', 2, 3, 'd')",
    "INSERT INTO PRJ VALUES ('P4', 9, 8, NULL)",
]

# (statement, answer), run in order on the tables SETUP made.
CASES = [
    # NOT and NULL
    ("SELECT ID FROM KWT WHERE NOT (N = 1)", {"rows": [["b"], ["d"]]}),
    ("SELECT ID FROM KWT WHERE NOT (N <> 1)", {"rows": [["a"]]}),
    ("SELECT ID FROM KWT WHERE N NOT BETWEEN 0 AND 1", {"rows": [["b"], ["d"]]}),
    ("SELECT ID FROM KWT WHERE NOT (N = 1 OR N = 2)", {"rows": [["d"]]}),
    ("SELECT ID FROM KWT WHERE NOT (ID IN (SELECT AID FROM AUTH)) AND NOT (N = 2)", {"rows": []}),
    # stars
    ("SELECT K.*, K.N FROM KWT K WHERE ID = 'a'", {"rows": [["a", 1, "nov", 1]]}),
    ("SELECT *, N FROM KWT WHERE ID = 'b'", {"rows": [["b", 2, "keep", 2]]}),
    ("SELECT A.*, K.N FROM KWT K, AUTH A WHERE K.ID = A.AID", {"rows": [["a", "Ann", 1], ["d", "Dan", 4]]}),
    # double-quoted names
    ("SELECT ID FROM KWT WHERE \"TYPE\" = 'nov'", {"rows": [["a"]]}),
    ('SELECT ID FROM KWT WHERE "TYPE" IS NULL', {"rows": [["d"]]}),
    ('SELECT ID, "TYPE" FROM KWT ORDER BY "TYPE" DESC, ID',
     {"rows": [["a", "nov"], ["b", "keep"], ["c", "keep"], ["d", None]]}),
    ("UPDATE KWT SET \"TYPE\" = 'new' WHERE ID = 'a'", {"count": 1}),
    ("DELETE FROM KWT WHERE \"TYPE\" <> 'keep'", {"count": 1}),
    ("SELECT ID FROM KWT", {"rows": [["b"], ["c"], ["d"]]}),
    # subselects in UPDATE and DELETE
    ("SELECT ID FROM KWT WHERE ID IN (SELECT AID FROM AUTH)", {"rows": [["d"]]}),
    ("UPDATE KWT SET N = 5 WHERE ID IN (SELECT AID FROM AUTH)", {"count": 1}),
    ("UPDATE KWT SET N = 6 WHERE ID = (SELECT AID FROM AUTH WHERE ANAME = 'Dan')", {"count": 1}),
    ("SELECT ID, N FROM KWT", {"rows": [["b", 2], ["c", None], ["d", 6]]}),
    ("DELETE FROM KWT WHERE ID IN (SELECT AID FROM AUTH)", {"count": 1}),
    ("SELECT ID FROM KWT", {"rows": [["b"], ["c"]]}),
    # a subselect used as one value that gives no row or NULL matches nothing, <> too
    ("DELETE FROM PRJ WHERE HOURS <> (SELECT BUDGET FROM DPT WHERE CODE = 'D3')", {"count": 0}),
    ("UPDATE PRJ SET HOURS = 0 WHERE HOURS != (SELECT DNO FROM DPT WHERE CODE = 'none')", {"count": 0}),
    ("SELECT PID FROM PRJ WHERE HOURS <> (SELECT DNO FROM DPT WHERE CODE = 'D3')",
     {"rows": [["P1"], ["P2"], ["P4"]]}),
    # a correlated IN gives each outer row once
    ("SELECT P.PID FROM PRJ P WHERE P.DNO IN (SELECT D.DNO FROM DPT D WHERE D.DNO = P.DNO)",
     {"rows": [["P1"], ["P2"], ["P3"]]}),
    # a scalar subselect item has its column's type
    ("SELECT (SELECT DNO FROM DPT WHERE CODE = 'D1'), (SELECT CODE FROM DPT WHERE CODE = 'D1') FROM DPT "
     "WHERE CODE = 'D2'", {"rows": [[1, "D1"]], "types": ["int", "str"]}),
    # a table twice in FROM, once by its own name; a condition every row meets keeps an outer join's rows; a
    # correlated subselect's unqualified item is its own table's
    ("SELECT P.PID, PRJ.PID FROM PRJ P JOIN PRJ ON P.EMPID = PRJ.EMPID ORDER BY 1, 2",
     {"rows": [["P1", "P1"], ["P2", "P2"], ["P2", "P3"], ["P3", "P2"], ["P3", "P3"]]}),
    ("SELECT P.PID FROM DPT RIGHT JOIN PRJ P ON DPT.DNO = P.DNO WHERE 1 = 1 ORDER BY 1",
     {"rows": [["P1"], ["P2"], ["P2"], ["P3"], ["P3"], ["P4"]]}),
    ("SELECT PID FROM PRJ P WHERE P.DNO IN (SELECT DNO FROM DPT D WHERE D.DNO = P.DNO) ORDER BY 1",
     {"rows": [["P1"], ["P2"], ["P3"]]}),
    # aggregates in subselects
    ("UPDATE DPT SET BUDGET = 1 WHERE BUDGET > (SELECT SUM(HOURS) FROM PRJ)", {"count": 2}),
    ("SELECT CODE FROM DPT WHERE DNO IN (SELECT MAX(DNO) FROM PRJ WHERE HOURS < 8)", {"rows": [["D2"], ["D2b"]]}),
    # correlated subselects as a SET value and in a DELETE condition
    ("INSERT INTO KWT VALUES ('d', 4, 'x')", {"count": 1}),
    ("UPDATE KWT SET N = (SELECT MAX(HOURS) FROM PRJ WHERE PRJ.EMPID = KWT.ID)", {"count": 3}),
    ("SELECT ID, N FROM KWT", {"rows": [["b", None], ["c", None], ["d", 5]]}),
    ("DELETE FROM KWT WHERE ID IN (SELECT P.EMPID FROM PRJ P WHERE P.EMPID = KWT.ID)", {"count": 1}),
    ("SELECT ID FROM KWT", {"rows": [["b"], ["c"]]}),
    # more than one row where one value stands: SQLSTATE 21000, nothing changed
    ("SELECT PID FROM PRJ WHERE DNO = (SELECT DNO FROM DPT WHERE BUDGET < 100)",
     {"state": "21000", "text": "Cardinality violation: A subselect used as one value gives more than one row."}),
    ("UPDATE PRJ SET HOURS = 1 WHERE DNO = (SELECT DNO FROM DPT WHERE BUDGET < 100)",
     {"state": "21000", "text": "Cardinality violation: A subselect used as one value gives more than one row."}),
    ("SELECT PID, HOURS FROM PRJ", {"rows": [["P1", 8], ["P2", 5], ["P3", 3], ["P4", 8]]}),
]

# Joins and conditions: their own tables and cases.
JOIN_SETUP = [
    "CREATE TABLE EMP (ID VARCHAR(5) PRIMARY KEY, NAME VARCHAR(20), DNO INTEGER, CITY VARCHAR(10))",
    "INSERT INTO EMP VALUES ('E01', 'Ann Lee', 1, 'Oslo')",
    "INSERT INTO EMP VALUES ('E02', 'AnnLee', 2, 'Rome')",
    "INSERT INTO EMP VALUES ('E03', 'Ed', 1, 'Rome')",
    "INSERT INTO EMP VALUES ('E04', 'Edward', 9, NULL)",
    "CREATE TABLE DPT (CODE VARCHAR(5) PRIMARY KEY, DNO INTEGER, CITY VARCHAR(10), BUDGET INTEGER)",
    "INSERT INTO DPT VALUES ('D1', 1, 'Oslo', 9000)",
    "INSERT INTO DPT VALUES ('D2', 2, 'Oslo', 3000)",
    "CREATE TABLE SINK (ID VARCHAR(5), CODE VARCHAR(5))",
]

JOIN_CASES = [
    ("SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND E.CITY = D.CITY ORDER BY E.ID",
     {"rows": [["E01", "D1"], ["E02", None], ["E03", None], ["E04", None]]}),
    ("SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO AND D.BUDGET > 5000 ORDER BY E.ID",
     {"rows": [["E01", "D1"], ["E02", None], ["E03", "D1"], ["E04", None]]}),
    ("INSERT INTO SINK SELECT E.ID, D.CODE FROM EMP E LEFT JOIN DPT D USING (DNO, CITY)", {"count": 4}),
    ("INSERT INTO SINK SELECT E.ID, D.CODE FROM EMP E RIGHT JOIN DPT D ON E.DNO = D.DNO AND E.NAME <> 'Ed'",
     {"count": 2}),
    ("SELECT ID, CODE FROM SINK ORDER BY CODE, ID",
     {"rows": [["E02", None], ["E03", None], ["E04", None], ["E01", "D1"], ["E01", "D1"], ["E02", "D2"]]}),
    ("SELECT DISTINCT NAME FROM EMP ORDER BY NAME", {"rows": [["Ann Lee"], ["AnnLee"], ["Ed"], ["Edward"]]}),
    ("SELECT ID FROM EMP WHERE NAME < '50% OFF'", {"rows": []}),
    ("UPDATE EMP SET NAME = 'x' WHERE CITY NOT LIKE '%'", {"count": 0}),
    ("DELETE FROM EMP WHERE NOT (CITY LIKE '%')", {"count": 0}),
    ("SELECT ID FROM EMP WHERE NOT (DNO BETWEEN NULL AND 7)", {"rows": [["E04"]]}),
    ("UPDATE EMP SET NAME = 'far' WHERE DNO NOT BETWEEN NULL AND 7", {"count": 1}),
    ("DELETE FROM EMP WHERE ID NOT BETWEEN NULL AND 'E02'", {"count": 2}),
    ("SELECT ID, NAME FROM EMP", {"rows": [["E01", "Ann Lee"], ["E02", "AnnLee"]]}),
]

# UNION subselects, constant comparisons, wildcards, UNION with constants, INSERT values from subselects,
# qualifiers of absent tables and a correlated SET over many rows: their own tables and cases.
UNION_SETUP = [
    "CREATE TABLE EMP (ID VARCHAR(5) PRIMARY KEY, NAME VARCHAR(20), DNO INTEGER, SAL INTEGER, CITY VARCHAR(10))",
    "INSERT INTO EMP VALUES ('E01', 'Ann', 1, 100, 'Oslo')",
    "INSERT INTO EMP VALUES ('E02', 'Bo', 2, 200, 'Rome')",
    "INSERT INTO EMP VALUES ('E03', 'Cy', 3, 300, NULL)",
    "INSERT INTO EMP VALUES ('E04', 'Di', 4, 400, 'oslo')",
    "INSERT INTO EMP VALUES ('E05', 'Ed', NULL, 500, 'Rome')",
    "CREATE TABLE DPT (CODE VARCHAR(5) PRIMARY KEY, DNO INTEGER, CITY VARCHAR(10), OPENED DATE, BUDGET NUMERIC)",
    "INSERT INTO DPT VALUES ('D1', 1, 'Oslo', '2020-01-15', 5000)",
    "INSERT INTO DPT VALUES ('D2', 2, 'Rome', '2021-06-30', 12345678901)",
    "INSERT INTO DPT VALUES ('D3', 3, 'Oslo', NULL, NULL)",
    "CREATE TABLE PRJ (PID VARCHAR(5) PRIMARY KEY, DNO INTEGER)",
    "INSERT INTO PRJ VALUES ('P14', 4)",
    "INSERT INTO PRJ VALUES ('P15', 2)",
    "CREATE TABLE SINK (D DATE, N INTEGER, M NUMERIC, V VARCHAR(10))",
    "CREATE TABLE MUST (K INTEGER NOT NULL)",
    # More rows than the session keeps search sets for: a fourth of them with an AID A1 does not have.
    "CREATE TABLE A1 (AID VARCHAR(5), RATE INTEGER)",
    "INSERT INTO A1 VALUES ('a', 1)",
    "INSERT INTO A1 VALUES ('b', 2)",
    "INSERT INTO A1 VALUES ('c', 3)",
    "CREATE TABLE T1 (AID VARCHAR(5), COST INTEGER)",
    ["INSERT INTO T1 VALUES (?, ?)", [["abcd"[i % 4], 7 if i % 4 == 3 else None] for i in range(1100)]],
]

# Oslo's departments are 1 and 3 and project P14's is 4: run alone, the first member would leave out E04.
OSLO_OR_P14 = "(SELECT DNO FROM DPT WHERE CITY = 'Oslo' UNION SELECT DNO FROM PRJ WHERE PID = 'P14')"
NO_ROW = "FROM DPT WHERE CODE = 'none')"
NOT_NULL = "NULL cannot be stored in the NOT NULL column \"K\"."
OUT_OF_RANGE = "Value 12345678901 for column \"N\" is out of range"
EMP_ROWS = [["E01", "Ann", 100], ["E02", "Bo", 200], ["E03", "Cy", 300], ["E04", "Di", 400], ["E05", "Ed", 500]]

UNION_CASES = [
    # a UNION as a subselect runs every member, for IN and for =
    ("SELECT ID FROM EMP WHERE DNO IN " + OSLO_OR_P14 + " ORDER BY 1", {"rows": [["E01"], ["E03"], ["E04"]]}),
    ("SELECT ID FROM EMP WHERE NOT (DNO IN " + OSLO_OR_P14 + ")", {"rows": [["E02"]]}),
    ("SELECT ID FROM EMP WHERE DNO = (SELECT DNO " + NO_ROW[:-1] + " UNION SELECT DNO FROM PRJ WHERE PID = 'P14')",
     {"rows": [["E04"]]}),
    # two constants compare as a column and a text do: ignoring case
    ("SELECT COUNT(*) FROM EMP WHERE 'x' = 'X'", {"rows": [[5]]}),
    ("SELECT ID FROM EMP WHERE 'a' = 'A' AND DNO = 1", {"rows": [["E01"]]}),
    ("DELETE FROM EMP WHERE 'x' <> 'X'", {"count": 0}),
    ("UPDATE EMP SET NAME = 'bob' WHERE 'a' <> 'A'", {"count": 0}),
    # every valued CITY matches the wildcard; a NULL CITY is unknown, so its row is left alone too
    ("SELECT ID FROM EMP WHERE CITY <> '%'", {"rows": []}),
    ("DELETE FROM EMP WHERE CITY <> '%'", {"count": 0}),
    ("UPDATE EMP SET SAL = 0 WHERE CITY != '%'", {"count": 0}),
    ("DELETE FROM EMP WHERE CITY ~= '%'", {"count": 0}),
    # a UNION with a constant member keeps a value once, compared as DISTINCT compares, and sorts
    ("SELECT 1 UNION SELECT DNO FROM DPT WHERE CODE = 'D1'", {"rows": [[1]]}),
    ("SELECT 'Oslo' UNION SELECT CITY FROM DPT WHERE CODE = 'D1'", {"rows": [["Oslo"]]}),
    ("SELECT 'OSLO' UNION SELECT CITY FROM DPT WHERE CODE = 'D1'", {"rows": [["OSLO"]]}),
    ("SELECT 'Ann' UNION ALL SELECT NAME FROM EMP WHERE ID = 'E01' ORDER BY 1", {"rows": [["Ann"], ["Ann"]]}),
    ("SELECT 'Cy' UNION ALL SELECT NAME FROM EMP WHERE ID = 'E04' OR ID = 'E01' ORDER BY 1",
     {"rows": [["Ann"], ["Cy"], ["Di"]]}),
    ("SELECT 'Cy' UNION SELECT NAME FROM EMP WHERE DNO <= 3 ORDER BY 1 DESC", {"rows": [["Cy"], ["Bo"], ["Ann"]]}),
    # INSERT ... VALUES from subselects: of any type; NULL for no row or a NULL value
    ("INSERT INTO SINK (D) VALUES ((SELECT MAX(OPENED) FROM DPT))", {"count": 1}),
    ("INSERT INTO SINK VALUES ((SELECT OPENED FROM DPT WHERE CODE = 'D1'), (SELECT SAL FROM EMP WHERE ID = 'E02'), "
     "(SELECT BUDGET FROM DPT WHERE CODE = 'D1'), (SELECT NAME FROM EMP WHERE ID = 'E02'))", {"count": 1}),
    ("INSERT INTO SINK VALUES ((SELECT OPENED " + NO_ROW + ", (SELECT DNO " + NO_ROW + ", (SELECT BUDGET "
     + NO_ROW + ", (SELECT CITY " + NO_ROW + ")", {"count": 1}),
    ("INSERT INTO SINK (N, M, V) VALUES ((SELECT DNO FROM EMP WHERE ID = 'E05'), (SELECT BUDGET FROM DPT WHERE "
     "CODE = 'D3'), (SELECT CITY FROM EMP WHERE ID = 'E03'))", {"count": 1}),
    ("SELECT D, N, M, V FROM SINK",
     {"rows": [["2021-06-30", None, None, None], ["2020-01-15", 200, 5000.0, "Bo"],
               [None, None, None, None], [None, None, None, None]],
      "types": ["date", "int", "float", "str"]}),
    # refused as a literal is: NULL for a NOT NULL column, a number beyond an INTEGER's range
    ("INSERT INTO MUST VALUES ((SELECT DNO " + NO_ROW + ")", {"state": "23000", "text": NOT_NULL}),
    ("INSERT INTO MUST VALUES ((SELECT BUDGET FROM DPT WHERE CODE = 'D3'))", {"state": "23000", "text": NOT_NULL}),
    ("INSERT INTO SINK (N) VALUES ((SELECT BUDGET FROM DPT WHERE CODE = 'D2'))",
     {"state": "22003", "text": OUT_OF_RANGE}),
    ("INSERT INTO SINK (N) VALUES ((SELECT 12345678901 FROM DPT WHERE CODE = 'D1'))",
     {"state": "22003", "text": OUT_OF_RANGE}),
    ("SELECT COUNT(*) FROM MUST", {"rows": [[0]]}),
    ("SELECT COUNT(*) FROM SINK", {"rows": [[4]]}),
    # a qualifier naming a table the statement does not have is refused, as SELECT refuses it
    ("SELECT ID FROM EMP WHERE DPT.DNO = 1",
     {"state": "HY000", "text": "Could not find column \"DNO\" in any specified table."}),
    ("UPDATE EMP SET SAL = 8 WHERE DPT.DNO = 1",
     {"state": "HY000", "text": "Could not find column \"DNO\" in any specified table."}),
    ("DELETE FROM EMP WHERE Q.SAL = 300",
     {"state": "HY000", "text": "Could not find column \"SAL\" in any specified table."}),
    ("SELECT ID, NAME, SAL FROM EMP ORDER BY 1", {"rows": EMP_ROWS}),
    # DELETE with a UNION subselect: every member's rows are kept out
    ("DELETE FROM EMP WHERE NOT (DNO IN " + OSLO_OR_P14 + ")", {"count": 1}),
    ("DELETE FROM EMP WHERE DNO = (SELECT DNO " + NO_ROW[:-1] + " UNION SELECT DNO FROM PRJ WHERE PID = 'P14')",
     {"count": 1}),
    ("SELECT ID FROM EMP ORDER BY 1", {"rows": [["E01"], ["E03"], ["E05"]]}),
    # a correlated SET value over 1,100 rows sets every row
    ("UPDATE T1 SET COST = (SELECT RATE FROM A1 WHERE A1.AID = T1.AID)", {"count": 1100}),
    ("SELECT AID, COUNT(*), COUNT(COST), MAX(COST) FROM T1 GROUP BY AID ORDER BY 1",
     {"rows": [["a", 275, 275, 1], ["b", 275, 275, 2], ["c", 275, 275, 3], ["d", 275, 0, None]]}),
]


class SqlRules(unittest.TestCase):
    def test_rules_through_pyodbc(self):
        self.check(SETUP, CASES)

    def test_joins_and_conditions_through_pyodbc(self):
        self.check(JOIN_SETUP, JOIN_CASES)

    def test_unions_constants_and_subselect_values_through_pyodbc(self):
        self.check(UNION_SETUP, UNION_CASES)

    def check(self, setup, cases):
        with OdbcEnv([]) as odbc:
            connection = "DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=%s;PWD=%s" % (
                DRIVER, odbc.port, OdbcEnv.ADMIN, OdbcEnv.PASSWORD)
            statements = setup + [sql for sql, _ in cases]
            run = subprocess.run(["/usr/bin/python3", "-c", PYODBC_RUNNER], input=json.dumps(statements).encode(),
                                 env=odbc.env(ZARN_TEST_CONNECTION=connection), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=DEADLINE * 2)
            self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace"))
            answers = json.loads(run.stdout)
        self.assertEqual(len(answers), len(statements))
        for sql, answer in zip(setup, answers):
            self.assertNotIn("error", answer, sql[0] if isinstance(sql, list) else sql)
        for (sql, expected), answer in zip(cases, answers[len(setup):]):
            if "state" in expected:
                self.assertEqual(answer.get("state"), expected["state"], sql)
                self.assertIn(expected["text"], answer.get("error", ""), sql)
                continue
            # The column types are compared where a case names them.
            self.assertEqual({key: answer.get(key) for key in expected}, expected, sql)
            self.assertNotIn("error", answer, sql)


if __name__ == "__main__":
    unittest.main()
