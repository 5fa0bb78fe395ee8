"""Connecting and writing statements as users do, through the unixODBC Driver Manager with Debian's pyodbc
(under /usr/bin/python3) and isql, against zdbsd: passwords that need braces in a connection string (and
in a data source), a statement ended by ';', the driver's log set from the environment, what a failed
connect says, how long a connect to a server that never answers takes, and that a server frozen (SIGSTOP)
and resumed (SIGCONT) is tried anew by the next connect.

Run without arguments (by ctest) it starts zdbsd with a private ODBC configuration (odbc_env.py) whose
administrator's password starts with a blank, adds users whose passwords hold ';', '}' and '=', and runs
the pyodbc checks in a child process under /usr/bin/python3 (--child).
"""

import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from odbc_env import DEADLINE, DRIVER, OdbcEnv  # noqa: E402

# Users and their passwords (the administrator's is set when the home is made; a fixture word cannot
# start with a blank).
ADMIN_PASSWORD = " lead"
USERS = [("semi", "pa;ss"), ("brace", "pa}ss"), ("mix", "x={y};=z")]
# The deadline of a connect to a server that never answers, and what one such connect may take at most: a
# second deadline (the fault) doubles it, while a busy machine adds far less than that to one.
DEADLINE_S = 8
ONE_DEADLINE_AT_MOST = DEADLINE_S * 1.75
FIXTURE = "".join("user %s %s\ngrant %s T1 read\n" % (name, password, name) for name, password in USERS)


def braced(value):
    return "{" + value.replace("}", "}}") + "}"


class BracedEnv(OdbcEnv):
    """The private configuration, its data source holding the administrator's password braced."""
    PASSWORD = ADMIN_PASSWORD

    def _dsn_section(self, extra_dsn_lines):
        return ("[%s]\nDriver=%s\nServer=127.0.0.1\nService=%d\nUser=%s\nPassword=%s\n%s"
                % (self.DSN, DRIVER, self.port, self.ADMIN, braced(self.PASSWORD), extra_dsn_lines))


# ---- the checks, run under /usr/bin/python3 where pyodbc is ---------------------------------------------

