#!/usr/bin/python3
"""Rows per second that a Python program fetches with pyodbc's fetchall: the same --rows rows of four
columns (an integer, a text, a decimal number, a date) through this driver from zdbsd on loopback, through
PostgreSQL's ODBC driver from a PostgreSQL server, and through SQLite's ODBC driver from an SQLite file,
in one run; printed with the ratios between them. A benchmark, not a test: it measures and prints, and
never passes or fails on a time.

Everything lives in a temporary directory removed at the end: a kernel home served by zdbsd on a free port
with an ODBC configuration of its own (tests/odbc/odbc_env.py), a throw-away PostgreSQL cluster (initdb and
pg_ctl of Debian's postgresql, trust authentication, on 127.0.0.1 and a free port; when this runs as root
the cluster runs as the unprivileged user nobody), and an SQLite file. The comparison packages (postgresql,
odbc-postgresql, libsqliteodbc) are installed here with apt-get when missing, as root or through sudo;
when they cannot be had, their sources are skipped with a note. python3-pyodbc comes with tools/bootstrap.
Run it with Debian's Python, after building the release build:

    bench/odbc_pyodbc_bench.py [--case fetch|prepared|prepared-insert|joins] [--rows N] [--repeat N]
                               [--executions N]
                               [--build DIR] [--before DIR]

--build names the build whose zdbsd and driver are measured (default: build/release of this tree).
--before names another build (a directory with bin/zdbsd, bin/zdbs_fixture_loader and
lib/libzarnodbc64.so, such as a copy of build/release made before a change): its zdbsd and driver are
measured in the same run as one more source, beside this build's.
Printed per source: the median time of --repeat fetches of the whole result and the rows per second; for
the ZARNsql sources also the time of ten rows.

--case prepared: a prepared point SELECT (SELECT ID, NAME, SAL FROM PT WHERE ID = ?) executed --executions
times with another key each time and fetched, on one connection per source, over a table of 1,000 rows
made through the driver itself (PostgreSQL: the same rows, ID its primary key); --repeat rounds in a
turning order. Printed per source: the median over the rounds of the wall time and of the server's
processor time per execution (zdbsd's, or the PostgreSQL backend's of the connection, from /proc).

--case prepared-insert: a prepared INSERT (INSERT INTO PI VALUES (?, ?, ?)) executed --executions times a
round with a new key each time, on one connection per source, into a table made empty through the driver
(PostgreSQL: ID its primary key); printed as for --case prepared.

--case joins: join_bench's statements over its tables EMP, DPT and PRJ (written by this build's
join_bench_home --export), each run cold (a new connection each time) and fetched whole with fetchall,
--repeat times per source in a turning order, beside PostgreSQL. Printed per statement: its rows, the
median milliseconds of each source and the ZARNsql sources' times divided by PostgreSQL's; then the median
of those ratios, and the memory (VmRSS) each zdbsd holds once every connection has gone.

The load average of the machine is printed at the start and the end of a case.
"""

import argparse
import glob
import os
import pwd
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMPARISON_PACKAGES = ["postgresql", "odbc-postgresql", "libsqliteodbc"]
PARTS_PER_RECORD = 10000  # the most part records the kernel keeps in one record
QUERY = "SELECT NUM, NAME, AMOUNT, DAY FROM BIG"
DEADLINE = 120  # seconds a step outside the measurement may take
PG_USER = "bench"
UNPRIVILEGED = "nobody"


def fail(message):
    print("odbc_pyodbc_bench: " + message, file=sys.stderr)
    sys.exit(1)


