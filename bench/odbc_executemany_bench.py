#!/usr/bin/python3
"""Rows per second that a Python program stores with pyodbc's executemany, one INSERT per row in autocommit,
and whether every acknowledged row is there afterwards: through this driver into zdbsd on loopback (one or
more server programs, side by side), through PostgreSQL's ODBC driver into a PostgreSQL server and through
SQLite's ODBC driver into an SQLite file, in one run, printed with the ratios between them. A benchmark, not
a test: it measures and prints, and never passes or fails on a time (it fails when a row is missing).

The peers are set up as bench/odbc_pyodbc_bench.py sets them up (its helpers are used). PostgreSQL runs
twice: with fsync off, as there, and with fsync on, so that one of its rounds waits for the disk at each commit
as zdbsd does (zdbsd syncs its log before it acknowledges a change; SQLite's driver syncs its journal too). Each round gives
every source a fresh empty table; the rounds alternate between the sources, so that a machine shared with
other work treats them alike. Run it with Debian's Python, after building the release build:

    bench/odbc_executemany_bench.py [--rows N] [--repeat N] [--build DIR] [--zdbsd PATH[,PATH...]]
                                    [--fast BOOL]

--build names the build whose driver (and, without --zdbsd, whose zdbsd) is measured (default: build/release
of this tree); --zdbsd names the server programs to compare; --fast sets pyodbc's fast_executemany (0 or 1,
default 0). Printed per source: the best of --repeat rounds.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import odbc_pyodbc_bench as peers  # noqa: E402

ADMIN = "admin"
PASSWORD = "bench-Many-42"
CREATE = "CREATE TABLE MANY (ID INTEGER, NAME VARCHAR(40), AMOUNT INTEGER)"
INSERT = "INSERT INTO MANY (ID, NAME, AMOUNT) VALUES (?, ?, ?)"


def parse_arguments():
    parser = argparse.ArgumentParser(prog="odbc_executemany_bench", allow_abbrev=False,
                                     description="pyodbc executemany of INSERTs through this driver and the peers")
    parser.add_argument("--rows", type=int, default=10000, help="rows stored per round (default 10000)")
    parser.add_argument("--repeat", type=int, default=3, help="rounds per source; the best counts (default 3)")
    parser.add_argument("--build", default=os.path.join(TOP, "build", "release"),
                        help="the build whose driver is measured (default build/release)")
    parser.add_argument("--zdbsd", default=None, help="server programs to compare, separated by commas")
    parser.add_argument("--fast", type=int, choices=(0, 1), default=0, help="pyodbc fast_executemany (0 or 1)")
    args = parser.parse_args()  # an unknown option or a stray word is an error (exit status 2)
    if not 1 <= args.rows <= 1000000:
        parser.error("--rows must be between 1 and 1000000")
    if not 1 <= args.repeat <= 100:
        parser.error("--repeat must be between 1 and 100")
    return args


def rows(n):
    return [(i, "name of row %d" % i, i * 7) for i in range(1, n + 1)]


class ZarnServer:
    """A kernel home with the bench's table, served by program on a free loopback port."""

    def __init__(self, build, program, dir, index):
        from zdbsd_process import start_zdbsd
        self.program = program
        home = os.path.join(dir, "home%d" % index)
        fixture = os.path.join(dir, "empty%d.fixture" % index)
        with open(fixture, "w") as f:
            f.write("base SEED\nfield ID INTEGER\n")
        subprocess.run([os.path.join(build, "bin", "zdbs_fixture_loader"), home, ADMIN, PASSWORD, fixture],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=peers.DEADLINE)
        self.server, self.port = start_zdbsd(program, home, stdin=subprocess.DEVNULL)
        self.driver = os.path.realpath(os.path.join(build, "lib", "libzarnodbc64.so"))

    def connection_string(self):
        return "DRIVER=%s;Server=127.0.0.1;Service=%d;UID=%s;PWD=%s" % (self.driver, self.port, ADMIN, PASSWORD)

    def close(self):
        from zdbsd_process import stop_zdbsd
        if self.server:
            stop_zdbsd(self.server)
            self.server = None


