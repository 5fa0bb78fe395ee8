"""A changing statement with a long search of its own holds nobody up: one pyodbc process (Debian's, under
/usr/bin/python3, autocommit) runs an UPDATE of a small table whose condition joins two larger tables, a
search of seconds; a second process, started once the first has sent its statement, runs as other
sessions would an INSERT, a CREATE TABLE, an UPDATE by key, a SELECT of a table changed just before and a
SELECT of a table nobody changes, each on tables of their own. Every one of them ends, and succeeds, in
well under a second and before the long UPDATE ends; the long UPDATE then changes the rows its condition
selects. The overlap is not left to chance: each process says when its statements began and ended, and
the test checks that the others ran wholly inside the long statement's run.

A second race: a long UPDATE of the same kind (one join instead of five) while another process INSERTs into the very table it searches, one row
after another, from the moment the UPDATE has begun until it has ended (at most MAX_INSERTS rows). Every
search the UPDATE makes on a snapshot is overtaken; it is not refused for that, but searches once more
holding the lock, and changes exactly the rows its condition selects. The inserts all succeed.

Run as a worker, this file takes its part ("long", "others", "busy" or "inserts").
"""

import json
import os
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

ROWS = 2048
# The first subselect finds every row of LT; each of the others compares every pair of rows of LJ1 and
# LJ2 (a join on no equal values) and finds none: together seconds of search.
LONG_UPDATE = ("UPDATE LT SET V = 'j' WHERE N IN (SELECT A.G FROM LJ1 A, LJ2 B WHERE A.G = B.G)" + "".join(
    " OR N IN (SELECT A.G FROM LJ1 A, LJ2 B WHERE A.G %s B.H AND A.H %s B.G)" % ops
    for ops in ((">", "<"), (">=", "<"), (">", "<="), (">=", "<="))))
# The long UPDATE of the race with inserts into its own table: the first subselect and one join, about a
# second of search; it runs once more under the lock, and the inserts wait for that one.
BUSY_UPDATE = ("UPDATE LT SET V = 'j' WHERE N IN (SELECT A.G FROM LJ1 A, LJ2 B WHERE A.G = B.G)"
               " OR N IN (SELECT A.G FROM LJ1 A, LJ2 B WHERE A.G > B.H AND A.H < B.G)")
OTHERS = [
    "INSERT INTO LO1 (K, V) VALUES ('k9', 'new')",
    "CREATE TABLE LO3 (K VARCHAR(8) NOT NULL PRIMARY KEY)",
    "UPDATE LO2 SET V = 'changed' WHERE K = 'k1'",
    "SELECT V FROM LO2 WHERE K = 'k1'",
    "SELECT V FROM LO4 WHERE K = 'k1'",
]


MAX_INSERTS = 5000


def insert_until_stopped(c):
    """INSERTs rows into LT, the table the long UPDATE searches, until the parent says stop (or MAX_INSERTS
    rows); what each did."""
    seen = {"inserted": 0, "errors": [], "began": None, "ended": None}
    for i in range(MAX_INSERTS):
        if select.select([sys.stdin], [], [], 0)[0]:
            break  # the word to stop
        began = time.time()
        try:
            c.execute("INSERT INTO LT (K, N, V) VALUES (?, ?, 'x')", "i%d" % i, 100000 + i)
            seen["inserted"] += 1
        except Exception as e:  # noqa: BLE001 - every failure is reported to the parent
            seen["errors"].append(str(e))
        seen["began"] = seen["began"] or began
        seen["ended"] = time.time()
    return seen


def worker_main(part):
    import pyodbc

    db = pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"], autocommit=True)
    c = db.cursor()
    print("ready", flush=True)
    if sys.stdin.readline().strip() != "go":
        return 1
    if part == "inserts":
        print(json.dumps(insert_until_stopped(c)), flush=True)
        db.close()
        return 0
    seen = []
    statements = {"long": [LONG_UPDATE], "busy": [BUSY_UPDATE]}.get(part, OTHERS)
    for sql in statements:
        began = time.time()
        if part in ("long", "busy"):
            print("began", flush=True)
        try:
            c.execute(sql)
            result = c.fetchall() if sql.startswith("SELECT") else c.rowcount
            error = None
        except Exception as e:  # noqa: BLE001 - every failure is reported to the parent
            result, error = None, str(e)
        seen.append({"sql": sql, "began": began, "ended": time.time(),
                     "result": [list(r) for r in result] if isinstance(result, list) else result,
                     "error": error})
    print(json.dumps(seen), flush=True)
    db.close()
    return 0


if __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] == "--worker":
    sys.exit(worker_main(sys.argv[2]))

from odbc_env import DEADLINE, DRIVER, OdbcEnv  # noqa: E402


