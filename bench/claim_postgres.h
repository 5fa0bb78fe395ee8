// claim_postgres.h - update_bench's peer for the job claim: the same claims through PostgreSQL's ODBC driver
// (psqlodbc, by its path, through the unixODBC Driver Manager) into a throw-away PostgreSQL cluster on
// loopback, durable as zdbsd is (fsync and synchronous_commit at their defaults: a commit is on the disk
// before it is acknowledged). The cluster runs as "nobody" when this process is root (PostgreSQL refuses
// root). Missing PostgreSQL (initdb) or its ODBC driver is no failure: the peer is then skipped.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zdbsd_process.h"

namespace claim_postgres {

// The last path matching pattern; "" when none does.
inline std::string Last(const char* pattern) {
    glob_t g{};
    std::string found;
    if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[g.gl_pathc - 1];
    globfree(&g);
    return found;
}

inline int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

class Cluster {
public:
    // A cluster under base; why() tells what is missing when it cannot be had.
    explicit Cluster(const std::string& base) : dir_("zdbsclaimpg", base) {
        const std::string initdb = Last("/usr/lib/postgresql/*/bin/initdb");
        driver_ = Last("/usr/lib/*/odbc/psqlodbcw.so");
        if (initdb.empty()) {
            why_ = "PostgreSQL (initdb) is not installed";
            return;
        }
        if (driver_.empty()) {
            why_ = "PostgreSQL's ODBC driver (psqlodbcw.so) is not installed";
            return;
        }
        bin_ = initdb.substr(0, initdb.rfind('/'));
        if (dir_.path.empty()) {
            why_ = "no directory for the cluster";
            return;
        }
        if (geteuid() == 0) {
            const passwd* p = getpwnam("nobody");
            if (!p) {
                why_ = "no unprivileged user to run PostgreSQL";
                return;
            }
            chmod(dir_.path.c_str(), 0711);
            const std::string own = dir_.path + "/pg";
            mkdir(own.c_str(), 0700);
            if (chown(own.c_str(), p->pw_uid, p->pw_gid) != 0) {
                why_ = "cannot give the cluster's directory to nobody";
                return;
            }
            asUser_ = {"/usr/sbin/runuser", "-u", "nobody", "--"};
        } else {
            mkdir((dir_.path + "/pg").c_str(), 0700);
        }
        port_ = FreePort();
        const std::string pg = dir_.path + "/pg";
        if (Run({bin_ + "/initdb", "-D", pg + "/data", "-U", "bench", "-A", "trust", "-E", "UTF8",
                 "--no-sync"}) != 0) {
            why_ = "initdb failed";
            return;
        }
        started_ = true;
        if (Run({bin_ + "/pg_ctl", "-D", pg + "/data", "-l", pg + "/log", "-w", "-o",
                 "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + pg, "start"}) != 0) {
            why_ = "PostgreSQL does not start";
            return;
        }
        ok_ = true;
    }
    ~Cluster() {
        if (started_) Run({bin_ + "/pg_ctl", "-D", dir_.path + "/pg/data", "-m", "fast", "-w", "stop"});
    }
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    std::string connection() const {
        return "DRIVER=" + driver_ + ";Servername=127.0.0.1;Port=" + std::to_string(port_) +
               ";Database=postgres;Username=bench;Password=;SSLmode=disable";
    }

private:
    // Runs a program of PostgreSQL (as the cluster's user) to its end, its output dropped; its status.
    int Run(std::vector<std::string> args) {
        std::vector<std::string> all = asUser_;
        all.insert(all.end(), args.begin(), args.end());
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            e2e::ExecProgram(all, {});
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    e2e::ScopedDir dir_;
    std::string bin_, driver_, why_;
    std::vector<std::string> asUser_;
    int port_ = 0;
    bool ok_ = false, started_ = false;
};

// One ODBC connection with autocommit on.
class Connection {
public:
    explicit Connection(const std::string& text) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, nullptr, 0,
                                              nullptr, SQL_DRIVER_NOPROMPT);
        ok_ = SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_));
    }
    ~Connection() {
        if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (ok_) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    bool ok() const { return ok_; }
    // Runs sql; the rows it changed, -1 when it failed.
    long Run(const std::string& sql) {
        const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
        SQLLEN rows = -1;
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return -1;
        SQLRowCount(stmt_, &rows);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return static_cast<long>(rows);
    }

    // Runs sql and reads every column of every row as text; the rows read, -1 when it failed.
    long Fetch(const std::string& sql) {
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS))) return -1;
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt_, &columns);
        long rows = 0;
        char value[512];
        SQLLEN length = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
            for (SQLUSMALLINT c = 1; c <= columns; ++c)
                SQLGetData(stmt_, c, SQL_C_CHAR, value, sizeof value, &length);
            ++rows;
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return rows;
    }

private:
    SQLHENV env_ = SQL_NULL_HANDLE;
    SQLHDBC dbc_ = SQL_NULL_HANDLE;
    SQLHSTMT stmt_ = SQL_NULL_HANDLE;
    bool ok_ = false;
};

} // namespace claim_postgres