def parse_arguments():
    parser = argparse.ArgumentParser(prog="odbc_pyodbc_bench", allow_abbrev=False,
                                     description="pyodbc fetchall through this driver, PostgreSQL's and SQLite's")
    parser.add_argument("--case", choices=("fetch", "prepared", "prepared-insert", "joins"), default="fetch",
                        help="what is measured (default fetch)")
    parser.add_argument("--executions", type=int, default=5000,
                        help="executions of the prepared statement per round (default 5000)")
    parser.add_argument("--rows", type=int, default=100000, help="rows in the result (default 100000)")
    parser.add_argument("--repeat", type=int, default=3, help="fetches per source; the median counts (default 3)")
    parser.add_argument("--build", default=os.path.join(TOP, "build", "release"),
                        help="the build whose zdbsd and driver are measured (default build/release)")
    parser.add_argument("--before", help="another build measured beside it in the same run")
    args = parser.parse_args()  # an unknown option or a stray word is an error (exit status 2)
    if not 1 <= args.rows <= 10000000:
        parser.error("--rows must be between 1 and 10000000")
    if not 1 <= args.repeat <= 100:
        parser.error("--repeat must be between 1 and 100")
    if not 1 <= args.executions <= 1000000:
        parser.error("--executions must be between 1 and 1000000")
    return args


# ---- the comparison packages --------------------------------------------------------------------------

def installed(package):
    run = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    return b"install ok installed" in run.stdout


def install_comparison_packages():
    """Installs the missing comparison packages when it can; the set of those that are installed."""
    missing = [p for p in COMPARISON_PACKAGES if not installed(p)]
    if missing:
        print("odbc_pyodbc_bench: installing " + " ".join(missing), flush=True)
        run = [] if os.geteuid() == 0 else ["sudo", "-n"] if shutil.which("sudo") else None
        if run is None:
            print("odbc_pyodbc_bench: neither root nor sudo: %s skipped" % " ".join(missing), flush=True)
        else:
            env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
            ok = subprocess.run(run + ["apt-get", "update", "-qq"], env=env).returncode == 0
            ok = ok and subprocess.run(run + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                                       env=env, stdout=subprocess.DEVNULL).returncode == 0
            if not ok:
                print("odbc_pyodbc_bench: cannot install %s: skipped" % " ".join(missing), flush=True)
    return {p for p in COMPARISON_PACKAGES if installed(p)}


def odbc_library(name):
    found = sorted(glob.glob("/usr/lib/*/odbc/" + name))
    if not found:
        fail("the ODBC driver %s is not installed" % name)
    return found[0]


# ---- the rows -----------------------------------------------------------------------------------------

def row(i):
    """Row i (from 1): NUM, NAME, AMOUNT (as text), DAY (as text)."""
    return i, "name of row %d" % i, "%d.%02d" % (i, i % 100), "20%02d-%02d-%02d" % (i % 100, 1 + i % 12, 1 + i % 28)


