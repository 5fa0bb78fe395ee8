"""End-to-end runs of both SQL consoles on pseudo-terminals, typed at as a user types.

Usage: test_consoles.py <group>   with group one of
  Standalone      what needs no session: usage, options, prompts, a server that is not running
  ClientConsole   zarnisqlc against zdbsd on a free loopback port
  ServerConsole   zarnisqls on a kernel home in its own process

Client and server console run the same scenarios (SessionScenarios); each group supplies how its console
starts. Scenarios over tables and rows (SELECT, paging with NEXT and PREV, OBJECT) belong in
SessionScenarios too, fed by a data fixture loaded through the console itself, once the engine runs them.
"""

import os
import signal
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
              "   -?               Show usage information\n\n")
CLIENT_USAGE = ("USAGE: zarnisqlc <options>\n\nOptions:\n"
                "   -h <hostname>    Name of ZARN host to connect to\n" + USAGE_TAIL)
SERVER_USAGE = "USAGE: zarnisqls <options>\n\nOptions:\n" + USAGE_TAIL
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
        with open(path, "w") as f:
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
        env = isqlterm.base_env(ZDBS_SERVICE_PCZDBS=isqlterm.closed_port())
        t = self.start("zarnisqlc", [], env)
        self.assertEqual(t.expect("Hostname [localhost]> "), CLIENT_BANNER + "Hostname [localhost]> ")
        t.line("127.0.0.1")
        t.expect("Username> ")
        t.line("scott")
        t.expect("Password> ")
        self.assertFalse(t.echo_on())
        t.line("not-shown-secret")
        self.ends_with(t, 0)
        self.assertEqual(t.screen,
                         CLIENT_BANNER + "Hostname [localhost]> 127.0.0.1\nUsername> scott\nPassword> \n"
                         "Error #-2: Communication Error\nError #-2: Connection refused\n")

    def test_signal_at_the_password_prompt_restores_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig):
                t = self.start("zarnisqls", ["-nologo", "-u", "scott"], isqlterm.base_env())
                t.expect("Password> ")
                self.assertFalse(t.echo_on())
                t.type("half")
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
        self.assertTrue(t.echo_on())
        t.line("bYe;")
        self.ends_with(t, 0)
        self.assertNotIn(ADMIN_PASSWORD, t.screen)
        self.assertIn("Username> %s\nPassword> \n%sisql[01]> bYe;\n" % (ADMIN, WELCOME), t.screen)
        self.assertTrue(t.screen.startswith(self.BANNER), t.screen)

    def test_login_refused(self):
        t = self.console(["-nologo", "-u", ADMIN, "-p", "wrong-password"])
        self.ends_with(t, 0)
        self.assertRegex(t.screen, self.LOGIN_REFUSED)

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
        self.assertTrue(shown.endswith(FAILED + "Script error at line #6\nisql[01]> "), shown)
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
        self.ends_with(t, 0)
        # A failed statement ends a batch; no prompts are shown.
        self.assertEqual(t.screen.count("in[00"), 2)
        self.assertIn("in[002]> SELEC 1\n", t.screen)
        self.assertNotIn("in[003]>", t.screen)
        self.assertNotIn("isql[", t.screen)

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

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.home.remove()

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

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()

    def console(self, args, env=None):
        return self.start("zarnisqls", args, env or self.home.env())

    def test_host_is_ignored(self):
        t = self.console(["-nologo", "-h", "far.example", "-u", ADMIN, "-p", ADMIN_PASSWORD])
        self.assertEqual(t.expect("isql[01]> "),
                         "Hostname argument ignored - only usable with client-side version.\nisql[01]> ")
        t.line("bye;")
        self.ends_with(t, 0)
        t = self.console(["-nologo", "-q", "-h", "far.example", "-u", ADMIN, "-p", ADMIN_PASSWORD])
        t.line("bye;")
        self.ends_with(t, 0)
        self.assertEqual(t.screen, "bye;\n")

    def test_engine_missing(self):
        env = self.home.env(ZDBS_ZUD_MODULES="libnosuchengine.so")
        t = self.console(["-nologo", "-u", ADMIN, "-p", ADMIN_PASSWORD], env)
        self.ends_with(t, 0)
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
