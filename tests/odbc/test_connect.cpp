// Connecting with the fake session behind the seam and the data sources in a private odbc.ini: what
// SQLConnect and SQLDriverConnect read and hand to the session layer, the completed connection string,
// refusals, disconnecting, and ConfigDSN writing data sources through the installer library.
#include "odbc_api.h"
#include "odbc_log.h"
#include "odbc_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// The installer library reads ODBCSYSINI once per process: the private configuration is in place before
// any test runs.
struct OdbcIniDir {
    OdbcIniDir() {
        char tmpl[] = "/tmp/zarnodbcconnXXXXXX";
        const char* made = mkdtemp(tmpl);
        path = made != nullptr ? made : "";
        setenv("ODBCSYSINI", path.c_str(), 1);
        setenv("ODBCINI", (path + "/odbc-user.ini").c_str(), 1);
        setenv("ODBCINSTINI", "odbcinst.ini", 1);
        std::ofstream(path + "/odbcinst.ini") << "[Pelmor ZARNsql driver]\nDriver=/nonexistent\n";
        std::ofstream(path + "/odbc-user.ini");
        std::ofstream ini(path + "/odbc.ini");
        ini << "[Full]\nDriver=Pelmor ZARNsql driver\nDescription=all keys\nServer=db.example\nService=7400\n"
               "User=ann\nPassword=ann-pw\n"
            << "[Bare]\nDriver=Pelmor ZARNsql driver\n"
            << "[HostOnly]\nDriver=Pelmor ZARNsql driver\nServer=db.example\n"
            << "[LongService]\nDriver=Pelmor ZARNsql driver\nServer=h\nService=" << std::string(300, 's')
            << "\n"
            << "[LongServer]\nDriver=Pelmor ZARNsql driver\nServer=" << std::string(130, 'h')
            << "\nService=1\n"
            << "[Logged]\nDriver=Pelmor ZARNsql driver\nServer=h\nService=1\nLogLevel=3\nLogFile=" << path
            << "/driver.log\n"
            << "[Braced]\nDriver=Pelmor ZARNsql driver\nServer=h:7411\nUser=ann\nPassword={ pa}}ss; }\n";
    }
    ~OdbcIniDir() {
        if (path.size() > 5) {
            std::string cleanup = "rm -rf '" + path + "'";
            if (system(cleanup.c_str()) != 0) perror("rm");
        }
    }
    std::string path;
};
OdbcIniDir gIni;

SQLCHAR* text(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

class ConnectTest : public DriverTest {
protected:
    SQLRETURN connectDsn(const char* dsn, const char* user = nullptr, const char* password = nullptr) {
        return SQLConnect(dbc, text(dsn), SQL_NTS, text(user), user ? SQL_NTS : 0, text(password),
                          password ? SQL_NTS : 0);
    }
    SQLRETURN driverConnect(const std::string& in, std::string* out = nullptr, SQLSMALLINT room = 512,
                            SQLSMALLINT* outLength = nullptr, SQLHWND window = nullptr,
                            SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT) {
        std::vector<SQLCHAR> buffer(static_cast<size_t>(room > 0 ? room : 1), 'X');
        SQLRETURN rc = SQLDriverConnect(dbc, window, text(in.c_str()), SQL_NTS, out ? buffer.data() : nullptr,
                                        room, outLength, completion);
        if (out) *out = reinterpret_cast<char*>(buffer.data());
        return rc;
    }
    std::string lastError() {
        auto rows = diagRows(SQL_HANDLE_DBC, dbc);
        return rows.empty() ? std::string() : rows[0].state + " " + rows[0].message;
    }
};

TEST_F(ConnectTest, ConnectByDataSourceDisconnectAndReconnect) {
    ASSERT_EQ(connectDsn("Full"), SQL_SUCCESS) << lastError();
    auto starts = fake.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].host, "db.example");
    EXPECT_EQ(starts[0].service, "7400");
    EXPECT_EQ(starts[0].user, "ann");
    EXPECT_EQ(starts[0].password, "ann-pw");
    EXPECT_EQ(starts[0].appCode, 0u);
    EXPECT_EQ(starts[0].readTimeout, 30u);
    EXPECT_EQ(starts[0].writeTimeout, 30u);
    EXPECT_EQ(C().session, FakeSession::handle());
    EXPECT_EQ(C().dataSourceName, "Full");
    EXPECT_EQ(C().server, "db.example");
    EXPECT_EQ(C().user, "ann");
    EXPECT_TRUE(C().password.empty()); // nothing of the password is kept once the session runs

    // A connected connection cannot connect again.
    EXPECT_EQ(connectDsn("Full"), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc), "08002");

    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(fake.stops(), 1);
    EXPECT_EQ(C().session, nullptr);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS); // nothing left to stop
    EXPECT_EQ(fake.stops(), 1);
    stmt = SQL_NULL_HSTMT; // the disconnect freed it

    ASSERT_EQ(connectDsn("Full", "bob", "bob-pw"), SQL_SUCCESS);
    EXPECT_EQ(fake.starts().back().user, "bob");
    EXPECT_EQ(fake.starts().back().password, "bob-pw");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

