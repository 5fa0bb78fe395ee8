"""A private ODBC world for end-to-end tests driven from Python: a temporary directory with a kernel home
loaded from fixtures, zdbsd serving it on a free loopback port, and an ODBC configuration of its own
(odbcinst.ini registering the built libzarnodbc64.so by its absolute path, odbc.ini with one data source
pointing at the server), never /etc or $HOME.

    with OdbcEnv(["t1.fixture"]) as odbc:
        run = subprocess.run(["/usr/bin/isql", "-b", odbc.DSN, odbc.ADMIN, odbc.PASSWORD], env=odbc.env(), ...)
        odbc.python("import pyodbc; pyodbc.connect('DSN=ZARNtest')")   # pyodbc under /usr/bin/python3

With installed=True the configuration is made the way a user makes it: the driver registered by
zdrvsetup64 install, the data source added with odbcinst -i -s from a template file.

Programs that use the Driver Manager (isql, iusql, pyodbc) must run as child processes with env(): unixODBC
reads ODBCSYSINI once per process. Only the standard library is used.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from zdbsd_process import DEADLINE, start_zdbsd, stop_zdbsd  # noqa: E402

DRIVER = "Pelmor ZARNsql driver"


def _bin(name):
    return os.path.join(os.environ.get("ZARN_BIN", "."), name)


def driver_path():
    """The absolute path of the driver library under test."""
    return os.path.realpath(os.path.join(os.environ.get("ZARN_LIB", "."), "libzarnodbc64.so"))


class OdbcEnv:
    DSN = "ZARNtest"
    ADMIN = "admin"
    PASSWORD = "odbc-Secret-42"

    def __init__(self, fixtures=("t1.fixture",), extra_dsn_lines="", installed=False):
        self.dir = tempfile.mkdtemp(prefix="zarnodbc")
        self.server = None
        try:
            home = os.path.join(self.dir, "home")
            source = os.environ.get("ZARN_SOURCE_DIR", ".")
            subprocess.run([_bin("zdbs_fixture_loader"), home, self.ADMIN, self.PASSWORD]
                           + [os.path.join(source, "tests", "fixtures", f) for f in fixtures],
                           check=True, stdin=subprocess.DEVNULL, timeout=DEADLINE)
            self.server, self.port = start_zdbsd(_bin("zdbsd"), home, stdin=subprocess.DEVNULL)
            if installed:
                self._install(extra_dsn_lines)
            else:
                self._write_config(extra_dsn_lines)
        except Exception:
            self.close()
            raise

    def _write_config(self, extra_dsn_lines):
        with open(os.path.join(self.dir, "odbcinst.ini"), "w") as f:
            f.write("[%s]\nDescription=ZARNsql ODBC driver under test\nDriver=%s\nSetup=%s\nFileUsage=0\n"
                    "UsageCount=1\n" % (DRIVER, driver_path(), driver_path()))
        with open(os.path.join(self.dir, "odbc.ini"), "w") as f:
            f.write(self._dsn_section(extra_dsn_lines))
        open(os.path.join(self.dir, "odbc-user.ini"), "w").close()

    def _dsn_section(self, extra_dsn_lines):
        return ("[%s]\nDriver=%s\nDescription=zdbsd of this test\nServer=127.0.0.1\nService=%d\n"
                "User=%s\nPassword=%s\n%s" % (self.DSN, DRIVER, self.port, self.ADMIN, self.PASSWORD,
                                              extra_dsn_lines))

    def _install(self, extra_dsn_lines):
        """Registers the driver with zdrvsetup64 and adds the data source to the user's data sources
        (ODBCINI) with odbcinst, as a user does."""
        open(os.path.join(self.dir, "odbc-user.ini"), "w").close()
        run = subprocess.run([_bin("zdrvsetup64"), "install"], env=self.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
        if run.returncode != 0:
            raise RuntimeError("zdrvsetup64 install failed: %s" % run.stdout.decode("utf-8", "replace"))
        template = os.path.join(self.dir, "dsn-template.ini")
        with open(template, "w") as f:
            f.write(self._dsn_section(extra_dsn_lines))
        run = subprocess.run(["odbcinst", "-i", "-s", "-h", "-f", template], env=self.env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=DEADLINE)
        if run.returncode != 0:
            raise RuntimeError("odbcinst -i -s failed: %s" % run.stdout.decode("utf-8", "replace"))

    def env(self, **extra):
        """Environment of a child program that uses the Driver Manager with this configuration."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,  # nothing of the user running the tests is read or written
            "LANG": "C.UTF-8",
            "TMPDIR": os.environ.get("TMPDIR", "/tmp"),
            "ZARN_REGISTRY": "/nonexistent/registry.ini",
            "ODBCSYSINI": self.dir,
            "ODBCINSTINI": "odbcinst.ini",
            "ODBCINI": os.path.join(self.dir, "odbc-user.ini"),
            "ZDBS_SERVICE_PCZDBS": str(self.port),
        }
        env.update({k: str(v) for k, v in extra.items() if v is not None})
        return env

    def python(self, code, **extra):
        """Runs code under /usr/bin/python3 (Debian's pyodbc) with env(); returns the finished process."""
        return subprocess.run(["/usr/bin/python3", "-c", code], env=self.env(**extra), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=DEADLINE)

    def close(self):
        if self.server:
            stop_zdbsd(self.server)
            self.server = None
        subprocess.run(["rm", "-rf", self.dir])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
