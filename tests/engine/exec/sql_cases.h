// Tables of statements and the answers they must give, run through execsql against the in-memory kernel
// over tables a test makes first (the SQL rules and joins tests).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "dml_support.h"

namespace dmltest {

using Table = std::vector<Values>;

// The rows of a SELECT, or for any other reply a one-cell row holding what it says: "count n" for a
// row-count reply, "fault: text" for a Fault, "ok" for a Success.
inline Table Answer(const std::string& reply) {
    if (reply.find("<Fault ") != std::string::npos) return {{"fault: " + ParseFault(reply).text}};
    if (reply.find("<Success") != std::string::npos) return {{"ok"}};
    if (reply.find("columnLabel=\"Row Count\"") != std::string::npos) return {{"count " + Rows(reply)[0][0]}};
    return Rows(reply);
}

// A statement and what it must answer (Answer).
struct Case {
    std::string sql;
    Table rows;
};

class SqlCasesTest : public KernelTest {
protected:
    // Statements that make what the cases read; each must succeed.
    void Given(std::initializer_list<const char*> statements) {
        for (const char* sql : statements) {
            const std::string reply = Sql(sql);
            ASSERT_EQ(reply.find("<Fault"), std::string::npos) << sql << "\n" << reply;
        }
    }
    // Runs the cases in order, each against what the ones before left.
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(Answer(Sql(c.sql)), c.rows) << c.sql;
    }
};

} // namespace dmltest
