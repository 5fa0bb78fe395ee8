"""The driver's log of a whole session, line for line. isql runs a script (a table made and filled, a SELECT,
the catalog through help, a bad statement) and Debian's pyodbc its usual calls (parameters, fetching, the
description, a long value, a diagnostic), each with ZSQL_LOGLEVEL=5 and ZSQL_LOGFILE set; every line the
driver writes, without its time stamp and with the server's port and the temporary paths put as names, is
compared with driver_log.expected, so a line that goes missing, doubles, moves or changes its text fails.

With ZARN_DRIVER_LOG_OUT=<file> the lines of this run are also written there (to record a new expectation
after a deliberate change of the log).
"""

import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from odbc_env import DEADLINE, DRIVER, OdbcEnv  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "driver_log.expected")

ISQL_SCRIPT = """CREATE TABLE LOGGED (ID INTEGER NOT NULL, NAME VARCHAR(40), PRICE NUMERIC, NOTES LONG VARCHAR)
INSERT INTO LOGGED (ID, NAME, PRICE, NOTES) VALUES (1, 'Ann''s', 2.5, 'first')
INSERT INTO LOGGED (ID, NAME) VALUES (2, 'Grüße €')
UPDATE LOGGED SET PRICE = 7 WHERE ID = 2
SELECT ID, NAME AS TITLE, PRICE, NOTES FROM LOGGED ORDER BY ID
SELECT * FROM NOSUCH
help LOGGED
DELETE FROM LOGGED WHERE ID = 2
"""

PYODBC_SCRIPT = r"""
import os, pyodbc
db = pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"])
c = db.cursor()
c.execute("INSERT INTO LOGGED (ID, NAME, NOTES) VALUES (?, ?, ?)", 3, "O'Brien", "x" * 3000)
print(c.rowcount)
c.execute("SELECT ID, NAME, NOTES FROM LOGGED WHERE ID >= ? ORDER BY ID", 1)
print([d[0] for d in c.description])
print([(r[0], r[1], len(r[2] or "")) for r in c.fetchall()])
c.execute("SELECT COUNT(*) FROM LOGGED")
print(c.fetchone()[0])
print(sorted(t.table_name for t in c.tables(table="LOGGED")))
print([col.column_name for col in c.columns(table="LOGGED")])
for call in (lambda: c.primaryKeys("LOGGED"), lambda: c.statistics("LOGGED"), lambda: c.rowIdColumns("LOGGED"),
             lambda: c.getTypeInfo(pyodbc.SQL_VARCHAR)):
    try:
        print(len(call().fetchall()))
    except pyodbc.Error as e:
        print(e.args[0])
print(db.getinfo(pyodbc.SQL_DRIVER_ODBC_VER))
c.execute("SELECT ID FROM LOGGED")
c.cancel()
try:
    c.execute("SELECT NOPE FROM LOGGED")
except pyodbc.Error as e:
    print(e.args[0])
c.close()
db.close()
"""


# What each level provokes, through pyodbc and the real Driver Manager: a connect to a port where nothing
# listens (with the password in the string), a connect, an option value the driver changes, a statement, a
# failing statement and a disconnect.
LEVELS_SCRIPT = r"""
import os, pyodbc
try:
    pyodbc.connect(os.environ["ZARN_TEST_REFUSED"])
except pyodbc.Error as e:
    print(e.args[0])
db = pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"])
db.set_attr(10014, 1)  # SQL_ATTR_METADATA_ID: only SQL_FALSE is taken (01S02)
c = db.cursor()
print(c.execute("SELECT ID FROM T1 WHERE ID = 7").fetchall())
try:
    c.execute("SELECT * FROM NOSUCH")
except pyodbc.Error as e:
    print(e.args[0])
db.close()
"""
# Per level word: a line each level from its own on must hold (the level word and a text of the line).
LEVEL_LINES = [
    (1, "FATAL", "08001 [Pelmor][ZARNsql driver]Unable to establish connection to 127.0.0.1 port <refused>"),
    (2, "ERROR", 'Table "NOSUCH" does not exist.'),
    (3, "WARNING", "01S02 [Pelmor][ZARNsql driver]Option value changed"),
    (4, "INFO", "Connected to host 127.0.0.1, service <port>, as user admin"),
    (4, "INFO", "ZSqlExecute: Statement: SELECT ID FROM T1 WHERE ID = 7"),
    (4, "INFO", "SQLDisconnect: Disconnected"),
]
LEVEL_WORDS = ["FATAL", "ERROR", "WARNING", "INFO", "DEBUG"]


