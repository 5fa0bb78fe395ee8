"""Writers racing through the driver: four worker processes, each Debian's pyodbc (under /usr/bin/python3,
autocommit) on a connection of its own, run the same conditional changes over the same rows at the same
time, once against one zdbsd and once against two zdbsd serving one home (two workers on each); in the job
queue the server console zarnisqls claims jobs on the same home beside them. A
statement's search and its changes are one step against every other writer, so:

- a job queue (UPDATE ... SET OWNER = ? WHERE JID = ? AND OWNER IS NULL, kept when rowcount is 1) hands
  every job to exactly one worker;
- a compare-and-set counter (SELECT N, then UPDATE ... SET N = n + 1 WHERE ... AND N = n, retried until
  rowcount is 1) loses no increment;
- DELETEs by key of rows another worker deleted first find nothing (rowcount 0), never fail;
- REVOKEs of the write right on different columns of one user lose none of one another: each worker takes
  the right away from columns of its own, one REVOKE after another, and afterwards the user can write none
  of them, and still the column nobody revoked.

The workers start together: each connects, says it is ready and waits for the word to go, so every worker
is connected before any statement runs. Run as a worker, this file takes the scenario and its number.
"""

import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

WORKERS = 4
ROWS = 300
INCREMENTS = 100
REVOKES = 10  # columns each worker revokes

RACER, RACER_PASSWORD = "racer", "racer-Secret-9"

JOB_CLAIM = "UPDATE %s SET OWNER = ? WHERE JID = ? AND OWNER IS NULL"
COUNTER_READ = "SELECT N FROM %s WHERE K = 'hits'"
COUNTER_SET = "UPDATE %s SET N = ? WHERE K = 'hits' AND N = ?"
ROW_DELETE = "DELETE FROM %s WHERE JID = ?"


def key(i):
    return "J%03d" % i


# ------------------------------------------------------------------------------------------ the workers

def work(scenario, table, me, cursor):
    """One worker's share of a scenario; what it saw, for the parent to add up."""
    seen = {"errors": []}
    if scenario == "jobs":
        seen["claims"] = []
        for i in range(ROWS):
            try:
                cursor.execute(JOB_CLAIM % table, "W%d" % me, key(i))
            except Exception as e:  # noqa: BLE001 - every failure is reported to the parent
                seen["errors"].append(str(e))
                continue
            if cursor.rowcount == 1:
                seen["claims"].append(key(i))
            elif cursor.rowcount != 0:
                seen["errors"].append("rowcount %r" % cursor.rowcount)
    elif scenario == "counter":
        seen["won"] = seen["retries"] = 0
        while seen["won"] < INCREMENTS and len(seen["errors"]) < 10 and seen["retries"] < 100000:
            try:
                n = cursor.execute(COUNTER_READ % table).fetchone()[0]
                cursor.execute(COUNTER_SET % table, n + 1, n)
            except Exception as e:  # noqa: BLE001
                seen["errors"].append(str(e))
                continue
            if cursor.rowcount == 1:
                seen["won"] += 1
            else:
                seen["retries"] += 1
    elif scenario == "deletes":
        seen["deleted"] = 0
        for i in range(ROWS):
            try:
                cursor.execute(ROW_DELETE % table, key(i))
            except Exception as e:  # noqa: BLE001
                seen["errors"].append(str(e))
                continue
            seen["deleted"] += cursor.rowcount
    elif scenario == "revokes":
        for r in range(REVOKES):
            try:
                cursor.execute("REVOKE WRITE PRIVILEGES (%s) ON %s FROM %s" % (column(me, r), table, RACER))
            except Exception as e:  # noqa: BLE001
                seen["errors"].append(str(e))
    return seen


def column(me, r):
    return "C%d_%d" % (me, r)


def worker_main(scenario, table, me):
    import pyodbc

    db = pyodbc.connect(os.environ["ZARN_TEST_CONNECTION"], autocommit=True)
    cursor = db.cursor()
    print("ready", flush=True)
    if sys.stdin.readline().strip() != "go":
        return 1
    print(json.dumps(work(scenario, table, me, cursor)), flush=True)
    db.close()
    return 0


# ------------------------------------------------------------------------------------------ the parent

