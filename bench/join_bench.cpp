// Joins and reads of whole tables through zdbsd over loopback, several server programs side by side (this
// build and the build before), beside PostgreSQL on the same rows when it is installed.
//
// The tables EMP (2000 rows), DPT (100) and PRJ (3000) of join_data.h. Each statement runs cold: every
// repetition logs in anew, so that no result a session kept answers it, and reads the whole result in one
// reply. The statements go to the servers in a turning order, so that a machine shared with other work
// treats them alike. PostgreSQL (a throw-away cluster on loopback, reached through its ODBC driver by the
// unixODBC Driver Manager, see claim_postgres.h) runs the same statements on a new connection each time,
// reading every column of every row; it is skipped when it is not installed.
//
// Printed per statement: the rows each gave, the median milliseconds of each server and of PostgreSQL, and
// each server's time divided by PostgreSQL's; then the median of those ratios over the statements.
//
// Usage: join_bench [--repeat N] [--zdbsd PATH[,PATH...]] [--dir DIR] [--postgres yes|no]
//   --repeat    statements per case and server; the median counts (default 5)
//   --zdbsd     the server programs (default: zdbsd next to this program); each makes its home with the
//               join_bench_home beside it
//   --dir       where the homes and the cluster are made (default: /dev/shm when it exists, else $TMPDIR or
//               /tmp)
//   --postgres  run PostgreSQL beside them when installed (default yes)
#include "bench_args.h"
#include "bench_client.h"
#include "claim_postgres.h"
#include "join_data.h"
#include "zdbsd_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char kUser[] = "bench";
const char kPassword[] = "bench-Join-1";

struct Options {
    int repeat = 5;
    std::vector<std::string> servers;
    std::string dir;
    bool postgres = true;
};

void Usage() {
    fprintf(stderr,
            "usage: join_bench [--repeat N] [--zdbsd PATH[,PATH...]] [--dir DIR] [--postgres yes|no]\n");
}

[[noreturn]] void Refuse(const std::string& problem) {
    bench::Refuse("join_bench", Usage, problem);
}

void ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Refuse("option " + a + " needs a value");
        const std::string v = argv[i + 1];
        if (a == "--repeat") {
            o.repeat = bench::WholeNumber(v, 1, 1000, "repeat", Refuse);
        } else if (a == "--zdbsd") {
            o.servers = bench::Programs(v, Refuse);
        } else if (a == "--dir") {
            o.dir = v;
        } else if (a == "--postgres") {
            if (v != "yes" && v != "no") Refuse("--postgres takes yes or no");
            o.postgres = v == "yes";
        } else {
            Refuse("unknown option " + a);
        }
    }
}

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

size_t CountRows(const std::string& data) {
    size_t rows = 0;
    for (size_t at = data.find("<Row"); at != std::string::npos; at = data.find("<Row", at + 4))
        ++rows;
    return rows;
}

// The tables of join_data.h in PostgreSQL, analysed.
bool LoadPostgres(claim_postgres::Connection& c) {
    for (const std::string& sql : join_data::PostgresLoad()) {
        if (c.Run(sql) < 0) {
            fprintf(stderr, "join_bench: PostgreSQL refuses %.200s\n", sql.c_str());
            return false;
        }
    }
    c.Run("ANALYZE"); // no count of rows: its answer tells nothing
    return true;
}