def write_fixture(path, rows):
    """The rows as part records of table BIG, PARTS_PER_RECORD to a record."""
    with open(path, "w") as f:
        f.write("base BIG\nfield ID INTEGER mandatory\nfield NUM INTEGER part\nfield NAME PHRASE part\n"
                "field AMOUNT NUMBER part\nfield DAY DATE part\n")
        for i in range(1, rows + 1):
            if i % PARTS_PER_RECORD == 1 or PARTS_PER_RECORD == 1:
                f.write("record\nID: %d\n" % (i // PARTS_PER_RECORD + 1))
            num, name, amount, day = row(i)
            f.write("part\nNUM: %d\nNAME: %s\nAMOUNT: %s\nDAY: %s\n" % (num, name, amount, day))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- PostgreSQL ---------------------------------------------------------------------------------------

class PostgresCluster:
    """A throw-away cluster under dir, run by an unprivileged user when this process is root. Unless durable,
    it runs with fsync off: reads are what it is compared on, and a commit then skips the wait for the disk."""

    def __init__(self, dir, durable=False):
        versions = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        if not versions:
            fail("initdb of PostgreSQL is not installed")
        self.bin = os.path.dirname(versions[-1])
        self.durable = durable
        self.dir = os.path.join(dir, "postgres-durable" if durable else "postgres")
        self.data = os.path.join(self.dir, "data")
        self.port = free_port()
        self.started = False
        os.mkdir(self.dir)
        self.as_user = []
        if os.geteuid() == 0:
            user = pwd.getpwnam(UNPRIVILEGED)
            os.chmod(dir, 0o711)  # the unprivileged user passes through to its own directory only
            os.chown(self.dir, user.pw_uid, user.pw_gid)
            self.as_user = ["runuser", "-u", UNPRIVILEGED, "--"]

    def start(self):
        self.run(["initdb", "-D", self.data, "-U", PG_USER, "-A", "trust", "-E", "UTF8", "--no-sync"])
        options = "-c listen_addresses=127.0.0.1 -p %d -k %s" % (self.port, self.dir)
        if not self.durable:
            options += " -c fsync=off"
        self.started = True  # pg_ctl may have started the server even when it reports a failure
        self.run(["pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "log"), "-w", "-o", options, "start"])

    def run(self, command, **kwargs):
        command = self.as_user + [os.path.join(self.bin, command[0])] + command[1:]
        return subprocess.run(command, check=True, stdout=subprocess.DEVNULL, timeout=DEADLINE, **kwargs)

    def load(self, rows):
        psql = ["psql", "-q", "-h", "127.0.0.1", "-p", str(self.port), "-U", PG_USER, "-d", "postgres",
                "-v", "ON_ERROR_STOP=1"]
        subprocess.run(psql + ["-c", "CREATE TABLE big (num integer, name varchar(40), amount double precision, "
                                     "day date)"], check=True, stdout=subprocess.DEVNULL, timeout=DEADLINE)
        data = "".join("%d,%s,%s,%s\n" % row(i) for i in range(1, rows + 1)).encode()
        subprocess.run(psql + ["-c", "\\copy big FROM STDIN WITH (FORMAT csv)"], input=data, check=True,
                       stdout=subprocess.DEVNULL, timeout=DEADLINE)

    def run_file(self, path):
        """Runs the statements of a file, one a line."""
        psql = ["psql", "-q", "-h", "127.0.0.1", "-p", str(self.port), "-U", PG_USER, "-d", "postgres",
                "-v", "ON_ERROR_STOP=1"]
        with open(path) as f:
            script = "".join(line.rstrip("\n") + ";\n" for line in f if line.strip()) + "ANALYZE;\n"
        subprocess.run(psql, input=script.encode(), check=True, stdout=subprocess.DEVNULL, timeout=DEADLINE)

    def connection_string(self):
        return ("DRIVER=%s;Servername=127.0.0.1;Port=%d;Database=postgres;Username=%s;Password=;SSLmode=disable"
                % (odbc_library("psqlodbcw.so"), self.port, PG_USER))

    def stop(self):
        if self.started:
            self.started = False
            subprocess.run(self.as_user + [os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-m", "fast", "-w",
                                           "stop"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=DEADLINE)


# ---- SQLite -------------------------------------------------------------------------------------------

def sqlite_database(dir, rows):
    path = os.path.join(dir, "bench.sqlite")
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE BIG (NUM INTEGER, NAME VARCHAR(40), AMOUNT DOUBLE, DAY DATE)")
        db.executemany("INSERT INTO BIG VALUES (?, ?, ?, ?)",
                       ((n, name, float(amount), day) for n, name, amount, day in map(row, range(1, rows + 1))))
    db.close()
    return "DRIVER=%s;Database=%s" % (odbc_library("libsqlite3odbc.so"), path)


# ---- measuring ----------------------------------------------------------------------------------------

def measure(pyodbc, connection_string, rows, repeat):
    """The median seconds of repeat fetchall calls over the whole result."""
    db = pyodbc.connect(connection_string)
    try:
        cursor = db.cursor()
        seconds = []
        for _ in range(repeat):
            start = time.perf_counter()
            got = cursor.execute(QUERY).fetchall()
            seconds.append(time.perf_counter() - start)
            if len(got) != rows or max(r[0] for r in got) != rows:
                fail("%d rows came back, not rows 1 to %d" % (len(got), rows))
            del got
        return statistics.median(seconds)
    finally:
        db.close()


# ---- the cases prepared and joins ----------------------------------------------------------------------

POINT = "SELECT ID, NAME, SAL FROM PT WHERE ID = ?"
POINT_ROWS = 1000


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_seconds(pid):
    """User and system processor seconds of process pid so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return -1


def fill_point_table(pyodbc, connection_string, postgres):
    db = pyodbc.connect(connection_string, autocommit=True)
    cursor = db.cursor()
    cursor.execute("CREATE TABLE PT (ID INTEGER NOT NULL%s, NAME VARCHAR(40), SAL INTEGER)"
                   % (" PRIMARY KEY" if postgres else ""))
    for i in range(1, POINT_ROWS + 1):
        cursor.execute("INSERT INTO PT VALUES (%d, 'name %d', %d)" % (i, i, i * 3))
    db.close()


def measure_prepared(pyodbc, connection_string, server_pid, executions):
    """Wall and server processor microseconds per execution of the prepared point SELECT; server_pid None:
    the PostgreSQL backend of the connection."""
    db = pyodbc.connect(connection_string, autocommit=True)
    try:
        cursor = db.cursor()
        pid = server_pid or cursor.execute("SELECT pg_backend_pid()").fetchone()[0]
        for k in range(1, 101):  # the statement prepared and the connection warm
            cursor.execute(POINT, k).fetchall()
        cpu = cpu_seconds(pid)
        start = time.perf_counter()
        for i in range(executions):
            k = 1 + (i * 7919) % POINT_ROWS
            got = cursor.execute(POINT, k).fetchall()
            if len(got) != 1 or got[0][0] != k or got[0][2] != 3 * k:
                fail("the point SELECT for %d answered %r" % (k, got))
        wall = time.perf_counter() - start
        return wall * 1e6 / executions, (cpu_seconds(pid) - cpu) * 1e6 / executions
    finally:
        db.close()


INSERT = "INSERT INTO PI VALUES (?, ?, ?)"


def measure_prepared_insert(pyodbc, connection_string, server_pid, executions, first):
    """Wall and server processor microseconds per execution of the prepared INSERT, keys from first on."""
    db = pyodbc.connect(connection_string, autocommit=True)
    try:
        cursor = db.cursor()
        pid = server_pid or cursor.execute("SELECT pg_backend_pid()").fetchone()[0]
        for k in range(first, first + 100):  # the statement prepared and the connection warm
            cursor.execute(INSERT, k, "name %d" % k, 3 * k)
        first += 100
        cpu = cpu_seconds(pid)
        start = time.perf_counter()
        for k in range(first, first + executions):
            cursor.execute(INSERT, k, "name %d" % k, 3 * k)
            if cursor.rowcount != 1:
                fail("the INSERT of %d answered %r rows" % (k, cursor.rowcount))
        wall = time.perf_counter() - start
        return wall * 1e6 / executions, (cpu_seconds(pid) - cpu) * 1e6 / executions
    finally:
        db.close()


def case_prepared(args, pyodbc, sources, pids, postgres_connection):
    insert = args.case == "prepared-insert"
    for name, connection in sources:
        if insert:
            db = pyodbc.connect(connection, autocommit=True)
            db.cursor().execute("CREATE TABLE PI (ID INTEGER NOT NULL%s, NAME VARCHAR(40), SAL INTEGER)"
                                % (" PRIMARY KEY" if connection == postgres_connection else ""))
            db.close()
        else:
            fill_point_table(pyodbc, connection, connection == postgres_connection)
    print("odbc_pyodbc_bench: prepared %s, %d executions a round, median of %d rounds; load %s"
          % ("INSERT" if insert else "point SELECT", args.executions, args.repeat, load_average()))
    walls = {name: [] for name, _ in sources}
    cpus = {name: [] for name, _ in sources}
    for r in range(args.repeat):
        for turn in range(len(sources)):
            name, connection = sources[(turn + r) % len(sources)]
            if insert:
                wall, cpu = measure_prepared_insert(pyodbc, connection, pids.get(name), args.executions,
                                                    1 + r * (args.executions + 100))
            else:
                wall, cpu = measure_prepared(pyodbc, connection, pids.get(name), args.executions)
            walls[name].append(wall)
            cpus[name].append(cpu)
    for name, _ in sources:
        print("%-28s %8.1f us per execution  %8.1f us server processor time"
              % (name, statistics.median(walls[name]), statistics.median(cpus[name])), flush=True)
    print("load at the end %s" % load_average())


def case_joins(args, pyodbc, sources, pids, postgres_connection):
    statements = [line.rstrip("\n") for line in open(args.join_statements) if line.strip()]
    print("odbc_pyodbc_bench: join_bench's statements, each cold (a new connection), fetchall, median of %d; "
          "load %s" % (args.repeat, load_average()))
    names = [name for name, _ in sources]
    for i, name in enumerate(names):
        print("  [%d] %s" % (i + 1, name))
    ratios = {name: [] for name in names if name != "PostgreSQL ODBC, postgres"}
    for sql in statements:
        times = {name: [] for name in names}
        rows = {}
        for r in range(args.repeat):
            for turn in range(len(sources)):
                name, connection = sources[(turn + r) % len(sources)]
                db = pyodbc.connect(connection, autocommit=True)
                start = time.perf_counter()
                got = db.cursor().execute(sql).fetchall()
                times[name].append(time.perf_counter() - start)
                rows[name] = len(got)
                db.close()
        if len(set(rows.values())) != 1:
            fail("the sources answer %s with other row counts: %r" % (sql, rows))
        line = "%6d rows" % rows[names[0]]
        pg = statistics.median(times["PostgreSQL ODBC, postgres"]) if postgres_connection else None
        for i, name in enumerate(names):
            ms = statistics.median(times[name]) * 1000
            line += "  [%d] %9.2f ms" % (i + 1, ms)
            if pg and name in ratios:
                ratios[name].append(statistics.median(times[name]) / pg)
                line += " (%6.1fx)" % ratios[name][-1]
        print(line + "  " + sql, flush=True)
    for name, values in ratios.items():
        if values:
            print("%-28s median %.1fx PostgreSQL's time over %d statements" % (name, statistics.median(values),
                                                                               len(values)))
    print("load at the end %s" % load_average())


def main():
    args = parse_arguments()
    build = os.path.abspath(args.build)
    before = os.path.abspath(args.before) if args.before else None
    for top in [build] + ([before] if before else []):
        for program in ("bin/zdbsd", "bin/zdbs_fixture_loader", "lib/libzarnodbc64.so"):
            if not os.path.exists(os.path.join(top, program)):
                fail("%s is not in %s (build the release build first, or name a build with --build)"
                     % (program, top))
    have = install_comparison_packages()
    with_postgres = {"postgresql", "odbc-postgresql"} <= have
    with_sqlite = "libsqliteodbc" in have
    os.environ.update(ZARN_BIN=os.path.join(build, "bin"), ZARN_LIB=os.path.join(build, "lib"), ZARN_SOURCE_DIR=TOP)
    sys.path.insert(0, os.path.join(TOP, "tests", "odbc"))
    from odbc_env import OdbcEnv

    dir = tempfile.mkdtemp(prefix="zarnpyodbcbench")
    zarn = earlier = postgres = None
    try:
        fixture = os.path.join(dir, "big.fixture")
        if args.case == "joins":
            exporter = os.path.join(build, "bin", "join_bench_home")
            subprocess.run([exporter, "--export", dir], check=True, timeout=DEADLINE)
            fixture = os.path.join(dir, "join.fixture")
            args.join_statements = os.path.join(dir, "statements.sql")
        elif args.case in ("prepared", "prepared-insert"):
            with open(fixture, "w") as f:
                f.write("base EMPTY\nfield ID INTEGER\n")
        else:
            write_fixture(fixture, args.rows)
        if before:
            # The other build's loader and server, with that build's libraries; its driver is named by path.
            saved = {k: os.environ.get(k) for k in ("ZARN_BIN", "LD_LIBRARY_PATH")}
            os.environ.update(ZARN_BIN=os.path.join(before, "bin"), LD_LIBRARY_PATH=os.path.join(before, "lib"))
            try:
                earlier = OdbcEnv([fixture])
            finally:
                for k, v in saved.items():
                    if v is None:
                        os.environ.pop(k, None)
                    else:
                        os.environ[k] = v
        zarn = OdbcEnv([fixture])
        if with_postgres:
            postgres = PostgresCluster(dir)
            postgres.start()
            if args.case == "joins":
                postgres.run_file(os.path.join(dir, "postgres.sql"))
            elif args.case == "fetch":
                postgres.load(args.rows)
        sqlite = sqlite_database(dir, args.rows) if with_sqlite and args.case == "fetch" else None
        # The Driver Manager reads its configuration once, when pyodbc first uses it.
        os.environ.update({k: v for k, v in zarn.env().items() if k != "PATH"})
        import pyodbc

        own = "DSN=%s;UID=%s;PWD=%s" % (OdbcEnv.DSN, OdbcEnv.ADMIN, OdbcEnv.PASSWORD)
        sources = [("ZARNsql driver, zdbsd", own)]
        if postgres:
            sources.append(("PostgreSQL ODBC, postgres", postgres.connection_string()))
        if sqlite:
            sources.append(("SQLite ODBC, file", sqlite))
        if earlier:
            sources.insert(1, ("ZARNsql driver, --before", "DRIVER={%s};Server=127.0.0.1;Service=%d;UID=%s;PWD=%s"
                               % (os.path.join(before, "lib", "libzarnodbc64.so"), earlier.port, OdbcEnv.ADMIN,
                                  OdbcEnv.PASSWORD)))
        if args.case != "fetch":
            pids = {"ZARNsql driver, zdbsd": zarn.server.pid}
            if earlier:
                pids["ZARNsql driver, --before"] = earlier.server.pid
            run = case_joins if args.case == "joins" else case_prepared
            run(args, pyodbc, sources, pids, postgres.connection_string() if postgres else None)
            for name, pid in pids.items():
                print("%-28s %6.1f MiB resident once its connections have gone" % (name, resident_mib(pid)))
            return
        print("odbc_pyodbc_bench: %d rows of 4 columns with pyodbc %s fetchall, median of %d"
              % (args.rows, pyodbc.version, args.repeat))
        rates = []
        for name, connection in sources:
            seconds = measure(pyodbc, connection, args.rows, args.repeat)
            rates.append(args.rows / seconds)
            trip = "  %7.1f us per 10 rows" % (seconds * 1e6 / (args.rows / 10)) if "ZARN" in name else ""
            print("%-28s %8d rows  %8.3f s  %10.0f rows/s%s" % (name, args.rows, seconds, rates[-1], trip),
                  flush=True)
        for (name, _), rate in zip(sources[1:], rates[1:]):
            print("%-28s %.2f times the rows per second of the ZARNsql driver" % (name, rate / rates[0]))
    finally:
        if postgres:
            postgres.stop()
        if zarn:
            zarn.close()
        if earlier:
            earlier.close()
        shutil.rmtree(dir, ignore_errors=True)


if __name__ == "__main__":
    main()
