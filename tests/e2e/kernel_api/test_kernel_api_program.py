"""The C program of docs/kernel-api.md, built with the compile and link line that page gives, both read from
the page itself (the blocks marked `<!-- kernel-api-e2e: ... -->`), so that the page and what works cannot
drift apart. The line runs as written from the top of a tree whose client/ and protocol/ are the source
tree's and whose build/release is this build; the program then logs in to a real zdbsd on a free loopback
port, creates a table, stores a row and reads it back.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "console"))
sys.path.insert(0, os.path.join(HERE, ".."))

import isqlterm  # noqa: E402
from doc_blocks import fenced_blocks  # noqa: E402

SOURCE = os.environ.get("ZARN_SOURCE_DIR") or os.path.normpath(os.path.join(HERE, "..", "..", ".."))
BUILD = os.path.dirname(os.path.abspath(isqlterm.BIN)) if isqlterm.BIN else ""
MARKER = re.compile(r"<!-- kernel-api-e2e: (\w+)(?: (\S+))? -->")


def marked_blocks():
    """{kind: (argument, text)} of the marked fenced blocks of docs/kernel-api.md."""
    page = os.path.join(SOURCE, "docs", "kernel-api.md")
    return {marker.group(1): (marker.group(2), text) for marker, _, text in fenced_blocks(page, MARKER) if marker}


class KernelApiProgram(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="kapie2e")
        self.home = None
        self.server = None

    def tearDown(self):
        if self.server:
            isqlterm.stop_zdbsd(self.server)
        if self.home:
            self.home.remove()
        subprocess.run(["rm", "-rf", self.top])

    def test_the_documented_program_builds_with_the_documented_line_and_runs(self):
        blocks = marked_blocks()
        self.assertEqual(sorted(blocks), ["build", "program"])
        name, program = blocks["program"]
        _, line = blocks["build"]
        self.assertIn(name, line)

        # The top of a tree as the page means it: the sources it includes, this build as build/release.
        for folder in ("client", "protocol"):
            os.symlink(os.path.join(SOURCE, folder), os.path.join(self.top, folder))
        os.makedirs(os.path.join(self.top, "build"))
        os.symlink(BUILD, os.path.join(self.top, "build", "release"))
        with open(os.path.join(self.top, name), "w") as f:
            f.write(program)
        built = subprocess.run(["sh", "-e", "-c", line], cwd=self.top, capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.assertEqual(built.stdout + built.stderr, "")  # not even a warning under -Wall
        executable = os.path.join(self.top, os.path.splitext(name)[0])

        self.home = isqlterm.KernelHome("builder", "Built-7x")
        self.server, port = isqlterm.start_zdbsd(self.home.dir, self.home.env())

        def run(statement, password="Built-7x"):
            return subprocess.run([executable, "127.0.0.1", "builder", statement], input=password + "\n",
                                  env=isqlterm.base_env(ZDBS_SERVICE_PCZDBS=port), capture_output=True,
                                  text=True, timeout=300)

        for statement in ("CREATE TABLE GREETINGS (ID VARCHAR(8) NOT NULL PRIMARY KEY, WORDS VARCHAR(40))",
                          "INSERT INTO GREETINGS (ID, WORDS) VALUES ('1', 'hello from C')"):
            done = run(statement)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        read = run("SELECT WORDS FROM GREETINGS WHERE ID = '1'")
        self.assertEqual(read.returncode, 0, read.stderr)
        self.assertIn("hello from C", read.stdout)
        self.assertTrue(read.stdout.startswith("<?xml"), read.stdout)

        refused = run("SELECT WORDS FROM GREETINGS", password="wrong")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("hello_zdb: login refused", refused.stderr)
        self.assertNotIn("wrong", refused.stdout + refused.stderr)


if __name__ == "__main__":
    if not BUILD:
        sys.exit("ZARN_BIN is not set")
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.TestLoader().loadTestsFromTestCase(KernelApiProgram))
    sys.exit(0 if result.wasSuccessful() else 1)
