"""What a program learns from the two refusals it may meet while another writer holds the home's write lock,
through Debian's pyodbc (under /usr/bin/python3, autocommit) against a real zdbsd:

- the server's busy refusal (the statement waited the busy time-out, ZDBS_BUSY_TIMEOUT, and changed
  nothing) is SQLSTATE 40001: the connection lives, and the same statement run again once the lock is free
  changes the row;
- the driver's own deadline (`cnxn.timeout`, shorter than the busy time-out) is HYT00: the connection is
  closed (the next call is 08S01), and the statement, still waiting in the server, is made once the lock is
  free.

The lock is held by another process, this test, through Python's sqlite3 on the home's database (BEGIN
IMMEDIATE), from before the statement is sent until the worker has its answer: the refusal is certain,
not a race. Run as a worker, this file takes its part ("busy" or "deadline").
"""

import json
import os
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Long enough that the driver's deadline of 1 s passes first, and that the statement it left waiting in
# the server is still waiting when the lock is given back.
BUSY_TIMEOUT_MS = 8000
DEADLINE_S = 1
UPDATE = "UPDATE T1 SET NAME = ? WHERE ID = 7"


def worker(part):
    import pyodbc
    db = pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"], autocommit=True)
    if part == "deadline":
        db.timeout = DEADLINE_S
    cursor = db.cursor()
    seen = {}

    def answer(*args):
        try:
            cursor.execute(*args)
            return {"rowcount": cursor.rowcount}
        except pyodbc.Error as e:
            return {"state": e.args[0], "message": e.args[1], "class": type(e).__name__}

    print("ready", flush=True)
    sys.stdin.readline()  # the lock is held
    seen["first"] = answer(UPDATE, part)
    print(json.dumps(seen["first"]), flush=True)
    sys.stdin.readline()  # the lock is free again
    if part == "busy":
        seen["read"] = [row[0] for row in cursor.execute("SELECT NAME FROM T1 WHERE ID = 7")]
    seen["again"] = answer(UPDATE, part)
    print(json.dumps(seen), flush=True)


class BusyRefusalTest(unittest.TestCase):
    def setUp(self):
        os.environ["ZDBS_BUSY_TIMEOUT"] = str(BUSY_TIMEOUT_MS)
        from odbc_env import OdbcEnv
        self.odbc = OdbcEnv(["t1.fixture"])
        self.database = os.path.join(self.odbc.dir, "home", "data", "kernel.db")

    def tearDown(self):
        self.odbc.close()
        del os.environ["ZDBS_BUSY_TIMEOUT"]

    def env(self):
        return self.odbc.env(ZARN_TEST_CONNECTION="DSN=%s;UID=%s;PWD=%s" % (self.odbc.DSN, self.odbc.ADMIN,
                                                                          self.odbc.PASSWORD))

    def run_part(self, part):
        """Runs the worker's part with the write lock held around its first statement; what it saw."""
        proc = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), part], env=self.env(),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            if proc.stdout.readline().strip() != "ready":
                proc.stdin.close()
                self.fail("the worker did not start: " + proc.stderr.read())
            holder = sqlite3.connect(self.database, timeout=30, isolation_level=None)
            holder.execute("BEGIN IMMEDIATE")
            proc.stdin.write("go\n")
            proc.stdin.flush()
            first = json.loads(proc.stdout.readline() or "null")
            holder.execute("ROLLBACK")
            holder.close()
            proc.stdin.write("go\n")
            proc.stdin.flush()
            out, err = proc.communicate(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, err)
        seen = json.loads(out)
        self.assertEqual(seen["first"], first)
        return seen

    def name_of_seven(self):
        run = subprocess.run(["/usr/bin/python3", "-c",
                              "import os, pyodbc\nc = pyodbc.connect(os.environ['ZARN_TEST_CONNECTION'], "
                              "autocommit=True)\nprint(c.cursor().execute('SELECT NAME FROM T1 WHERE ID = 7')"
                              ".fetchone()[0])"], env=self.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.decode().strip()

    def test_busy_refusal_is_retried_on_the_same_connection(self):
        seen = self.run_part("busy")
        first = seen["first"]
        self.assertEqual(first.get("state"), "40001", first)
        self.assertIn("[Pelmor][ZARNsql driver]Serialization failure: The database is busy; try again: waited",
                      first["message"])
        self.assertEqual(first["class"], "Error", first)  # pyodbc has no class of its own for 40001
        self.assertEqual(seen["read"], ["Ann & Bo"])  # the refused statement changed nothing
        self.assertEqual(seen["again"], {"rowcount": 1})
        self.assertEqual(self.name_of_seven(), "busy")

    def test_driver_deadline_closes_the_connection_and_the_statement_may_be_made(self):
        seen = self.run_part("deadline")
        self.assertEqual(seen["first"].get("state"), "HYT00", seen["first"])
        self.assertIn("Timeout expired", seen["first"]["message"])
        self.assertEqual(seen["again"].get("state"), "08S01", seen["again"])
        # The server made the statement it was waiting with once the lock was free: the row changes
        # within the busy time-out (looked at until then, never assumed after a pause).
        until = time.monotonic() + BUSY_TIMEOUT_MS / 1000 + 30
        name = self.name_of_seven()
        while name != "deadline" and time.monotonic() < until:
            name = self.name_of_seven()
        self.assertEqual(name, "deadline")


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] in ("busy", "deadline"):
        worker(sys.argv[1])
    else:
        unittest.main()