def round_of(pyodbc, connection_string, table_sql, data, fast):
    """Seconds of one executemany of data into a fresh table; fails when a row is missing afterwards."""
    db = pyodbc.connect(connection_string, autocommit=True)
    try:
        cursor = db.cursor()
        try:
            cursor.execute("DROP TABLE MANY")
        except pyodbc.Error:
            pass
        cursor.execute(table_sql)
        cursor.fast_executemany = bool(fast)
        start = time.perf_counter()
        cursor.executemany(INSERT, data)
        seconds = time.perf_counter() - start
        got = sorted(r[0] for r in cursor.execute("SELECT ID FROM MANY").fetchall())
        if got != [r[0] for r in data]:
            peers.fail("%d of %d acknowledged rows are in the table" % (len(set(got)), len(data)))
        return seconds
    finally:
        db.close()


def main():
    args = parse_arguments()
    build = os.path.abspath(args.build)
    for program in ("bin/zdbsd", "bin/zdbs_fixture_loader", "lib/libzarnodbc64.so"):
        if not os.path.exists(os.path.join(build, program)):
            peers.fail("%s is not built (build the release build first, or name a build with --build)" % program)
    programs = args.zdbsd.split(",") if args.zdbsd else [os.path.join(build, "bin", "zdbsd")]
    if any(not p for p in programs):
        peers.fail("an empty server program in --zdbsd")
    peers.install_comparison_packages()
    sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))

    dir = tempfile.mkdtemp(prefix="zarnmanybench")
    servers = []
    clusters = []
    try:
        for i, program in enumerate(programs):
            servers.append(ZarnServer(build, program, dir, i))
        for durable in (False, True):
            clusters.append(peers.PostgresCluster(dir, durable))
            clusters[-1].start()
        sqlite_path = os.path.join(dir, "many.sqlite")
        sqlite = "DRIVER=%s;Database=%s" % (peers.odbc_library("libsqlite3odbc.so"), sqlite_path)
        # No data source is used: every source is reached by its driver's path.
        os.environ.update(ODBCSYSINI=dir, ODBCINI=os.path.join(dir, "odbc-user.ini"), HOME=dir)
        open(os.path.join(dir, "odbcinst.ini"), "w").close()
        open(os.path.join(dir, "odbc-user.ini"), "w").close()
        import pyodbc

        sources = [("ZARNsql, " + s.program, s.connection_string(), CREATE) for s in servers]
        for cluster in clusters:
            sources.append(("PostgreSQL ODBC, postgres, fsync " + ("on" if cluster.durable else "off"),
                            cluster.connection_string(),
                            "CREATE TABLE MANY (ID integer, NAME varchar(40), AMOUNT integer)"))
        if args.fast:
            # Debian's SQLite ODBC driver takes the process down (SIGSEGV) when pyodbc hands it parameter arrays.
            print("odbc_executemany_bench: SQLite's ODBC driver is left out: it crashes with fast_executemany",
                  flush=True)
        else:
            sources.append(("SQLite ODBC, file", sqlite,
                            "CREATE TABLE MANY (ID INTEGER, NAME VARCHAR(40), AMOUNT INTEGER)"))
        data = rows(args.rows)
        print("odbc_executemany_bench: executemany of %d INSERTs (autocommit, fast_executemany %d) with pyodbc %s, "
              "best of %d" % (args.rows, args.fast, pyodbc.version, args.repeat), flush=True)
        best = [None] * len(sources)
        for _ in range(args.repeat):
            for i, (name, connection, table_sql) in enumerate(sources):
                seconds = round_of(pyodbc, connection, table_sql, data, args.fast)
                best[i] = seconds if best[i] is None else min(best[i], seconds)
        for (name, _, _), seconds in zip(sources, best):
            print("%-60s %8.3f s  %9.0f rows/s" % (name, seconds, args.rows / seconds))
        for (name, _, _), seconds in zip(sources[1:], best[1:]):
            print("%-60s %.2f times the rows per second of %s" % (name, best[0] / seconds, sources[0][0]))
    finally:
        for cluster in clusters:
            cluster.stop()
        for s in servers:
            s.close()
        shutil.rmtree(dir, ignore_errors=True)


if __name__ == "__main__":
    main()
