// The row fetch below the executors: ZSQLResultSet over a nested search (typed values, the end of the set,
// records deleted after the search), the rows of a reply fetched several per kernel call, GetFieldValue on
// its own, and the row equality of DISTINCT.
#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "select_support.h"
#include "zk_testhooks.h"
#include "zarnfieldinfo.h"
#include "zsqlexecselect.h"
#include "zsqlresultset.h"
#include "zsqlrowdata.h"
#include "zsqlnestedresult.h"
#include "zsqlvalidation.h"

namespace {

using vtest::Call;

const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new vtest::LogDirCleanup);

class Rows : public vtest::KernelTest {};

// A validated nested SELECT whose search has run.
ZSQLStmtSelect* RunNested(Call& call, const std::string& sql) {
    ZSQLStmtSelect* select = call.ParseSelect(sql);
    if (select == nullptr || !ZSQLValidation(*call).ValidateSelect(select)) return nullptr;
    select->SetTopLevel(false);
    CStringBuffer text(64);
    if (!ZSQLSelectExecution(*call).ExecuteSelect(select, 0, &text, nullptr, false)) return nullptr;
    if (std::string(text.c_str()).rfind("S=", 0) != 0) return nullptr;
    return select;
}

TEST_F(Rows, ResultSetHandsOutTypedValues) {
    Call call;
    ZSQLStmtSelect* select = RunNested(call, "SELECT ID, NAME, R FROM T1");
    ASSERT_NE(select, nullptr) << call.Reply();
    ZSQLResultSet rows(&*call, select, 0);
    EXPECT_EQ(rows.GetValue(0), nullptr); // no row yet
    ASSERT_TRUE(rows.Next());
    ZSQLScalar* id = rows.GetValue(0);
    ASSERT_NE(dynamic_cast<ZSQLInt*>(id), nullptr);
    EXPECT_EQ(dynamic_cast<ZSQLInt*>(id)->GetValue(), 7);
    EXPECT_EQ(rows.GetValue(0), id); // cached
    ZSQLScalar* name = rows.GetValue(1);
    ASSERT_NE(dynamic_cast<ZSQLChar*>(name), nullptr);
    EXPECT_STREQ(name->GetTextPtr(), "Ann & Bo"); // nested values are raw
    EXPECT_FALSE(name->IsNull());
    ASSERT_TRUE(rows.Next());
    EXPECT_TRUE(rows.GetValue(1)->IsNull());
    EXPECT_EQ(rows.GetValue(5), nullptr);
    EXPECT_FALSE(rows.Next());
    EXPECT_FALSE(rows.Next()); // the end stays the end
    EXPECT_EQ(rows.GetValue(0), nullptr);
    EXPECT_EQ(Call::CountInLog("Requested column out of bounds (idx=5, count=3)"), 1);
}

TEST_F(Rows, RecordsDeletedAfterTheSearchAreSkipped) {
    Call call;
    ZSQLStmtSelect* select = RunNested(call, "SELECT ID FROM BOOKS WHERE ID <= 5");
    ASSERT_NE(select, nullptr) << call.Reply();
    for (int rid : {3, 4}) {
        ZdbHandle control = 0;
        ASSERT_EQ(ZdbCreateRecordControl(&control), ZDB_DONE);
        ASSERT_EQ(ZdbSetBase(control, "BOOKS", ZDB_MODE_DELETE) & 1, 1);
        ASSERT_EQ(ZdbGetRecordInBase(control, rid) & 1, 1);
        ASSERT_EQ(ZdbDeleteRecordInBase(control) & 1, 1) << zk_last_error();
        ZdbDeleteRecordControl(&control);
    }
    ZSQLResultSet rows(&*call, select, 0);
    std::vector<std::string> ids;
    while (rows.Next())
        ids.push_back(rows.GetValue(0)->GetTextPtr());
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "5"}));
    EXPECT_EQ(Call::CountInLog("is deleted - fetching next one."), 2);
}

