"""Values and conditions kept as written, end to end: zdbsd on a free loopback port, the client console
zarnisqlc in batch mode and Debian's pyodbc (under /usr/bin/python3) through the Driver Manager.

- Dates: a year of three or four digits is kept ('0001-01-01' is year 1, never 2001), as a literal, as
  DATE('...') and as a parameter, and a WHERE finds it; a two-digit year still takes its century; a year
  the kernel cannot hold is refused, never moved.
- Declared lengths: VARCHAR(n) takes 1 to 1024 characters; VARCHAR(0) and VARCHAR(1025) are refused when
  the table is made, and VARCHAR(1024) holds 1024 characters.
- Text parameters are stored exactly whatever backslashes and quotes they hold and wherever they end
  ('C:\\dir\\', 'a\\', '\\', "x'y\\", '\\\\'), by UPDATE ... SET V = ? WHERE ID = ? and INSERT ... VALUES (?, ?),
  and a WHERE on each finds its own row only; the literal forms a user types keep their meaning.
- Long conditions: 1,000 terms joined by OR (and by AND) find the rows the same terms find in pieces; a
  condition nested deeper than a search can be is refused as nested too deeply, never with "memory
  exhausted".
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from odbc_env import DEADLINE, DRIVER, OdbcEnv  # noqa: E402

ROWS = 1200  # rows of NUMS: N from 1 to ROWS
TERMS = 1000
NESTED_TOO_DEEPLY = "The search condition is nested too deeply."
STATEMENT_TOO_DEEP = "The statement is nested too deeply: parentheses nest at most 500 deep."


def _bin(name):
    return os.path.join(os.environ.get("ZARN_BIN", "."), name)


# The terms of the long conditions: every term names a row of its own.
OR_VALUES = [3 * k + 1 for k in range(TERMS)]  # 1, 4, ..., 2998: those up to ROWS exist
AND_VALUES = [2 * k + 1 for k in range(TERMS)]  # N <> each odd number up to 1999


def or_condition(values):
    return " OR ".join("N = %d" % v for v in values)


def and_condition(values):
    return " AND ".join("N <> %d" % v for v in values)


def pieces(values, size=50):
    return [values[i:i + size] for i in range(0, len(values), size)]


# Run under /usr/bin/python3 with pyodbc: reads a list of requests as JSON on standard input and prints one
# answer per request as JSON: the rows of a SELECT, the row count of another statement, or the error.
PYODBC_RUNNER = r"""
import datetime, decimal, json, os, sys
import pyodbc
db = pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"], autocommit=True)
cursor = db.cursor()
answers = []
for request in json.load(sys.stdin):
    sql, params = request["sql"], request.get("params", [])
    if "python_params" in request:  # values JSON cannot carry (a Decimal, a date), written by the test
        params = eval(request["python_params"], {"datetime": datetime, "decimal": decimal})
    try:
        cursor.execute(sql, *params)
        if cursor.description is not None:
            rows = [[v.isoformat() if isinstance(v, datetime.date) else v for v in row] for row in cursor.fetchall()]
            answers.append({"rows": rows})
        else:
            answers.append({"count": cursor.rowcount})
    except pyodbc.Error as e:
        answers.append({"error": str(e)})
