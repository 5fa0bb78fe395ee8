"""Drives the SQL consoles as a user does: each console runs on a pseudo-terminal of its own, the test reads
what the console shows and types keys into it. Also starts the database server on a free loopback port
and prepares kernel homes, so the consoles have something to talk to.

Only the standard library is used. Waiting for output has a generous deadline that exists only so that a
broken console fails the test instead of hanging it; nothing here measures speed, and nothing depends on how
soon output arrives: the test holds no descriptor of the terminal's console side, so the end of a console's
output is seen as the end of the terminal (EIO on the master side once the last writer has closed it), never
guessed from a pause. The kernel hands a console's output to the master side through a worker of its own, so
under load output written just before a console ends may arrive well after the console has ended.
"""

import errno
import fcntl
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import zdbsd_process  # noqa: E402
from zdbsd_process import stop_zdbsd  # noqa: E402,F401  (the tests stop their servers through this module)

DEADLINE = 150.0  # seconds a console may take to show what the test waits for: a guard against a hang, far
# above what a busy machine needs (DEADLINE * 5 for a whole fixture stays within the test's own time-out)

BIN = os.environ.get("ZARN_BIN", "")


def program(name):
    path = os.path.join(BIN, name)
    if not os.access(path, os.X_OK):
        raise RuntimeError("program %s is not built (ZARN_BIN=%r)" % (name, BIN))
    return path


def base_env(**extra):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/tmp"),
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "TERM": "dumb",
        # Never read a registry file of the machine running the tests.
        "ZARN_REGISTRY": "/nonexistent/registry.ini",
        "TMPDIR": os.environ.get("TMPDIR", "/tmp"),
    }
    env.update({k: str(v) for k, v in extra.items() if v is not None})
    return env


class Terminal:
    """One console on a pseudo-terminal. stdin, stdout, stderr: streams that replace the terminal as the
    console's standard streams (a pipe, a file); with any of them the terminal is the console's controlling
    terminal, its /dev/tty, as the terminal a user starts a piped command from."""

    def __init__(self, argv, env, cwd=None, stdin=None, stdout=None, stderr=None):
        self.master, slave = os.openpty()
        self.slave_name = os.ttyname(slave)
        streams = [slave if s is None else s for s in (stdin, stdout, stderr)]
        controlling = streams != [slave] * 3

        def take_the_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        try:
            self.before = termios.tcgetattr(slave)
            if controlling:
                self.proc = subprocess.Popen(argv, stdin=streams[0], stdout=streams[1], stderr=streams[2],
                                             env=env, cwd=cwd, preexec_fn=take_the_terminal, pass_fds=(slave,),
                                             close_fds=True)
            else:
                self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                                             start_new_session=True, close_fds=True)
        finally:
            # Only the console holds its side, so its output ends when the console closes it.
            os.close(slave)
        self.raw = b""
        self.ended = False  # all output has been read: the console's side of the terminal is closed
        self.seen = 0  # the part of the screen earlier expects have consumed

    # -- reading --------------------------------------------------------------------------------------
    def _read_some(self, wait):
        """Reads what is there within wait seconds; False when nothing came or the output has ended."""
        if self.ended:
            return False
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError as e:
            if e.errno == errno.EIO:
                self.ended = True
                return False
            raise
        if not data:
            self.ended = True
        self.raw += data
        return bool(data)

    def _read_to_end(self, end):
        """Reads until the console's side is closed; False when the deadline came first."""
        while not self.ended:
            if time.monotonic() > end:
                return False
            self._read_some(0.2)
        return True

    @property
    def screen(self):
        """Everything shown so far, with the terminal's CR LF line ends as LF."""
        return self.raw.decode("utf-8", "replace").replace("\r\n", "\n")

    def expect(self, text):
        """Waits until text appears after what earlier expects consumed; returns the screen up to its end."""
        end = time.monotonic() + DEADLINE
        while True:
            screen = self.screen
            at = screen.find(text, self.seen)
            if at >= 0:
                before = screen[self.seen:at + len(text)]
                self.seen = at + len(text)
                return before
            if self.ended:
                raise AssertionError("console ended (code %s) without showing %r; screen:\n%s"
                                     % (self._exit_code(), text, screen))
            if time.monotonic() > end:
                raise AssertionError("console did not show %r; screen:\n%s" % (text, screen))
            self._read_some(0.2)

    def _exit_code(self):
        try:
            return self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            return None

    def wait(self):
        """Waits for the console to end and reads all it showed; returns its exit code (negative: the
        signal that ended it)."""
        if not self._read_to_end(time.monotonic() + DEADLINE):
            self.proc.kill()
            raise AssertionError("console did not end; screen:\n%s" % self.screen)
        code = self._exit_code()
        if code is None:
            self.proc.kill()
            raise AssertionError("console closed its terminal but did not end; screen:\n%s" % self.screen)
        return code

    def rest(self):
        """The screen after what earlier expects consumed."""
        return self.screen[self.seen:]

    # -- typing ---------------------------------------------------------------------------------------
    def type(self, keys):
        if isinstance(keys, str):
            keys = keys.encode("utf-8")
        os.write(self.master, keys)

    def bytes_read(self):
        """The bytes the console has read so far, from its terminal and any file (the kernel's count)."""
        with open("/proc/%d/io" % self.proc.pid) as f:
            for entry in f:
                if entry.startswith("rchar:"):
                    return int(entry.split()[1])
        raise AssertionError("no count of the bytes the console read")

    def type_read(self, keys):
        """Types keys and waits until the console has read them. The terminal takes typed keys in on its
        own time, in the mode it has then: keys it had not taken in yet when the console's mode changes
        (a signal that restores the terminal) would be shown after all."""
        if isinstance(keys, str):
            keys = keys.encode("utf-8")
        before = self.bytes_read()
        self.type(keys)
        end = time.monotonic() + DEADLINE
        while self.bytes_read() < before + len(keys):
            if self.ended or time.monotonic() > end:
                raise AssertionError("the console did not read %r; screen:\n%s" % (keys, self.screen))
            self._read_some(0.02)

    def line(self, text):
        """Types a line and Enter."""
        self.type(text + "\r")

    def paste(self, text, chunk=256):
        """Types a long line and Enter a piece at a time, reading what the console shows in between, so that
        neither side waits for the other with a full terminal buffer."""
        keys = (text + "\r").encode("utf-8")
        for at in range(0, len(keys), chunk):
            os.write(self.master, keys[at:at + chunk])
            while self._read_some(0):
                pass

    def wait_for_editor(self):
        """Waits until the console reads the keyboard through its line editor (which echoes what is typed
        itself, so the terminal's own echo is off); keys typed before would be shown twice."""
        end = time.monotonic() + DEADLINE
        while self.echo_on():
            if time.monotonic() > end:
                raise AssertionError("the console's line editor did not start; screen:\n%s" % self.screen)
            self._read_some(0.05)

    # -- the terminal ---------------------------------------------------------------------------------
    def mode(self):
        """The console side's terminal mode, through a descriptor of the test's own held only for the look."""
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def echo_on(self):
        return bool(self.mode()[3] & termios.ECHO)

    def restored(self):
        now = self.mode()
        return now[0] == self.before[0] and now[3] == self.before[3]

    def cmdline(self):
        with open("/proc/%d/cmdline" % self.proc.pid, "rb") as f:
            return f.read()

    def signal(self, sig):
        self.proc.send_signal(sig)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        try:
            os.close(self.master)
        except OSError:
            pass


