"""End-to-end runs of both SQL consoles on pseudo-terminals, typed at as a user types.

Usage: test_consoles.py <group>   with group one of
  Standalone      what needs no session: usage, options, prompts, a server that is not running
  ClientConsole   zarnisqlc against zdbsd on a free loopback port
  ServerConsole   zarnisqls on a kernel home in its own process

Client and server console run the same scenarios (SessionScenarios); each group supplies how its console
starts. Scenarios over tables and rows (SELECT, paging with NEXT and PREV, OBJECT) read a data fixture that
each group loads through its own console in batch mode before its first scenario (FIXTURE).
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import isqlterm  # noqa: E402
from isqlterm import DASHES, Terminal, table  # noqa: E402

NOTICE = "Copyright (C) Pelmor. All rights reserved.\n"
CLIENT_BANNER = "ZARNsql Interactive SQL [client-side]\n" + NOTICE + "\n"
SERVER_BANNER = "ZARNsql Interactive SQL [server-side]\n" + NOTICE + "\n"
WELCOME = "Welcome to ZARNsql/ISQL.\nUse semicolon (;) to terminate each request.\n"
USAGE_TAIL = ("   -u <username>    Name of user to access database as\n"
              "   -p <password>    Password for user\n"
              "   -q               Quiet mode (no prompts or other messages\n"
              "   -i [<script>]    Execute script (from file or stdin) in batch mode\n"
              "   -e               Echo input script statements to stdout.\n"
              "   -showsubs        Show values from ZARN subfield 2-n.\n"
              "   -showxml         Show each reply document as it arrives.\n"
              "   -nologo          No banner (none either with -q or when output is no terminal).\n"
              "   --version        Show the version\n"
              "   -?               Show usage information\n\n"
              "Exit status:\n"
              "   0  done (at the keyboard also when a statement failed)\n"
              "   1  unknown option, or no user name or password\n"
              "   2  the script cannot be read\n"
              "   3  out of memory\n")
SCRIPT_FAILED_LINE = "   6  a statement of the script failed; the script stopped there\n\n"
CLIENT_USAGE = ("USAGE: zarnisqlc <options>\n\nOptions:\n"
                "   -h <hostname>    Name of ZARN host to connect to\n" + USAGE_TAIL +
                "   4  no session (login refused, server not reached, host unknown)\n"
                "   5  connection to the server lost\n" + SCRIPT_FAILED_LINE)
SERVER_USAGE = ("USAGE: zarnisqls <options>\n\nOptions:\n" + USAGE_TAIL + "   4  no session (login refused)\n" +
                SCRIPT_FAILED_LINE)
# Exit codes of a run without a session, of one whose connection was lost, and of a script that stopped at
# a failed statement.
NO_SESSION = 4
LOST_EXIT = 5
SCRIPT_FAILED = 6
HELP = ("Available ISQL-specific commands:\n"
        "  BYE                     - Exit ISQL\n"
        "  NEXT                    - Retrieve next block of rows.\n"
        "  PREV                    - Retrieve previous block of rows.\n"
        "  OBJECT fetchkey [file]  - Fetch the specified object, optionally to a file.\n"
        "  GO                      - Execute statement - an alternative to ';'.\n"
        "  HELP                    - Show ISQL help.\n"
        "  INPUT script.sql        - Load and execute an SQL script.\n"
        "\n")
AT_END = "\nYes.\nOk - at end.\n"
FAILED = "\nNo.\n"

ADMIN = "zadmin"
ADMIN_PASSWORD = "e2e-Admin-pw"

MORE_ROWS = "\nYes.\nOk - more rows available.\n"
LOST = ("The connection to the server is lost; no further statement can be sent. Leave with BYE and start the "
        "console again to reconnect.\n")
NOT_SENT = "Not sent: the connection to the server is lost. Leave with BYE and start the console again to reconnect.\n"


# The data fixture: 45 parts, so that a SELECT of all of them comes in three blocks of 20, 20 and 5 rows;
# notes with a long text of several paragraphs (one of them not ASCII) and one without text.
def part(n):
    return ("P%02d" % n, "Part %d" % n, str(n * 7 % 10))


TAGS = ("red", "round")  # part P01's TAGS: two items of one field
# Note N1's long text: a paragraph of two lines and two more paragraphs. Fetched by its key it comes as
# lines that end in CR LF, with an empty line between paragraphs.
NOTE_N1 = ("The first paragraph,\nwhich has two lines.", "The second paragraph.", "The third and last one.")
NOTE_N1_OBJECT = "\r\n\r\n".join(p.replace("\n", "\r\n") for p in NOTE_N1) + "\r\n"
# Note N3's paragraphs are single lines: in a reply they are one paragraph element each.
NOTE_N3 = ("One.", "Two.", "Three.")


def plain(text):
    """Text shown on the terminal without its carriage returns (a long text's lines end in CR LF)."""
    return text.replace("\r", "")


def fixture_script():
    lines = ["CREATE TABLE PARTS (PART_ID VARCHAR(8) NOT NULL PRIMARY KEY, NAME VARCHAR(40), QTY INTEGER,",
             "  TAGS VARCHAR(40));",
             "CREATE TABLE NOTES (NOTE_ID VARCHAR(8) NOT NULL PRIMARY KEY, TITLE VARCHAR(40), BODY LONG VARCHAR);",
             "CREATE TABLE SCRATCH (ID VARCHAR(8) NOT NULL PRIMARY KEY);",
             "INSERT INTO PARTS (PART_ID, NAME, QTY, TAGS[1], TAGS[2]) VALUES ('P01', 'Part 1', 7, '%s', '%s');"
             % TAGS]
    for n in range(2, 46):
        lines.append("INSERT INTO PARTS (PART_ID, NAME, QTY) VALUES ('%s', '%s', %s);" % part(n))
    lines.append("INSERT INTO NOTES (NOTE_ID, TITLE, BODY) VALUES ('N1', 'Three paragraphs', '%s');"
                 % "\n\n".join(NOTE_N1))
    lines.append("INSERT INTO NOTES (NOTE_ID, TITLE) VALUES ('N2', 'No text');")
    lines.append("INSERT INTO NOTES (NOTE_ID, TITLE, BODY) VALUES ('N3', 'Short lines', '%s');"
                 % "\n\n".join(NOTE_N3))
    return "\n".join(lines) + "\n"


def load_fixture(argv, env):
    """Runs the fixture script through a console in batch mode; a batch stops at its first failure, so the
    load is complete when the output ends with the last statement's success."""
    with tempfile.NamedTemporaryFile("w", suffix=".sql", delete=False, encoding="utf-8") as f:
        f.write(fixture_script())
    try:
        run = subprocess.run(argv + ["-nologo", "-u", ADMIN, "-p", ADMIN_PASSWORD, "-i", f.name], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=isqlterm.DEADLINE * 5)
    finally:
        os.unlink(f.name)
    out = run.stdout.decode("utf-8", "replace")
    if run.returncode != 0 or not out.endswith(AT_END):
        raise RuntimeError("the fixture did not load (exit %d):\n%s" % (run.returncode, out[-3000:]))


class ConsoleCase(unittest.TestCase):
    """Starts consoles and makes sure none outlives its test."""

    def setUp(self):
        self.terminals = []
        self.tmp = tempfile.mkdtemp(prefix="isqle2e")

    def tearDown(self):
        for t in self.terminals:
            t.close()
        os.system("rm -rf '%s'" % self.tmp)

    def start(self, name, args, env):
        t = Terminal([isqlterm.program(name)] + list(args), env, cwd=self.tmp)
        self.terminals.append(t)
        return t

    def script(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def ends_with(self, t, code):
        self.assertEqual(t.wait(), code, t.screen)
        self.assertTrue(t.restored(), "terminal mode not restored")


class Standalone(ConsoleCase):
    """What both consoles do before, or without, a session."""

    def test_usage(self):
        for name, banner, usage in (("zarnisqlc", CLIENT_BANNER, CLIENT_USAGE),
                                    ("zarnisqls", SERVER_BANNER, SERVER_USAGE)):
            with self.subTest(name):
                t = self.start(name, ["-?"], isqlterm.base_env())
                self.ends_with(t, 0)
                self.assertEqual(t.screen, banner + usage)
                t = self.start(name, ["--help", "-nologo"], isqlterm.base_env())
                self.ends_with(t, 0)
                self.assertEqual(t.screen, usage)

    def test_version(self):
        # Every program says its version and ends with 0, without asking for anything.
        for name in ("zarnisqlc", "zarnisqls", "zdbsd"):
            with self.subTest(name):
                run = subprocess.run([isqlterm.program(name), "--version"], env=isqlterm.base_env(),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     timeout=isqlterm.DEADLINE)
                self.assertEqual(run.returncode, 0, run)
                self.assertRegex(run.stdout.decode(), r"\A%s \d+\.\d+\.\d+\n\Z" % name)
                self.assertEqual(run.stderr, b"")

    def test_unknown_option(self):
        t = self.start("zarnisqlc", ["-nologo", "-x"], isqlterm.base_env())
        self.ends_with(t, 1)
        self.assertEqual(t.screen, CLIENT_USAGE)

    def test_cancelled_prompts(self):
        # Ctrl-C at the user name and Escape at the password cancel the prompt and end with the usage.
        for args, prompt, key in ((["-h", "localhost"], "Username> ", "\x03"),
                                  (["-h", "localhost", "-u", "scott"], "Password> ", "\x1b")):
            with self.subTest(prompt):
                t = self.start("zarnisqlc", ["-nologo"] + args, isqlterm.base_env())
                t.expect(prompt)
                self.assertFalse(t.echo_on())
                t.type("abc" + key)
                self.ends_with(t, 1)
                self.assertTrue(t.screen.endswith(CLIENT_USAGE), t.screen)

    def test_server_not_running(self):
        # The failure names the host and the port that were tried, and what to check.
        port = isqlterm.closed_port()
        env = isqlterm.base_env(ZDBS_SERVICE_PCZDBS=port)
        t = self.start("zarnisqlc", [], env)
        self.assertEqual(t.expect("Hostname [localhost]> "), CLIENT_BANNER + "Hostname [localhost]> ")
        t.line("127.0.0.1")
        t.expect("Username> ")
        t.line("scott")
        t.expect("Password> ")
        self.assertFalse(t.echo_on())
        t.line("not-shown-secret")
        self.ends_with(t, NO_SESSION)
        self.assertEqual(t.screen,
                         CLIENT_BANNER + "Hostname [localhost]> 127.0.0.1\nUsername> scott\nPassword> \n"
                         "Error #-2: Unable to establish connection to 127.0.0.1 port %d: connection refused (is zdbsd "
                         "running there?)\n" % port)

    def test_no_session_ends_with_its_exit_code(self):
        # A refused port and an unknown host, at the keyboard and under a script: nothing runs, the reason is
        # on the error stream and the exit code says there was no session.
        script = self.script("never.sql", "COMMIT;\n")
        for name, host in (("refused port", "127.0.0.1"), ("unknown host", "no-such-host.invalid")):
            for extra in ([], ["-i", script]):
                with self.subTest(name, script=bool(extra)):
                    env = isqlterm.base_env(ZDBS_SERVICE_PCZDBS=isqlterm.closed_port())
                    run = subprocess.run([isqlterm.program("zarnisqlc"), "-nologo", "-h", host, "-u", "u", "-p", "p"]
                                         + extra, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, timeout=isqlterm.DEADLINE)
                    self.assertEqual(run.returncode, NO_SESSION, run)
                    self.assertEqual(run.stdout, b"")
                    self.assertRegex(run.stderr.decode(), r"\AError #-?\d+: .+\n")

    def test_signal_at_the_password_prompt_restores_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig):
                t = self.start("zarnisqls", ["-nologo", "-u", "scott"], isqlterm.base_env())
                t.expect("Password> ")
                self.assertFalse(t.echo_on())
                t.type_read("half")
                t.signal(sig)
                self.assertEqual(t.wait(), -sig)
                self.assertTrue(t.restored())
                self.assertNotIn("half", t.screen)

    def test_unreadable_script(self):
        env = isqlterm.base_env(ZDBS_SERVICE_PCZDBS=isqlterm.closed_port())
        t = self.start("zarnisqlc", ["-nologo", "-q", "-h", "127.0.0.1", "-u", "u", "-p", "p", "-i",
                                     "/nonexistent/script.sql"], env)
        self.ends_with(t, 2)
        self.assertIn('Cannot read input file "/nonexistent/script.sql"\n', t.screen)
        # Said before the password is asked for.
        t = self.start("zarnisqlc", ["-nologo", "-q", "-u", "u", "-i", "/nonexistent/script.sql"], env)
        self.ends_with(t, 2)
        self.assertEqual(t.screen, 'Cannot read input file "/nonexistent/script.sql"\n')


class SessionScenarios:
    """Scenarios every console runs once it has a session. A group supplies console(args, env=None)
    and, for the banner, BANNER and the prompts before Username."""

    def login(self, extra=()):
        t = self.console(["-u", ADMIN, "-p", ADMIN_PASSWORD] + list(extra))
        return t

    def test_login_prompts_hidden_password_and_bye(self):
        t = self.console([])
        for prompt, answer in self.HOST_PROMPTS:
            t.expect(prompt)
            t.line(answer)
        t.expect("Username> ")
        self.assertFalse(t.echo_on())
        t.line(ADMIN)
        t.expect("Password> ")
        self.assertFalse(t.echo_on())
        t.line(ADMIN_PASSWORD)
        t.expect("isql[01]> ")
        # The statement prompt's line editor shows what is typed itself (the screen below holds "bYe;").
        t.line("bYe;")
        self.ends_with(t, 0)
        self.assertNotIn(ADMIN_PASSWORD, t.screen)
        self.assertIn("Username> %s\nPassword> \n%sisql[01]> bYe;\n" % (ADMIN, WELCOME), t.screen)
        self.assertTrue(t.screen.startswith(self.BANNER), t.screen)

    def test_login_refused(self):
        t = self.console(["-nologo", "-u", ADMIN, "-p", "wrong-password"])
        self.ends_with(t, NO_SESSION)
        self.assertRegex(t.screen, self.LOGIN_REFUSED)
        # A script is not run either, and the reason is on the error stream.
        argv, env = self.batch_console()
        run = subprocess.run(argv + ["-nologo", "-u", ADMIN, "-p", "wrong-password", "-i"], env=env,
                             input=b"COMMIT;\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=isqlterm.DEADLINE)
        self.assertEqual(run.returncode, NO_SESSION, run)
        self.assertEqual(run.stdout, b"")
        self.assertRegex(run.stderr.decode(), self.LOGIN_REFUSED)

    def test_password_is_gone_from_the_arguments(self):
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        self.assertNotIn(ADMIN_PASSWORD.encode(), t.cmdline())
        self.assertIn(ADMIN.encode(), t.cmdline())
        t.line("bye;")
        self.ends_with(t, 0)

    def test_success_fault_and_property(self):
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        t.line("COMMIT;")
        self.assertEqual(t.expect("isql[01]> "), "COMMIT;\n" + table([("message", "")]) + AT_END + "isql[01]> ")
        t.line("SELEC 1;")
        shown = t.expect("isql[01]> ")
        self.assertRegex(shown, r"faultCode: 0\n")
        self.assertRegex(shown, r"description: .+\n")
        self.assertTrue(shown.endswith(DASHES + FAILED + "isql[01]> "), shown)
        t.line("SET PROPERTY selecttext = TRUE;")
        self.assertEqual(t.expect("isql[01]> "),
                         "SET PROPERTY selecttext = TRUE;\n" + table([("selecttext", "true")]) + AT_END + "isql[01]> ")
        t.line("get property LAZYINDEX")
        t.expect("isql[02]> ")
        t.line("go")
        self.assertEqual(t.expect("isql[01]> "), "go\n" + table([("lazyindex", "true")]) + AT_END + "isql[01]> ")
        t.line("BYE;")
        self.ends_with(t, 0)

    def test_statement_over_several_lines_and_console_commands(self):
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        t.line("")
        t.expect("isql[02]> ")
        t.line("  COMMIT")
        t.expect("isql[03]> ")
        t.line(";")
        self.assertEqual(t.expect("isql[01]> "), ";\n" + table([("message", "")]) + AT_END + "isql[01]> ")
        t.line("NEXT;")
        self.assertEqual(t.expect("isql[01]> "), "NEXT;\nLast block is displayed - cannot show next.\nisql[01]> ")
        t.line("prev;")
        self.assertEqual(t.expect("isql[01]> "),
                         "prev;\nFirst block is displayed - cannot show previous.\nisql[01]> ")
        t.line("HELP;")
        self.assertEqual(t.expect("isql[01]> "), "HELP;\n" + HELP + "isql[01]> ")
        t.line("INPUT;")
        self.assertEqual(t.expect("isql[01]> "),
                         "INPUT;\nRequired parameter missing: name of SQL script file.\nisql[01]> ")
        t.line("stop;")
        self.ends_with(t, 0)

    def test_input_script_with_echo_and_its_error_line(self):
        path = self.script("steps.sql", "COMMIT;\n\nROLLBACK\nWORK;\nSELEC\n  1;\nCOMMIT;\n")
        t = self.login(["-nologo", "-e"])
        t.expect("isql[01]> ")
        t.line("INPUT " + path + ";")
        shown = t.expect("isql[01]> ")
        self.assertIn("in[001]> COMMIT\n" + table([("message", "")]) + AT_END, shown)
        self.assertIn("in[003]> ROLLBACK\nin[004]> WORK\n" + table([("message", "")]) + AT_END, shown)
        self.assertIn("in[005]> SELEC\nin[006]> 1\n", shown)
        self.assertTrue(shown.endswith(FAILED + "Script error at line #6 of %s\nisql[01]> " % path), shown)
        # The script stopped at its error: its last COMMIT did not run.
        self.assertEqual(shown.count("message: \n"), 2)
        t.line("bye;")
        self.ends_with(t, 0)

    def test_input_script_returns_to_the_keyboard(self):
        path = self.script("ok.sql", "COMMIT;\n")
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        t.line("input " + path + ";")
        self.assertEqual(t.expect("isql[01]> "),
                         "input %s;\n" % path + table([("message", "")]) + AT_END + "isql[01]> ")
        t.line("bye;")
        self.ends_with(t, 0)

    def test_batch_mode(self):
        path = self.script("batch.sql", "COMMIT;\nSELEC 1;\nCOMMIT;\n")
        t = self.login(["-nologo", "-e", "-i", path])
        self.ends_with(t, SCRIPT_FAILED)
        # A failed statement ends a batch; no prompts are shown.
        self.assertEqual(t.screen.count("in[00"), 2)
        self.assertIn("in[002]> SELEC 1\n", t.screen)
        self.assertNotIn("in[003]>", t.screen)
        self.assertNotIn("isql[", t.screen)

    # -- rows of the fixture ------------------------------------------------------------------------
    def test_select_shows_rows_between_dash_lines(self):
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        query = "SELECT PART_ID, NAME, TAGS FROM PARTS WHERE QTY = 1 ORDER BY PART_ID;"
        t.line(query)
        rows = [[("PART_ID", p), ("NAME", name), ("TAGS", "(null)")] for p, name, qty in map(part, range(2, 46))
                if qty == "1"]
        self.assertEqual(len(rows), 5)
        self.assertEqual(t.expect("isql[01]> "), query + "\n" + table(*rows) + AT_END + "isql[01]> ")
        # No row: a single dash line.
        t.line("SELECT PART_ID FROM PARTS WHERE QTY = 99;")
        self.assertEqual(t.expect("isql[01]> "),
                         "SELECT PART_ID FROM PARTS WHERE QTY = 99;\n" + DASHES + AT_END + "isql[01]> ")
        # An INSERT and a DELETE show their counts of rows.
        for typed in ("INSERT INTO SCRATCH (ID) VALUES ('S1');", "DELETE FROM SCRATCH;"):
            t.line(typed)
            self.assertEqual(t.expect("isql[01]> "),
                             typed + "\n" + table([("Row Count", "1")]) + AT_END + "isql[01]> ")
        t.line("bye;")
        self.ends_with(t, 0)

    def test_values_of_several_lines(self):
        # A value of two items shows its first line, or with -showsubs every line.
        query = "SELECT TAGS FROM PARTS WHERE PART_ID = 'P01';"
        for args, shown in (([], TAGS[0]), (["-showsubs"], "\n".join(TAGS))):
            with self.subTest(args):
                t = self.login(["-nologo"] + args)
                t.expect("isql[01]> ")
                t.line(query)
                self.assertEqual(t.expect("isql[01]> "),
                                 query + "\n" + table([("TAGS", shown)]) + AT_END + "isql[01]> ")
                t.line("bye;")
                self.ends_with(t, 0)

    def test_values_with_line_ends_and_blanks_are_shown_byte_for_byte(self):
        # A value's own tab, line ends and blanks are its text, with and without -showsubs; the script runs
        # through pipes, so the bytes shown are the bytes written.
        values = ("a\tb\nc\nd", "\n", "   ")
        inserts = "".join("INSERT INTO LINES (ID, V) VALUES ('L%d', '%s');\n" % (i, v) for i, v in enumerate(values))
        self.batch("CREATE TABLE LINES (ID VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(40));\n" + inserts)
        for args in ([], ["-showsubs"]):
            with self.subTest(args):
                out = self.batch("SELECT ID, V FROM LINES ORDER BY ID;\n", args)
                rows = [[("ID", "L%d" % i), ("V", v)] for i, v in enumerate(values)]
                self.assertTrue(out.endswith(table(*rows) + AT_END), out)
        self.batch("DROP TABLE LINES;\n")

    def test_script_lines_as_written(self):
        # A byte-order mark before the first line, a comment after a statement's ';', and a literal over
        # several lines with blanks and tabs before its line ends: each script stores its row as written.
        literal = "one  \n\n  two \t\n three"
        insert = "INSERT INTO WRITTEN (ID, V) VALUES ('%s', '%s')"
        cases = (("byte-order mark", "B", "\ufeff" + insert % ("B", "b") + ";\n", "b"),
                 ("comment after the semicolon", "C",
                  insert % ("C", "c; -- kept") + "; -- a note\n" + insert % ("C2", "c2") + ";\n-- the end\n",
                  "c; -- kept"),
                 ("literal over lines", "L", insert % ("L", literal) + ";\n", literal))
        self.batch("CREATE TABLE WRITTEN (ID VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(40));\n")
        try:
            for name, key, script, stored in cases:
                with self.subTest(name):
                    argv, env = self.batch_console()
                    path = self.script("written.sql", script)
                    run = subprocess.run(argv + ["-nologo", "-q", "-u", ADMIN, "-p", ADMIN_PASSWORD, "-i", path],
                                         env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, timeout=isqlterm.DEADLINE)
                    self.assertEqual((run.returncode, run.stderr), (0, b""), run)
                    out = self.batch("SELECT V FROM WRITTEN WHERE ID = '%s';\n" % key)
                    self.assertTrue(out.endswith(table([("V", stored)]) + AT_END), out)
        finally:
            self.batch("DROP TABLE WRITTEN;\n")

    def test_values_keep_their_line_ends(self):
        # A constant, an aggregate and a scalar subselect show a text as stored, line ends and blanks
        # included, as a column of the table does; with and without subfields shown.
        self.batch("DROP TABLE IF EXISTS LINES;\nCREATE TABLE LINES (ID INTEGER, V VARCHAR(20));\n"
                   "INSERT INTO LINES (ID, V) VALUES (1, ' p\nq ');\n")
        try:
            for args in ((), ("-showsubs",)):
                with self.subTest(args=args):
                    out = self.batch("SELECT 'a\nb' AS C, ' ' AS B, 'x\n' AS E FROM LINES;\n"
                                     "SELECT V FROM LINES;\nSELECT MIN(V) AS M, MAX(V) AS X FROM LINES;\n"
                                     "SELECT (SELECT V FROM LINES WHERE ID = 1) AS S FROM LINES;\n", args)
                    self.assertIn(table([("C", "a\nb"), ("B", " "), ("E", "x\n")]), out)
                    self.assertIn(table([("V", " p\nq ")]), out)
                    self.assertIn(table([("M", " p\nq "), ("X", " p\nq ")]), out)
                    self.assertIn(table([("S", " p\nq ")]), out)
        finally:
            self.batch("DROP TABLE LINES;\n")

    def test_scripts_end_statements_where_the_engine_reads_them(self):
        # Each script stores its rows as written, or stops at its failed statement: its exit code, whether
        # it wrote to the error stream, and the rows it left. A backslash before a quote escapes it only
        # where a later quote closes the string; GO after a statement ended by ';' is an empty batch.
        insert = "INSERT INTO QUOTED (ID, V) VALUES ('%s', '%s')"
        cases = (("backslash before the closing quote", insert % ("1", "C:\\") + ";\n" + insert % ("2", "x") + ";\n",
                  0, [("1", "C:\\"), ("2", "x")]),
                 ("escaped and doubled quotes", insert % ("1", "it\\'s") + ";\n" + insert % ("2", "a''b") + ";\n",
                  0, [("1", "it\\'s"), ("2", "a'b")]),
                 ("semicolon at a line end in a literal", insert % ("1", "one;\ntwo") + ";\n" + insert % ("2", "x") + ";\n",
                  0, [("1", "one;\ntwo"), ("2", "x")]),
                 ("GO after a semicolon", insert % ("1", "a") + ";\nGO\n-- next\n" + insert % ("2", "b") + "\ngo\n",
                  0, [("1", "a"), ("2", "b")]),
                 ("GO over CR LF lines", insert % ("1", "a") + "\r\nGO\r\n" + insert % ("2", "b") + ";\r\nGO\r\n",
                  0, [("1", "a"), ("2", "b")]),
                 ("a failed statement stops the script", insert % ("1", "a") + ";\nINSERT INTO NOSUCH (ID) VALUES (1);\n"
                  + insert % ("2", "b") + ";\n", SCRIPT_FAILED, [("1", "a")]))
        argv, env = self.batch_console()
        try:
            for name, script, code, rows in cases:
                with self.subTest(name):
                    self.batch("DROP TABLE IF EXISTS QUOTED;\n"
                               "CREATE TABLE QUOTED (ID VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(40));\n")
                    path = self.script("quoted.sql", script)
                    run = subprocess.run(argv + ["-nologo", "-q", "-u", ADMIN, "-p", ADMIN_PASSWORD, "-i", path],
                                         env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, timeout=isqlterm.DEADLINE)
                    self.assertEqual((run.returncode, run.stderr != b""), (code, code != 0), run)
                    out = self.batch("SELECT ID, V FROM QUOTED ORDER BY ID;\n")
                    self.assertTrue(out.endswith(table(*[[("ID", i), ("V", v)] for i, v in rows]) + AT_END), out)
        finally:
            self.batch("DROP TABLE IF EXISTS QUOTED;\n")
        # At the keyboard the statement ends at its ';' as well; a GO alone sends nothing.
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        typed = "SELECT PART_ID, 'C:\\' AS V FROM PARTS WHERE QTY = 7 ORDER BY PART_ID;"
        t.line(typed)
        rows = [[("PART_ID", p), ("V", "C:\\")] for p in ("P01", "P11", "P21", "P31", "P41")]
        self.assertEqual(t.expect("isql[01]> "), typed + "\n" + table(*rows) + AT_END + "isql[01]> ")
        t.line("GO")
        self.assertEqual(t.expect("isql[01]> "), "GO\nisql[01]> ")
        t.line("bye;")
        self.ends_with(t, 0)

    def test_a_failing_statement_is_reported_on_stderr_with_its_line(self):
        # Quiet or not, the fault goes to the error stream, after the script's name and the statement's
        # first line; the batch ends there, and its exit code says so.
        path = self.script("failing.sql", "COMMIT;\n\n-- the next one fails\nSELECT NAME\n  FRM PARTS;\nCOMMIT;\n")
        argv, env = self.batch_console()
        for args, stdin in ((["-q", "-i", path], None), (["-i", path], None), (["-q", "-i"], path)):
            with self.subTest(args):
                with open(stdin or os.devnull, "rb") as f:
                    run = subprocess.run(argv + ["-nologo", "-u", ADMIN, "-p", ADMIN_PASSWORD] + args, env=env,
                                         stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         timeout=isqlterm.DEADLINE)
                out, err = run.stdout.decode(), run.stderr.decode()
                self.assertEqual(run.returncode, SCRIPT_FAILED, err)
                name = "standard input" if stdin else path
                self.assertRegex(err, r"\AError in %s at line 4:\n%sfaultCode: \d+\n(.+\n)*description: .+\n%s\Z"
                                 % (re.escape(name), DASHES, DASHES))
                self.assertEqual(out, "" if "-q" in args else table([("message", "")]) + AT_END + FAILED)

    def test_password_prompt_on_the_terminal_under_a_piped_script(self):
        # The script comes through a pipe; the password is asked for on the terminal the console was started
        # from, and the script's first line stays a statement.
        argv, env = self.batch_console()
        r, w = os.pipe()
        os.write(w, b"SELECT PART_ID FROM PARTS WHERE PART_ID = 'P03';\n")
        os.close(w)
        out = os.path.join(self.tmp, "out.txt")
        with open(out, "wb") as f:
            t = Terminal(argv + ["-nologo", "-u", ADMIN, "-i"], env, cwd=self.tmp, stdin=r, stdout=f)
        os.close(r)
        self.terminals.append(t)
        t.expect("Password> ")
        self.assertFalse(t.echo_on())
        t.line(ADMIN_PASSWORD)
        self.ends_with(t, 0)
        self.assertNotIn(ADMIN_PASSWORD, t.screen)
        with open(out) as f:
            self.assertEqual(f.read(), table([("PART_ID", "P03")]) + AT_END)

    def test_piped_runs_leave_only_results_on_stdout(self):
        # A nightly job: the password piped in with a script file, or statements piped in. No prompt (for
        # the password or a statement) shows on standard output or anywhere else; the output is the results.
        query = "SELECT PART_ID FROM PARTS WHERE PART_ID = 'P03';\n"
        path = self.script("nightly.sql", query)
        argv, env = self.batch_console()
        shown = table([("PART_ID", "P03")])
        cases = ((["-u", ADMIN, "-q", "-i", path], ADMIN_PASSWORD + "\n", ""),
                 (["-u", ADMIN, "-i", path], ADMIN_PASSWORD + "\n", shown + AT_END),
                 (["-u", ADMIN, "-p", ADMIN_PASSWORD], query, shown + AT_END),
                 (["-u", ADMIN, "-p", ADMIN_PASSWORD, "-q"], query, shown))
        for args, stdin, expected in cases:
            with self.subTest(args):
                run = subprocess.run(argv + ["-nologo"] + args, env=env, input=stdin.encode(),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=isqlterm.DEADLINE,
                                     start_new_session=True)  # no terminal to fall back on
                out, err = run.stdout.decode(), run.stderr.decode()
                self.assertEqual(run.returncode, 0, err)
                self.assertEqual(out, expected)
                self.assertEqual(err, "")

    def batch(self, text, args=()):
        """Runs a script through the console in batch mode with pipes; its output, which must end in
        success."""
        path = self.script("batch.sql", text)
        argv, env = self.batch_console()
        run = subprocess.run(argv + ["-nologo", "-u", ADMIN, "-p", ADMIN_PASSWORD] + list(args) + ["-i", path],
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=isqlterm.DEADLINE * 5)
        out = run.stdout.decode("utf-8", "replace")
        self.assertEqual(run.returncode, 0, out)
        self.assertTrue(out.endswith(AT_END), out)
        return out

    def test_next_and_prev_page_through_blocks(self):
        query = "SELECT PART_ID, QTY FROM PARTS ORDER BY PART_ID;"

        def block(b):  # the engine's blocks hold 20 rows
            numbers = range(b * 20 - 19, 1 + min(45, b * 20))
            return table(*[[("PART_ID", p), ("QTY", qty)] for p, _, qty in map(part, numbers)])

        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        steps = ((query, block(1) + MORE_ROWS),
                 ("NEXT;", block(2) + MORE_ROWS),
                 ("more;", block(3) + AT_END),
                 ("NEXT;", "Last block is displayed - cannot show next.\n"),
                 ("PREV;", block(2) + MORE_ROWS),
                 ("previous;", block(1) + MORE_ROWS),
                 ("PREV;", "First block is displayed - cannot show previous.\n"),
                 ("NEXT;", block(2) + MORE_ROWS))
        for typed, shown in steps:
            with self.subTest(typed):
                t.line(typed)
                self.assertEqual(t.expect("isql[01]> "), typed + "\n" + shown + "isql[01]> ")
        t.line("bye;")
        self.ends_with(t, 0)

    def test_long_text_is_fetched_while_the_reply_is_read(self):
        # A LONG VARCHAR value comes as a fetch key; the console fetches its text while it reads the reply
        # and shows all of it, without -showsubs too.
        query = "SELECT NOTE_ID, BODY FROM NOTES ORDER BY NOTE_ID;"
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        t.line(query)
        self.assertEqual(plain(t.expect("isql[01]> ")),
                         query + "\n" + table([("NOTE_ID", "N1"), ("BODY", plain(NOTE_N1_OBJECT))],
                                              [("NOTE_ID", "N2"), ("BODY", "(null)")],
                                              [("NOTE_ID", "N3"), ("BODY", "One.\n\nTwo.\n\nThree.\n")])
                         + AT_END + "isql[01]> ")
        # Asked to, the engine puts the text into the reply instead, one element per paragraph: they show
        # as the fetched text does, an empty line between paragraphs.
        t.line("SET PROPERTY selecttext = TRUE;")
        t.expect("isql[01]> ")
        query = "SELECT BODY FROM NOTES WHERE NOTE_ID = 'N3';"
        t.line(query)
        self.assertEqual(t.expect("isql[01]> "),
                         query + "\n" + table([("BODY", "One.\n\nTwo.\n\nThree.\n")]) + AT_END + "isql[01]> ")
        t.line("bye;")
        self.ends_with(t, 0)

    def test_object_to_the_screen_and_to_a_file(self):
        t = self.login(["-nologo", "-showxml"])
        t.expect("isql[01]> ")
        t.line("SELECT BODY FROM NOTES WHERE NOTE_ID = 'N1';")
        found = re.search(r'fetchKey="([^"]+)"', t.expect("isql[01]> "))
        self.assertIsNotNone(found)
        key = found.group(1)
        # The key names the table (its name in hexadecimal), the record, the record's head and the field.
        self.assertRegex(key, r"\A4e4f544553-[0-9]+-0-[0-9]+\Z")
        data = NOTE_N1_OBJECT.encode("ascii")
        fetched = '[Fetched %d-byte object of type "LONG VARCHAR"]\n\n' % len(data)

        t.line("OBJECT %s;" % key)
        self.assertEqual(plain(t.expect("isql[01]> ")),
                         "OBJECT %s;\n%s%s\nisql[01]> " % (key, fetched, plain(NOTE_N1_OBJECT)))
        path = os.path.join(self.tmp, "body of N1.txt")  # a name with blanks
        t.line("OBJECT  %s   %s ;" % (key, path))
        self.assertEqual(t.expect("isql[01]> "),
                         "OBJECT  %s   %s ;\n%s[Data written to %s]\nisql[01]> " % (key, path, fetched, path))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)

        t.line("OBJECT %s /nonexistent/dir/body.txt;" % key)
        self.assertEqual(t.expect("isql[01]> "),
                         'OBJECT %s /nonexistent/dir/body.txt;\n'
                         'ERROR: Could not open output file "/nonexistent/dir/body.txt" for writing.\nisql[01]> '
                         % key)
        missing = re.sub(r"-[0-9]+-0-", "-999999-0-", key)
        t.line("OBJECT %s;" % missing)
        # A key of no record: the engine's fault document follows the code.
        shown = plain(t.expect("isql[01]> "))
        self.assertTrue(shown.startswith("OBJECT %s;\nERROR #704: <?xml " % missing), shown)
        self.assertIn(">The record does not exist: record 999999 of NOTES.</Fault>\nisql[01]> ", shown)
        t.line("bye;")
        self.ends_with(t, 0)

    # -- what a new user types ---------------------------------------------------------------------------
    def test_a_long_line_typed_at_the_prompt_arrives_whole(self):
        # Longer than the terminal's own line buffer (about 4 KB): the statement's end and its ';' arrive.
        query = "SELECT" + " " * 6000 + "PART_ID FROM PARTS WHERE PART_ID = 'P07';"
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        t.paste(query)
        shown = t.expect("isql[01]> ")
        self.assertTrue(shown.endswith("\n" + table([("PART_ID", "P07")]) + AT_END + "isql[01]> "), shown[-400:])
        # The next statement starts afresh.
        t.line("SELECT PART_ID FROM PARTS WHERE PART_ID = 'P08';")
        self.assertEqual(t.expect("isql[01]> "), "SELECT PART_ID FROM PARTS WHERE PART_ID = 'P08';\n" +
                         table([("PART_ID", "P08")]) + AT_END + "isql[01]> ")
        t.line("bye;")
        self.ends_with(t, 0)

    def test_text_is_stored_in_the_sessions_character_set(self):
        # The home keeps Latin-1 (LA1), the terminal is UTF-8: typed text is converted on the way in, so it
        # reads back as typed and a search that ignores case finds it.
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        steps = (("DROP TABLE IF EXISTS NAMES;", None),
                 ("CREATE TABLE NAMES (ID VARCHAR(8) NOT NULL PRIMARY KEY, NAME VARCHAR(40));", None),
                 ("INSERT INTO NAMES (ID, NAME) VALUES ('1', '\u00c5se \u00d8rn');", table([("Row Count", "1")])),
                 ("SELECT ID, NAME FROM NAMES WHERE NAME = '\u00e5se \u00f8rn';",
                  table([("ID", "1"), ("NAME", "\u00c5se \u00d8rn")])))
        for typed, shown in steps:
            with self.subTest(typed):
                t.line(typed)
                screen = t.expect("isql[01]> ")
                self.assertTrue(screen.endswith(AT_END + "isql[01]> "), screen)
                if shown is not None:
                    self.assertEqual(screen, typed + "\n" + shown + AT_END + "isql[01]> ")
        # A character Latin-1 lacks: the statement is not sent at all.
        typed = "INSERT INTO NAMES (ID, NAME) VALUES ('2', '\u0141ukasz');"
        t.line(typed)
        self.assertEqual(t.expect("isql[01]> "),
                         typed + "\nStatement not sent: the character \"\u0141\" (line 1, column %d) has no place in "
                         "the session's character set LA1.\n\nNo.\nisql[01]> " % (typed.index("\u0141") + 1))
        t.line("bye;")
        self.ends_with(t, 0)
        # A script is read in the terminal's character set too.
        path = self.script("names.sql", "INSERT INTO NAMES (ID, NAME) VALUES ('3', '\u00c6r\u00f8');\n"
                           "SELECT NAME FROM NAMES WHERE ID = '3' OR ID = '2';\nDROP TABLE NAMES;\n")
        t = self.login(["-nologo", "-i", path])
        self.ends_with(t, 0)
        self.assertIn(table([("NAME", "\u00c6r\u00f8")]), t.screen)
        self.assertTrue(t.screen.endswith(AT_END), t.screen)

    def test_values_are_stored_whole_refused_or_compared(self):
        # Negative numbers, a value longer than its column, comparisons with NULL, a comment at the end of
        # the statement and a column of another catalog table, as typed.
        t = self.login(["-nologo"])
        t.expect("isql[01]> ")
        count = table([("Row Count", "1")]) + AT_END
        steps = (("DROP TABLE IF EXISTS VALS;", None),
                 ("CREATE TABLE VALS (ID INTEGER, S VARCHAR(5), U VARCHAR(255));", None),
                 ("INSERT INTO VALS (ID, S, U) VALUES (-5, 'abcde', '%s');" % ("\u00fc" * 255), count),
                 ("UPDATE VALS SET ID = -7 WHERE ID = -5;", count),
                 ("INSERT INTO VALS (ID, S) VALUES (1, 'abcdef');",
                  r"faultCode: 726\n.*Value too long for column \"S\": 6 characters, at most 5 allowed\."),
                 ("INSERT INTO VALS (ID, U) VALUES (1, '%s');" % ("\u00fc" * 256),
                  r"faultCode: 726\n.*Value too long for column \"U\": 256 characters, at most 255 allowed\."),
                 ("SELECT ID FROM VALS WHERE S = NULL;", DASHES + AT_END),
                 ("SELECT ID FROM VALS WHERE S <> '';", DASHES + AT_END),
                 ("SELECT ID, S, U FROM VALS -- all of them;",
                  table([("ID", "-7"), ("S", "abcde"), ("U", "\u00fc" * 255)]) + AT_END),
                 ("SELECT TABLENAME FROM ZDBS.TABLES;",
                  r"faultCode: \d+\n.*Could not find column \"TABLENAME\" in any specified table\."))
        for typed, shown in steps:
            with self.subTest(typed[:60]):
                t.line(typed)
                screen = t.expect("isql[01]> ")
                if shown is None:
                    self.assertTrue(screen.endswith(AT_END + "isql[01]> "), screen)
                elif shown.startswith("faultCode"):
                    self.assertRegex(screen, re.compile(shown, re.S))
                    self.assertTrue(screen.endswith(FAILED + "isql[01]> "), screen)
                else:
                    self.assertEqual(screen, typed + "\n" + shown + "isql[01]> ")
        t.line("DROP TABLE VALS;")
        t.expect("isql[01]> ")
        t.line("bye;")
        self.ends_with(t, 0)

    def test_quiet_batch_from_standard_input(self):
        t = self.login(["-nologo", "-i", "-q"])
        t.line("COMMIT;")
        t.type("\x04")  # end of input
        self.ends_with(t, 0)
        self.assertEqual(t.screen, "COMMIT;\n")


class ClientConsole(ConsoleCase, SessionScenarios):
    BANNER = CLIENT_BANNER
    # The session layer's own entry for a refused login, under the session's failure code.
    LOGIN_REFUSED = r"\AError #-2: Invalid user name or password\n\Z"
    HOST_PROMPTS = (("Hostname [localhost]> ", "127.0.0.1"),)

    @classmethod
    def setUpClass(cls):
        cls.home = isqlterm.KernelHome(ADMIN, ADMIN_PASSWORD)
        try:
            cls.server = isqlterm.Server(cls.home)
        except Exception:
            cls.home.remove()
            raise
        try:
            load_fixture([isqlterm.program("zarnisqlc"), "-h", "127.0.0.1"], cls.server.client_env())
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.home.remove()

    def batch_console(self):
        return [isqlterm.program("zarnisqlc"), "-h", "127.0.0.1"], self.server.client_env()

    def test_a_password_piped_to_a_quiet_script_run(self):
        # The console's documented nightly run: no host given and nobody at a terminal, so the host is the
        # default one and the piped password answers the password prompt; a quiet run piped to a file
        # holds nothing but what the script shows (no banner).
        script = self.script("nightly.sql", "COMMIT;\n")
        env = self.server.client_env()
        run = subprocess.run([isqlterm.program("zarnisqlc"), "-u", ADMIN, "-q", "-i", script], env=env,
                             input=(ADMIN_PASSWORD + "\n").encode(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=isqlterm.DEADLINE, start_new_session=True)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
        # A password prompt that meets the end of the input says what it asked for.
        run = subprocess.run([isqlterm.program("zarnisqlc"), "-u", ADMIN, "-q", "-i", script], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=isqlterm.DEADLINE, start_new_session=True)
        self.assertEqual((run.returncode, run.stdout, run.stderr.decode()),
                         (1, b"", "The input ended while the password was asked for. Give it with -p.\n"))

    def test_a_lost_server_is_explained_once(self):
        # A server of its own, which the test stops while the console is connected.
        home = isqlterm.KernelHome(ADMIN, ADMIN_PASSWORD)
        self.addCleanup(home.remove)
        server = isqlterm.Server(home)
        self.addCleanup(server.stop)
        t = self.start("zarnisqlc", ["-nologo", "-h", "127.0.0.1", "-u", ADMIN, "-p", ADMIN_PASSWORD],
                       server.client_env())
        t.expect("isql[01]> ")
        t.line("COMMIT;")
        t.expect("isql[01]> ")
        server.stop()
        # The session layer's account of the failure, newest first (the socket's cause last; it depends on
        # how the connection went down), and once that the session is lost.
        t.line("SELECT COUNT(*) FROM PARTS;")
        shown = t.expect("isql[01]> ")
        self.assertRegex(shown, r"\ASELECT COUNT\(\*\) FROM PARTS;\nError #-2: Communication Error\n"
                                r"(Error #-2: .+\n)*Error #-2: Unable to (read from|write to) communication port\n"
                                r"(Error #-2: .+\n)+\Z".replace(r"\Z", re.escape(LOST + "\nNo.\nisql[01]> ") + r"\Z"))
        # Every later statement says that it was not sent.
        t.line("COMMIT;")
        self.assertEqual(t.expect("isql[01]> "), "COMMIT;\n" + NOT_SENT + "\nNo.\nisql[01]> ")
        t.line("NEXT;")
        self.assertEqual(t.expect("isql[01]> "), "NEXT;\nLast block is displayed - cannot show next.\nisql[01]> ")
        t.line("bye;")
        self.ends_with(t, LOST_EXIT)

    def test_a_reply_the_server_refuses_is_a_failure(self):
        # A large text the server's reply budget cannot carry: the statement fails with the reason on the
        # error stream, never shows the refusal as the value, and the script's exit code says it stopped.
        home = isqlterm.KernelHome(ADMIN, ADMIN_PASSWORD)
        self.addCleanup(home.remove)
        proc, port = isqlterm.start_zdbsd(home.dir, home.env(), "--reply-budget", "2M")
        self.addCleanup(isqlterm.stop_zdbsd, proc)
        argv = [isqlterm.program("zarnisqlc"), "-nologo", "-h", "127.0.0.1", "-u", ADMIN, "-p", ADMIN_PASSWORD, "-i"]
        env = isqlterm.base_env(ZDBS_SERVICE_PCZDBS=port)
        big = "\n\n".join(["x" * 999] * 600)  # paragraphs of the largest length a paragraph may have and more
        load = self.script("big.sql", "CREATE TABLE BIG (ID VARCHAR(8) NOT NULL PRIMARY KEY, T LONG VARCHAR);\n"
                           "INSERT INTO BIG (ID, T) VALUES ('big', '%s');\n" % big)
        run = subprocess.run(argv + [load], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=isqlterm.DEADLINE)
        self.assertEqual(run.returncode, 0, run)
        path = self.script("read.sql", "SELECT ID, T FROM BIG WHERE ID = 'big';\nCOMMIT;\n")
        run = subprocess.run(argv + [path], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=isqlterm.DEADLINE)
        out, err = run.stdout.decode(), run.stderr.decode()
        self.assertEqual(run.returncode, SCRIPT_FAILED, err)
        self.assertEqual(out, FAILED)
        self.assertEqual(err, "Error in %s at line 1:\nThe value of column T could not be fetched: Reply too large\n"
                         % path)

    def test_a_server_stopped_under_a_script_ends_it(self):
        # A long script; the server stops while it runs (the console waits on its full output pipe meanwhile).
        # The statement that meets the loss is named, the script ends there, and the exit code says why.
        home = isqlterm.KernelHome(ADMIN, ADMIN_PASSWORD)
        self.addCleanup(home.remove)
        server = isqlterm.Server(home)
        self.addCleanup(server.stop)
        path = self.script("long.sql", "COMMIT;\n" * 30000)
        proc = subprocess.Popen([isqlterm.program("zarnisqlc"), "-nologo", "-h", "127.0.0.1", "-u", ADMIN, "-p",
                                 ADMIN_PASSWORD, "-i", path], env=server.client_env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        shown = b""
        while shown.count(b"Ok - at end.") < 100:
            chunk = proc.stdout.read1(65536)
            if not chunk:
                self.fail("the console ended early: %r" % proc.communicate(timeout=isqlterm.DEADLINE)[1])
            shown += chunk
        server.stop()
        rest, err = proc.communicate(timeout=isqlterm.DEADLINE)
        out, err = (shown + rest).decode(), err.decode()
        self.assertEqual(proc.returncode, LOST_EXIT, err)
        ran = out.count("Ok - at end.")
        self.assertLess(ran, 30000)
        self.assertRegex(err, r"\AError in %s at line %d:\nError #-2: Communication Error\n(Error #-2: .+\n)*%s\Z"
                         % (re.escape(path), ran + 1, re.escape(LOST)))

    def console(self, args, env=None):
        if "-h" not in args and args:
            args = ["-h", "127.0.0.1"] + list(args)
        return self.start("zarnisqlc", args, env or self.server.client_env())


class ServerConsole(ConsoleCase, SessionScenarios):
    BANNER = SERVER_BANNER
    # The kernel's message for its login code.
    LOGIN_REFUSED = r"\AError #502: .+\n\Z"
    HOST_PROMPTS = ()

    @classmethod
    def setUpClass(cls):
        cls.home = isqlterm.KernelHome(ADMIN, ADMIN_PASSWORD)
        try:
            load_fixture([isqlterm.program("zarnisqls")], cls.home.env())
        except Exception:
            cls.home.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()

    def console(self, args, env=None):
        return self.start("zarnisqls", args, env or self.home.env())

    def batch_console(self):
        return [isqlterm.program("zarnisqls")], self.home.env()

    def test_host_is_ignored(self):
        t = self.console(["-nologo", "-h", "far.example", "-u", ADMIN, "-p", ADMIN_PASSWORD])
        self.assertEqual(t.expect("isql[01]> "),
                         "Hostname argument ignored - only usable with client-side version.\nisql[01]> ")
        t.line("bye;")
        self.ends_with(t, 0)
        t = self.console(["-nologo", "-q", "-h", "far.example", "-u", ADMIN, "-p", ADMIN_PASSWORD])
        t.wait_for_editor()
        t.line("bye;")
        self.ends_with(t, 0)
        self.assertEqual(t.screen, "bye;\n")

    def test_engine_missing(self):
        env = self.home.env(ZDBS_ZUD_MODULES="libnosuchengine.so")
        t = self.console(["-nologo", "-u", ADMIN, "-p", ADMIN_PASSWORD], env)
        self.ends_with(t, NO_SESSION)
        self.assertTrue(t.screen.startswith("The ZARNsql Engine does not seem to be present on localhost.\n"),
                        t.screen)


if __name__ == "__main__":
    groups = sys.argv[1:] or ["Standalone"]
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    for g in groups:
        suite.addTests(loader.loadTestsFromTestCase(globals()[g]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