class LongSearchWriter(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.odbc = OdbcEnv()

    @classmethod
    def tearDownClass(cls):
        cls.odbc.close()

    def connection(self):
        return "DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=%s;PWD=%s" % (DRIVER, self.odbc.port, OdbcEnv.ADMIN,
                                                                            OdbcEnv.PASSWORD)

    def sql(self, code):
        program = ("import os, pyodbc\ndb = pyodbc.connect(os.environ['ZARN_TEST_CONNECTION'], "
                   "autocommit=True)\nc = db.cursor()\n" + code)
        run = self.odbc.python(program, ZARN_TEST_CONNECTION=self.connection())
        self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace"))
        return run.stdout.decode("utf-8")

    def worker(self, part):
        env = self.odbc.env(ZARN_TEST_CONNECTION=self.connection())
        p = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "--worker", part], env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = p.stdout.readline().decode("utf-8").strip()
        self.assertEqual(line, "ready", p.stderr.read().decode("utf-8", "replace") if not line else line)
        return p

    def make_tables(self):
        # LT: 20 rows, N 1..20; LJ1 and LJ2: ROWS rows each, G the same numbers (1..ROWS) in both, H
        # numbers that never meet, made once. LO1, LO2, LO4: small tables of the other sessions. The small
        # tables are made anew for each test.
        self.sql("for t in ('LT', 'LO1', 'LO2', 'LO3', 'LO4'):\n"
                 "    try:\n        c.execute('DROP TABLE %s' % t)\n    except pyodbc.Error:\n        pass\n"
                 "c.execute('CREATE TABLE LT (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER, V VARCHAR(8))')\n"
                 "c.executemany('INSERT INTO LT (K, N, V) VALUES (?, ?, ?)', "
                 "[('t%d' % i, i, 'v') for i in range(1, 21)])\n"
                 "for t in ('LO1', 'LO2', 'LO4'):\n"
                 "    c.execute('CREATE TABLE %s (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))' % t)\n"
                 "    c.execute(\"INSERT INTO %s (K, V) VALUES ('k1', 'old')\" % t)\n")
        if getattr(type(self), "joined", False):
            return
        self.sql("for t, h in (('LJ1', 0), ('LJ2', 1)):\n"
                 "    c.execute('CREATE TABLE %s (K VARCHAR(8) NOT NULL PRIMARY KEY, G INTEGER, H INTEGER)' % t)\n"
                 "    c.executemany('INSERT INTO %s (K, G, H) VALUES (?, ?, ?)' % t, "
                 "[('j%d' % i, i, 2 * i + h) for i in range(1, " + str(ROWS + 1) + ")])\n")
        type(self).joined = True

    def test_others_finish_while_a_long_update_searches(self):
        self.make_tables()
        long_run = self.worker("long")
        others = None
        try:
            others = self.worker("others")
            long_run.stdin.write(b"go\n")
            long_run.stdin.flush()
            self.assertEqual(long_run.stdout.readline().decode("utf-8").strip(), "began")
            others.stdin.write(b"go\n")
            others.stdin.flush()
            out, err = others.communicate(timeout=DEADLINE * 3)
            self.assertEqual(others.returncode, 0, err.decode("utf-8", "replace"))
            theirs = json.loads(out.decode("utf-8"))
            out, err = long_run.communicate(timeout=DEADLINE * 3)
            self.assertEqual(long_run.returncode, 0, err.decode("utf-8", "replace"))
            (mine,) = json.loads(out.decode("utf-8"))
        finally:
            for p in (long_run, others):
                if p and p.poll() is None:
                    p.kill()
                    p.wait()
        # The figures, for whoever reads the test's output.
        print("the long UPDATE took %.2f s; the others %s" % (
            mine["ended"] - mine["began"], ", ".join("%.3f s" % (t["ended"] - t["began"]) for t in theirs)),
            file=sys.stderr)
        self.assertIsNone(mine["error"])
        self.assertEqual(mine["result"], 20)
        self.assertEqual([s["error"] for s in theirs], [None] * len(OTHERS))
        self.assertEqual([s["result"] for s in theirs[3:]], [[["changed"]], [["old"]]])
        for s in theirs:
            # Each ran wholly inside the long statement's run, and quickly.
            self.assertGreater(s["began"], mine["began"], s["sql"])
            self.assertLess(s["ended"], mine["ended"], "%s ended after the long UPDATE" % s["sql"])
            # Quickly: measured against the long statement of this very run (a busy machine slows both), not
            # held for the most of it.
            self.assertLess(s["ended"] - s["began"], (mine["ended"] - mine["began"]) / 2, s["sql"])
        self.assertEqual(self.sql("print(len(c.execute(\"SELECT K FROM LT WHERE V = 'j'\").fetchall()))").strip(),
                         "20")
        self.assertEqual(self.sql("print(len(c.execute('SELECT K FROM LO1').fetchall()))").strip(), "2")

    def test_a_long_update_finishes_while_its_table_is_written(self):
        self.make_tables()
        long_run = self.worker("busy")
        inserts = None
        try:
            inserts = self.worker("inserts")
            long_run.stdin.write(b"go\n")
            long_run.stdin.flush()
            self.assertEqual(long_run.stdout.readline().decode("utf-8").strip(), "began")
            inserts.stdin.write(b"go\n")
            inserts.stdin.flush()
            out, err = long_run.communicate(timeout=DEADLINE * 3)
            self.assertEqual(long_run.returncode, 0, err.decode("utf-8", "replace"))
            (mine,) = json.loads(out.decode("utf-8"))
            out, err = inserts.communicate(b"stop\n", timeout=DEADLINE * 3)
            self.assertEqual(inserts.returncode, 0, err.decode("utf-8", "replace"))
            theirs = json.loads(out.decode("utf-8"))
        finally:
            for p in (long_run, inserts):
                if p and p.poll() is None:
                    p.kill()
                    p.wait()
        print("the long UPDATE took %.2f s beside %d inserts into its table" % (
            mine["ended"] - mine["began"], theirs["inserted"]), file=sys.stderr)
        self.assertIsNone(mine["error"])
        self.assertEqual(mine["result"], 20)
        self.assertEqual(theirs["errors"], [])
        # The inserts ran while the UPDATE searched: the first began before it ended.
        self.assertGreater(theirs["inserted"], 0)
        self.assertLess(theirs["began"], mine["ended"])
        self.assertEqual(self.sql("print(len(c.execute(\"SELECT K FROM LT WHERE V = 'j'\").fetchall()))").strip(),
                         "20")
        self.assertEqual(self.sql("print(c.execute('SELECT COUNT(*) FROM LT').fetchone()[0])").strip(),
                         str(20 + theirs["inserted"]))


if __name__ == "__main__":
    unittest.main()
