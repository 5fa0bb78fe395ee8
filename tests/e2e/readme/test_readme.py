"""The README's shell blocks, run in order as a new user runs them from the top of a source tree: tools/run
makes the demo home and takes the demo console's statements, the database server serves that home, the
client console logs in to it (typed and from a script), the ODBC driver is registered, a data source added,
and isql, iusql and the Python snippet query through them.

The blocks are read from README.md itself: each fenced block is preceded by a marker line
`<!-- readme-e2e: NAME -->` that says how this test runs it (BLOCKS below); a block without a known marker
fails the test, so a README that changes is run as it reads. The top of the tree is a temporary directory
whose tools/ and docs/ are the source tree's and whose build/release is this build, so the commands run as
written; the demo home is made there. Nothing outside it is written: the ODBC configuration (ODBCSYSINI,
ODBCINI) and HOME are inside it, `sudo` is a shell function that runs its command as the user, and the
server and its clients meet on a free loopback port given as ZDBS_SERVICE_PCZDBS. The placeholder
"the password" is replaced by the demo user's password tools/run prints.
"""

import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "console"))
sys.path.insert(0, os.path.join(HERE, ".."))

from doc_blocks import fenced_blocks  # noqa: E402
from isqlterm import Terminal  # noqa: E402
SOURCE = os.environ.get("ZARN_SOURCE_DIR") or os.path.normpath(os.path.join(HERE, "..", "..", ".."))
BIN = os.environ.get("ZARN_BIN", "")
DEADLINE = 600  # seconds a block may take (tools/run loads a few hundred statements); only against hangs

MARKER = re.compile(r"<!-- readme-e2e: ([a-z-]+) -->")
PROMPT = "isql[01]> "
CREDENTIALS = re.compile(r'demo user "([^"]*)", password "([^"]*)"')
PLACEHOLDER = "the password"

# How each block runs: its input ({password} is the demo user's password), or for a block a user types at,
# what is typed on a terminal once the screen shows what (each pair), what its output must show, and
# whether each of its lines runs on its own (so that each command gets the input).
ODBC_QUERY = "SELECT NAME FROM AUTHORS WHERE AUTHOR_ID = 'A01'\nquit\n"
BLOCKS = {
    "client-console": dict(typed=[("Password> ", "{password}"), (PROMPT, "SELECT COUNT(*) AS N FROM BOOKS;"),
                                  (PROMPT, "BYE;")], shows=["N: 60\n"]),
    "client-script": dict(stdin="{password}\n", shows=["NAME: Oskar Lindqvist\nCOUNTRY: Sweden\n", "Ok - at end."]),
    "odbc-driver": dict(shows=["Successfully installed", "[Pelmor ZARNsql driver]"]),
    "odbc-dsn": dict(shows=[]),
    "odbc-isql": dict(stdin=ODBC_QUERY, shows=["Connected!", "Maren Holt", "1 rows fetched"], each_line=True),
    "odbc-string": dict(stdin=ODBC_QUERY, shows=["Connected!", "Maren Holt", "1 rows fetched"]),
    "odbc-python": dict(shows=["Oskar Lindqvist Sweden\n", "'BOOK_ID'", "'SUMMARY'"]),
    # A copy of the home, made while the server runs and after it stopped, opened as a home of its own.
    "backup-online": dict(stdin="{password}\n", shows=["NAME: Oskar Lindqvist\nCOUNTRY: Sweden\n", "Ok - at end."]),
    "backup-stopped": dict(stdin="{password}\n", shows=["NAME: Oskar Lindqvist\nCOUNTRY: Sweden\n", "Ok - at end."],
                           server_stopped=True),
}
# Run apart: the quick start (its tools/run takes the demo console's statements), the server (in the
# background until the end), and blocks left out (tools/test is this very run; ctest needs its results).
SPECIAL = {"quick-start", "demo-console", "server", "skip"}