struct Served {
    std::string program;
    std::unique_ptr<e2e::Zdbsd> server;
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    ParseOptions(argc, argv, o);
    if (o.servers.empty()) o.servers.push_back(SelfDir() + "/zdbsd");
    if (o.dir.empty()) {
        struct stat st {};
        const char* tmp = getenv("TMPDIR");
        o.dir = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    }
    e2e::ScopedDir dir("zdbsjoin", o.dir);
    if (dir.path.empty()) {
        fprintf(stderr, "join_bench: no directory for the homes\n");
        return 1;
    }
    // One home per maker (the join_bench_home of each server's build), each server a copy of its own.
    std::map<std::string, std::string> made;
    std::vector<Served> served(o.servers.size());
    for (size_t s = 0; s < o.servers.size(); ++s) {
        const std::string maker = Beside(o.servers[s], "join_bench_home");
        if (!made.count(maker)) {
            const std::string home = dir.path + "/home" + std::to_string(made.size());
            if (e2e::RunProgram({maker, home, kUser, kPassword}) != 0) {
                fprintf(stderr, "join_bench: %s cannot make the home\n", maker.c_str());
                return 1;
            }
            made[maker] = home;
        }
        const std::string copy = dir.path + "/served" + std::to_string(s);
        if (e2e::RunProgram({"/bin/cp", "-a", made[maker], copy}) != 0) {
            fprintf(stderr, "join_bench: cannot copy the home\n");
            return 1;
        }
        served[s].program = o.servers[s];
        served[s].server = std::make_unique<e2e::Zdbsd>();
        if (!served[s].server->Start({"--home", copy, "--log-level", "2"}, {}, o.servers[s])) {
            fprintf(stderr, "join_bench: %s does not start\n", o.servers[s].c_str());
            return 1;
        }
    }
    std::unique_ptr<claim_postgres::Cluster> cluster;
    if (o.postgres) {
        cluster = std::make_unique<claim_postgres::Cluster>(o.dir);
        if (!cluster->ok()) {
            printf("PostgreSQL skipped: %s\n", cluster->why().c_str());
            cluster.reset();
        } else {
            claim_postgres::Connection c(cluster->connection());
            if (!c.ok() || !LoadPostgres(c)) {
                printf("PostgreSQL skipped: %s\n", c.ok() ? "the tables cannot be loaded" : "no connection");
                cluster.reset();
            }
        }
    }
    const size_t peers = served.size() + (cluster ? 1 : 0);
    bool failed = false;
    std::vector<std::vector<double>> ratios(served.size());
    printf("median milliseconds per statement, each cold (a new session), the whole result read\n");
    for (size_t s = 0; s < served.size(); ++s)
        printf("  [%zu] %s\n", s + 1, served[s].program.c_str());
    if (cluster) printf("  [PG] PostgreSQL through psqlodbc\n");
    for (const char* sql : join_data::Statements()) {
        std::vector<std::vector<double>> times(peers);
        std::vector<long> rows(peers, -1);
        for (int r = 0; r < o.repeat; ++r) {
            for (size_t turn = 0; turn < peers; ++turn) {
                const size_t s = (turn + static_cast<size_t>(r)) % peers;
                if (s == served.size()) {
                    claim_postgres::Connection c(cluster->connection());
                    const auto t0 = Clock::now();
                    rows[s] = c.Fetch(sql);
                    times[s].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    continue;
                }
                BenchClient client(served[s].server->service(), kUser, kPassword);
                if (!client.Login()) {
                    fprintf(stderr, "join_bench: cannot log in to %s\n", served[s].program.c_str());
                    return 1;
                }
                std::string reply;
                const auto t0 = Clock::now();
                const bool ok = client.Sql(sql, &reply);
                times[s].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!ok) {
                    fprintf(stderr, "join_bench: %s answered %s with: %.300s\n", served[s].program.c_str(),
                            sql, reply.c_str());
                    failed = true;
                }
                rows[s] = ok ? static_cast<long>(CountRows(reply)) : -1;
            }
        }
        printf("\n%s\n", sql);
        for (size_t s = 0; s < peers; ++s) {
            const double ms = Median(times[s]);
            printf("  %-5s rows %6ld  %10.2f ms",
                   s < served.size() ? ("[" + std::to_string(s + 1) + "]").c_str() : "[PG]", rows[s], ms);
            if (cluster && s < served.size()) {
                const double pg = Median(times.back());
                printf("  %8.1fx PostgreSQL", ms / pg);
                ratios[s].push_back(ms / pg);
            }
            if (s > 0 && s < served.size()) printf("  %6.2fx [1]", ms / Median(times[0]));
            printf("\n");
            if (rows[s] != rows[0]) failed = true;
        }
    }
    if (cluster) {
        printf("\nmedian over the statements of each server's time against PostgreSQL's:");
        for (size_t s = 0; s < served.size(); ++s)
            printf("  [%zu] %.1fx", s + 1, Median(ratios[s]));
        printf("\n");
    }
    for (auto& s : served)
        s.server->Stop();
    if (failed) fprintf(stderr, "join_bench: a server failed a statement or gave another number of rows\n");
    return failed ? 1 : 0;
}
