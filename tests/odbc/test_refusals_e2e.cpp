// What an application learns when zdbsd refuses a request for its frame budget, through the unixODBC
// Driver Manager against a real zdbsd started with --frame-budget 1M: a statement larger than the whole
// budget is refused for good, with the server's reason (HY000), however often it is sent; one that does not
// fit while another client's frame holds the budget is the memory error with the server's reason (HY001),
// which passes once the budget is free again. Neither is "Unknown error", and the connection goes on.
#include "odbc_e2e_connected.h"
#include "raw_client.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace {

using rawclient::Raw;

SQLCHAR* sql(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// A SELECT of about bytes bytes: the rows of T1 and a comment that long.
std::string LongSelect(size_t bytes) {
    return "SELECT ID FROM T1 ORDER BY ID -- " + std::string(bytes, 'x') + "\n";
}

class FrameBudgetRefusals : public OdbcConnectedTest {
protected:
    static void SetUpTestSuite() {
        odbc_ = new OdbcE2eEnv;
        ASSERT_TRUE(odbc_->Start({"t1.fixture"}, "", {"--frame-budget", "1M"}));
        odbc_->Apply();
    }
    static void TearDownTestSuite() { delete odbc_; }

    // Runs a statement and fetches its rows; the IDs read, or the first diagnostic of its failure.
    std::string Run(const std::string& text) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text), SQL_NTS))) return diag(SQL_HANDLE_STMT, stmt);
        std::string ids;
        SQLINTEGER id = 0;
        while (SQLFetch(stmt) == SQL_SUCCESS &&
               SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr) == SQL_SUCCESS)
            ids += std::to_string(id) + " ";
        return ids;
    }

    static OdbcE2eEnv* odbc_;
};
OdbcE2eEnv* FrameBudgetRefusals::odbc_ = nullptr;

constexpr char kTooLarge[] =
    "HY000 [Pelmor][ZARNsql driver]Request too large: it is larger than the server's frame budget.";
constexpr char kTryLater[] =
    "HY001 [Pelmor][ZARNsql driver]Memory allocation error: The server has no memory "
    "left for this request now; try again later.";

TEST_F(FrameBudgetRefusals, AStatementLargerThanTheBudgetIsRefusedForGood) {
    const std::string huge = LongSelect(1200u << 10);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(Run(huge), kTooLarge) << "attempt " << attempt;
    EXPECT_EQ(Run(LongSelect(100)), "7 8 ");
}

TEST_F(FrameBudgetRefusals, AStatementThatDoesNotFitNowMayBeSentAgain) {
    const int port = std::stoi(odbc_->Service());
    // Another client's frame of 700 KiB takes its share of the budget when its total arrives and holds it
    // until the frame is whole and answered.
    Raw holder(port), probe(port);
    ASSERT_EQ(holder.Login(OdbcE2eEnv::kAdmin, OdbcE2eEnv::kPassword), 1);
    ASSERT_EQ(probe.Login(OdbcE2eEnv::kAdmin, OdbcE2eEnv::kPassword), 1);
    const rawclient::Bytes held = peer::Frame(rawclient::Export("execsql", std::string(700u << 10, 'h')));
    const rawclient::Bytes probed = peer::Frame(rawclient::Export("execsql", std::string(700u << 10, 'p')));
    // The holder's share is taken once the probe's frame of the same size is refused for memory. A probe
    // read before the holder's total is served instead (and may leave the holder's frame the refused one):
    // the holder's frame is then finished and answered, and both begin again.
    bool taken = false;
    for (int attempt = 0; attempt < 100 && !taken; ++attempt) {
        ASSERT_TRUE(holder.Send(held.substr(0, held.size() - 10)));
        ASSERT_TRUE(probe.Send(probed));
        taken = Raw::Code(probe.ReadFrame()) == 422;
        if (!taken) {
            ASSERT_TRUE(holder.Send(held.substr(held.size() - 10)));
            ASSERT_NE(Raw::Code(holder.ReadFrame()), -1);
        }
    }
    ASSERT_TRUE(taken);

    const std::string statement = LongSelect(700u << 10);
    EXPECT_EQ(Run(statement), kTryLater);
    EXPECT_EQ(Run(statement), kTryLater);
    // The budget is free again once the holder's frame is whole: the same statement passes.
    ASSERT_TRUE(holder.Send(held.substr(held.size() - 10)));
    EXPECT_NE(Raw::Code(holder.ReadFrame()), -1);
    EXPECT_EQ(Run(statement), "7 8 ");
}

} // namespace