def closed_port():
    """A loopback port where nothing listens (bound, then closed)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_zdbsd(home_dir, env, *options):
    """Starts zdbsd on a free loopback port; returns the process and the port from its listening line."""
    return zdbsd_process.start_zdbsd(program("zdbsd"), home_dir, options, env=env)


class KernelHome:
    """A fresh kernel home in a temporary directory with its administrator, created the way an operator
    creates one: zdbsd --init."""

    def __init__(self, admin_user, admin_password):
        self.dir = tempfile.mkdtemp(prefix="isqlhome")
        self.admin_user = admin_user
        self.admin_password = admin_password
        proc, _ = start_zdbsd(self.dir, base_env(ZDBS_ADMIN_USER=admin_user, ZDBS_ADMIN_PASSWORD=admin_password),
                              "--init")
        stop_zdbsd(proc)

    def env(self, **extra):
        return base_env(ZDBS_HOME=self.dir, **extra)

    def remove(self):
        subprocess.run(["rm", "-rf", self.dir])


class Server:
    """zdbsd on a free loopback port, serving a kernel home."""

    def __init__(self, home):
        self.home = home
        self.proc, self.port = start_zdbsd(home.dir, home.env())

    def client_env(self, **extra):
        """Environment of a client console that reaches this server by its default service."""
        return base_env(ZDBS_SERVICE_PCZDBS=self.port, **extra)

    def stop(self):
        return stop_zdbsd(self.proc)


DASHES = "-" * 70 + "\n"


def table(*rows):
    """The console's display of rows, each a list of (name, text) pairs."""
    out = ""
    for row in rows:
        out += DASHES + "".join("%s: %s\n" % (name, text) for name, text in row)
    return out + DASHES


def squeeze(text):
    return re.sub(r"[ \t]+\n", "\n", text)