class Connecting(unittest.TestCase):
    def address(self):
        return "DRIVER={%s};SERVER=127.0.0.1;SERVICE=%s" % (DRIVER, os.environ["ZARN_TEST_PORT"])

    def ids(self, db):
        return sorted(row[0] for row in db.cursor().execute("SELECT ID FROM T1"))

    def test_braced_passwords(self):
        import pyodbc
        cases = [("admin", braced(ADMIN_PASSWORD))] + [(name, braced(pw)) for name, pw in USERS]
        for user, pwd in cases:
            with self.subTest(user=user):
                db = pyodbc.connect("%s;UID=%s;PWD=%s" % (self.address(), user, pwd))
                self.assertTrue(self.ids(db))
                db.close()
        # With a data source (its keys fill the address).
        db = pyodbc.connect("DSN=%s;UID=admin;PWD=%s" % (OdbcEnv.DSN, braced(ADMIN_PASSWORD)))
        self.assertTrue(self.ids(db))
        db.close()
        # A value whose brace is never closed is refused whole, and the message keeps the password out.
        with self.assertRaises(pyodbc.Error) as refused:
            pyodbc.connect("%s;UID=semi;PWD={pa;ss" % self.address())
        self.assertEqual(refused.exception.args[0], "08001")
        self.assertIn("the value of PWD has no closing brace", refused.exception.args[1])
        self.assertNotIn("pa;ss", refused.exception.args[1])

    def test_final_semicolon(self):
        import pyodbc
        db = pyodbc.connect("DSN=%s;UID=admin;PWD=%s" % (OdbcEnv.DSN, braced(ADMIN_PASSWORD)))
        c = db.cursor()
        self.assertEqual([r[0] for r in c.execute("SELECT COUNT(*) FROM T1 WHERE ID > 0 ; \n ")], [2])
        self.assertEqual([r[0] for r in c.execute("SELECT COUNT(*) FROM T1 WHERE ID > ?;", 0)], [2])
        # Only one, only at the end, never inside a literal or a comment.
        for text in ["SELECT COUNT(*) FROM T1;;", "SELECT COUNT(*) FROM T1; WHERE ID > 0",
                     "SELECT COUNT(*) FROM T1 WHERE NAME = 'x;", "SELECT COUNT(*) FROM T1 -- ;"]:
            with self.subTest(text=text):
                if text.endswith("-- ;"):
                    self.assertEqual([r[0] for r in c.execute(text)], [2])
                else:
                    self.assertRaises(pyodbc.Error, c.execute, text)
        self.assertEqual([r[0] for r in c.execute("SELECT COUNT(*) FROM T1 WHERE NAME = 'x;'")], [0])
        db.close()

    def test_failed_connects_say_what_was_tried_and_why(self):
        import pyodbc
        free = socket.socket()
        free.bind(("127.0.0.1", 0))
        refused_port = free.getsockname()[1]
        free.close()
        port = os.environ["ZARN_TEST_PORT"]
        cases = [
            ("SERVER=127.0.0.1;SERVICE=%d" % refused_port,
             "127.0.0.1 port %d: connection refused (is zdbsd running there?)" % refused_port),
            ("SERVER=127.0.0.1;SERVICE=pczdb", "unknown service pczdb"),
            ("SERVER=no-such-host.invalid;SERVICE=%s" % port, "host no-such-host.invalid not found"),
            ("SERVER=127.0.0.1:%s;SERVICE=7" % port, "names port %s, the service 7" % port),
        ]
        for where, text in cases:
            with self.subTest(where=where):
                with self.assertRaises(pyodbc.Error) as failed:
                    pyodbc.connect("DRIVER={%s};%s;UID=admin;PWD=%s" % (DRIVER, where, braced(ADMIN_PASSWORD)))
                self.assertEqual(failed.exception.args[0], "08001")
                self.assertIn(text, failed.exception.args[1])
        # Without SERVICE the default service (ZDBS_SERVICE_PCZDBS names its port here); a port after the
        # host is read as the port.
        for where in ["SERVER=localhost", "SERVER=127.0.0.1:%s" % port]:
            with self.subTest(where=where):
                db = pyodbc.connect("DRIVER={%s};%s;UID=admin;PWD=%s" % (DRIVER, where, braced(ADMIN_PASSWORD)))
                self.assertTrue(self.ids(db))
                db.close()

    def test_a_frozen_server_takes_the_deadline_once(self):
        import pyodbc
        # A listener that completes the handshake (the system does) and never answers the login.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        port = silent.getsockname()[1]
        try:
            begun = time.monotonic()
            with self.assertRaises(pyodbc.Error) as failed:
                pyodbc.connect("DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=a;PWD=b;CommTimeout=%d"
                               % (DRIVER, port, DEADLINE_S))
            took = time.monotonic() - begun
        finally:
            silent.close()
        self.assertEqual(failed.exception.args[0], "HYT01")
        self.assertIn("127.0.0.1 port %d did not answer within %d seconds" % (port, DEADLINE_S),
                      failed.exception.args[1])
        # One deadline, not two of them: a bound far above what a busy machine adds to one.
        self.assertLess(took, ONE_DEADLINE_AT_MOST)

    def test_an_applications_own_retries_each_try_the_server(self):
        import pyodbc
        # An application that retries a failed connect every 200 ms, one driver call a try (the narrow
        # function: no second try of the Driver Manager's own): every try waits for the server's answer, none
        # is answered at once from the try before.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        port = silent.getsockname()[1]
        where = "DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=a;PWD=b;CommTimeout=1" % (DRIVER, port)
        try:
            for attempt in range(3):
                begun = time.monotonic()
                with self.assertRaises(pyodbc.Error) as failed:
                    pyodbc.connect(where, ansi=True)
                took = time.monotonic() - begun
                self.assertEqual(failed.exception.args[0], "HYT01")
                # The deadline is a floor that no load shortens.
                self.assertGreater(took, 0.9, "attempt %d was answered without trying the server" % attempt)
                time.sleep(0.2)
        finally:
            silent.close()

    def test_a_resumed_server_is_tried_again(self):
        import pyodbc
        import signal
        pid = int(os.environ["ZARN_TEST_ZDBSD_PID"])
        where = "DRIVER={%s};SERVER=127.0.0.1;SERVICE=%s;UID=admin;PWD=%s;CommTimeout=%d" % (
            DRIVER, os.environ["ZARN_TEST_PORT"], braced(ADMIN_PASSWORD), DEADLINE_S)

        def timed_out_connect():
            begun = time.monotonic()
            with self.assertRaises(pyodbc.Error) as failed:
                pyodbc.connect(where)
            self.assertEqual(failed.exception.args[0], "HYT01")
            return time.monotonic() - begun

        os.kill(pid, signal.SIGSTOP)
        try:
            # Each connect to the frozen server takes its deadline once (pyodbc's second try within it is
            # answered at once), and the next connect tries again rather than failing at once.
            for attempt in range(2):
                took = timed_out_connect()
                self.assertGreater(took, DEADLINE_S - 0.5, "attempt %d failed without trying" % attempt)
                self.assertLess(took, ONE_DEADLINE_AT_MOST, "attempt %d" % attempt)
        finally:
            os.kill(pid, signal.SIGCONT)
        # The server answers again: the very next connect is served.
        db = pyodbc.connect(where)
        self.assertTrue(self.ids(db))
        db.close()

    def test_log_from_the_environment_holds(self):
        import pyodbc
        log = os.environ["ZARN_TEST_LOG"]
        db = pyodbc.connect("%s;UID=admin;PWD=%s" % (self.address(), braced(ADMIN_PASSWORD)))
        db.cursor().execute("SELECT ID FROM T1 WHERE ID = 4711").fetchall()
        db.close()
        with open(log) as f:
            text = f.read()
        self.assertIn("Query SELECT ID FROM T1 WHERE ID = 4711", text)
        self.assertNotIn(ADMIN_PASSWORD.strip(), text)