// A reply's rows come from the kernel many per call, split by their groups of items: every reply must hold
// the rows the one-row blocks hold (each block's first row is fetched alone), across the end of one call's
// rows, for NULLs, fetch keys, literals, joins and rows of literals only.
TEST_F(Rows, ReplyRowsFetchedManyPerCallAreTheRowsFetchedOneByOne) {
    auto ran = [](const std::string& sql) { return (stest::Exec(sql).status & 1) == 1; };
    ASSERT_TRUE(ran("CREATE TABLE W (ID INTEGER, NAME VARCHAR(20), NOTE LONG VARCHAR, D DATE)"));
    constexpr int kRecords = 1100; // more than the rows of one call
    for (int i = 1; i <= kRecords; ++i) {
        std::string id = std::to_string(i);
        std::string name = i % 7 == 0 ? "NULL" : "'n<" + id + "&'";
        std::string note = i % 3 == 0 ? "'note " + id + "'" : "NULL";
        std::string date =
            i % 5 == 0 ? "NULL"
                       : "'2021-0" + std::to_string(1 + i % 9) + "-1" + id.substr(id.size() - 1) + "'";
        ASSERT_TRUE(ran("INSERT INTO W (ID, NAME, NOTE, D) VALUES (" + id + ", " + name + ", " + note + ", " +
                        date + ")"));
    }
    for (const char* sql :
         {"SELECT * FROM W", "SELECT NAME, 'lit', ID, D FROM W WHERE ID > 3", "SELECT 'only', 2 FROM W",
          "SELECT * FROM T1", "SELECT B.*, C.* FROM BOOKS B, BOOKS C WHERE B.ID <= C.ID"}) {
        SCOPED_TRACE(sql);
        stest::Reply whole = stest::Exec(sql, -1);
        ASSERT_EQ(whole.status & 1, 1) << whole.xml;
        auto rows = stest::Rows(whole.xml);
        ASSERT_GT(rows.size(), 1u);
        std::vector<std::vector<std::string>> single;
        // The first rows and the last ones, past the end of the first call's rows.
        const int count = static_cast<int>(rows.size());
        std::vector<std::vector<std::string>> expected;
        for (int block = 1; block <= count; ++block) {
            if (block > 30 && block <= count - 120) continue;
            auto part = stest::Rows(stest::Exec(sql, 1, block).xml);
            single.insert(single.end(), part.begin(), part.end());
            expected.push_back(rows[static_cast<size_t>(block - 1)]);
        }
        EXPECT_EQ(expected, single);
        // The second block of 1000 rows.
        auto blocks = stest::Rows(stest::Exec(sql, 1000, 2).xml);
        const size_t from = std::min<size_t>(rows.size(), 1000);
        ASSERT_EQ(blocks.size(), std::min<size_t>(rows.size() - from, 1000));
        EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), rows.begin() + static_cast<ptrdiff_t>(from)));
    }
    EXPECT_EQ(zk_live_handles(), 0);
}

// A reply that passes the most one reply may hold is refused as a whole as soon as it does, with the fault
// the server gives a reply too large for a frame; smaller blocks of the same rows still come.
TEST_F(Rows, AReplyPastTheLimitIsRefusedWhole) {
    struct Limit {
        explicit Limit(int64_t bytes) { ZSQLSetMostReplyBytes(bytes); }
        ~Limit() { ZSQLSetMostReplyBytes(ZDB_MAX_EXPORT_REPLY); }
    };
    for (const char* sql : {"SELECT * FROM BOOKS", "SELECT ID FROM BOOKS UNION SELECT ID FROM AUTHORS",
                            "SELECT TITLE FROM BOOKS UNION ALL SELECT 'x' FROM AUTHORS"}) {
        SCOPED_TRACE(sql);
        const stest::Reply whole = stest::Exec(sql, -1);
        ASSERT_EQ(whole.status & 1, 1) << whole.xml;
        const int64_t size = static_cast<int64_t>(whole.xml.size());
        {
            Limit limit(size);
            EXPECT_EQ(stest::Exec(sql, -1).xml, whole.xml);
        }
        Limit limit(size / 2);
        const stest::Reply refused = stest::Exec(sql, -1);
        EXPECT_EQ(refused.status, ZDB_E_LENGTH);
        EXPECT_EQ(refused.message, ZDB_TEXT_REPLY_TOO_LARGE);
        EXPECT_EQ(refused.xml, "");
        EXPECT_EQ(stest::Exec(sql, 5, 2).status & 1, 1);
    }
    EXPECT_EQ(zk_live_handles(), 0);
}

