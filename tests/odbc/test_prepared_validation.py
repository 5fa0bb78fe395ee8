"""A prepared statement is validated once: through Debian's pyodbc (under /usr/bin/python3) and the Driver
Manager against a real zdbsd, N executions of one prepared SELECT, INSERT, UPDATE or DELETE with other
parameter values each are parsed and validated by the engine once, and each answers as a statement of its
own would, refusals of values included, leaving the rows a run validating each text leaves. A parameter of
another type, another session, or a definition changed by another session makes it validated anew.

The engine's own log (ZARNSQL_LOG=5 in the home's settings, written into the server's temporary
directory) tells each parse of a statement text and each run of a SELECT validated before.
"""

import glob
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

ROWS = 50
POINT = "SELECT ID, NAME FROM PT WHERE ID = ?"

WORKER = r"""
import json, os, pyodbc
a = pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"], autocommit=True)
cur = a.cursor()
cur.execute("CREATE TABLE PT (ID INTEGER NOT NULL, NAME VARCHAR(20))")
for i in range(1, %(rows)d + 1):
    cur.execute("INSERT INTO PT VALUES (%%d, 'name %%d')" %% (i, i))
seen = {}
def point(c, value):
    return [list(r) for r in c.execute(%(point)r, value).fetchall()]
seen["ints"] = [point(cur, k) for k in range(1, %(rows)d + 3)]
seen["text"] = point(cur, "7")
seen["int again"] = point(cur, 8)
b = pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"], autocommit=True)
seen["other session"] = point(b.cursor(), 9)
b.cursor().execute("CREATE TABLE NEWER (A INTEGER)")
seen["after a definition"] = point(cur, 10)
print(json.dumps(seen))
"""


# Prepared changes, each run with the values of its steps: on one connection, where the engine keeps what it
# validated, or each step on a connection of its own, where every text is validated anew. The values of
# some steps must be refused: a text too long for its column, a quoted number that is none, a date that is
# none; a key no row has changes nothing.
INSERT = "INSERT INTO CH VALUES (?, ?, ?, ?)"
UPDATE = "UPDATE CH SET NAME = ?, BORN = ? WHERE ID = ?"
DELETE = "DELETE FROM CH WHERE ID = ? OR NAME = ?"
LIKE = "SELECT ID, NAME FROM CH WHERE NAME LIKE ? ORDER BY ID"
LIST = "SELECT ID FROM CH WHERE ID = ? OR ID = ? OR ID = ? ORDER BY ID"
JOIN = "SELECT A.ID, B.NAME FROM CH A, CH B WHERE A.ID = B.ID AND A.ID > ? AND B.NAME LIKE ? ORDER BY A.ID"
STATEMENTS = (INSERT, UPDATE, DELETE, LIKE, LIST, JOIN)
CHANGES = ([[INSERT, [1, "ab", "12.5", "2020-01-31"]],
            [INSERT, [2, "toolong", "1", "2020-02-01"]],
            [INSERT, [3, "c", "1x", "2020-02-01"]],
            [INSERT, [4, "d", "2.25", "2023-02-29"]],
            [INSERT, [5, "it's", "3", "1999-12-31"]]]
           + [[INSERT, [k, "n%d" % k, "%d.5" % k, "2001-01-%02d" % (k - 5)]] for k in range(6, 30)]
           + [[INSERT, [30, "", "0", "49-06-15"]],
              [UPDATE, ["zz", "2024-02-29", 1]],
              [UPDATE, ["toolong", "2024-02-28", 5]],
              [UPDATE, ["q", "no", 6]],
              [UPDATE, ["w", "2001-01-01", 12345]],
              [UPDATE, ["", "2002-02-02", 7]],
              [DELETE, [8, "none"]],
              [DELETE, [12345, "w"]],
              [DELETE, [9, "it's"]]]
           + [[LIKE, [pattern]] for pattern in ("n1%", "%5", "n2_", "", "z%")]
           + [[LIST, values] for values in ([10, 12, 14], [1, 2, 3], [29, 7, 30])]
           + [[JOIN, [key, "n2%"]] for key in (10, 20, 25)])


CHANGE_WORKER = r"""
import json, os, pyodbc
connection = os.environ["ZARN_TEST_CONNECTION"]
steps = json.loads(os.environ["ZARN_TEST_STEPS"])
keep = os.environ["ZARN_TEST_MODE"] == "keep"
first = pyodbc.connect(connection, autocommit=True)
first.cursor().execute("CREATE TABLE CH (ID INTEGER NOT NULL, NAME VARCHAR(5), AMT NUMERIC(8,2), BORN DATE)")
answers = []
for sql, values in steps:
    c = first if keep else pyodbc.connect(connection, autocommit=True)
    cur = c.cursor()
    try:
        cur.execute(sql, *values)
        if sql.startswith("SELECT"):
            answers.append(["rows", [[str(v) for v in r] for r in cur.fetchall()]])
        else:
            answers.append(["done", cur.rowcount])
    except pyodbc.Error as e:
        answers.append(["refused"] + [str(a) for a in e.args])
    if not keep:
        c.close()
rows = [[str(v) for v in r] for r in first.cursor().execute("SELECT * FROM CH ORDER BY ID, NAME").fetchall()]
first.cursor().execute("DROP TABLE CH")
print(json.dumps({"answers": answers, "rows": rows}))
"""