def child():
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Connecting)
    return 0 if unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite).wasSuccessful() else 1


# ---- the set-up, and isql ------------------------------------------------------------------------------

def main():
    with tempfile.TemporaryDirectory(prefix="zarnconn") as work:
        fixture = os.path.join(work, "users.fixture")
        with open(fixture, "w") as f:
            f.write(FIXTURE)
        log = os.path.join(work, "driver.log")
        with BracedEnv(["t1.fixture", fixture]) as odbc:
            failures = 0
            run = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "--child"],
                                 env=odbc.env(ZARN_TEST_PORT=odbc.port, ZSQL_LOGLEVEL=5, ZSQL_LOGFILE=log,
                                              ZARN_TEST_LOG=log, ZARN_TEST_ZDBSD_PID=odbc.server.pid),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 timeout=DEADLINE)
            sys.stdout.write(run.stdout.decode("utf-8", "replace"))
            failures += run.returncode != 0
            # isql (SQLConnect): the data source's braced Password key, and a statement ended by ';'.
            run = subprocess.run(["/usr/bin/isql", "-b", "-d,", odbc.DSN], env=odbc.env(),
                                 input=b"SELECT COUNT(*) FROM T1 WHERE ID > 0;\n", stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=DEADLINE)
            out = run.stdout.decode("utf-8", "replace")
            if run.returncode != 0 or out.split() != ["2"]:
                print("isql with a final ';': %d %r" % (run.returncode, out))
                failures += 1
        print("connect tools checks: %s" % ("FAILED" if failures else "passed"))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(child() if sys.argv[1:] == ["--child"] else main())