TEST_F(ConnectTest, ArgumentsOutsideTheirLengthsKeepTheDataSourceValues) {
    const std::string longUser(256, 'u'), longPassword(33, 'p');
    ASSERT_EQ(SQLConnect(dbc, text("Full"), SQL_NTS, text(""), 0, text(longPassword.c_str()), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(fake.starts().back().user, "ann");
    EXPECT_EQ(fake.starts().back().password, "ann-pw");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLConnect(dbc, text("Full"), SQL_NTS, text(longUser.c_str()), SQL_NTS, text("x"), 1),
              SQL_SUCCESS);
    EXPECT_EQ(fake.starts().back().user, "ann");
    EXPECT_EQ(fake.starts().back().password, "x");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    // Explicit lengths are honoured: the texts need not end where the buffers do.
    const char name[] = "FullXYZ";
    ASSERT_EQ(SQLConnect(dbc, text(name), 4, text("bobby"), 3, text("secret!"), 6), SQL_SUCCESS);
    EXPECT_EQ(fake.starts().back().user, "bob");
    EXPECT_EQ(fake.starts().back().password, "secret");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

TEST_F(ConnectTest, DefaultsOfADataSourceWithoutKeys) {
    ASSERT_EQ(connectDsn("Bare"), SQL_SUCCESS);
    EXPECT_EQ(fake.starts().back().host, "localhost");
    EXPECT_EQ(fake.starts().back().service, "pczdbs");
    EXPECT_EQ(fake.starts().back().user, "");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;
}

TEST_F(ConnectTest, RefusedConnects) {
    // The data source name must have 1 to 64 characters; nothing is read or started otherwise.
    const std::string longName(65, 'd');
    for (const std::string& name : {longName, std::string()}) {
        EXPECT_EQ(SQLConnect(dbc, text(name.c_str()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
        EXPECT_EQ(lastError(), "HY000 [Pelmor][ZARNsql driver]Invalid Connection Parameters");
    }
    EXPECT_TRUE(fake.starts().empty());

    // Names the start block cannot hold are refused, never cut.
    EXPECT_EQ(connectDsn("LongService"), SQL_ERROR);
    EXPECT_EQ(lastError(),
              "08001 [Pelmor][ZARNsql driver]Unable to establish connection: the service name is "
              "longer than 33 characters");
    EXPECT_EQ(connectDsn("LongServer"), SQL_ERROR);
    EXPECT_EQ(lastError(), "08001 [Pelmor][ZARNsql driver]Unable to establish connection: the server name is "
                           "longer than 129 characters");
    EXPECT_EQ(driverConnect("Server=h;Service=" + std::string(300, '9')), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc), "08001");
    EXPECT_TRUE(fake.starts().empty());

    // A refused login says what the server said.
    fake.startResult = 0x7102;
    fake.startErrorText = "Invalid user name or password";
    EXPECT_EQ(connectDsn("Full"), SQL_ERROR);
    EXPECT_EQ(lastError(),
              "08001 [Pelmor][ZARNsql driver]Unable to establish connection: Invalid user name or "
              "password");
    EXPECT_EQ(C().session, nullptr);
    fake.startErrorText.clear();
    EXPECT_EQ(connectDsn("Full"), SQL_ERROR);
    EXPECT_EQ(lastError(), "08001 [Pelmor][ZARNsql driver]Unable to establish connection");
}

TEST_F(ConnectTest, DriverConnectReadsTheStringAndTheDataSource) {
    std::string out;
    SQLSMALLINT length = 0;
    // Keywords in any case; DRIVER and unknown or too long keys are ignored; the last of a repeated one
    // counts; blanks around a keyword do not matter.
    ASSERT_EQ(driverConnect("DRIVER={Pelmor ZARNsql driver};dsn=HostOnly;service=1;SERVICE=7411; uid =bob;"
                            "Pwd=p;w;LogLevelLogLevelX=5;Description=d",
                            &out, 512, &length),
              SQL_SUCCESS)
        << lastError();
    auto start = fake.starts().back();
    EXPECT_EQ(start.host, "db.example"); // from the data source
    EXPECT_EQ(start.service, "7411");
    EXPECT_EQ(start.user, "bob");
    EXPECT_EQ(start.password, "p");
    // The completed string: fixed order, each piece only with a value.
    EXPECT_EQ(out, "DSN=HostOnly;SERVER=db.example;SERVICE=7411;UID=bob;PWD=p");
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(out.size()));
    EXPECT_EQ(C().dataSourceName, "HostOnly");
    EXPECT_EQ(C().server, "db.example");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;

    // Without a data source the string says DRIVER, and nothing is read from a profile.
    ASSERT_EQ(
        driverConnect("Driver=/x/libzarnodbc64.so;Server=127.0.0.1;Service=7400;UID=a;PWD=b;LogFile=/tmp/l",
                      &out),
        SQL_SUCCESS);
    EXPECT_EQ(out, "DRIVER=Pelmor ZARNsql driver;SERVER=127.0.0.1;SERVICE=7400;UID=a;PWD=b;LogFile=/tmp/l");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    // A short buffer takes what fits; the full length is reported and the connect still succeeds.
    ASSERT_EQ(driverConnect("Server=h;Service=1", &out, 10, &length), SQL_SUCCESS);
    EXPECT_EQ(out, "DRIVER=Pe");
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen("DRIVER=Pelmor ZARNsql driver;SERVER=h;SERVICE=1")));
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    // The explicit length of the connection string is honoured.
    const char in[] = "Server=h;Service=12;UID=u;garbage";
    ASSERT_EQ(SQLDriverConnect(dbc, nullptr, text(in), 25, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    EXPECT_EQ(fake.starts().back().service, "12");
    EXPECT_EQ(fake.starts().back().user, "u");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, text(in), -5, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc), "HY090");
}

// The connection string ends at its NUL also when the application gives a longer length: what follows is
// neither read nor logged.
// The login exchange may take the communication time-out (CommTimeout, 30 by default), or the login
// time-out when that is set and shorter; later connection calls take the connection time-out likewise. A
// time-out the session cannot keep is refused before anything is sent.
TEST_F(ConnectTest, CommTimeoutAndLoginTimeout) {
    struct Case {
        const char* keyword; // appended to the connection string
        SQLUINTEGER loginTimeout;
        SQLUINTEGER connectionTimeout;
        uint32_t login;      // the start block's time-out
        uint32_t afterLogin; // the time-out of the first connection call
    };
    const Case cases[] = {
        {"", 0, 0, 30, 30},
        {";CommTimeout=7", 0, 0, 7, 7},
        {";commtimeout= 7 ", 3, 0, 3, 7},
        {";CommTimeout=7", 60, 2, 7, 2},
        {";CommTimeout=32767", 0, 0, 32767, 32767},
    };
    for (const Case& c : cases) {
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)(uintptr_t)c.loginTimeout, 0);
        SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)(uintptr_t)c.connectionTimeout, 0);
        ASSERT_EQ(driverConnect(std::string("Server=h;Service=1;UID=u;PWD=p") + c.keyword), SQL_SUCCESS)
            << c.keyword << lastError();
        EXPECT_EQ(fake.starts().back().readTimeout, c.login) << c.keyword;
        EXPECT_EQ(fake.starts().back().writeTimeout, c.login) << c.keyword;
        ASSERT_FALSE(fake.timeouts().empty());
        EXPECT_EQ(fake.timeouts().back(), c.afterLogin) << c.keyword;
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    }
    stmt = SQL_NULL_HSTMT; // the disconnect freed it
    const size_t started = fake.starts().size();
    for (const char* bad : {";CommTimeout=0", ";CommTimeout=32768", ";CommTimeout=5s", ";CommTimeout=-1"}) {
        EXPECT_EQ(driverConnect(std::string("Server=h;Service=1;UID=u;PWD=p") + bad), SQL_ERROR) << bad;
        EXPECT_EQ(lastError(),
                  "08001 [Pelmor][ZARNsql driver]Unable to establish connection: CommTimeout must "
                  "be whole seconds from 1 to 32767")
            << bad;
    }
    EXPECT_EQ(fake.starts().size(), started);
}