// The replies being built share one budget. A reply that would pass it only with the others being built
// is refused with the server's "no memory now" fault and answered once they are done; one that passes half
// of it alone (it could never go out: the server's half takes it twice) is too large, whoever else builds.
// Every call gives its share back when it returns, refused or not.
TEST_F(Rows, RepliesBeingBuiltShareOneBudget) {
    struct Budget {
        explicit Budget(int64_t bytes) { ZSQLSetReplyBudget(bytes); }
        ~Budget() { ZSQLSetReplyBudget(0); }
    };
    const char* const sql = "SELECT * FROM BOOKS";
    const stest::Reply whole = stest::Exec(sql, -1);
    ASSERT_EQ(whole.status & 1, 1) << whole.xml;
    {
        Budget budget(int64_t(1) << 20);
        EXPECT_EQ(stest::Exec(sql, -1).xml, whole.xml);
        EXPECT_EQ(ZSQLReplyBudgetInUse(), 0);

        // Another call holds all but 4 KiB of the budget meanwhile: refused for now, answered after.
        std::promise<void> held, done;
        std::thread other([&] {
            EXPECT_TRUE(ZSQLTakeReplyBudget((int64_t(1) << 20) - 4096));
            held.set_value();
            done.get_future().wait();
            ZSQLGiveReplyBudget();
        });
        held.get_future().wait();
        const stest::Reply busy = stest::Exec(sql, -1);
        done.set_value();
        other.join();
        EXPECT_EQ(busy.status, ZDB_E_NOMEM);
        EXPECT_EQ(busy.message, ZSQL_TEXT_REPLY_BUDGET);
        EXPECT_EQ(busy.xml, "");
        EXPECT_EQ(ZSQLReplyBudgetInUse(), 0);
        EXPECT_EQ(stest::Exec(sql, -1).xml, whole.xml);
    }
    {
        // A budget of less than twice the reply: too large, with nobody else building.
        Budget budget(static_cast<int64_t>(whole.xml.size()));
        const stest::Reply refused = stest::Exec(sql, -1);
        EXPECT_EQ(refused.status, ZDB_E_LENGTH);
        EXPECT_EQ(refused.message, ZDB_TEXT_REPLY_TOO_LARGE);
        EXPECT_EQ(refused.xml, "");
        EXPECT_EQ(ZSQLReplyBudgetInUse(), 0);
        EXPECT_EQ(stest::Exec(sql, 5, 2).status & 1, 1);
    }
    EXPECT_EQ(zk_live_handles(), 0);
}

TEST_F(Rows, GetFieldValueReadsOneFieldByRecordId) {
    Call call;
    ZARNFieldInfo notes("T1", "NOTES", 3, 0, 1);
    ZARNFieldInfo photo("T1", "PHOTO", 4, 0, 14);
    ZARNFieldInfo name("T1", "NAME", 2, 0, 3);
    CStringBuffer out(64);
    EXPECT_EQ(ZSQLSelectExecution(*call).GetFieldValue(&notes, 12, out, nullptr, false), 1);
    EXPECT_STREQ(out.c_str(), "Hello\n\na < b\n");
    EXPECT_EQ(ZSQLSelectExecution(*call).GetFieldValue(&notes, 12, out, nullptr, true), 1);
    EXPECT_STREQ(out.c_str(), "<P>Hello\n</P><P>a &lt; b\n</P>");
    EXPECT_EQ(ZSQLSelectExecution(*call).GetFieldValue(&photo, 12, out, nullptr, false), 1);
    EXPECT_EQ(std::string(out.c_str(), static_cast<size_t>(out.length())), "abc");
    EXPECT_EQ(ZSQLSelectExecution(*call).GetFieldValue(&photo, 13, out, nullptr, true), -1);
    EXPECT_EQ(out.length(), 0);
    EXPECT_EQ(ZSQLSelectExecution(*call).GetFieldValue(&name, 13, out, nullptr, true), -1);
    EXPECT_EQ(ZSQLSelectExecution(*call).GetFieldValue(&name, 12, out, nullptr, true), 1);
    EXPECT_STREQ(out.c_str(), "<P>Ann &amp; Bo</P>");
    EXPECT_EQ(ZSQLSelectExecution(*call).GetFieldValue(&name, 99, out, nullptr, true) & 1, 0);
}

TEST_F(Rows, EqualityOfNeighbouringRows) {
    Call call;
    auto row = [](std::initializer_list<const char*> values) {
        auto r = std::make_unique<ZSQLRowData>(0, 0, 1);
        for (const char* v : values)
            r->AddText(v);
        return r;
    };
    std::string longA(300, 'x'), longB(300, 'x');
    longB[150] = ' ';
    std::string longC = longA;
    longC.back() = 'y';
    struct Case {
        std::unique_ptr<ZSQLRowData> a, b;
        bool equal;
    };
    Case cases[] = {
        // Texts compare ignoring case; a blank is a character like any other.
        {row({"a b"}), row({"ab"}), false},
        {row({"ab"}), row({"AB"}), true},
        {row({" ab "}), row({"ab"}), false},
        {row({"ab"}), row({"ac"}), false},
        {row({nullptr}), row({nullptr}), true},
        {row({nullptr}), row({""}), false},
        {row({"a", "b"}), row({"a"}), false},
        {row({longA.c_str()}), row({longA.c_str()}), true},
        {row({longA.c_str()}), row({longB.c_str()}), false},
        {row({longA.c_str()}), row({longC.c_str()}), false},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.a->Equals(c.b.get()), c.equal);
        EXPECT_TRUE(c.a->Equals(c.a.get()));
    }
    ZSQLRowData copy(*cases[0].a);
    EXPECT_TRUE(copy.Equals(cases[0].a.get()));
    EXPECT_EQ(copy.ValueLength(0), 3);
}

} // namespace
