"""pyodbc (Debian's, under /usr/bin/python3) against a server that fails: a fake server on a free loopback
port answers the login and then closes the connection, sends a frame whose announced length is more than
follows, sends a valid frame holding a document that cannot be read, or drips its reply one byte at a time;
a listener with a full accept queue never completes the handshake of a connect. Each time pyodbc gets a clear error in bounded time, the process survives, and a second connection, to a
healthy zdbsd, works in the same process.

Run without arguments (by ctest) it starts zdbsd with a private ODBC configuration (odbc_env.py) and runs
itself under /usr/bin/python3 with --child, where pyodbc is.
"""

import os
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = "Pelmor ZARNsql driver"
HEALTHY = "DSN=ZARNtest;UID=admin;PWD=odbc-Secret-42"


def frame(payload):
    return struct.pack("<I", len(payload) + 4) + payload


def reply(opcode, rc, out=b""):
    return b"T" + struct.pack("<HiH", opcode, rc, 0) + out


def export_reply(data):
    """The reply of an extension call: words, data, text, block, status, message."""
    return reply(1007, 1, struct.pack("<III", 0, 0, 0) + struct.pack("<I", len(data)) + data
                 + struct.pack("<I", 0) + struct.pack("<II", 1, 1) + struct.pack("<H", 0))


class FakeServer:
    """Accepts connections; answers the login (110) and the character-set question (818); answers the
    first extension call (1007) as the case says and every stop (111) with success."""

    def __init__(self, on_export):
        self.on_export = on_export
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.talk, args=(conn,), daemon=True).start()

    @staticmethod
    def read_exact(conn, n):
        data = b""
        while len(data) < n:
            piece = conn.recv(n - len(data))
            if not piece:
                return None
            data += piece
        return data

    def talk(self, conn):
        try:
            while True:
                head = self.read_exact(conn, 4)
                if head is None:
                    return
                body = self.read_exact(conn, struct.unpack("<I", head)[0] - 4)
                if body is None:
                    return
                opcode = struct.unpack("<H", body[1:3])[0]
                if opcode == 1007:
                    self.on_export(conn)
                    return
                conn.sendall(frame(reply(opcode, 2 if opcode == 818 else 1)))
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.listener.close()


def hang_up(conn):
    pass  # the connection is closed on return


def lying_length(conn):
    conn.sendall(struct.pack("<I", 1000) + b"T\xef\x03")


def unreadable_document(conn):
    conn.sendall(frame(export_reply(b"<ResultSet><Row></ResultSet>")))
    conn.recv(1)  # keep the connection until the client goes


def drip(conn):
    for byte in frame(export_reply(b"x" * 200)):
        time.sleep(0.3)
        try:
            conn.sendall(bytes([byte]))
        except OSError:
            return


def fault(code, text):
    """An answer of the engine's fault document with code and text (the session stays)."""
    document = ('<?xml version="1.0" encoding="UTF-8" ?>\n<Fault faultCode="%d" faultSource="ZSQLFilter" '
                'faultContext="execution">%s</Fault>\n' % (code, text)).encode()

    def answer(conn):
        conn.sendall(frame(export_reply(document)))
        conn.recv(1)  # keep the connection until the client goes
    return answer


BUSY = ("The database is busy; try again: waited 10.0 s (the busy time-out) for the home's write lock, which "
        "other writers of this process held all that time.")
# The refusal a program retries, told apart by its SQLSTATE (and pyodbc's exception class), not by its text:
# what, the server's answer, SQLSTATE, the pyodbc class, the message's text.
RETRYABLE = [
    ("busy time-out", fault(516, BUSY), "40001", "Error", "Serialization failure: " + BUSY),
    ("another fault", fault(602, 'Table "NOSUCH" does not exist.'), "HY000", "Error",
     'Table "NOSUCH" does not exist.'),
]

# The bounds below are far above what a busy machine needs and far below what the fault they catch costs:
# a failure noticed only at the deadline (CommTimeout 30 s), a deadline that never comes (a drip of more
# than 60 s), a dead connection tried again (its deadline once more).
CASES = [
    # what, the server's answer to the statement, SQLSTATE, a text of the message, CommTimeout, seconds at most
    ("closed after the login", hang_up, "08S01", "the server closed the connection", 30, 15),
    ("frame longer than what follows", lying_length, "08S01", "the server closed the connection", 30, 15),
    ("frame holding an unreadable document", unreadable_document, "08S01", "could not be read", 30, 15),
    ("reply dripped past CommTimeout", drip, "HYT00", "Timeout expired", 10, 40),
]
# Seconds a call on a dead connection may take: it fails at once, without its deadline.
DEAD_CALL = 10


