// Connecting through the real unixODBC Driver Manager to a real zdbsd: by data source and by connection
// string (with a data source, and without one, naming the driver library by its path), the completed
// connection string, a refused login with the server's reason, names too long for the session layer,
// disconnecting and connecting again.
#include "odbc_e2e_env.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace {

SQLCHAR* text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// One environment with the test's ODBC configuration, shared by every test of the program: unixODBC reads
// ODBCSYSINI once per process.
class ConnectE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        odbc_ = new OdbcE2eEnv;
        ASSERT_TRUE(odbc_->Start());
        odbc_->Apply();
    }
    static void TearDownTestSuite() {
        delete odbc_;
        odbc_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    }
    void TearDown() override {
        SQLDisconnect(dbc_);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc_), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_SUCCESS);
    }
    // The first diagnostic record of the connection: "STATE message".
    std::string diag() {
        SQLCHAR state[6] = "", message[SQL_MAX_MESSAGE_LENGTH] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, &native, message, sizeof message, &length)))
            return "";
        // The Driver Manager puts its own tag before the driver's message.
        std::string m = reinterpret_cast<char*>(message);
        const std::string dm = "[unixODBC]";
        if (m.rfind(dm, 0) == 0) m.erase(0, dm.size());
        return std::string(reinterpret_cast<char*>(state)) + " " + m;
    }
    SQLRETURN driverConnect(const std::string& in, std::string* out = nullptr) {
        SQLCHAR buffer[1024] = "";
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, text(in), SQL_NTS, buffer, sizeof buffer, &length,
                                        SQL_DRIVER_NOPROMPT);
        if (out) *out = reinterpret_cast<char*>(buffer);
        return rc;
    }
    std::string port() const { return odbc_->Service(); }

    // Succeeded: the Driver Manager may add a warning of its own (the driver does not yet answer every
    // environment attribute it sets).
    static bool ok(SQLRETURN rc) { return SQL_SUCCEEDED(rc); }

    static OdbcE2eEnv* odbc_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};
OdbcE2eEnv* ConnectE2e::odbc_ = nullptr;

const std::string kAdmin = OdbcE2eEnv::kAdmin;
const std::string kPassword = OdbcE2eEnv::kPassword;

TEST_F(ConnectE2e, ByDataSourceDisconnectAndAgain) {
    ASSERT_TRUE(ok(
        SQLConnect(dbc_, text(OdbcE2eEnv::kDsn), SQL_NTS, text(kAdmin), SQL_NTS, text(kPassword), SQL_NTS)))
        << diag();
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    // The data source's own User and Password serve when the application gives none.
    ASSERT_TRUE(ok(SQLConnect(dbc_, text(OdbcE2eEnv::kDsn), SQL_NTS, nullptr, 0, nullptr, 0))) << diag();
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

TEST_F(ConnectE2e, ByConnectionString) {
    std::string out;
    ASSERT_TRUE(ok(driverConnect("DSN=ZARNtest;UID=" + kAdmin + ";PWD=" + kPassword, &out))) << diag();
    EXPECT_EQ(out,
              "DSN=ZARNtest;SERVER=127.0.0.1;SERVICE=" + port() + ";UID=" + kAdmin + ";PWD=" + kPassword);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    // No data source: the Driver Manager loads the library named by its path.
    ASSERT_TRUE(ok(driverConnect("DRIVER=" + OdbcE2eEnv::DriverPath() + ";Server=127.0.0.1;Service=" +
                                     port() + ";UID=" + kAdmin + ";PWD=" + kPassword,
                                 &out)))
        << diag();
    EXPECT_EQ(out, "DRIVER=Pelmor ZARNsql driver;SERVER=127.0.0.1;SERVICE=" + port() + ";UID=" + kAdmin +
                       ";PWD=" + kPassword);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

TEST_F(ConnectE2e, RefusedLoginSaysWhy) {
    EXPECT_EQ(
        SQLConnect(dbc_, text(OdbcE2eEnv::kDsn), SQL_NTS, text(kAdmin), SQL_NTS, text("wrong"), SQL_NTS),
        SQL_ERROR);
    EXPECT_EQ(diag(),
              "08001 [Pelmor][ZARNsql driver]Unable to establish connection: Invalid user name or password");
    // The connection is usable for the next try.
    ASSERT_TRUE(ok(
        SQLConnect(dbc_, text(OdbcE2eEnv::kDsn), SQL_NTS, text(kAdmin), SQL_NTS, text(kPassword), SQL_NTS)))
        << diag();
}

TEST_F(ConnectE2e, NamesTooLongForTheSessionAreRefused) {
    EXPECT_EQ(driverConnect("DRIVER=" + OdbcE2eEnv::DriverPath() + ";Server=127.0.0.1;Service=" +
                            std::string(300, '7') + ";UID=" + kAdmin + ";PWD=" + kPassword),
              SQL_ERROR);
    EXPECT_EQ(diag(),
              "08001 [Pelmor][ZARNsql driver]Unable to establish connection: the service name is longer "
              "than 33 characters");
    EXPECT_EQ(driverConnect("DRIVER=" + OdbcE2eEnv::DriverPath() + ";Server=" + std::string(300, 'h') +
                            ";Service=" + port() + ";UID=" + kAdmin + ";PWD=" + kPassword),
              SQL_ERROR);
    EXPECT_EQ(diag().substr(0, 5), "08001");
}

TEST_F(ConnectE2e, NoServerThere) {
    // A port nothing listens on.
    EXPECT_EQ(driverConnect("DRIVER=" + OdbcE2eEnv::DriverPath() +
                            ";Server=127.0.0.1;Service=1;UID=" + kAdmin + ";PWD=" + kPassword),
              SQL_ERROR);
    const std::string d = diag();
    EXPECT_EQ(d,
              "08001 [Pelmor][ZARNsql driver]Unable to establish connection to 127.0.0.1 port 1: connection "
              "refused (is zdbsd running there?)");
}

} // namespace