def readme_blocks():
    """Every fenced block of README.md in order: (marker name or None, language, text)."""
    return [(marker.group(1) if marker else None, language, text)
            for marker, language, text in fenced_blocks(os.path.join(SOURCE, "README.md"), MARKER)]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Readme(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="readmee2e")
        for name in ("tools", "docs"):
            os.symlink(os.path.join(SOURCE, name), os.path.join(self.top, name))
        os.makedirs(os.path.join(self.top, "build"))
        os.symlink(os.path.dirname(os.path.abspath(BIN)), os.path.join(self.top, "build", "release"))
        self.home = os.path.join(self.top, "user")
        self.odbcsys = os.path.join(self.top, "odbcsys")
        os.makedirs(self.home)
        os.makedirs(self.odbcsys)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "TERM": "dumb",
            "TMPDIR": os.environ.get("TMPDIR", "/tmp"),
            "ZARN_REGISTRY": "/nonexistent/registry.ini",
            "ODBCSYSINI": self.odbcsys,
            "ODBCINI": os.path.join(self.home, ".odbc.ini"),
        }
        self.server = None

    def tearDown(self):
        if self.server and self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGTERM)
            try:
                self.server.wait(timeout=300)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, signal.SIGKILL)
                self.server.wait()
        shutil.rmtree(self.top, ignore_errors=True)

    def shell(self, text, stdin="", program=None):
        """Runs text as the README's reader does, from the top of the tree; returns everything it printed."""
        argv = program or ["bash", "-c", 'set -e\nsudo() { "$@"; }\n' + text]
        done = subprocess.run(argv, input=stdin.encode() if program is None else text.encode(), cwd=self.top,
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
        shown = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, "%s\n--- printed:\n%s" % (text, shown))
        return shown

    def typed(self, text, steps):
        """Runs text on a terminal of its own as the README's reader does, typing each step's keys once the
        screen shows its text; returns everything it showed."""
        t = Terminal(["bash", "-c", 'set -e\n' + text], self.env, cwd=self.top)
        try:
            for screen, keys in steps:
                t.expect(screen)
                t.line(keys)
            code = t.wait()
        finally:
            t.close()
        self.assertEqual(code, 0, "%s\n--- shown:\n%s" % (text, t.screen))
        return t.screen

    def stop_server(self):
        """Stops the server as its user does (Ctrl-C: SIGINT) and waits until it has ended."""
        self.assertIsNotNone(self.server, "the README starts the server first")
        if self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGINT)
            self.server.wait(timeout=300)
        self.stopped = True

    def start_server(self, text):
        # The port is picked just before the server takes it, so that little else can take it in between.
        self.env["ZDBS_SERVICE_PCZDBS"] = str(free_port())
        self.server = subprocess.Popen(["bash", "-c", text], cwd=self.top, env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        ready, _, _ = select.select([self.server.stdout], [], [], 60)
        line = self.server.stdout.readline().decode("utf-8", "replace") if ready else ""
        self.assertIn("zdbsd: listening on 127.0.0.1:%s" % self.env["ZDBS_SERVICE_PCZDBS"], line, text)

    def test_every_section_in_order(self):
        blocks = readme_blocks()
        for name, _, text in blocks:
            self.assertTrue(name in SPECIAL or name in BLOCKS, "README block without a known marker:\n" + text)
        statements = [line[len(PROMPT):] for name, _, text in blocks if name == "demo-console"
                      for line in text.splitlines() if line.startswith(PROMPT)]
        self.assertGreater(len(statements), 5)
        # The first block ends with BYE; the catalog's block follows it, so BYE goes last.
        statements = [s for s in statements if s != "BYE;"] + ["BYE;"]

        password = None
        for name, language, text in blocks:
            if name in ("skip", "demo-console"):
                continue
            if name == "quick-start":
                commands = [line for line in text.splitlines() if line.split()[:1] != ["tools/test"]]
                self.assertEqual([c.split()[0] for c in commands], ["tools/run"])
                shown = self.shell("\n".join(commands), "\n".join(statements) + "\n")
                found = CREDENTIALS.search(shown)
                self.assertIsNotNone(found, shown)
                password = found.group(2)
                self.assertNotIn("faultCode", shown)
                # Every statement but BYE ends with the status of its rows.
                self.assertEqual(len(re.findall(r"\nOk - (at end|more rows available)\.\n", shown)),
                                 len(statements) - 1, shown)
                self.assertTrue(os.path.isfile(os.path.join(self.top, "demo", "home", "data", "kernel.db")))
                continue
            self.assertIsNotNone(password, "the quick start comes first")
            text = text.replace(PLACEHOLDER, password)
            if name == "server":
                self.start_server(text)
                continue
            how = BLOCKS[name]
            if how.get("server_stopped"):
                self.stop_server()
            stdin = how.get("stdin", "").format(password=password)
            with self.subTest(block=name):
                if language == "python":
                    shown = self.shell(text, program=["/usr/bin/python3", "-"])
                elif "typed" in how:
                    shown = self.typed(text, [(screen, keys.format(password=password)) for screen, keys in how["typed"]])
                elif how.get("each_line"):
                    shown = "".join(self.shell(line, stdin) for line in text.splitlines() if line.strip())
                else:
                    shown = self.shell(text, stdin)
                for expected in how["shows"]:
                    self.assertIn(expected, shown, text)
                self.assertNotIn(password, shown, text)

        # Everything the ODBC blocks wrote stayed in the private configuration.
        with open(os.path.join(self.odbcsys, "odbcinst.ini")) as f:
            self.assertIn("[Pelmor ZARNsql driver]", f.read())
        with open(os.path.join(self.home, ".odbc.ini")) as f:
            self.assertIn("[ZARNdemo]", f.read())
        self.assertIsNotNone(self.server, "the README starts the server")
        self.assertTrue(getattr(self, "stopped", False), "the README stops the server to copy the home")


if __name__ == "__main__":
    if not BIN:
        sys.exit("ZARN_BIN is not set")
    result = unittest.TextTestRunner(verbosity=2).run(unittest.TestLoader().loadTestsFromTestCase(Readme))
    sys.exit(0 if result.wasSuccessful() else 1)
