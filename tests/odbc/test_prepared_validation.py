"""A prepared statement is validated once: through Debian's pyodbc (under /usr/bin/python3) and the Driver
Manager against a real zdbsd, N executions of one prepared SELECT with other parameter values each are
parsed and validated by the engine once, and each answers as a statement of its own would. A parameter of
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


if __name__ == "__main__":
    unittest.main()
