"""The driver under the tools users run with unixODBC: isql and pyodbc (Debian's, under /usr/bin/python3)
load the driver through the Driver Manager from a private configuration, and whatever the connect answers
comes from the driver itself."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from odbc_env import DEADLINE, OdbcEnv  # noqa: E402

PREFIX = "[Pelmor][ZARNsql driver]"


class DriverManagerTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.odbc = OdbcEnv()

    @classmethod
    def tearDownClass(cls):
        cls.odbc.close()

    def test_isql_loads_the_driver(self):
        # Interactive mode (no -b): isql says "Connected!" once the connect succeeded.
        run = subprocess.run(["/usr/bin/isql", "-v", OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD],
                             env=self.odbc.env(), input=b"quit\n", stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=DEADLINE)
        out = run.stdout.decode("utf-8", "replace")
        if run.returncode != 0:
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


if __name__ == "__main__":
    unittest.main()
