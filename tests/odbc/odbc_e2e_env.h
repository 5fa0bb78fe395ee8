// odbc_e2e_env.h - what an end-to-end ODBC test needs around it: a temporary directory with a kernel home
// loaded from fixtures, zdbsd serving it on a free loopback port, and an ODBC configuration of its own
// (odbcinst.ini with the driver registered by the absolute path of the built libzarnodbc64.so, odbc.ini
// with one data source pointing at the server), never /etc or $HOME.
//
//   OdbcE2eEnv odbc;
//   ASSERT_TRUE(odbc.Start({"t1.fixture"}));
//   odbc.Apply();                 // before the first Driver Manager call of the process: unixODBC reads
//                                 // ODBCSYSINI once and keeps it
//   SQLConnect(dbc, "ZARNtest", SQL_NTS, "admin", SQL_NTS, OdbcE2eEnv::kPassword, SQL_NTS);
//   e2e::RunProgram({"/usr/bin/isql", ...}, odbc.Env());   // or hand Env() to a child program
//
// The data source's Server and Service name the server; its User and Password are the administrator's.
#ifndef TESTS_ODBC_E2E_ENV_H
#define TESTS_ODBC_E2E_ENV_H

#include "zdbsd_process.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class OdbcE2eEnv {
public:
    static constexpr char kDriver[] = "Pelmor ZARNsql driver";
    static constexpr char kDsn[] = "ZARNtest";
    static constexpr char kAdmin[] = "admin";
    static constexpr char kPassword[] = "odbc-Secret-42";

    // Loads the fixtures (file names under tests/fixtures, or absolute paths) into a new kernel home, starts
    // zdbsd over it and writes the ODBC configuration. extraDsnLines ("LogLevel=5\n") go into the data
    // source's section; serverOptions ("--frame-budget", "1M") go to zdbsd.
    bool Start(const std::vector<std::string>& fixtures = {"t1.fixture"},
               const std::string& extraDsnLines = "", const std::vector<std::string>& serverOptions = {}) {
        dir_ = std::make_unique<e2e::ScopedDir>("zarnodbc");
        if (dir_->path.empty()) return false;
        const std::string home = dir_->path + "/home";
        std::vector<std::string> load = {e2e::Bin("zdbs_fixture_loader"), home, kAdmin, kPassword};
        for (const auto& f : fixtures)
            load.push_back(f.rfind('/', 0) == 0 ? f : e2e::SourceFile("tests/fixtures/" + f));
        if (e2e::RunProgram(load) != 0) return false;
        std::vector<std::string> options = {"--home", home};
        options.insert(options.end(), serverOptions.begin(), serverOptions.end());
        if (!server_.Start(options)) return false;
        return WriteConfig(extraDsnLines);
    }

    // The absolute path of the driver library under test.
    static std::string DriverPath() {
        const char* lib = getenv("ZARN_LIB");
        std::string path = std::string(lib ? lib : ".") + "/libzarnodbc64.so";
        char resolved[PATH_MAX];
        return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    }

    // NAME=value entries for a child program (isql, python3): the ODBC configuration and the server's
    // port as the default service.
    std::vector<std::string> Env() const {
        return {"ODBCSYSINI=" + dir_->path, "ODBCINI=" + dir_->path + "/odbc-user.ini",
                "ODBCINSTINI=odbcinst.ini", "ZDBS_SERVICE_PCZDBS=" + server_.service()};
    }
    // Puts Env() into this process's environment.
    void Apply() const {
        for (const auto& e : Env()) {
            size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
    }

    const std::string& Dir() const { return dir_->path; }
    std::string Service() const { return server_.service(); }
    e2e::Zdbsd& Server() { return server_; }

private:
    bool WriteConfig(const std::string& extraDsnLines) {
        std::ofstream inst(dir_->path + "/odbcinst.ini");
        inst << "[" << kDriver << "]\n"
             << "Description=ZARNsql ODBC driver under test\n"
             << "Driver=" << DriverPath() << "\n"
             << "Setup=" << DriverPath() << "\n"
             << "FileUsage=0\nUsageCount=1\n";
        std::ofstream dsn(dir_->path + "/odbc.ini");
        dsn << "[" << kDsn << "]\n"
            << "Driver=" << kDriver << "\n"
            << "Description=zdbsd of this test\n"
            << "Server=127.0.0.1\n"
            << "Service=" << server_.service() << "\n"
            << "User=" << kAdmin << "\n"
            << "Password=" << kPassword << "\n"
            << extraDsnLines;
        std::ofstream user(dir_->path + "/odbc-user.ini");
        return inst.good() && dsn.good() && user.good();
    }

    // Declared before the server, so the server stops before its home is removed.
    std::unique_ptr<e2e::ScopedDir> dir_;
    e2e::Zdbsd server_;
};

#endif // TESTS_ODBC_E2E_ENV_H
