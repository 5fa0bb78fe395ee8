"""The README's two ways in, typed at as a user types them: tools/run, and the database server with the
client console on the demo home tools/run made.

tools/run runs from the source tree with this build (ZARN_BUILD_DIR, so it finds nothing to build) and a
demo home in a temporary directory (ZARN_DEMO_HOME), so neither the user's build nor the user's demo home
is touched.
"""

import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "console"))

import isqlterm  # noqa: E402
from isqlterm import Terminal, table  # noqa: E402

# The first run creates the home and loads a few hundred statements; the deadline only keeps a broken run
# from hanging the test.
isqlterm.DEADLINE = 600

SOURCE = os.environ.get("ZARN_SOURCE_DIR") or os.path.normpath(os.path.join(HERE, "..", "..", ".."))
BUILD = os.path.dirname(os.path.abspath(isqlterm.BIN)) if isqlterm.BIN else ""

WELCOME = "Welcome to ZARNsql/ISQL.\nUse semicolon (;) to terminate each request.\n"
AT_END = "\nYes.\nOk - at end.\n"
CREDENTIALS = re.compile(r'demo user "([^"]*)", password "([^"]*)" \(settings ZDBS_ADMIN_USER and '
                         r'ZDBS_ADMIN_PASSWORD in (\S+)\)\n')

FIRST_AUTHOR = "SELECT NAME, COUNTRY FROM AUTHORS WHERE AUTHOR_ID = 'A01';"
FIRST_AUTHOR_SHOWN = FIRST_AUTHOR + "\n" + table([("NAME", "Maren Holt"), ("COUNTRY", "Norway")]) + AT_END
# The demo home keeps UTF-8: any character typed on a UTF-8 terminal is kept, and reads back the same
# through either console.
NEW_AUTHOR = "INSERT INTO AUTHORS (AUTHOR_ID, NAME, COUNTRY) VALUES ('A90', '\u00c5se \u0141ukasz \u00d8rn', 'Norway');"
NEW_AUTHOR_READ = "SELECT NAME FROM AUTHORS WHERE AUTHOR_ID = 'A90';"
NEW_AUTHOR_SHOWN = NEW_AUTHOR_READ + "\n" + table([("NAME", "\u00c5se \u0141ukasz \u00d8rn")]) + AT_END


