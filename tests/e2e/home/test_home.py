"""A kernel home as an operator makes and restarts it with zdbsd: the character set it records when it is
made, the administrator password a network login can carry, and the engine's settings read from the
server's environment and from the home's settings file. Clients are the consoles in batch mode on a UTF-8
terminal setting; the server runs on a free loopback port.
"""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "console"))

import isqlterm  # noqa: E402
from isqlterm import table  # noqa: E402

ADMIN, PASSWORD = "keeper", "Keep-9x"
AT_END = "\nYes.\nOk - at end.\n"
CHINESE = "\u4e2d\u6587 \u6c49\u5b57"


class HomeCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="homee2e")
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            isqlterm.stop_zdbsd(s)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def zdbsd(self, home, *options, **env):
        """Runs zdbsd over home until it listens (then it serves) or ends; (process or None, port, output)."""
        argv = [isqlterm.program("zdbsd"), "--home", home, "--listen", "127.0.0.1", "--port", "0"] + list(options)
        proc = subprocess.Popen(argv, env=isqlterm.base_env(**env), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)
        line = proc.stdout.readline().decode("utf-8", "replace")
        if "listening on" in line:
            self.servers.append(proc)
            return proc, int(line.rsplit(":", 1)[1]), line
        out = line + proc.stdout.read().decode("utf-8", "replace")
        proc.stdout.close()
        proc.wait(timeout=isqlterm.DEADLINE)
        return None, proc.returncode, out

    def stop(self, proc):
        self.servers.remove(proc)
        self.assertEqual(isqlterm.stop_zdbsd(proc), 0)

    def make_home(self, name="home", **env):
        """A home made with zdbsd --init, stopped once it listens."""
        home = os.path.join(self.tmp, name)
        proc, _, out = self.zdbsd(home, "--init", ZDBS_ADMIN_USER=ADMIN, ZDBS_ADMIN_PASSWORD=PASSWORD, **env)
        self.assertIsNotNone(proc, out)
        self.stop(proc)
        return home

    def client(self, port, text):
        """Runs statements through the client console in batch mode; its output."""
        script = os.path.join(self.tmp, "batch.sql")
        with open(script, "w", encoding="utf-8") as f:
            f.write(text)
        run = subprocess.run([isqlterm.program("zarnisqlc"), "-nologo", "-h", "127.0.0.1", "-u", ADMIN, "-p",
                              PASSWORD, "-i", script], env=isqlterm.base_env(ZDBS_SERVICE_PCZDBS=port),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=isqlterm.DEADLINE)
        return run.stdout.decode("utf-8", "replace")