if __name__ == "__main__" and len(sys.argv) == 5 and sys.argv[1] == "--worker":
    sys.exit(worker_main(sys.argv[2], sys.argv[3], int(sys.argv[4])))

from odbc_env import DEADLINE, DRIVER, OdbcEnv, _bin  # noqa: E402
from zdbsd_process import start_zdbsd, stop_zdbsd  # noqa: E402


class RacingWriters(unittest.TestCase):
    maxDiff = None
    @classmethod
    def setUpClass(cls):
        cls.odbc = OdbcEnv(fixtures=("t1.fixture", "racer.fixture"))
        cls.second = None
        try:
            cls.second, cls.second_port = start_zdbsd(_bin("zdbsd"), os.path.join(cls.odbc.dir, "home"),
                                                      stdin=subprocess.DEVNULL)
        except Exception:
            cls.odbc.close()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.second:
            stop_zdbsd(cls.second)
        cls.odbc.close()

    def connection(self, port, user=OdbcEnv.ADMIN, password=OdbcEnv.PASSWORD):
        return "DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=%s;PWD=%s" % (DRIVER, port, user, password)

    def sql(self, code, user=OdbcEnv.ADMIN, password=OdbcEnv.PASSWORD):
        """Runs code under /usr/bin/python3 with db and c (a cursor, autocommit) at hand; its output."""
        program = ("import os, pyodbc\ndb = pyodbc.connect(os.environ['ZARN_TEST_CONNECTION'], "
                   "autocommit=True)\nc = db.cursor()\n" + code)
        run = self.odbc.python(program, ZARN_TEST_CONNECTION=self.connection(self.odbc.port, user, password))
        self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace"))
        return run.stdout.decode("utf-8")

    def console(self):
        """The server console on the servers' home, in a process of its own, waiting for its script."""
        env = self.odbc.env(ZDBS_HOME=os.path.join(self.odbc.dir, "home"))
        return subprocess.Popen([_bin("zarnisqls"), "-nologo", "-u", OdbcEnv.ADMIN, "-p", OdbcEnv.PASSWORD, "-i"],
                                env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def race(self, scenario, table, servers, console=None):
        """Runs the workers together, spread over the given servers' ports, and the console with its
        script when one is given; what each worker saw, and the console's output."""
        ports = [self.odbc.port, self.second_port][:servers]
        procs = []
        try:
            for me in range(WORKERS):
                env = self.odbc.env(ZARN_TEST_CONNECTION=self.connection(ports[me * servers // WORKERS]))
                procs.append(subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "--worker",
                                               scenario, table, str(me)], env=env, stdin=subprocess.PIPE,
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE))
            for p in procs:
                line = p.stdout.readline().decode("utf-8").strip()
                self.assertEqual(line, "ready", p.stderr.read().decode("utf-8", "replace") if not line else line)
            shell = self.console() if console else None
            if shell:
                procs.append(shell)
            for p in procs[:WORKERS]:
                p.stdin.write(b"go\n")
                p.stdin.flush()
            if shell:
                shell.stdin.write(console.encode("utf-8"))  # far less than a pipe holds
                shell.stdin.close()
                shell.stdin = None
            seen = []
            for p in procs[:WORKERS]:
                out, err = p.communicate(timeout=DEADLINE * 3)
                self.assertEqual(p.returncode, 0, err.decode("utf-8", "replace"))
                seen.append(json.loads(out.decode("utf-8")))
            if shell:
                out, err = shell.communicate(timeout=DEADLINE * 3)
                self.assertEqual(shell.returncode, 0, err.decode("utf-8", "replace"))
                seen.append(out.decode("utf-8", "replace"))
            return seen
        finally:
            for p in procs:
                if p.poll() is None:
                    p.kill()
                    p.wait()

    def test_a_job_goes_to_exactly_one_worker(self):
        for servers in (1, 2):
            with self.subTest(servers=servers):
                table = "JOBS%d" % servers
                self.sql("c.execute('CREATE TABLE %s (JID VARCHAR(8) NOT NULL PRIMARY KEY, OWNER VARCHAR(8))')\n"
                         "for i in range(%d):\n    c.execute('INSERT INTO %s (JID) VALUES (?)', 'J%%03d' %% i)\n"
                         % (table, ROWS, table))
                # The server console claims jobs too, on the home itself.
                script = "".join((JOB_CLAIM % table).replace("?", "'%s'") % ("S", key(i)) + ";\n"
                                 for i in range(ROWS))
                seen = self.race("jobs", table, servers, console=script)
                shell = seen.pop()
                self.assertEqual([s["errors"] for s in seen], [[]] * WORKERS)
                claims = [(jid, "W%d" % me) for me, s in enumerate(seen) for jid in s["claims"]]
                counts = re.findall(r"^Row Count: (\d+)$", shell, re.M)
                self.assertEqual(len(counts), ROWS, shell[-2000:])
                self.assertLessEqual(set(counts), {"0", "1"})
                claims += [(key(i), "S") for i, n in enumerate(counts) if n == "1"]
                jids = [jid for jid, _ in claims]
                self.assertEqual(len(jids) - len(set(jids)), 0, "jobs claimed twice")
                self.assertEqual(sorted(jids), [key(i) for i in range(ROWS)])
                # Each job is owned by the worker that was told it won it.
                stored = json.loads(self.sql("import json\nprint(json.dumps([list(r) for r in c.execute("
                                             "'SELECT JID, OWNER FROM %s ORDER BY JID').fetchall()]))" % table))
                self.assertEqual(sorted(tuple(r) for r in stored), sorted(claims))

    def test_a_compare_and_set_counter_loses_no_increment(self):
        for servers in (1, 2):
            with self.subTest(servers=servers):
                table = "CTR%d" % servers
                self.sql("c.execute('CREATE TABLE %s (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER)')\n"
                         "c.execute(\"INSERT INTO %s VALUES ('hits', 0)\")\n" % (table, table))
                seen = self.race("counter", table, servers)
                self.assertEqual([s["errors"] for s in seen], [[]] * WORKERS)
                self.assertEqual([s["won"] for s in seen], [INCREMENTS] * WORKERS)
                final = self.sql("print(c.execute(\"SELECT N FROM %s WHERE K = 'hits'\").fetchone()[0])" % table)
                self.assertEqual(int(final), WORKERS * INCREMENTS)

    def test_deletes_of_rows_deleted_meanwhile_find_nothing(self):
        for servers in (1, 2):
            with self.subTest(servers=servers):
                table = "DJ%d" % servers
                self.sql("c.execute('CREATE TABLE %s (JID VARCHAR(8) NOT NULL PRIMARY KEY)')\n"
                         "for i in range(%d):\n    c.execute('INSERT INTO %s VALUES (?)', 'J%%03d' %% i)\n"
                         % (table, ROWS, table))
                seen = self.race("deletes", table, servers)
                self.assertEqual([s["errors"] for s in seen], [[]] * WORKERS)
                self.assertEqual(sum(s["deleted"] for s in seen), ROWS)
                left = self.sql("print(len(c.execute('SELECT JID FROM %s').fetchall()))" % table)
                self.assertEqual(int(left), 0)

    def test_revokes_of_different_columns_lose_none(self):
        for servers in (1, 2):
            with self.subTest(servers=servers):
                table = "RV%d" % servers
                columns = [column(me, r) for me in range(WORKERS) for r in range(REVOKES)]
                self.sql("c.execute('CREATE TABLE %s (K VARCHAR(8) NOT NULL PRIMARY KEY, KEEP VARCHAR(8), %s)')\n"
                         "c.execute(\"INSERT INTO %s (K) VALUES ('k1')\")\n"
                         "c.execute('GRANT ALL PRIVILEGES ON %s TO %s')\n"
                         % (table, ", ".join("%s VARCHAR(8)" % c for c in columns), table, table, RACER))
                seen = self.race("revokes", table, servers)
                self.assertEqual([s["errors"] for s in seen], [[]] * WORKERS)
                # Which columns the user can still write.
                writable = json.loads(self.sql(
                    "import json\nok = []\n"
                    "for col in %r:\n"
                    "    try:\n"
                    "        c.execute(\"UPDATE %s SET %%s = 'w' WHERE K = 'k1'\" %% col)\n"
                    "        ok.append(col)\n"
                    "    except pyodbc.Error:\n"
                    "        pass\n"
                    "print(json.dumps(ok))\n" % (["KEEP"] + columns, table), user=RACER, password=RACER_PASSWORD))
                self.assertEqual(writable, ["KEEP"])


if __name__ == "__main__":
    unittest.main()