TEST_F(ConnectTest, NothingAfterTheNulOfTheConnectionStringIsReadOrLogged) {
    const std::string log = gIni.path + "/nul.log";
    setDriverLogLevel(5);
    ASSERT_TRUE(openDriverLogFile(log.c_str()));
    const char in[] = "Server=h;Service=12;PWD=pw\0;UID=after;Tail=hunter2";
    ASSERT_EQ(
        SQLDriverConnect(dbc, nullptr, text(in), sizeof in - 1, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
        SQL_SUCCESS);
    EXPECT_EQ(fake.starts().back().user, "");
    setDriverLogLevel(0);
    std::stringstream written;
    written << std::ifstream(log).rdbuf();
    EXPECT_NE(written.str().find("Connstring Server=h;Service=12;PWD=***\n"), std::string::npos)
        << written.str();
    EXPECT_EQ(written.str().find("hunter2"), std::string::npos) << written.str();
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;
}

TEST_F(ConnectTest, NoDialogIsEverShown) {
    int window = 0;
    SQLHWND w = &window;
    // A window with SQL_DRIVER_PROMPT, or with SQL_DRIVER_COMPLETE(_REQUIRED) and a value missing, would
    // show the dialog: that fails, it is not a cancel.
    EXPECT_EQ(driverConnect("DSN=Full", nullptr, 512, nullptr, w, SQL_DRIVER_PROMPT), SQL_ERROR);
    EXPECT_EQ(lastError(), "IM008 [Pelmor][ZARNsql driver]Dialog failed");
    EXPECT_EQ(driverConnect("DSN=HostOnly;UID=a;PWD=b", nullptr, 512, nullptr, w, SQL_DRIVER_COMPLETE),
              SQL_ERROR);
    EXPECT_EQ(
        driverConnect("DSN=HostOnly;UID=a;PWD=b", nullptr, 512, nullptr, w, SQL_DRIVER_COMPLETE_REQUIRED),
        SQL_ERROR);
    EXPECT_TRUE(fake.starts().empty());
    // Nothing missing: no dialog is needed.
    ASSERT_EQ(
        driverConnect("DSN=HostOnly;Service=1;UID=a;PWD=b", nullptr, 512, nullptr, w, SQL_DRIVER_COMPLETE),
        SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;
    // Without a window the start is tried with what there is, and the default service.
    ASSERT_EQ(driverConnect("DSN=HostOnly", nullptr, 512, nullptr, nullptr, SQL_DRIVER_PROMPT), SQL_SUCCESS);
    EXPECT_EQ(fake.starts().back().service, "pczdbs");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

TEST_F(ConnectTest, SessionCharacterSetAndLoginMessage) {
    fake.sessionItems = {{10, {"LA2", 2}}};
    fake.startResult = 3;
    fake.messageText = "Your password expires in 3 days";
    ASSERT_EQ(connectDsn("Logged"), SQL_SUCCESS);
    EXPECT_EQ(C().sessionCharset, "ISO-8859-2");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(C().sessionCharset, "");
    stmt = SQL_NULL_HSTMT;
    std::stringstream log;
    log << std::ifstream(gIni.path + "/driver.log").rdbuf();
    EXPECT_NE(log.str().find("Your password expires in 3 days"), std::string::npos) << log.str();
    // A data source or connection string without LogLevel leaves the log as it is (as the environment
    // set it when the driver was loaded, or an earlier connect).
    ASSERT_EQ(connectDsn("Bare"), SQL_SUCCESS);
    EXPECT_EQ(driverLogger().getLevel(), 3);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    ASSERT_EQ(driverConnect("Server=h;Service=1"), SQL_SUCCESS);
    EXPECT_EQ(driverLogger().getLevel(), 3);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    ASSERT_EQ(driverConnect("Server=h;Service=1;LogLevel=0"), SQL_SUCCESS);
    EXPECT_EQ(driverLogger().getLevel(), 0);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

// Braced values hold ';', '=' and blanks, "}}" stands for '}'; a port after the host is the service; what
// a connection string or data source does not name takes the defaults.
TEST_F(ConnectTest, BracedValuesAndAddresses) {
    struct Case {
        const char* in;
        const char* host;
        const char* service;
        const char* password;
        const char* out; // the completed string; for a refusal, the message after the 08001 prefix
    };
    const Case cases[] = {
        {"Server=h;Service=1;UID=u;PWD={pa;ss}", "h", "1", "pa;ss",
         "DRIVER=Pelmor ZARNsql driver;SERVER=h;SERVICE=1;UID=u;PWD={pa;ss}"},
        {"PWD={pa}}ss};Server=h;Service=1", "h", "1", "pa}ss",
         "DRIVER=Pelmor ZARNsql driver;SERVER=h;SERVICE=1;PWD={pa}}ss}"},
        {"PWD= { lead} ;Server=h;Service=1", "h", "1", " lead",
         "DRIVER=Pelmor ZARNsql driver;SERVER=h;SERVICE=1;PWD={ lead}"},
        {"PWD={x={y}};=z};Server={h}", "h", "pczdbs", "x={y};=z",
         "DRIVER=Pelmor ZARNsql driver;SERVER=h;SERVICE=pczdbs;PWD={x={y}};=z}"},
        {"UID=u", "localhost", "pczdbs", "",
         "DRIVER=Pelmor ZARNsql driver;SERVER=localhost;SERVICE=pczdbs;UID=u"},
        {"Server=h:7411", "h", "7411", "", "DRIVER=Pelmor ZARNsql driver;SERVER=h;SERVICE=7411"},
        {"Server=h:7411;Service=7411", "h", "7411", "", "DRIVER=Pelmor ZARNsql driver;SERVER=h;SERVICE=7411"},
        // The string's port wins over the data source's Service, the string's Service over its Server's.
        {"DSN=Full;Server=h2:9", "h2", "9", "", "DSN=Full;SERVER=h2;SERVICE=9"},
        {"DSN=Braced;Service=8", "h", "8", "", "DSN=Braced;SERVER=h;SERVICE=8"},
        {"DSN=Braced", "h", "7411", "", "DSN=Braced;SERVER=h;SERVICE=7411"},
        {"Server=h:7411;Service=7", nullptr, nullptr, nullptr,
         "the server name h:7411 names port 7411, the service 7"},
        {"Server=h:;Service=7", nullptr, nullptr, nullptr, "the server name h: has no port after its colon"},
        {"Server=h;PWD={open;UID=u", nullptr, nullptr, nullptr, "the value of PWD has no closing brace"},
        {"PWD={a}b;Server=h", nullptr, nullptr, nullptr, "the value of PWD goes on after its closing brace"},
    };
    for (const Case& c : cases) {
        std::string out;
        const size_t started = fake.starts().size();
        const SQLRETURN rc = driverConnect(c.in, c.host != nullptr ? &out : nullptr);
        if (c.host == nullptr) {
            EXPECT_EQ(rc, SQL_ERROR) << c.in;
            EXPECT_EQ(lastError(),
                      std::string("08001 [Pelmor][ZARNsql driver]Unable to establish connection: ") + c.out)
                << c.in;
            EXPECT_EQ(fake.starts().size(), started) << c.in;
            continue;
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << c.in << lastError();
        EXPECT_EQ(fake.starts().back().host, c.host) << c.in;
        EXPECT_EQ(fake.starts().back().service, c.service) << c.in;
        EXPECT_EQ(fake.starts().back().password, c.password) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    }
    stmt = SQL_NULL_HSTMT;
    // SQLConnect reads the data source's keys by the same rules.
    ASSERT_EQ(connectDsn("Braced"), SQL_SUCCESS) << lastError();
    EXPECT_EQ(fake.starts().back().host, "h");
    EXPECT_EQ(fake.starts().back().service, "7411");
    EXPECT_EQ(fake.starts().back().password, " pa}ss; ");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
}

TEST_F(ConnectTest, DisconnectFreesStatementsAndDescriptors) {
    ASSERT_EQ(connectDsn("Full"), SQL_SUCCESS);
    SQLHSTMT second = SQL_NULL_HSTMT;
    SQLHDESC desc = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    const size_t live = liveHandleCount();
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // Two statements with four descriptors each, and the explicit descriptor.
    EXPECT_EQ(liveHandleCount(), live - 11);
    EXPECT_TRUE(C().statements.empty());
    EXPECT_TRUE(C().descriptors.empty());
    stmt = SQL_NULL_HSTMT;
}

// ---- ConfigDSN ----------------------------------------------------------------------------------------

std::string profile(const char* dsn, const char* key) {
    char value[256] = "";
    SQLGetPrivateProfileString(dsn, key, "<none>", value, sizeof value, "ODBC.INI");
    return value;
}

std::string attributes(std::initializer_list<const char*> pairs) {
    std::string list;
    for (const char* p : pairs) {
        list += p;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

TEST(ConfigDsn, AddChangeAndRemove) {
    const char driver[] = "Pelmor ZARNsql driver";
    ASSERT_TRUE(
        odbc::configDsn(nullptr, ODBC_ADD_DSN, driver,
                        attributes({"DSN=Added", "Server=h1", "Service=7", "Description=a;b"}).c_str()));
    EXPECT_EQ(profile("Added", "Driver"), driver);
    EXPECT_EQ(profile("Added", "Server"), "h1");
    EXPECT_EQ(profile("Added", "Description"), "a;b");
    EXPECT_EQ(profile("Added", "LogLevel"), "<none>"); // only what the list names is written
    // Keys the driver never writes, put there by hand.
    ASSERT_TRUE(SQLWritePrivateProfileString("Added", "User", "ann", "ODBC.INI"));
    ASSERT_TRUE(SQLWritePrivateProfileString("Added", "Custom", "kept", "ODBC.INI"));

    // Changing a data source keeps what the list does not name.
    ASSERT_TRUE(
        odbc::configDsn(nullptr, ODBC_CONFIG_DSN, driver, attributes({"DSN=Added", "server=h2"}).c_str()));
    EXPECT_EQ(profile("Added", "Server"), "h2");
    EXPECT_EQ(profile("Added", "Service"), "7");
    EXPECT_EQ(profile("Added", "User"), "ann");
    EXPECT_EQ(profile("Added", "Custom"), "kept");
    EXPECT_EQ(profile("Added", "Driver"), driver);

    // Values that would not read back as given are written braced, and read back whole.
    ASSERT_TRUE(
        odbc::configDsn(nullptr, ODBC_CONFIG_DSN, driver,
                        attributes({"DSN=Added", "Description= two  blanks ", "LogFile={a;b}}c}"}).c_str()));
    EXPECT_EQ(profile("Added", "Description"), "{ two  blanks }");
    EXPECT_EQ(profile("Added", "LogFile"), "a;b}c");
    // A value that cannot be stored, or a list that cannot be read, writes nothing.
    EXPECT_FALSE(odbc::configDsn(nullptr, ODBC_CONFIG_DSN, driver,
                                 attributes({"DSN=Added", "Description=two\nlines"}).c_str()));
    EXPECT_FALSE(odbc::configDsn(nullptr, ODBC_CONFIG_DSN, driver,
                                 attributes({"DSN=Added", "Description={open"}).c_str()));
    EXPECT_EQ(profile("Added", "Description"), "{ two  blanks }");

    // Without a name, or with a name the installer library refuses, nothing is done.
    EXPECT_FALSE(odbc::configDsn(nullptr, ODBC_ADD_DSN, driver, attributes({"Server=h"}).c_str()));
    EXPECT_FALSE(
        odbc::configDsn(nullptr, ODBC_ADD_DSN, driver, attributes({"DSN=a[b]", "Server=h"}).c_str()));
    EXPECT_FALSE(odbc::configDsn(nullptr, ODBC_REMOVE_DSN, driver, nullptr));
    EXPECT_FALSE(odbc::configDsn(nullptr, 99, driver, attributes({"DSN=Added"}).c_str()));

    ASSERT_TRUE(odbc::configDsn(nullptr, ODBC_REMOVE_DSN, driver, attributes({"DSN=Added"}).c_str()));
    // The file itself: the installer library may answer a read from what it read before.
    std::stringstream user;
    user << std::ifstream(gIni.path + "/odbc-user.ini").rdbuf();
    EXPECT_EQ(user.str().find("[Added]"), std::string::npos) << user.str();
}

} // namespace