class CharacterSet(HomeCase):
    def test_the_home_keeps_the_set_it_was_made_with(self):
        home = self.make_home(ZDBS_CHARS="GBK")
        proc, port, out = self.zdbsd(home, ZDBS_CHARS="GBK")
        self.assertIsNotNone(proc, out)
        done = self.client(port, "CREATE TABLE WORDS (ID VARCHAR(8) NOT NULL PRIMARY KEY, T VARCHAR(40));\n"
                                 "INSERT INTO WORDS (ID, T) VALUES ('1', '%s');\n" % CHINESE)
        self.assertTrue(done.endswith(AT_END), done)
        self.stop(proc)

        # Started again as a later start is written, without ZDBS_CHARS, or with the set's name in another
        # spelling: the text reads back as written, and new text is stored in the same set.
        for env in ({}, {"ZDBS_CHARS": "gbk"}):
            proc, port, out = self.zdbsd(home, **env)
            self.assertIsNotNone(proc, out)
            self.client(port, "DELETE FROM WORDS WHERE ID = '2';\nINSERT INTO WORDS (ID, T) VALUES ('2', '%s');\n"
                        % CHINESE)
            shown = self.client(port, "SELECT T FROM WORDS ORDER BY ID;\n")
            self.assertTrue(shown.endswith(table([("T", CHINESE)], [("T", CHINESE)]) + AT_END), shown)
            self.stop(proc)

        # Another set, in the environment or in the home's settings file, is refused with both named.
        conf = os.path.join(home, "conf", "zdbs.conf")
        cases = [({"ZDBS_CHARS": "UTF-8"}, "", "the environment names UTF-8"),
                 ({"ZDBS_CHARS": "BIG5"}, "", "the environment names BIG5"),
                 ({}, "ZDBS_CHARS=LA1\n", "its settings file conf/zdbs.conf names LA1")]
        for env, settings, names in cases:
            with open(conf, "w") as f:
                f.write(settings)
            proc, status, out = self.zdbsd(home, **env)
            self.assertIsNone(proc, out)
            self.assertEqual(status, 1, out)
            self.assertIn("The setting ZDBS_CHARS does not name the kernel home's character set: the home %s "
                          "keeps its text in GBK, but %s; start it without ZDBS_CHARS or with ZDBS_CHARS=GBK. "
                          "(520)\n" % (os.path.realpath(home), names), out)
        os.unlink(conf)

        # The server console opens the home in its own process, with the same rule.
        console = subprocess.run([isqlterm.program("zarnisqls"), "-nologo", "-u", ADMIN, "-p", PASSWORD, "-i",
                                  "/dev/null"], env=isqlterm.base_env(ZDBS_HOME=home, ZDBS_CHARS="UTF-8"),
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
        self.assertEqual(console.returncode, 4, console.stderr)
        self.assertIn("Error #520: The setting ZDBS_CHARS does not name the kernel home's character set",
                      console.stderr)

    def test_a_set_the_kernel_does_not_know_makes_no_home(self):
        home = os.path.join(self.tmp, "big5")
        proc, status, out = self.zdbsd(home, "--init", ZDBS_ADMIN_USER=ADMIN, ZDBS_ADMIN_PASSWORD=PASSWORD,
                                       ZDBS_CHARS="BIG5")
        self.assertIsNone(proc, out)
        self.assertEqual(status, 1)
        self.assertIn("ZDBS_CHARS=BIG5 names no character set the kernel knows (LA1, LA2, LA3, UTF-8, CHI, GBK, "
                      "SJI)", out)
        self.assertFalse(os.path.exists(home))

    def test_a_home_made_before_homes_recorded_their_set_takes_the_setting(self):
        home = self.make_home()
        # Such a home has no record of its set.
        with sqlite3.connect(os.path.join(home, "data", "kernel.db")) as db:
            self.assertEqual(db.execute("SELECT value FROM meta WHERE key = 'chars'").fetchall(), [("LA1",)])
            db.execute("DELETE FROM meta WHERE key = 'chars'")
        db.close()
        proc, port, out = self.zdbsd(home, ZDBS_CHARS="UTF-8")
        self.assertIsNotNone(proc, out)
        done = self.client(port, "CREATE TABLE WORDS (ID VARCHAR(8) NOT NULL PRIMARY KEY, T VARCHAR(40));\n"
                                 "INSERT INTO WORDS (ID, T) VALUES ('1', '%s');\n"
                                 "SELECT T FROM WORDS;\n" % CHINESE)
        self.assertTrue(done.endswith(table([("T", CHINESE)]) + AT_END), done)


class AdministratorPassword(HomeCase):
    def test_init_refuses_a_password_no_login_can_carry(self):
        cases = [("a" * 32, True), ("b" * 33, False), ("\u00e9" * 17, False), ("c" * 40, False)]
        for password, made in cases:
            home = os.path.join(self.tmp, "pw%d" % len(password.encode()))
            proc, port, out = self.zdbsd(home, "--init", ZDBS_ADMIN_USER=ADMIN, ZDBS_ADMIN_PASSWORD=password)
            if made:
                self.assertIsNotNone(proc, out)
                # Logged in over the network with the whole password.
                script = os.path.join(self.tmp, "one.sql")
                with open(script, "w") as f:
                    f.write("COMMIT;\n")
                run = subprocess.run([isqlterm.program("zarnisqlc"), "-nologo", "-h", "127.0.0.1", "-u", ADMIN,
                                      "-p", password, "-i", script],
                                     env=isqlterm.base_env(ZDBS_SERVICE_PCZDBS=port), stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=300)
                self.assertNotIn("Error", run.stdout + run.stderr)
                self.stop(proc)
                continue
            self.assertIsNone(proc, out)
            self.assertEqual(port, 1)
            self.assertIn("ZDBS_ADMIN_PASSWORD is %d bytes long, but a login over the network carries at most "
                          "32; nothing was made" % len(password.encode()), out)
            self.assertNotIn(password, out)
            self.assertFalse(os.path.exists(home), home)


class EngineSettings(HomeCase):
    SETUP = ("CREATE TABLE PICS (ID VARCHAR(8) NOT NULL PRIMARY KEY, PIC LONG VARBINARY);\n"
             "INSERT INTO PICS (ID) VALUES ('1');\n")
    STORE = "UPDATE PICS SET OBJECT (PIC, 'file=logo.bin') WHERE ID = '1';\n"

    def test_sql_objectdir_from_the_environment_or_the_home_settings_file(self):
        home = self.make_home()
        files = os.path.join(self.tmp, "files")
        os.makedirs(files)
        with open(os.path.join(files, "logo.bin"), "wb") as f:
            f.write(b"\x89PNG")
        conf = os.path.join(home, "conf", "zdbs.conf")
        # Another home named by ZDBS_HOME, whose settings file must not count: the server reads its own.
        other = os.path.join(self.tmp, "other")
        os.makedirs(os.path.join(other, "conf"))
        with open(os.path.join(other, "conf", "zdbs.conf"), "w") as f:
            f.write("SQL_OBJECTDIR=%s\n" % self.tmp)
        refused = ('Reading the file "logo.bin" is not permitted: server files are read only from the directory '
                   'named by the setting SQL_OBJECTDIR')
        cases = [
            ({"SQL_OBJECTDIR": files}, "", None),
            ({}, "SQL_OBJECTDIR=%s\n" % files, None),
            ({"ZDBS_HOME": other}, "SQL_OBJECTDIR=%s\n" % files, None),
            ({}, "", refused + ", which is set neither in the server's environment nor in its settings file "
                               "(conf/zdbs.conf of its home, else /etc/ZARNrcs)."),
            ({"ZDBS_HOME": other}, "", refused + ", which is set neither in the server's environment nor in its "
                                                 "settings file (conf/zdbs.conf of its home, else /etc/ZARNrcs)."),
            ({}, "SQL_OBJECTDIR=%s\n" % os.path.join(files, "missing"),
             refused + ", which names no directory the server can open."),
        ]
        for i, (env, settings, fault) in enumerate(cases):
            with open(conf, "w") as f:
                f.write(settings)
            proc, port, out = self.zdbsd(home, **env)
            self.assertIsNotNone(proc, out)
            if i == 0:
                self.assertTrue(self.client(port, self.SETUP).endswith(AT_END))
            shown = self.client(port, self.STORE)
            if fault is None:
                self.assertTrue(shown.endswith(table([("Row Count", "1")]) + AT_END), (env, settings, shown))
            else:
                self.assertIn(fault, shown, (env, settings))
            self.stop(proc)


class Settings(HomeCase):
    """Every setting the server, the kernel and the engine read is checked when zdbsd starts or makes a home:
    a value nobody can use stops it, naming the setting, the value, where it was found and what it takes."""

    NUMBER = "a whole number of %s from %d to %d (unset: %s)"
    VERSION = ("a version such as 3.4-0 (digits.digits-digits, then :text if wanted; at most 63 characters) "
               "(unset: 3.4-0)")
    REFUSED = [
        ("ZDBS_BUSY_TIMEOUT", "abc", NUMBER % ("milliseconds", 0, 3600000, "10000")),
        ("ZDBS_BUSY_TIMEOUT", "-5", NUMBER % ("milliseconds", 0, 3600000, "10000")),
        ("ZDBS_BUSY_TIMEOUT", "2s", NUMBER % ("milliseconds", 0, 3600000, "10000")),
        ("ZDBS_PAGE_CACHE_KB", "lots", NUMBER % ("KiB", 256, 16777216, "32000")),
        ("ZDBS_LOGIN_HASHES", "0", NUMBER % ("password hashes at once", 1, 256, "4")),
        ("ZDBS_MAX_SESSIONS", "-1", NUMBER % ("sessions", 1, 100000, "256")),
        ("ZDBS_REPLY_BUDGET", "zz", NUMBER % ("bytes", 0, 4611686018427387903, "0")),
        ("ZDBS_VERSION", "garbage", VERSION),
        ("SQL_LAZYINDEX", "yes", "1 (on) or 0 (off) (unset: 1)"),
        ("SQL_SELECTBLOB", "true", "1 (on) or 0 (off) (unset: 0)"),
        ("ZARNSQL_LOG", "9", "a whole number from 0 to 5 (unset: 0)"),
    ]
    # Read from the environment only (zdbsd sets it): its settings file never holds it for anyone.
    ENVIRONMENT_ONLY = {"ZDBS_REPLY_BUDGET"}

    def refusal(self, home, name, value, where, takes):
        return ("zdbsd: cannot open the kernel home %s: A setting holds a value it does not take: %s=%s in %s is "
                "not %s. (522)\n" % (home, name, value, where, takes))

    def test_a_value_nobody_can_use_stops_the_server(self):
        home = self.make_home()
        conf = os.path.join(home, "conf", "zdbs.conf")
        in_file = "the settings file %s" % os.path.join(os.path.realpath(home), "conf", "zdbs.conf")
        for name, value, takes in self.REFUSED:
            places = [("the environment", {name: value}, "")]
            if name not in self.ENVIRONMENT_ONLY:
                places.append((in_file, {}, "# set by hand\n%s = %s\n" % (name, value)))
            for where, env, settings in places:
                with open(conf, "w") as f:
                    f.write(settings)
                proc, status, out = self.zdbsd(home, **env)
                self.assertIsNone(proc, (name, value, where))
                self.assertEqual(status, 1, out)
                self.assertIn(self.refusal(home, name, value, where, takes), out)

        # Values the settings take, from both places, start the server, and it serves.
        with open(conf, "w") as f:
            f.write("ZDBS_BUSY_TIMEOUT=2000\nZDBS_MAX_SESSIONS=100\nSQL_LAZYINDEX=0\nZDBS_VERSION=3.4-0\n")
        proc, port, out = self.zdbsd(home, ZDBS_LOGIN_HASHES="2", ZDBS_PAGE_CACHE_KB="4096",
                                     ZDBS_REPLY_BUDGET="1000000", ZARNSQL_LOG="0", SQL_SELECTBLOB="1")
        self.assertIsNotNone(proc, out)
        done = self.client(port, "CREATE TABLE OK1 (ID VARCHAR(8) NOT NULL PRIMARY KEY);\n"
                                 "INSERT INTO OK1 (ID) VALUES ('1');\n")
        self.assertTrue(done.endswith(AT_END), done)
        self.stop(proc)

        # A page cache share the kernel's setting could not hold is refused, not replaced by the default.
        # The session and the connection the writers share get half each.
        proc, status, out = self.zdbsd(home, "--page-cache", "33G", "--max-connections", "1")
        self.assertIsNone(proc, out)
        self.assertEqual(status, 2, out)
        self.assertIn("zdbsd: --page-cache gives each of 1 sessions and the writers' connection more than "
                      "16777216K; give less, or more --max-connections\n", out)
        proc, port, out = self.zdbsd(home, "--page-cache", "32G", "--max-connections", "1")
        self.assertIsNotNone(proc, out)
        self.stop(proc)

        # The port of the service the server listens on.
        for value in ("abc", "0", "65536", " 7311"):
            proc, status, out = self.zdbsd(home, "--port", "pczdbs", ZDBS_SERVICE_PCZDBS=value)
            self.assertIsNone(proc, value)
            self.assertEqual(status, 2, out)
            self.assertIn("zdbsd: ZDBS_SERVICE_PCZDBS=%s in the environment is not a port number from 1 to 65535\n"
                          % value, out)

    def test_init_with_a_value_nobody_can_use_makes_no_home(self):
        for name, value, takes in self.REFUSED[:1] + self.REFUSED[-4:]:
            home = os.path.join(self.tmp, "new")
            proc, status, out = self.zdbsd(home, "--init", ZDBS_ADMIN_USER=ADMIN, ZDBS_ADMIN_PASSWORD=PASSWORD,
                                           **{name: value})
            self.assertIsNone(proc, out)
            self.assertEqual(status, 1, out)
            self.assertIn(self.refusal(home, name, value, "the environment", takes), out)
            self.assertFalse(os.path.exists(home), (name, value))


if __name__ == "__main__":
    if not isqlterm.BIN:
        sys.exit("ZARN_BIN is not set")
    suite = unittest.TestSuite()
    for case in (CharacterSet, AdministratorPassword, EngineSettings, Settings):
        suite.addTests(unittest.TestLoader().loadTestsFromTestCase(case))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