def child():
    import pyodbc
    failures = []
    for what, answer, state, text, deadline, seconds in CASES:
        server = FakeServer(answer)
        db = pyodbc.connect("DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=admin;PWD=x;CommTimeout=%d"
                            % (DRIVER, server.port, deadline))
        begun = time.monotonic()
        try:
            db.cursor().execute("SELECT ID FROM T1")
            failures.append("%s: no error" % what)
        except pyodbc.Error as e:
            took = time.monotonic() - begun
            if e.args[0] != state or text not in e.args[1] or took >= seconds:
                failures.append("%s: %r after %.1f s" % (what, e.args, took))
        # Later calls fail at once; closing works.
        begun = time.monotonic()
        try:
            db.cursor().execute("SELECT ID FROM T1")
            failures.append("%s: the dead connection ran a statement" % what)
        except pyodbc.Error as e:
            if e.args[0] != "08S01" or time.monotonic() - begun > min(DEAD_CALL, deadline * 0.9):
                failures.append("%s, next call: %r" % (what, e.args))
        db.close()
        server.close()
        healthy = pyodbc.connect(HEALTHY)
        ids = [row[0] for row in healthy.cursor().execute("SELECT ID FROM T1 ORDER BY ID")]
        if ids != [7, 8]:
            failures.append("%s: the healthy server answered %r" % (what, ids))
        healthy.close()

    for what, answer, state, kind, text in RETRYABLE:
        server = FakeServer(answer)
        db = pyodbc.connect("DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=admin;PWD=x;CommTimeout=20"
                            % (DRIVER, server.port))
        try:
            db.cursor().execute("UPDATE T1 SET NAME = 'x' WHERE ID = 7")
            failures.append("%s: no error" % what)
        except pyodbc.Error as e:
            if e.args[0] != state or "[Pelmor][ZARNsql driver]" + text not in e.args[1] or type(e).__name__ != kind:
                failures.append("%s: %s %r" % (what, type(e).__name__, e.args))
        db.close()
        server.close()

    # A listener whose accept queue (room for one) is full never completes another handshake: the connect
    # runs into the login time-out (1 s), not the default deadline of 30 s.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    queued = socket.create_connection(listener.getsockname())
    begun = time.monotonic()
    try:
        pyodbc.connect("DRIVER={%s};SERVER=127.0.0.1;SERVICE=%d;UID=admin;PWD=x"
                       % (DRIVER, listener.getsockname()[1]), timeout=1)
        failures.append("handshake never completed: no error")
    except pyodbc.Error as e:
        took = time.monotonic() - begun
        if e.args[0] != "HYT01" or took >= 15:
            failures.append("handshake never completed: %r after %.1f s" % (e.args, took))
    queued.close()
    listener.close()

    # Parameter arrays on the healthy server.
    db = pyodbc.connect(HEALTHY)
    c = db.cursor()
    c.execute("CREATE TABLE PYDEAD (NAME VARCHAR(40), NOTE VARCHAR(40))")
    c.fast_executemany = True
    rows = [("n%d" % i, None if i % 3 == 0 else "note %d" % i) for i in range(25)]
    c.executemany("INSERT INTO PYDEAD (NAME, NOTE) VALUES (?, ?)", rows)
    back = sorted(tuple(r) for r in c.execute("SELECT NAME, NOTE FROM PYDEAD"))
    if back != sorted(rows):
        failures.append("fast_executemany: %r" % back[:3])
    db.close()

    for f in failures:
        print(f)
    print("failing server checks: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0


def main():
    sys.path.insert(0, HERE)
    from odbc_env import OdbcEnv
    with OdbcEnv(["t1.fixture"]) as odbc:
        run = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "--child"], env=odbc.env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=600)
        sys.stdout.write(run.stdout.decode("utf-8", "replace"))
        if run.returncode != 0:
            print("the pyodbc process ended with %d" % run.returncode)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(child() if sys.argv[1:] == ["--child"] else main())
