"""The driver under the tools users run with unixODBC. The configuration is made as a user makes it: the
driver registered by zdrvsetup64, the data source added with odbcinst -i -s, all in a temporary ODBCSYSINI
and ODBCINI. Then isql runs a script (statements, a SELECT, help and help TABLE), iusql the same SELECT
through the wide calls, isql -k a connection string, Debian's pyodbc (under /usr/bin/python3, its
default settings: pyodbc_checks.py) its usual calls, and odbc_client, a C program linked with -lodbc,
connects with SQLDriverConnect, uses arrays of parameters and rows and data at execution, and reads a
diagnostic record."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from odbc_env import DEADLINE, DRIVER, OdbcEnv  # noqa: E402

PREFIX = "[Pelmor][ZARNsql driver]"
HERE = os.path.dirname(os.path.abspath(__file__))

SCRIPT = """CREATE TABLE TOOLS (ID INTEGER NOT NULL, NAME VARCHAR(40), PRICE NUMERIC, BORN DATE)
INSERT INTO TOOLS (ID, NAME, PRICE, BORN) VALUES (1, 'Ann''s', 2.5, '1999-12-31')
INSERT INTO TOOLS (ID, NAME, PRICE, BORN) VALUES (2, 'Grüße €', 10, '2024-02-29')
INSERT INTO TOOLS (ID) VALUES (3)
SELECT ID, NAME AS TITLE, PRICE, BORN FROM TOOLS ORDER BY ID
help
help TOOLS
"""
SELECT_HEADER = ["ID", "TITLE", "PRICE", "BORN"]
SELECT_ROWS = [["1", "Ann's", "2.50", "1999-12-31"], ["2", "Grüße €", "10", "2024-02-29"], ["3", "", "", ""]]
TABLES_HEADER = ["TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"]
COLUMNS_HEADER = ["TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                  "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS",
                  "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION",
                  "IS_NULLABLE"]


def tables_of(output):
    """The tables isql draws: for each, its header and its rows, every cell stripped."""
    tables, current, rule = [], None, 0
    for line in output.splitlines():
        if line.startswith("+-"):
            rule += 1
            if rule % 3 == 1:
                current = {"header": None, "rows": []}
                tables.append(current)
        elif line.startswith("|") and current is not None:
            cells = [cell.strip() for cell in line.strip()[1:-1].split("|")]
            if current["header"] is None:
                current["header"] = cells
            else:
                current["rows"].append(cells)
    return tables


class DriverManagerTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.odbc = OdbcEnv(["t1.fixture", "books.fixture"], installed=True)

    @classmethod
    def tearDownClass(cls):
        cls.odbc.close()

    def tool(self, args, script="", **extra):
        run = subprocess.run(args, env=self.odbc.env(**extra), input=script.encode("utf-8"),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
        return run.returncode, run.stdout

    def connection_string(self):
        return "DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=%s;PWD=%s" % (DRIVER, self.odbc.port, OdbcEnv.ADMIN,
                                                                          OdbcEnv.PASSWORD)

    def test_installed_as_a_user_installs_it(self):
        code, out = self.tool(["odbcinst", "-q", "-d"])
        self.assertEqual(out.decode().splitlines(), ["[%s]" % DRIVER])
        code, out = self.tool(["odbcinst", "-q", "-s"])
        self.assertEqual(out.decode().splitlines(), ["[%s]" % OdbcEnv.DSN])

    def test_isql_loads_the_driver(self):
        # Interactive mode (no -b): isql says "Connected!" once the connect succeeded.
        code, out = self.tool(["/usr/bin/isql", "-v", OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD], "quit\n")
        out = out.decode("utf-8", "replace")
        if code != 0:
            self.assertIn(PREFIX, out)
            self.assertNotIn("[IM0", out, "the Driver Manager could not load the driver")
        else:
            self.assertIn("Connected!", out)

    def test_pyodbc_loads_the_driver(self):
        code = ("import pyodbc\n"
                "try:\n"
                "    pyodbc.connect('DSN=%s;UID=%s;PWD=%s').close()\n"
                "    print('connected')\n"
                "except pyodbc.Error as e:\n"
                "    print(e)\n" % (OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD))
        run = self.odbc.python(code)
        out = run.stdout.decode("utf-8", "replace")
        self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace"))
        if out.strip() != "connected":
            self.assertIn(PREFIX, out)
            self.assertNotIn("IM0", out, "the Driver Manager could not load the driver")

    def test_isql_runs_a_script(self):
        code, out = self.tool(["/usr/bin/isql", "-b", "-v", OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD],
                              SCRIPT)
        out = out.decode("utf-8")
        self.assertEqual(code, 0, out)
        self.assertNotIn("[ISQL]ERROR", out)
        self.assertEqual(out.count("SQLRowCount returns 1"), 3, out)
        select, tables, columns = tables_of(out)
        self.assertEqual(select["header"], SELECT_HEADER)
        self.assertEqual(select["rows"], SELECT_ROWS)
        self.assertIn("3 rows fetched", out)

        self.assertEqual(tables["header"], TABLES_HEADER)
        for name in ("T1", "AUTHORS", "BOOKS", "TOOLS"):
            self.assertIn(["", OdbcEnv.ADMIN, name, "TABLE", ""], tables["rows"])

        self.assertEqual(columns["header"], COLUMNS_HEADER)
        self.assertEqual([[r[2], r[3], r[4], r[5], r[10], r[16], r[17]] for r in columns["rows"]],
                         [["TOOLS", "ID", "4", "INTEGER", "0", "1", "NO"],
                          ["TOOLS", "NAME", "12", "VARCHAR", "1", "2", "YES"],
                          ["TOOLS", "PRICE", "6", "NUMERIC", "1", "3", "YES"],
                          ["TOOLS", "BORN", "91", "DATE", "1", "4", "YES"]])

    def test_iusql_runs_the_select(self):
        # T1 of the fixture holds (7, 'Ann & Bo') and (8, NULL).
        code, out = self.tool(["/usr/bin/iusql", "-b", "-v", OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD],
                              "SELECT ID, NAME AS TITLE FROM T1 WHERE ID < 10 ORDER BY ID\n"
                              "SELECT TITLE FROM BOOKS WHERE ID = 1\n")
        # iusql writes each wide character as its low byte: Latin-1 text comes out as Latin-1.
        out = out.decode("latin-1")
        self.assertEqual(code, 0, out)
        t1, books = tables_of(out)
        self.assertEqual(t1, {"header": ["ID", "TITLE"], "rows": [["7", "Ann & Bo"], ["8", ""]]})
        self.assertEqual(len(books["rows"]), 1)

        # The text of the wide calls: characters beyond ASCII arrive as themselves.
        code, _ = self.tool(["/usr/bin/isql", "-b", OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD],
                            "INSERT INTO T1 (ID, NAME) VALUES (30, 'Grüße Ångström')\n")
        self.assertEqual(code, 0)
        code, out = self.tool(["/usr/bin/iusql", "-b", "-d|", OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD],
                              "SELECT NAME FROM T1 WHERE ID = 30\n")
        self.assertEqual(out.decode("latin-1").strip(), "Grüße Ångström")

    def test_isql_with_a_connection_string(self):
        code, out = self.tool(["/usr/bin/isql", "-b", "-v", "-k", self.connection_string()],
                              "SELECT ID, NAME FROM T1 WHERE ID < 10 ORDER BY ID\n")
        out = out.decode("utf-8")
        self.assertEqual(code, 0, out)
        self.assertEqual(tables_of(out), [{"header": ["ID", "NAME"], "rows": [["7", "Ann & Bo"], ["8", ""]]}])

    def test_pyodbc_with_its_default_settings(self):
        connection = "DSN=%s;UID=%s;PWD=%s" % (OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD)
        run = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "pyodbc_checks.py"), "-v"],
                             env=self.odbc.env(ZARN_TEST_CONNECTION=connection), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
        out = run.stdout.decode("utf-8", "replace")
        self.assertEqual(run.returncode, 0, out)
        self.assertIn("OK", out)

    def test_a_c_program(self):
        code, out = self.tool([os.path.join(os.environ.get("ZARN_BIN", "."), "odbc_client"),
                               "DSN=%s;UID=%s;PWD=%s" % (OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD)])
        out = out.decode("utf-8")
        self.assertEqual(code, 0, out)
        completed = "DSN=%s;SERVER=127.0.0.1;SERVICE=%d;UID=%s;PWD=%s" % (
            OdbcEnv.DSN, self.odbc.port, OdbcEnv.ADMIN, OdbcEnv.PASSWORD)
        rowsets = ["3 rows: 1 name '1', 2 NULL, 3 name '3'", "3 rows: 4 name '4', 5 name '5', 6 name '6'",
                   "1 rows: 7 name '7'"]
        self.assertEqual(out.splitlines(), [
            "connected: %s (%d)" % (completed, len(completed)),
            "parameter arrays: rc=0 processed=7 status=0,0,0,0,0,0,0 rows=7",
            "data at execution: execute=99 token=ours pieces=9 rows=1",
            "read back: 60004 characters, the same"]
            + ["by column: " + r for r in rowsets] + ["by row: " + r for r in rowsets] + [
            'bad statement: rc=-1 HY000 %sTable "NOSUCH" does not exist.' % PREFIX,
            "disconnected"])


if __name__ == "__main__":
    unittest.main()
