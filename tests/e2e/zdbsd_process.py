"""Runs the real server zdbsd for end-to-end tests driven from Python: started on a free loopback port read
from its listening line, stopped with SIGTERM (killed when it does not stop in time). Only the standard
library is used."""

import re
import select
import signal
import subprocess

DEADLINE = 300.0  # seconds the server may take to start or stop (and a run of a whole script): a guard
# against a hang, far above what a busy machine needs; nothing here measures speed


def start_zdbsd(program, home, options=(), env=None, stdin=None):
    """Starts the server program over home with further options; returns the process and the port from
    its listening line. env None: this process's environment."""
    proc = subprocess.Popen([program, "--home", home, "--listen", "127.0.0.1", "--port", "0"] + list(options),
                            env=env, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    ready, _, _ = select.select([proc.stdout], [], [], DEADLINE)
    line = proc.stdout.readline().decode("utf-8", "replace") if ready else ""
    match = re.search(r"listening on [0-9.]+:(\d+)", line)
    if not match:
        _end(proc)
        rest = proc.stdout.read().decode("utf-8", "replace")
        proc.stdout.close()
        raise RuntimeError("zdbsd did not start: %r %s" % (line, rest))
    return proc, int(match.group(1))


def _end(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def stop_zdbsd(proc):
    """Stops the server; its exit status."""
    _end(proc)
    if proc.stdout:
        proc.stdout.close()
    return proc.returncode