class Demo(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="demoe2e")
        self.home = os.path.join(self.tmp, "home")
        self.terminals = []
        self.servers = []

    def tearDown(self):
        for t in self.terminals:
            t.close()
        for s in self.servers:
            isqlterm.stop_zdbsd(s)
        subprocess.run(["rm", "-rf", self.tmp])

    def tools_run(self, **settings):
        env = isqlterm.base_env(ZARN_DEMO_HOME=self.home, ZARN_BUILD_DIR=BUILD, **settings)
        t = Terminal([os.path.join(SOURCE, "tools", "run")], env, cwd=self.tmp)
        self.terminals.append(t)
        return t

    def opened(self, t):
        """Waits for the console's first prompt; returns what was shown before it, the user and password."""
        shown = t.expect("isql[01]> ")
        found = CREDENTIALS.search(shown)
        self.assertIsNotNone(found, shown)
        self.assertEqual(found.group(3), os.path.join(self.home, "conf", "zdbs.conf"))
        self.assertTrue(shown.endswith("ZARNsql Interactive SQL [server-side]\n"
                                       "Copyright (C) Pelmor. All rights reserved.\n\n" + WELCOME + "isql[01]> "),
                        shown)
        # The password given to the console is no longer among its arguments.
        self.assertNotIn(found.group(2).encode(), t.cmdline())
        return shown, found.group(1), found.group(2)

    def bye(self, t):
        t.line("BYE;")
        self.assertEqual(t.wait(), 0, t.screen)
        self.assertTrue(t.restored(), "terminal mode not restored")

    def test_run_twice_then_the_server_and_the_client_console(self):
        # First run: the home is made and loaded, the console opens on it logged in.
        t = self.tools_run()
        shown, user, password = self.opened(t)
        self.assertIn("tools/run: creating the demo home %s\n" % self.home, shown)
        self.assertEqual(user, "demo")
        self.assertRegex(password, r"\A[A-Za-z0-9]{16}\Z")
        t.line(FIRST_AUTHOR)
        self.assertEqual(t.expect("isql[01]> "), FIRST_AUTHOR_SHOWN + "isql[01]> ")
        t.line("SELECT COUNT(*) AS LOANS FROM LOANS;")
        self.assertIn(table([("LOANS", "200")]) + AT_END, t.expect("isql[01]> "))
        t.line(NEW_AUTHOR)
        self.assertEqual(t.expect("isql[01]> "), NEW_AUTHOR + "\n" + table([("Row Count", "1")]) + AT_END + "isql[01]> ")
        t.line(NEW_AUTHOR_READ)
        self.assertEqual(t.expect("isql[01]> "), NEW_AUTHOR_SHOWN + "isql[01]> ")
        self.bye(t)

        # The user's settings are kept in the home, readable by its owner only; nothing of the load stays.
        conf = os.path.join(self.home, "conf", "zdbs.conf")
        self.assertEqual(stat.S_IMODE(os.stat(conf).st_mode), 0o600)
        with open(conf) as f:
            text = f.read()
        self.assertIn("ZDBS_ADMIN_USER=demo\n", text)
        self.assertIn("ZDBS_ADMIN_PASSWORD=%s\n" % password, text)
        self.assertIn("ZDBS_CHARS=UTF-8\n", text)
        self.assertEqual(sorted(n for n in os.listdir(self.tmp) if n != "home"), [])

        # Second run: the same home, not loaded again.
        t = self.tools_run()
        shown, user2, password2 = self.opened(t)
        self.assertNotIn("creating the demo home", shown)
        self.assertNotIn("loading", shown)
        self.assertEqual((user2, password2), (user, password))
        t.line("SELECT COUNT(*) AS LOANS FROM LOANS;")
        self.assertIn(table([("LOANS", "200")]) + AT_END, t.expect("isql[01]> "))
        self.bye(t)

        # The second way: the server on the demo home, the client console typed at.
        server, port = isqlterm.start_zdbsd(self.home, isqlterm.base_env())
        self.servers.append(server)
        c = Terminal([isqlterm.program("zarnisqlc"), "-h", "localhost", "-u", user],
                     isqlterm.base_env(ZDBS_SERVICE_PCZDBS=port), cwd=self.tmp)
        self.terminals.append(c)
        c.expect("Password> ")
        self.assertFalse(c.echo_on())
        c.line(password)
        c.expect(WELCOME + "isql[01]> ")
        c.line(FIRST_AUTHOR)
        self.assertEqual(c.expect("isql[01]> "), FIRST_AUTHOR_SHOWN + "isql[01]> ")
        c.line(NEW_AUTHOR_READ)
        self.assertEqual(c.expect("isql[01]> "), NEW_AUTHOR_SHOWN + "isql[01]> ")
        self.bye(c)
        self.assertNotIn(password, c.screen)

    def test_user_and_password_chosen_in_the_environment(self):
        t = self.tools_run(ZDBS_ADMIN_USER="librarian", ZDBS_ADMIN_PASSWORD="chosen-Pw-7")
        _, user, password = self.opened(t)
        self.assertEqual((user, password), ("librarian", "chosen-Pw-7"))
        t.line(FIRST_AUTHOR)
        self.assertEqual(t.expect("isql[01]> "), FIRST_AUTHOR_SHOWN + "isql[01]> ")
        self.bye(t)

    def test_a_directory_that_is_no_home_is_left_alone(self):
        os.makedirs(self.home)
        keep = os.path.join(self.home, "keep.txt")
        with open(keep, "w") as f:
            f.write("mine\n")
        t = self.tools_run()
        self.assertEqual(t.wait(), 1, t.screen)
        self.assertIn("tools/run: %s exists but is no kernel home; move it away or set ZARN_DEMO_HOME\n" % self.home,
                      t.screen)
        self.assertEqual(os.listdir(self.home), ["keep.txt"])

    def test_a_password_no_network_login_carries_makes_no_home(self):
        password = "L0ng-" + "x" * 35
        t = self.tools_run(ZDBS_ADMIN_PASSWORD=password)
        self.assertEqual(t.wait(), 1, t.screen)
        self.assertIn("tools/run: ZDBS_ADMIN_PASSWORD is 40 bytes long, but a login over the network carries at "
                      "most 32; choose a shorter one (nothing was made)\n", t.screen)
        self.assertNotIn(password, t.screen)
        self.assertEqual(os.listdir(self.tmp), [])

    def made_home(self, password, chars="UTF-8"):
        """A demo home as the first run leaves it, without the demo tables (enough for a later run)."""
        os.makedirs(os.path.join(self.home, "conf"))
        conf = os.path.join(self.home, "conf", "zdbs.conf")
        with open(conf, "w") as f:
            f.write("ZDBS_ADMIN_USER=demo\nZDBS_ADMIN_PASSWORD=%s\nZDBS_CHARS=%s\n" % (password, chars))
        os.chmod(conf, 0o600)
        server, _ = isqlterm.start_zdbsd(self.home, isqlterm.base_env(), "--init")
        isqlterm.stop_zdbsd(server)
        return conf

    def test_a_changed_password_or_another_character_set_is_told(self):
        conf = self.made_home("Made-with-1")
        with open(conf) as f:
            made = f.read()
        with open(conf, "w") as f:
            f.write(made.replace("Made-with-1", "Edited-2"))
        t = self.tools_run()
        self.assertEqual(t.wait(), 1, t.screen)
        self.assertIn('tools/run: the demo user "demo" cannot log in with the password in %s: ZDBS_ADMIN_USER or '
                      'ZDBS_ADMIN_PASSWORD is not what the home was made with (or the password was changed '
                      'since); put back the user and password the home was made with, or move %s away to make a '
                      'new demo home\n' % (conf, self.home), t.screen)
        self.assertNotIn("Edited-2", t.screen)
        self.assertNotIn("Made-with-1", t.screen)

        # The password put back, but another character set in the environment.
        with open(conf, "w") as f:
            f.write(made)
        t = self.tools_run(ZDBS_CHARS="GBK")
        self.assertEqual(t.wait(), 1, t.screen)
        self.assertIn("Error #520: The setting ZDBS_CHARS does not name the kernel home's character set: the home "
                      "%s keeps its text in UTF-8, but the environment names GBK" % os.path.realpath(self.home),
                      t.screen)
        self.assertIn("tools/run: cannot open the demo home %s\n" % self.home, t.screen)
        self.assertNotIn("Made-with-1", t.screen)

        # As made, the console opens.
        t = self.tools_run()
        self.opened(t)
        self.bye(t)


if __name__ == "__main__":
    if not BUILD:
        sys.exit("ZARN_BIN is not set")
    result = unittest.TextTestRunner(verbosity=2).run(unittest.TestLoader().loadTestsFromTestCase(Demo))
    sys.exit(0 if result.wasSuccessful() else 1)