class PreparedValidationTest(unittest.TestCase):
    def setUp(self):
        self.logs = tempfile.mkdtemp(prefix="zarnlogs")
        self.saved = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = self.logs  # the server's, where the engine writes its log
        from odbc_env import OdbcEnv
        try:
            self.odbc = OdbcEnv(["t1.fixture"])
        finally:
            if self.saved is None:
                del os.environ["TMPDIR"]
            else:
                os.environ["TMPDIR"] = self.saved
        conf = os.path.join(self.odbc.dir, "home", "conf")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "zdbs.conf"), "w") as f:
            f.write("ZARNSQL_LOG=5\n")

    def tearDown(self):
        self.odbc.close()
        shutil.rmtree(self.logs, ignore_errors=True)

    def log_lines(self, text):
        count = 0
        for path in glob.glob(os.path.join(self.logs, "sqlfilter*.log")):
            with open(path, errors="replace") as f:
                count += sum(1 for line in f if text in line)
        return count

    def test_a_prepared_select_is_validated_once(self):
        run = self.odbc.python(WORKER % {"rows": ROWS, "point": POINT},
                               ZARN_TEST_CONNECTION="DSN=%s;UID=%s;PWD=%s" % (self.odbc.DSN, self.odbc.ADMIN,
                                                                              self.odbc.PASSWORD))
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        seen = json.loads(run.stdout)
        self.assertEqual(seen["ints"], [[[k, "name %d" % k]] if k <= ROWS else [] for k in range(1, ROWS + 3)])
        self.assertEqual(seen["text"], [[7, "name 7"]])
        self.assertEqual(seen["int again"], [[8, "name 8"]])
        self.assertEqual(seen["other session"], [[9, "name 9"]])
        self.assertEqual(seen["after a definition"], [[10, "name 10"]])

        parsed = self.log_lines('Parsing SQL statement "SELECT ID, NAME FROM PT WHERE ID =')
        reused = self.log_lines("Running the SELECT validated before for a text of its shape.")
        # Validated: the first execution, the text parameter (a literal of another kind), the other
        # session's, and the first after the definition changed. Every other execution ran the statement
        # validated before.
        self.assertEqual(parsed, 4)
        self.assertEqual(reused, (ROWS + 2 - 1) + 1)

    def test_prepared_changes_are_validated_once(self):
        connection = "DSN=%s;UID=%s;PWD=%s" % (self.odbc.DSN, self.odbc.ADMIN, self.odbc.PASSWORD)

        def run(mode):
            done = self.odbc.python(CHANGE_WORKER, ZARN_TEST_CONNECTION=connection, ZARN_TEST_MODE=mode,
                                    ZARN_TEST_STEPS=json.dumps(CHANGES))
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            return json.loads(done.stdout)

        def counts():
            parsed = {sql: self.log_lines('Parsing SQL statement "%s' % sql.split("?")[0]) for sql in STATEMENTS}
            reused = {kind: self.log_lines("Running the %s validated before for a text of its shape." % kind)
                      for kind in ("INSERT", "UPDATE", "DELETE", "SELECT")}
            return parsed, reused

        executions = {sql: sum(1 for step in CHANGES if step[0] == sql) for sql in STATEMENTS}
        later = {kind: sum(executions[sql] - 1 for sql in STATEMENTS if sql.startswith(kind))
                 for kind in ("INSERT", "UPDATE", "DELETE", "SELECT")}
        kept = run("keep")
        parsed_kept, reused_kept = counts()
        anew = run("anew")
        parsed_anew, reused_anew = counts()
        # Every answer, refusals included, and the rows after the changes are those of texts validated anew.
        self.assertEqual(kept, anew)
        refused = [answer[1] for answer in kept["answers"] if answer[0] == "refused"]
        self.assertEqual(len(refused), 5, kept["answers"])
        self.assertEqual(kept["answers"][0], ["done", 1])
        self.assertEqual(kept["rows"][:3], [["1", "zz", "12.5", "2024-02-29"], ["6", "n6", "6.5", "2001-01-01"],
                                            ["7", "None", "7.5", "2002-02-02"]])
        self.assertIn(["rows", [["15", "n15"], ["25", "n25"]]], kept["answers"])
        self.assertIn(["rows", [["7"], ["29"], ["30"]]], kept["answers"])
        self.assertIn(["rows", [["26", "n26"], ["27", "n27"], ["28", "n28"], ["29", "n29"]]], kept["answers"])
        for sql in STATEMENTS:
            # Kept: validated at the first execution alone; each on a connection of its own: every time.
            self.assertEqual(parsed_kept[sql], 1, sql)
            self.assertEqual(parsed_anew[sql], 1 + executions[sql], sql)
        # Every other execution of the kept run ran the statement validated before; none of the other run.
        self.assertEqual(reused_kept, later)
        self.assertEqual(reused_anew, later)

if __name__ == "__main__":
    unittest.main()