def log_lines(path, odbc):
    """The log's lines without their time stamps, with the run's port and temporary directory named."""
    lines = []
    with open(path, "rb") as f:
        for raw in f.read().decode("utf-8", "replace").splitlines():
            line = re.sub(r"^\[[^\]]*?(\w+)\] ", r"\1 ", raw)
            line = line.replace(odbc.dir, "<dir>")
            line = re.sub(r"\b%d\b" % odbc.port, "<port>", line)
            lines.append(line)
    return lines


class DriverLog(unittest.TestCase):
    def test_log_of_an_isql_and_a_pyodbc_session(self):
        # The data source names the log too: a connection sets the logger from its data source.
        logs = tempfile.mkdtemp(prefix="zarnodbclog")
        log = os.path.join(logs, "driver.log")
        try:
            self.run_session(log)
        finally:
            subprocess.run(["rm", "-rf", logs])

    def test_each_level_logs_its_own_lines(self):
        free = socket.socket()
        free.bind(("127.0.0.1", 0))
        refused = free.getsockname()[1]
        free.close()
        logs = tempfile.mkdtemp(prefix="zarnodbclevels")
        try:
            with OdbcEnv(["t1.fixture"]) as odbc:
                for level in range(0, 5):
                    with self.subTest(level=level):
                        log = os.path.join(logs, "level%d.log" % level)
                        py = odbc.python(LEVELS_SCRIPT, ZSQL_LOGLEVEL=level, ZSQL_LOGFILE=log,
                                         ZARN_TEST_REFUSED="DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=admin;PWD=%s"
                                         % (DRIVER, refused, OdbcEnv.PASSWORD),
                                         ZARN_TEST_CONNECTION="DSN=%s;UID=%s;PWD=%s"
                                         % (OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD))
                        self.assertEqual(py.returncode, 0, py.stderr.decode("utf-8", "replace"))
                        self.assertEqual(py.stdout.decode().split("\n")[0], "08001")
                        if level == 0:
                            self.assertFalse(os.path.exists(log) and os.path.getsize(log) > 0)
                            continue
                        got = [line.replace(str(refused), "<refused>") for line in log_lines(log, odbc)]
                        text = "\n".join(got)
                        self.assertNotIn(OdbcEnv.PASSWORD, text)
                        words = {line.split(" ", 1)[0] for line in got}
                        self.assertLessEqual(words, set(LEVEL_WORDS[:level]), text)
                        for at, word, part in LEVEL_LINES:
                            found = any(line.startswith(word + " ") and part in line for line in got)
                            self.assertEqual(found, level >= at, "%s %r at level %d:\n%s" % (word, part, level, text))
        finally:
            subprocess.run(["rm", "-rf", logs])

    def run_session(self, log):
        with OdbcEnv(["t1.fixture"], extra_dsn_lines="LogLevel=5\nLogFile=%s\n" % log) as odbc:
            logged = {"ZSQL_LOGLEVEL": 5, "ZSQL_LOGFILE": log}
            run = subprocess.run(["/usr/bin/isql", "-b", "-v", OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD],
                                 env=odbc.env(**logged), input=ISQL_SCRIPT.encode("utf-8"),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
            out = run.stdout.decode("utf-8", "replace")
            self.assertIn('Table "NOSUCH" does not exist', out)
            connection = "DSN=%s;UID=%s;PWD=%s" % (OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD)
            py = odbc.python(PYODBC_SCRIPT, ZARN_TEST_CONNECTION=connection, **logged)
            self.assertEqual(py.returncode, 0, py.stderr.decode("utf-8", "replace"))
            self.assertIn("(3, \"O'Brien\", 3000)", py.stdout.decode("utf-8", "replace"))
            client = subprocess.run([os.path.join(os.environ.get("ZARN_BIN", "."), "odbc_client"), connection],
                                    env=odbc.env(**logged), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=DEADLINE)
            self.assertEqual(client.returncode, 0, client.stdout.decode("utf-8", "replace"))
            got = log_lines(log, odbc)
            got = [line.replace(log, "<log>") for line in got]
        self.assertNotIn(OdbcEnv.PASSWORD, "\n".join(got))
        if os.environ.get("ZARN_DRIVER_LOG_OUT"):
            with open(os.environ["ZARN_DRIVER_LOG_OUT"], "w") as f:
                f.write("\n".join(got) + "\n")
        with open(EXPECTED, encoding="utf-8") as f:
            expected = f.read().splitlines()
        self.maxDiff = None
        self.assertEqual(got, expected)


if __name__ == "__main__":
    unittest.main()