print(json.dumps(answers))
"""


class SqlValues(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.odbc = OdbcEnv(["t1.fixture"])
        cls.tmp = tempfile.mkdtemp(prefix="sqlvalues")

    @classmethod
    def tearDownClass(cls):
        cls.odbc.close()
        subprocess.run(["rm", "-rf", cls.tmp])

    def console(self, statements):
        """Runs the statements as one script through zarnisqlc; the console's output. A script stops at its
        first failing statement."""
        path = os.path.join(self.tmp, "script.sql")
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(s + ";\n" for s in statements))
        run = subprocess.run([_bin("zarnisqlc"), "-nologo", "-h", "127.0.0.1", "-u", OdbcEnv.ADMIN, "-p",
                              OdbcEnv.PASSWORD, "-i", path], env=self.odbc.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
        return run.stdout.decode("utf-8", "replace")

    def pyodbc(self, requests):
        """The answers of pyodbc to the requests (each {"sql": ..., "params": [...]})."""
        connection = "DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=%s;PWD=%s" % (
            DRIVER, self.odbc.port, OdbcEnv.ADMIN, OdbcEnv.PASSWORD)
        run = subprocess.run(["/usr/bin/python3", "-c", PYODBC_RUNNER], input=json.dumps(requests).encode(),
                             env=self.odbc.env(ZARN_TEST_CONNECTION=connection), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=DEADLINE * 2)
        self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace"))
        return json.loads(run.stdout)

    def test_get_object_shows_its_value_in_the_console_and_is_refused_through_odbc(self):
        # The table's name in hexadecimal, its first record, the record's head, the column's number.
        text_key, bytes_key = "474f424a-1-0-2", "474f424a-1-0-3"
        made = self.console(["CREATE TABLE GOBJ (ID INTEGER NOT NULL, BODY LONG VARCHAR, B LONG VARBINARY)",
                             "INSERT INTO GOBJ (ID, BODY) VALUES (1, 'one\n\ntwo')",
                             "UPDATE GOBJ SET OBJECT (B, 'data[base64]=AAEC/w==') WHERE ID = 1"])
        self.assertTrue(made.endswith("Ok - at end.\n"), made)
        shown = self.console(["GET OBJECT = '%s'" % text_key, "GET OBJECT = '%s'" % bytes_key])
        dashes = "-" * 70 + "\n"
        # The value as a SELECT shows it: its paragraphs with the empty line between them, and the empty
        # line that ends the value.
        self.assertEqual(shown, dashes + "OBJECT: one\n\ntwo\n\n" + dashes + "\nYes.\nOk - at end.\n"
                         + dashes + "OBJECT: [4-byte LONG VARBINARY object: OBJECT %s <file> writes it to a file]\n"
                         % bytes_key + dashes + "\nYes.\nOk - at end.\n")
        answers = self.pyodbc([{"sql": "GET OBJECT = '%s'" % text_key}, {"sql": "  get\n object = 'x'"},
                               {"sql": "SELECT BODY FROM GOBJ WHERE ID = 1"}])
        for answer in answers[:2]:
            self.assertIn("HYC00", answer.get("error", ""))
            self.assertIn("GET OBJECT is not available through the driver: select the LONG VARCHAR or LONG "
                          "VARBINARY column and read its value with SQLGetData", answer["error"])
        self.assertEqual(answers[2], {"rows": [["one\n\ntwo"]]})

    def test_refusals_say_what_and_where(self):
        # A syntax error names its token and place; a number beyond its type, a date that is none and a
        # parameter of a type the driver does not take have SQLSTATEs of their own; a character the
        # session's character set (this home's LA1) cannot hold is named with its place.
        made = self.console(["CREATE TABLE REFU (ID INTEGER, N INTEGER, D DATE, T VARCHAR(20))",
                             "INSERT INTO REFU (ID, N) VALUES (1, 1)"])
        self.assertTrue(made.endswith("Ok - at end.\n"), made)
        no_date = 'Date constant "2024-02-30" not recognizable as a date.'
        param = ("Restricted data type attribute validation: a parameter takes an integer of 32 bits, text or "
                 "NULL")
        as_text = "pass a number with a fraction, a date or a time as text"
        cases = [
            ({"sql": "SELECT ID FROM REFU WHERE EXISTS (SELECT ID FROM REFU)"},
             ["HY000", 'syntax error at or near "EXISTS" (position 27)']),
            ({"sql": "SELECT ID FROM REFU WHERE ID IN ('a','b')"}, ["HY000", "'a'\" (position 34)".replace("'", "\\'")]),
            ({"sql": "SELECT ID FROM REFU WHERE"}, ["HY000", "syntax error at end of input (position 26)"]),
            ({"sql": "INSERT INTO REFU (ID, N) VALUES (2, 12345678901)"},
             ["22003", "Integer constant 12345678901 is out of range."]),
            ({"sql": "UPDATE REFU SET N = 12345678901 WHERE ID = 1"},
             ["22003", "Integer constant 12345678901 is out of range."]),
            ({"sql": "SELECT ID FROM REFU WHERE N = 12345678901"},
             ["22003", "Integer constant 12345678901 is out of range."]),
            ({"sql": "INSERT INTO REFU (ID, D) VALUES (2, '2024-02-30')"},
             ["22007", 'The value is not a valid date: field D, "2024-02-30"']),
            ({"sql": "INSERT INTO REFU (ID, D) VALUES (2, DATE('2024-02-30'))"}, ["22007", no_date]),
            ({"sql": "SELECT ID FROM REFU WHERE D = DATE('2024-02-30')"}, ["22007", no_date]),
            ({"sql": "SELECT ID FROM REFU WHERE T = 'a'\n  OR T = 'Łódź'"},
             ["HY000", 'the character "Ł" (line 2, column 11) has no place in the session']),
            ({"sql": "UPDATE REFU SET N = ? WHERE ID = 1", "params": [1.5]}, ["07006", param]),
            ({"sql": "UPDATE REFU SET N = ? WHERE ID = 1", "python_params": "[decimal.Decimal('12.50')]"},
             ["07006", as_text]),
            ({"sql": "UPDATE REFU SET D = ? WHERE ID = 1", "python_params": "[datetime.date(2024, 2, 29)]"},
             ["07006", as_text]),
        ]
        answers = self.pyodbc([request for request, _ in cases])
        for (request, (state, text)), answer in zip(cases, answers):
            with self.subTest(request["sql"]):
                self.assertIn("error", answer)
                self.assertIn("[%s]" % state, answer["error"])
                self.assertIn(text, answer["error"])
        # Nothing of them was stored.
        self.assertEqual(self.pyodbc([{"sql": "SELECT ID, N, D FROM REFU"}]), [{"rows": [[1, 1, None]]}])

    def test_dates_keep_the_year_as_written(self):
        # (id, as written, as stored): literals in the statement text through the console.
        literals = [(1, "'0001-01-01'", "0001-01-01"), (2, "DATE('0049-06-15')", "0049-06-15"),
                    (3, "'0099-12-31'", "0099-12-31"), (4, "'0999-02-03'", "0999-02-03"),
                    (5, "'49-06-15'", "2049-06-15"), (6, "'99-12-31'", "1999-12-31"),
                    (7, "'9999-12-31'", "9999-12-31")]
        script = ["CREATE TABLE DATES (ID INTEGER, D DATE)"]
        script += ["INSERT INTO DATES (ID, D) VALUES (%d, %s)" % (i, text) for i, text, _ in literals]
        script += ["SELECT ID, D FROM DATES WHERE D = '0001-01-01'"]
        out = self.console(script)
        self.assertTrue(out.endswith("Ok - at end.\n"), out)
        found = out[out.rindex("Row Count: 1"):]  # what the SELECT after the last INSERT shows
        self.assertIn("ID: 1\nD: 0001-01-01\n", found, out)
        self.assertEqual(found.count("ID:"), 1, out)

        # The same values as parameters through pyodbc, and every one found by a WHERE on it.
        answers = self.pyodbc(
            [{"sql": "INSERT INTO DATES (ID, D) VALUES (?, ?)", "params": [100 + i, text.split("'")[1]]}
             for i, text, _ in literals]
            + [{"sql": "SELECT ID, D FROM DATES ORDER BY ID"}]
            + [{"sql": "SELECT ID FROM DATES WHERE D = ? ORDER BY ID", "params": [stored]}
               for _, _, stored in literals]
            + [{"sql": "SELECT ID FROM DATES WHERE D = DATE('0049-06-15') ORDER BY ID"}])
        self.assertEqual(answers[:len(literals)], [{"count": 1}] * len(literals))
        rest = answers[len(literals):]
        self.assertEqual(rest[0]["rows"], [[i, stored] for i, _, stored in literals]
                         + [[100 + i, stored] for i, _, stored in literals])
        for (i, _, stored), answer in zip(literals, rest[1:]):
            self.assertEqual(answer, {"rows": [[i], [100 + i]]}, stored)
        self.assertEqual(rest[-1], {"rows": [[2], [102]]})

        # A year the kernel cannot hold is refused, as a literal and as a parameter; nothing is stored.
        for text in ("'0000-01-01'", "DATE('0000-01-01')", "'10000-01-01'"):
            with self.subTest(text):
                out = self.console(["INSERT INTO DATES (ID, D) VALUES (900, %s)" % text])
                self.assertIn("No.", out)
                self.assertIn("date", out.lower())
        answers = self.pyodbc([{"sql": "INSERT INTO DATES (ID, D) VALUES (?, ?)", "params": [901, "0000-01-01"]},
                               {"sql": "SELECT ID FROM DATES WHERE ID >= 900"}])
        self.assertIn("error", answers[0])
        self.assertEqual(answers[1], {"rows": []})

    def test_declared_lengths(self):
        refused = "The length of VARCHAR(%d) is out of range: from 1 to 1024 characters."
        for length in (0, 1025, 32000):
            with self.subTest(length):
                out = self.console(["CREATE TABLE LEN%d (V VARCHAR(%d))" % (length, length)])
                self.assertIn(refused % length, out)
                answers = self.pyodbc([{"sql": "CREATE TABLE PLEN%d (V VARCHAR(%d))" % (length, length)},
                                       {"sql": "SELECT NAME FROM ZDBS.TABLES"}])
                self.assertIn(refused % length, answers[0]["error"])
                tables = [r[0] for r in answers[1]["rows"]]
                self.assertIn("T1", tables)
                self.assertNotIn("LEN%d" % length, tables, "no table is made")
                self.assertNotIn("PLEN%d" % length, tables, "no table is made")
        longest = "x" * 1024
        answers = self.pyodbc([{"sql": "CREATE TABLE LONGEST (ID INTEGER, V VARCHAR(1024), S VARCHAR(1))"},
                               {"sql": "INSERT INTO LONGEST (ID, V, S) VALUES (1, ?, 'a')", "params": [longest]},
                               {"sql": "INSERT INTO LONGEST (ID, V) VALUES (2, ?)", "params": [longest + "y"]},
                               {"sql": "SELECT ID, V, S FROM LONGEST"}])
        self.assertNotIn("error", answers[0])
        self.assertEqual(answers[1], {"count": 1})
        self.assertIn("at most 1024", answers[2]["error"])
        self.assertEqual(answers[3], {"rows": [[1, longest, "a"]]})

    def test_a_thousand_terms_find_what_their_pieces_find(self):
        answers = self.pyodbc([{"sql": "CREATE TABLE NUMS (N INTEGER, NAME VARCHAR(20))"}]
                              + [{"sql": "INSERT INTO NUMS (N, NAME) VALUES (?, ?)", "params": [n, "n%d" % n]}
                                 for n in range(1, ROWS + 1)])
        self.assertEqual(answers[1:], [{"count": 1}] * ROWS)

        requests = [{"sql": "SELECT N FROM NUMS WHERE %s ORDER BY N" % or_condition(OR_VALUES)},
                    {"sql": "SELECT N FROM NUMS WHERE %s ORDER BY N" % and_condition(AND_VALUES)}]
        requests += [{"sql": "SELECT N FROM NUMS WHERE %s" % or_condition(p)} for p in pieces(OR_VALUES)]
        requests += [{"sql": "SELECT N FROM NUMS WHERE %s" % and_condition(p)} for p in pieces(AND_VALUES)]
        answers = self.pyodbc(requests)
        or_rows, and_rows = answers[0], answers[1]
        self.assertNotIn("error", or_rows)
        self.assertNotIn("error", and_rows)
        or_pieces = answers[2:2 + len(pieces(OR_VALUES))]
        and_pieces = answers[2 + len(pieces(OR_VALUES)):]
        found = sorted(r[0] for a in or_pieces for r in a["rows"])
        self.assertEqual([r[0] for r in or_rows["rows"]], found)
        self.assertEqual(found, [v for v in OR_VALUES if v <= ROWS])
        kept = set(range(1, ROWS + 1))
        for a in and_pieces:
            kept &= {r[0] for r in a["rows"]}
        self.assertEqual([r[0] for r in and_rows["rows"]], sorted(kept))
        self.assertEqual(len(kept), ROWS // 2)

        # UPDATE and DELETE search with the same long condition.
        out = self.console(["UPDATE NUMS SET NAME = 'hit' WHERE %s" % or_condition(OR_VALUES),
                            "SELECT COUNT(*) FROM NUMS WHERE NAME = 'hit'",
                            "DELETE FROM NUMS WHERE %s" % or_condition(OR_VALUES),
                            "SELECT COUNT(*) FROM NUMS"])
        self.assertTrue(out.endswith("Ok - at end.\n"), out[-2000:])
        self.assertEqual(out.count("Row Count: 400\n"), 2, out)
        self.assertIn("COUNT(*): 400\n", out)
        self.assertIn("COUNT(*): 800\n", out)

    def test_text_parameters_are_stored_as_given(self):
        values = ["C:\\dir\\", "a\\", "\\", "x'y\\", "\\\\", "x\\''", "'\\", "a\\'b", "it\\'s", "''", "%\\"]
        requests = [{"sql": "CREATE TABLE PV (ID VARCHAR(8), V VARCHAR(40), NOTE VARCHAR(8))"}]
        # INSERT with the text before a quoted value and after it; UPDATE with a quoted value after it.
        for i, v in enumerate(values):
            requests.append({"sql": "INSERT INTO PV (ID, V, NOTE) VALUES (?, ?, 'n')", "params": ["i%d" % i, v]})
            requests.append({"sql": "INSERT INTO PV (ID, V) VALUES (?, ?)", "params": ["j%d" % i, v]})
            requests.append({"sql": "INSERT INTO PV (ID, V, NOTE) VALUES (?, 'x', 'n')", "params": ["u%d" % i]})
            requests.append({"sql": "UPDATE PV SET V = ? WHERE ID = ?", "params": [v, "u%d" % i]})
        requests.append({"sql": "SELECT ID, V FROM PV ORDER BY ID"})
        requests += [{"sql": "SELECT ID FROM PV WHERE V = ? AND NOTE = 'n' ORDER BY ID", "params": [v]}
                     for v in values]
        answers = self.pyodbc(requests)
        changes = answers[1:1 + 4 * len(values)]
        self.assertEqual(changes, [{"count": 1}] * len(changes))
        stored = answers[1 + 4 * len(values)]["rows"]
        expected = sorted([["%s%d" % (k, i), v] for i, v in enumerate(values) for k in "iju"])
        self.assertEqual(sorted(stored), expected)
        for i, (v, answer) in enumerate(zip(values, answers[2 + 4 * len(values):])):
            self.assertEqual(answer, {"rows": [["i%d" % i], ["u%d" % i]]}, v)
        # What a user types keeps its meaning: a backslash before a quote still escapes it, a doubled quote is
        # one, and #X'...' is the same exact text by its bytes.
        out = self.console(["INSERT INTO PV (ID, V) VALUES ('t1', 'it\\'s')",
                            "INSERT INTO PV (ID, V) VALUES ('t2', 'O''Brien')",
                            "INSERT INTO PV (ID, V) VALUES ('t3', #X'433A5C')",
                            "SELECT ID, V FROM PV WHERE ID > 't' ORDER BY ID"])
        self.assertIn("ID: t1\nV: it\\'s\n", out)
        self.assertIn("ID: t2\nV: O'Brien\n", out)
        self.assertIn("ID: t3\nV: C:\\\n", out)

    def test_nesting_deeper_than_a_search_is_refused_by_name(self):
        def nested(depth):
            # N = 1 OR (N = 2 AND (N = 3 OR (...))): every level changes the operator.
            text = "N = %d" % depth
            for level in range(depth - 1, 0, -1):
                text = "N = %d %s (%s)" % (level, "OR" if level % 2 else "AND", text)
            return text

        answers = self.pyodbc([{"sql": "CREATE TABLE DEEP (N INTEGER)"},
                               {"sql": "INSERT INTO DEEP (N) VALUES (1)"},
                               {"sql": "SELECT N FROM DEEP WHERE %s" % nested(60)},
                               {"sql": "SELECT N FROM DEEP WHERE %s" % nested(150)},
                               {"sql": "DELETE FROM DEEP WHERE %s" % nested(150)},
                               {"sql": "SELECT N FROM DEEP WHERE %sN = 1%s" % ("(" * 5000, ")" * 5000)},
                               {"sql": "SELECT N FROM DEEP WHERE %sN = 1%s" % ("(" * 500, ")" * 500)},
                               {"sql": "SELECT N FROM DEEP"}])
        self.assertEqual(answers[2], {"rows": [[1]]})
        self.assertIn(NESTED_TOO_DEEPLY, answers[3]["error"])
        self.assertIn(NESTED_TOO_DEEPLY, answers[4]["error"])
        self.assertIn(STATEMENT_TOO_DEEP, answers[5]["error"])
        self.assertNotIn("memory exhausted", answers[5]["error"])
        self.assertEqual(answers[6], {"rows": [[1]]})
        self.assertEqual(answers[7], {"rows": [[1]]}, "the refused DELETE removed nothing")


class ValuesIntoColumns(unittest.TestCase):
    """Every value on its way into a column, through pyodbc and the client console over a UTF-8 home: a
    text's line ends come back as stored from a constant, an aggregate and a scalar subselect; a value read
    by a subselect meets the checks its literal meets; an explicit NULL for a NOT NULL column is refused
    though the column has a DEFAULT; a double-quoted column name as a SET value copies that column; bytes
    that are no UTF-8 are refused; a quoted number is a number for a NUMERIC column in INSERT as in UPDATE."""

    console = SqlValues.console
    pyodbc = SqlValues.pyodbc

    @classmethod
    def setUpClass(cls):
        # The home is made, and zdbsd started, with this character set.
        os.environ["ZDBS_CHARS"] = "UTF"
        try:
            cls.odbc = OdbcEnv([])
        finally:
            del os.environ["ZDBS_CHARS"]
        cls.tmp = tempfile.mkdtemp(prefix="sqlvalues")

    @classmethod
    def tearDownClass(cls):
        cls.odbc.close()
        subprocess.run(["rm", "-rf", cls.tmp])

    def test_values_into_columns(self):
        out_of_range = ('Value 12345678901 for column "N" is out of range: an INTEGER holds -2147483648 to '
                        '2147483647.')
        null_for_k = 'NULL cannot be stored in the NOT NULL column "K".'
        # (the error's text as pyodbc gives it escapes the apostrophe of "home's")
        not_utf8 = 'character set, UTF-8: byte 1 (0xFF) starts no character.'

        stored = " p\r\nq \n"
        # (request, what must be in the answer: its rows, its count, or its error's SQLSTATE and text)
        cases = [
            ({"sql": "CREATE TABLE W (ID INTEGER, N INTEGER, A NUMERIC(9,2), BIG NUMERIC, T VARCHAR(20), "
                     "CODE VARCHAR(5), CITY VARCHAR(10), K INTEGER DEFAULT 7 NOT NULL)"}, {"count": -1}),
            ({"sql": "INSERT INTO W (ID, BIG, T, CODE, CITY, K) VALUES (1, 12345678901, ?, 'x', 'old', 1)",
              "params": [stored]}, {"count": 1}),
            # line ends and blanks of a value without paragraphs
            ({"sql": "SELECT 'a\nb', ' ', 'x\r\n' FROM W"}, {"rows": [["a\nb", " ", "x\r\n"]]}),
            ({"sql": "SELECT MIN(T), MAX(T) FROM W"}, {"rows": [[stored, stored]]}),
            ({"sql": "SELECT (SELECT T FROM W WHERE ID = 1) FROM W"}, {"rows": [[stored]]}),
            # an integer beyond 32 bits read by a subselect
            ({"sql": "UPDATE W SET N = (SELECT BIG FROM W WHERE ID = 1)"}, {"error": ["22003", out_of_range]}),
            ({"sql": "INSERT INTO W (ID, N, K) SELECT 2, BIG, 1 FROM W"}, {"error": ["22003", out_of_range]}),
            ({"sql": "SELECT SUM(N) FROM W"}, {"rows": [[None]]}),
            # an explicit NULL for a NOT NULL column with a DEFAULT
            ({"sql": "INSERT INTO W (ID, K) VALUES (3, NULL)"}, {"error": ["23000", null_for_k]}),
            ({"sql": "INSERT INTO W (ID, K) VALUES (3, ?)", "params": [None]}, {"error": ["23000", null_for_k]}),
            ({"sql": "INSERT INTO W (ID) VALUES (3)"}, {"count": 1}),
            ({"sql": "SELECT K FROM W WHERE ID = 3"}, {"rows": [[7]]}),
            # a double-quoted column name as a SET value
            ({"sql": "UPDATE W SET CITY = \"CODE\" WHERE \"CODE\" = 'x'"}, {"count": 1}),
            ({"sql": "SELECT CITY FROM W WHERE ID = 1"}, {"rows": [["x"]]}),
            # bytes that are no UTF-8
            ({"sql": "INSERT INTO W (ID, K, T) VALUES (4, 1, #X'FF')"}, {"error": ["HY000", not_utf8]}),
            ({"sql": "UPDATE W SET T = #X'FF' WHERE ID = 1"}, {"error": ["HY000", not_utf8]}),
            # a quoted number for a NUMERIC column, as pyodbc sends a decimal written as text
            ({"sql": "INSERT INTO W (ID, K, A) VALUES (5, 1, '12.50')"}, {"count": 1}),
            ({"sql": "INSERT INTO W (ID, K, A) VALUES (6, 1, ?)", "params": ["12.50"]}, {"count": 1}),
            ({"sql": "UPDATE W SET A = ? WHERE ID = 1", "params": ["12.50"]}, {"count": 1}),
            ({"sql": "INSERT INTO W (ID, K, A) VALUES (7, 1, 'twelve')"},
             {"error": ["HY000", 'Value for column #3 "A" must be a numeric constant.']}),
            ({"sql": "SELECT ID, A FROM W WHERE A > 0 ORDER BY ID"}, {"rows": [[1, 12.5], [5, 12.5], [6, 12.5]]}),
        ]
        answers = self.pyodbc([request for request, _ in cases])
        for (request, expected), answer in zip(cases, answers):
            with self.subTest(request["sql"]):
                if "error" in expected:
                    state, text = expected["error"]
                    self.assertIn("error", answer)
                    self.assertIn("[%s]" % state, answer["error"])
                    self.assertIn(text, answer["error"])
                elif expected.get("count") == -1:
                    self.assertNotIn("error", answer)
                else:
                    self.assertEqual(answer, expected)
        # Bytes an application hands over as its text, which the driver writes by their digits (#X'...')
        # since they end in a backslash: refused as no UTF-8 as well.
        run = self.odbc.python(
            "import os, pyodbc\n"
            "db = pyodbc.connect(os.environ['ZARN_TEST_CONNECTION'], autocommit=True)\n"
            "db.setencoding(encoding='latin-1')\n"
            "try:\n"
            "    db.cursor().execute('INSERT INTO W (ID, K, T) VALUES (8, 1, ?)', '\\xff\\\\')\n"
            "    print('stored')\n"
            "except pyodbc.Error as e:\n"
            "    print(e.args[0], e.args[1])\n",
            ZARN_TEST_CONNECTION="DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=%s;PWD=%s" % (
                DRIVER, self.odbc.port, OdbcEnv.ADMIN, OdbcEnv.PASSWORD))
        out = run.stdout.decode("utf-8", "replace")
        self.assertTrue(out.startswith("HY000 "), out + run.stderr.decode("utf-8", "replace"))
        self.assertIn(not_utf8, out)
        # The client console shows the same line ends and blanks.
        out = self.console(["SELECT 'a\nb' AS C, ' ' AS B FROM W WHERE ID = 1",
                            "SELECT MIN(T) AS M FROM W",
                            "SELECT (SELECT T FROM W WHERE ID = 1) AS S FROM W WHERE ID = 1"])
        self.assertTrue(out.endswith("Ok - at end.\n"), out)
        self.assertIn("C: a\nb\nB:  \n", out)
        self.assertIn("M: %s\n" % stored, out)
        self.assertIn("S: %s\n" % stored, out)


if __name__ == "__main__":
    unittest.main()
