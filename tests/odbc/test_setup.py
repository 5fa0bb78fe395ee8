"""The driver installer zdrvsetup64 as a user runs it: every run works on a temporary ODBC configuration
(ODBCSYSINI), never /etc, and what it registered is read back with unixODBC's own odbcinst."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

DEADLINE = 60.0  # seconds a run may take; nothing here measures speed
DRIVER = "Pelmor ZARNsql driver"
OLD_DRIVER = "Pelmorvex ZARNsql driver"
LIBRARY = "libzarnodbc64.so"

SETUP = os.path.join(os.environ.get("ZARN_BIN", "."), "zdrvsetup64")
BUILT_LIBRARY = os.path.realpath(os.path.join(os.environ.get("ZARN_LIB", "."), LIBRARY))
BUILT_DIR = os.path.dirname(BUILT_LIBRARY)

HEAD = ["Getting driver info... ", "Installation directory is %s"]
INSTALL_FRESH = ["Removing any previous installation of the  64-bit ODBC driver...",
                 "No previous installation of this driver was found.",
                 "Installing 64-bit ODBC driver...",
                 "Successfully installed the ZARN ODBC driver!",
                 "Completed successfully."]
INSTALL_AGAIN = ["Removing any previous installation of the  64-bit ODBC driver...",
                 "Driver uninstalled.",
                 "Won't delete driver from installation directory.",
                 "Installing 64-bit ODBC driver...",
                 "Successfully installed the ZARN ODBC driver!",
                 "Completed successfully."]
UNINSTALL = ["Uninstalling 64-bit ODBC driver...",
             "Driver uninstalled.",
             "Won't delete driver from installation directory.",
             "Completed successfully."]
UNINSTALL_ABSENT = ["Uninstalling 64-bit ODBC driver...",
                    "Driver not registered: " + DRIVER,
                    "Error uninstalling ODBC driver.",
                    "Completed with errors."]
USAGE = ["ERROR: unknown option", "USAGE: zdrvsetup64 [-q] [-v] [un]install", "Completed with errors."]


class Installer(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zdrvsetup")
        self.config = os.path.join(self.dir, "config")
        os.mkdir(self.config)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self, **extra):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,
            "LANG": "C.UTF-8",
            "ODBCSYSINI": self.config,
            "ODBCINSTINI": "odbcinst.ini",
            "ODBCINI": os.path.join(self.config, "odbc.ini"),
        }
        env.update(extra)
        return env

    def setup(self, *args, program=SETUP, **extra):
        """Runs the installer; gives (exit code, output lines)."""
        run = subprocess.run([program] + list(args), env=self.env(**extra), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=DEADLINE)
        self.assertEqual(run.stderr, b"")
        return run.returncode, run.stdout.decode("utf-8").splitlines()

    def drivers(self):
        """The driver names odbcinst lists for this configuration."""
        run = subprocess.run(["odbcinst", "-q", "-d"], env=self.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
        return [line.strip()[1:-1] for line in run.stdout.decode("utf-8").splitlines()
                if line.startswith("[")]

    def attributes(self, name=DRIVER):
        """The attributes of a registered driver as odbcinst shows them."""
        run = subprocess.run(["odbcinst", "-q", "-d", "-n", name], env=self.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
        return dict(line.split("=", 1) for line in run.stdout.decode("utf-8").splitlines() if "=" in line)

    def ini(self):
        with open(os.path.join(self.config, "odbcinst.ini")) as f:
            return f.read()

    def write_ini(self, text):
        with open(os.path.join(self.config, "odbcinst.ini"), "w") as f:
            f.write(text)

    @staticmethod
    def head(directory):
        return [HEAD[0], HEAD[1] % directory]

    # --- install and uninstall where the library lies -------------------------------------------------

    def test_install_registers_the_built_library_by_its_path(self):
        self.assertEqual(self.setup("install"), (0, self.head(BUILT_DIR) + INSTALL_FRESH))
        self.assertEqual(self.drivers(), [DRIVER])
        self.assertEqual(self.attributes(), {
            "Driver": BUILT_LIBRARY, "Setup": BUILT_LIBRARY, "SQLLevel": "0", "FileUsage": "0",
            "DriverODBCVer": "03.51", "ConnectFunctions": "YYN", "APILevel": "0", "UsageCount": "1"})

    def test_install_twice_leaves_one_registration(self):
        self.assertEqual(self.setup("i")[0], 0)
        self.assertEqual(self.setup("i"), (0, self.head(BUILT_DIR) + INSTALL_AGAIN))
        self.assertEqual(self.drivers(), [DRIVER])
        self.assertEqual(self.ini().count("[%s]" % DRIVER), 1)
        self.assertEqual(self.attributes()["UsageCount"], "1")
        self.assertTrue(os.path.isfile(BUILT_LIBRARY))

    def test_install_removes_the_old_name_and_keeps_other_drivers(self):
        self.write_ini("[%s]\nDriver=/old/zarnodbc64.so\nUsageCount=2\n\n"
                       "[Other driver]\nDriver=/usr/lib/other.so\nUsageCount=1\n" % OLD_DRIVER)
        self.assertEqual(self.setup("install"), (0, self.head(BUILT_DIR) + INSTALL_FRESH))
        self.assertEqual(sorted(self.drivers()), sorted(["Other driver", DRIVER]))
        self.assertEqual(self.attributes("Other driver")["Driver"], "/usr/lib/other.so")

    def test_an_earlier_registration_with_uses_is_replaced_by_one(self):
        self.write_ini("[%s]\nDriver=/elsewhere/%s\nUsageCount=3\n" % (DRIVER, LIBRARY))
        code, lines = self.setup("install")
        self.assertEqual((code, lines[2:4]), (0, INSTALL_AGAIN[:2]))
        self.assertEqual(self.attributes()["Driver"], BUILT_LIBRARY)
        self.assertEqual(self.attributes()["UsageCount"], "1")

    def test_uninstall_removes_the_registration_and_keeps_the_library(self):
        self.assertEqual(self.setup("install")[0], 0)
        self.assertEqual(self.setup("uninstall"), (0, self.head(BUILT_DIR) + UNINSTALL))
        self.assertEqual(self.drivers(), [])
        self.assertTrue(os.path.isfile(BUILT_LIBRARY))

    def test_uninstall_when_absent_fails(self):
        self.assertEqual(self.setup("uninstall"), (1, self.head(BUILT_DIR) + UNINSTALL_ABSENT))
        self.write_ini("[%s]\nDriver=/old/zarnodbc64.so\n" % OLD_DRIVER)
        self.assertEqual(self.setup("u"), (1, self.head(BUILT_DIR) + UNINSTALL_ABSENT))
        self.assertEqual(self.drivers(), [])  # the old name goes all the same

    # --- the command line -------------------------------------------------------------------------------

    def test_command_lines(self):
        # (arguments, exit code, registered afterwards); each run starts from an empty configuration.
        cases = [
            ([], 255, False),
            (["bogus"], 255, False),
            (["-q", "-v"], 255, False),
            (["i"], 0, True),
            (["-q", "install"], 0, True),
            (["install", "-q"], 0, True),
            (["-v", "-I"], 0, True),
            (["-q install"], 0, True),  # one argument holding two words
            (["install", "uninstall"], 0, True),
            (["bogus", "UNINSTALL", "install"], 1, False),
        ]
        for args, code, registered in cases:
            with self.subTest(args=args):
                self.write_ini("")
                got, lines = self.setup(*args)
                self.assertEqual(got, code, lines)
                self.assertEqual(self.drivers(), [DRIVER] if registered else [])
                if code == 255:
                    self.assertEqual(lines, self.head(BUILT_DIR) + USAGE)

    # --- a library installed elsewhere: the setting ZSQL_DRIVERDIR ---------------------------------------

    def test_install_copies_into_the_driver_directory_and_uninstall_deletes_the_copy(self):
        target_dir = os.path.join(self.dir, "drivers")
        os.mkdir(target_dir)
        target = os.path.join(target_dir, LIBRARY)
        code, lines = self.setup("install", ZSQL_DRIVERDIR=target_dir)
        self.assertEqual((code, lines), (0, self.head(target_dir) + INSTALL_FRESH[:3] + [
            "Copied driver to %s" % target] + INSTALL_FRESH[3:]))
        self.assertEqual(self.attributes()["Driver"], target)
        with open(target, "rb") as copy, open(BUILT_LIBRARY, "rb") as built:
            self.assertEqual(copy.read(), built.read())
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o755)
        self.assertEqual(sorted(os.listdir(target_dir)), [LIBRARY])

        code, lines = self.setup("install", ZSQL_DRIVERDIR=target_dir + "/")
        deleted = ["Driver uninstalled.", "Driver file deleted."]
        self.assertEqual((code, lines[2:6]), (0, [INSTALL_AGAIN[0]] + deleted + [INSTALL_AGAIN[3]]))
        self.assertEqual(self.drivers(), [DRIVER])
        self.assertTrue(os.path.isfile(target))

        code, lines = self.setup("uninstall", ZSQL_DRIVERDIR=target_dir)
        self.assertEqual((code, lines[2:]), (0, [UNINSTALL[0]] + deleted + ["Completed successfully."]))
        self.assertEqual(os.listdir(target_dir), [])
        self.assertTrue(os.path.isfile(BUILT_LIBRARY))

    def test_a_copy_that_fails_registers_nothing(self):
        target_dir = os.path.join(self.dir, "missing")
        code, lines = self.setup("install", ZSQL_DRIVERDIR=target_dir)
        self.assertEqual(code, 1)
        self.assertEqual(lines[-4:], ["Installing 64-bit ODBC driver...",
                                      "Error copying ODBC driver to %s:" % os.path.join(target_dir, LIBRARY),
                                      "No such file or directory", "Completed with errors."])
        self.assertEqual(self.drivers(), [])

    def test_a_failed_install_leaves_the_previous_one_working(self):
        self.assertEqual(self.setup("install")[0], 0)
        with open(os.path.join(self.config, "odbc.ini"), "w") as f:
            f.write("[Kept]\nDriver=%s\nServer=127.0.0.1\nService=1\n" % DRIVER)
        target_dir = os.path.join(self.dir, "missing")
        code, lines = self.setup("install", ZSQL_DRIVERDIR=target_dir)
        # Nothing was removed: the copy was found impossible first.
        self.assertEqual((code, lines[2:]), (1, [
            "Installing 64-bit ODBC driver...",
            "Error copying ODBC driver to %s:" % os.path.join(target_dir, LIBRARY),
            "No such file or directory", "Completed with errors."]))
        self.assertEqual(self.attributes()["Driver"], BUILT_LIBRARY)
        self.assertEqual(self.attributes()["UsageCount"], "1")
        # The data source still reaches the driver (its connect fails: nothing listens on port 1).
        run = subprocess.run(["isql", "-v", "Kept"], env=self.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DEADLINE)
        out = run.stdout.decode("utf-8", "replace")
        self.assertIn("[Pelmor][ZARNsql driver]", out)
        self.assertNotIn("IM002", out)

    def test_a_library_beside_the_program_is_registered_there(self):
        package = os.path.join(self.dir, "package")
        os.mkdir(package)
        shutil.copy2(SETUP, package)
        program = os.path.join(package, "zdrvsetup64")
        # Without the library beside it, nothing is registered.
        code, lines = self.setup("install", program=program)
        missing = "ERROR: driver file %s not found!" % os.path.join(package, LIBRARY)
        self.assertEqual((code, lines[-2:]), (1, [missing, "Completed with errors."]))
        self.assertEqual(self.drivers(), [])
        shutil.copy2(BUILT_LIBRARY, package)
        self.assertEqual(self.setup("install", program=program), (0, self.head(package) + INSTALL_FRESH))
        self.assertEqual(self.attributes()["Driver"], os.path.join(package, LIBRARY))

    # --- the installer library fails ---------------------------------------------------------------------

    def test_without_a_configuration_directory_nothing_happens(self):
        missing = os.path.join(self.dir, "no-such-dir")
        code, lines = self.setup("install", ODBCSYSINI=missing)
        self.assertEqual((code, lines), (1, ["Getting driver info... ",
                                             "ERROR: could not get ODBC driver installation directory!"]))
        self.assertFalse(os.path.exists(missing))

    def test_a_registration_that_fails_reports_the_installer_message(self):
        os.mkdir(os.path.join(self.config, "odbcinst.ini"))  # cannot be written as a file
        code, lines = self.setup("install")
        self.assertEqual(code, 1)
        self.assertEqual(lines[-4], "Installing 64-bit ODBC driver...")
        self.assertNotEqual(lines[-3].strip(), "")  # the installer library's own text
        self.assertEqual(lines[-2:], ["Error completing ODBC driver installation!", "Completed with errors."])


if __name__ == "__main__":
    unittest.main()
