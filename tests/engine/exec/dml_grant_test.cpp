// GRANT and REVOKE against the in-memory kernel: the access record after each statement form, the rights a
// session of the user then has, and the faults of unknown tables, users and columns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "dml_support.h"

using namespace dmltest;

namespace {

// Registering through a namespace-scope constant runs AddGlobalTestEnvironment during static
// initialisation, before RUN_ALL_TESTS, and googletest then owns the SettingsHome object it was
// given.
const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

// The same name and password are used by SetUp to create the account and by every session the
// tests open as that user, so changing one without the other makes each ZdbStartZarn fail.
constexpr const char kUser[] = "reader";
constexpr const char kUserPassword[] = "reader-secret";

// Each test starts from a kernel loaded with t1.fixture plus the account kUser, which has no
// rights on T1 until a statement grants them.
class GrantTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Kernel calls answer odd on success and even on failure, so only the low bit is compared;
        // ASSERT stops the test here because every later check needs the account.
        ASSERT_EQ(zk_add_user(kUser, kUserPassword, 0) & 1, 1) << zk_last_error();
    }
    std::vector<const char*> Fixtures() const override { return {"t1.fixture"}; }

    // Returns the access record of kUser on T1 as read by the test's own session; the record is
    // zeroed first so that fields the kernel leaves unset compare as 0, and EXPECT is used because
    // googletest's ASSERT cannot return from a function that returns a value.
    ZdbAccess Rights() {
        ZdbAccess access;
        std::memset(&access, 0, sizeof access);
        // ZdbCheckBase with ZDB_CHECK_ACCESS is called before ZdbGetDbAccess, so the record read
        // is the one for T1.
        EXPECT_EQ(ZdbCheckBase("T1", ZDB_CHECK_ACCESS) & 1, 1);
        EXPECT_EQ(ZdbGetDbAccess(kUser, &access) & 1, 1);
        return access;
    }
};

// What a session of the user may do on T1, asked on a thread of its own.
struct UserView {
    // When the login fails, every flag stays false, so a failed session reads the same as a user
    // with no rights.
    bool canUse = false;     // T1 may be read at all
    bool canWriteId = false; // field ID (1) may be written
    bool canWriteName = false;
};

// Logs in as kUser, checks ZDB_CHECK_USE on T1, then tries to replace field 1 with "70" (length 2)
// and field 2 with "Zed" (length 3) in record 12 with T1 opened for writing. A flag becomes true
// only when the replace itself answers odd; any failed step before it leaves the flag false. The
// thread is joined before returning, so the captured view is never read while the session is still
// writing to it.
UserView AsUser() {
    UserView view;
    std::thread([&] {
        if ((ZdbStartZarn(kUser, kUserPassword, 0, 0) & 1) == 0) return;
        view.canUse = (ZdbCheckBase("T1", ZDB_CHECK_USE) & 1) != 0;
        // Each pair binds a field number to the flag it sets, so one loop body serves both
        // columns.
        for (auto [field, target] : {std::pair<int, bool*>{1, &view.canWriteId}, {2, &view.canWriteName}}) {
            ZdbHandle control = 0;
            ZdbHandle cursor = 0;
            if ((ZdbCreateRecordControl(&control) & 1) && (ZdbSetBase(control, "T1", ZDB_MODE_WRITE) & 1) &&
                (ZdbGetRecordInBase(control, 12) & 1) && (ZdbSetCursor(&cursor, control, field, 0, 1) & 1)) {
                *target = (ZdbReplaceItem(cursor, field == 1 ? "70" : "Zed", field == 1 ? 2 : 3) & 1) != 0;
            }
            // Only handles that were actually created are released, which keeps a half-built
            // cursor or control from leaking when an earlier call failed.
            if (cursor != 0) ZdbDeleteCursor(&cursor);
            if (control != 0) ZdbDeleteRecordControl(&control);
        }
        // The session is stopped inside the thread that started it, before join.
        ZdbStopZarn(1);
    }).join();
    return view;
}

// The steps run in order against one access record, so each expected row is the effect of all the
// statements before it, not of its statement alone.
TEST_F(GrantTest, StatementFormsChangeTheAccessRecord) {
    struct Step {
        std::string sql;
        // Traced from the rows: after the column REVOKE the table byte is 1, the mask 2 and the ID
        // byte 2, and the user can write ID but not NAME; the following table-wide REVOKE WRITE
        // clears the mask to 0 while the ID byte stays 2, and ID is no longer writable.
        int table, mask, id, name; // bytes afterwards (field 1 ID, field 2 NAME)
        UserView view;
    };
    const Step steps[] = {
        {"GRANT READ PRIVILEGES ON T1 TO reader", 1, 0, 0, 0, {true, false, false}},
        {"GRANT ALL PRIVILEGES ON T1 TO reader", 3, 0, 0, 0, {true, true, true}},
        {"REVOKE WRITE PRIVILEGES (NAME) ON T1 FROM reader", 1, 2, 2, 0, {true, true, false}},
        {"REVOKE WRITE PRIVILEGES ON T1 FROM reader", 1, 0, 2, 0, {true, false, false}},
        // The write byte ID kept from the column REVOKE counts again once the mask has the write bit.
        {"GRANT ALL PRIVILEGES (NAME) ON T1 TO reader", 1, 2, 2, 3, {true, true, true}},
        {"REVOKE ALL PRIVILEGES ON T1 FROM reader", 0, 0, 2, 3, {false, false, false}},
        {"GRANT READ PRIVILEGES (ID, 'NAME') ON T1 TO reader", 0, 1, 3, 3, {true, false, false}},
    };
    for (const Step& step : steps) {
        int status = 0;
        // GRANT and REVOKE both answer this same success document, whichever form is used.
        EXPECT_EQ(Sql(step.sql, &status), SuccessDocument("Access privileges on T1 have been modified."))
            << step.sql;
        EXPECT_EQ(status, 1);
        // The stored record and the user's actual behaviour are both checked after each step, so a
        // record that looks right but is not enforced still fails.
        ZdbAccess access = Rights();
        EXPECT_EQ(access.tableRights, step.table) << step.sql;
        EXPECT_EQ(access.fieldMask, step.mask) << step.sql;
        EXPECT_EQ(access.fieldRights[0], step.id) << step.sql;
        EXPECT_EQ(access.fieldRights[1], step.name) << step.sql;
        UserView view = AsUser();
        EXPECT_EQ(view.canUse, step.view.canUse) << step.sql;
        EXPECT_EQ(view.canWriteId, step.view.canWriteId) << step.sql;
        EXPECT_EQ(view.canWriteName, step.view.canWriteName) << step.sql;
    }
}

// Granting ALL first gives a known record, table byte 3 and ID byte 0, which the refused
// statements below must leave as it is.
TEST_F(GrantTest, UnknownTablesUsersAndColumns) {
    ASSERT_EQ(Sql("GRANT ALL PRIVILEGES ON T1 TO reader"),
              SuccessDocument("Access privileges on T1 have been modified."));
    struct Case {
        std::string sql;
        std::string source;
    };
    // Each statement fails at a different kernel call, and the fault names that call as its source
    // while the context is always the access-modifying routine.
    const Case cases[] = {
        {"GRANT ALL PRIVILEGES ON NOSUCH TO reader", "ZdbCheckBase"},
        {"GRANT ALL PRIVILEGES ON T1 TO nobody", "ZdbGetDbAccess"},
        {"REVOKE ALL PRIVILEGES (ID, NOSUCH) ON T1 FROM reader", "ZdbCheckField"},
    };
    for (const Case& c : cases) {
        int status = 0;
        FaultParts fault = ParseFault(Sql(c.sql, &status));
        EXPECT_EQ(fault.source, c.source) << c.sql;
        EXPECT_EQ(fault.context, "ZSQLFilter::ExecuteModifyAccess") << c.sql;
        EXPECT_FALSE(fault.text.empty()) << c.sql;
        // The status returned to the caller equals the code printed in the fault, and an even
        // status marks the failure.
        EXPECT_EQ(std::to_string(status), fault.code) << c.sql; // the kernel's code, not doubled
        EXPECT_EQ(status % 2, 0) << c.sql;
    }
    // Nothing was stored by the refused statements.
    ZdbAccess access = Rights();
    // The table byte stays 3 and the ID byte 0, so the REVOKE naming ID before the unknown column
    // NOSUCH stored nothing for ID before it failed.
    EXPECT_EQ(access.tableRights, 3);
    EXPECT_EQ(access.fieldRights[0], 0);
}

// A table the user may not read answers every statement exactly as a table that is not there: the same
// code, status and text, the name being the one written. Every statement and entry that names a table is
// walked over T1 (there, but not readable by the user) and NOSUCH (not there).
TEST_F(GrantTest, AHiddenTableAnswersAsAMissingOne) {
    struct Case {
        // Both marks are two characters long, which fill relies on when it replaces them.
        const char* form; // %s: the table name; %k: a fetch key of the table
        // kSql runs the text as a statement, kGetEntry passes it to GetObject and kSetEntry to
        // SetObject as argument lines.
        enum { kSql, kGetEntry, kSetEntry } entry;
        // For DROP and the catalog query the reply is not the missing-table text, but it must
        // still match between the two tables.
        bool namesTable; // the answer is the missing table's text
    };
    // Subqueries and INSERT ... SELECT refer to U1, which the user creates and owns, so the only
    // table that can cause a refusal is the one put in for %s.
    const Case cases[] = {
        {"SELECT * FROM %s", Case::kSql, true},
        {"SELECT ID FROM %s WHERE ID = 7", Case::kSql, true},
        {"SELECT P FROM U1 WHERE P = (SELECT NAME FROM %s WHERE ID = 7)", Case::kSql, true},
        {"INSERT INTO %s (ID) VALUES (9)", Case::kSql, true},
        {"INSERT INTO U1 (ID, P) SELECT NAME, NAME FROM %s", Case::kSql, true},
        {"UPDATE %s SET NAME = 'x' WHERE ID = 7", Case::kSql, true},
        {"UPDATE %s SET NAME = 'x'", Case::kSql, true},
        {"UPDATE U1 SET P = (SELECT NAME FROM %s WHERE ID = 7)", Case::kSql, true},
        {"DELETE FROM %s WHERE ID = 7", Case::kSql, true},
        {"DELETE FROM %s", Case::kSql, true},
        {"UPDATE %s SET OBJECT (NOTES, 'data=x') WHERE ID = 7", Case::kSql, true},
        {"GET OBJECT = '%k-12-0-3'", Case::kSql, true},
        {"FETCHKEY=%k-12-0-3\n", Case::kGetEntry, true},
        {"TABLE=%s\nCOLUMNNAME=NOTES\nRID=12\n", Case::kSetEntry, true},
        {"GRANT ALL PRIVILEGES ON %s TO reader", Case::kSql, true},
        {"GRANT READ PRIVILEGES (ID) ON %s TO reader", Case::kSql, true},
        {"GRANT ALL PRIVILEGES ON %s TO admin", Case::kSql, true},
        {"REVOKE ALL PRIVILEGES ON %s FROM reader", Case::kSql, true},
        {"REVOKE WRITE PRIVILEGES (NAME) ON %s FROM reader", Case::kSql, true},
        {"CREATE TABLE U2 (ID VARCHAR(8) NOT NULL PRIMARY KEY, P VARCHAR(8) REFERENCES %s(NAME))", Case::kSql,
         true},
        {"DROP TABLE %s", Case::kSql, false},
        {"DROP TABLE IF EXISTS %s", Case::kSql, false},
        {"SELECT * FROM ZDBS.COLUMNS WHERE TABLENAME = '%s'", Case::kSql, false},
    };
    struct Answer {
        std::string reply;
        int status = 0;
    };
    // Every occurrence of each mark is replaced; the search restarts from the start of the text,
    // so a value that itself contained a mark would be replaced again.
    auto fill = [](const char* form, const std::string& table, const std::string& key) {
        std::string text(form);
        for (auto [mark, value] : {std::pair<const char*, const std::string&>{"%s", table}, {"%k", key}})
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 2, value);
        return text;
    };
    // Each pair holds the answer for T1 first and for NOSUCH second, in case order.
    std::vector<std::pair<Answer, Answer>> answers; // hidden, missing
    std::string failed;
    // The session runs as kUser, who at this point has no rights on T1 at all, so T1 exists but is
    // hidden from the user.
    std::thread([&] {
        if ((ZdbStartZarn(kUser, kUserPassword, 0, 0) & 1) == 0) {
            failed = zk_last_error();
            return;
        }
        Answer made;
        made.reply =
            dmltest::Run("CREATE TABLE U1 (ID VARCHAR(8) NOT NULL PRIMARY KEY, P VARCHAR(20))", &made.status);
        // A failed CREATE of U1 is kept as the reply text and shows up through the ASSERT after
        // the join.
        if ((made.status & 1) == 0) failed = made.reply;
        for (const Case& c : cases) {
            auto ask = [&](const std::string& table, const std::string& key) {
                const std::string text = fill(c.form, table, key);
                Answer a;
                if (c.entry == Case::kSql) {
                    a.reply = dmltest::Run(text, &a.status);
                } else {
                    Request r(text);
                    if (c.entry == Case::kSetEntry) {
                        // The set-entry form gets a one-byte value "x", allocated with its
                        // terminator, as the data of the request.
                        r.record.data = static_cast<char*>(std::malloc(2));
                        std::memcpy(r.record.data, "x", 2);
                        r.record.dataLength = 1;
                    }
                    a.status = c.entry == Case::kGetEntry ? GetObject(r) : SetObject(r);
                    a.reply = r.Reply();
                }
                return a;
            };
            // Each case is asked twice, once with T1 and its fetch key and once with NOSUCH and
            // its key.
            answers.emplace_back(ask("T1", "5431"), ask("NOSUCH", "4E4F53554348"));
        }
        ZdbStopZarn(1);
    }).join();
    ASSERT_EQ(failed, "");
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); i++) {
        const Case& c = cases[i];
        // Copies are taken, so the name rewriting below changes only these locals.
        auto [hidden, missing] = answers[i];
        // The name and key of T1 in the hidden reply are rewritten to those of NOSUCH, so the two
        // replies can be compared byte for byte when each answer repeats the name the statement
        // used.
        for (auto [from, to] :
             {std::pair<const char*, const char*>{"T1", "NOSUCH"}, {"5431", "4E4F53554348"}})
            for (size_t at; (at = hidden.reply.find(from)) != std::string::npos;)
                hidden.reply.replace(at, std::strlen(from), to);
        EXPECT_EQ(hidden.reply, missing.reply) << c.form;
        EXPECT_EQ(hidden.status, missing.status) << c.form;
        if (c.namesTable) {
            EXPECT_EQ(ParseFault(missing.reply).text, "Table \"NOSUCH\" does not exist.") << c.form;
        }
    }
    // Nothing was changed through the hidden table.
    EXPECT_EQ(Items("T1", 12, 2), std::vector<std::string>{"Ann & Bo"});
    // The table byte and the mask are still 0, so the user's own GRANT and REVOKE statements on T1
    // stored nothing.
    ZdbAccess access = Rights();
    EXPECT_EQ(access.tableRights, 0);
    EXPECT_EQ(access.fieldMask, 0);

    // A user who may read the table and is not its owner is refused as such.
    ASSERT_EQ(Sql("GRANT READ PRIVILEGES ON T1 TO reader"),
              SuccessDocument("Access privileges on T1 have been modified."));
    // Once the user may read T1, a GRANT or REVOKE by the user is answered with ZDB_E_ACCESS
    // naming T1, not with the missing-table text.
    std::vector<FaultParts> refusals;
    std::thread([&] {
        if ((ZdbStartZarn(kUser, kUserPassword, 0, 0) & 1) == 0) return;
        for (const char* sql :
             {"GRANT ALL PRIVILEGES ON T1 TO reader", "REVOKE ALL PRIVILEGES ON T1 FROM admin"})
            refusals.push_back(ParseFault(dmltest::Run(sql)));
        ZdbStopZarn(1);
    }).join();
    ASSERT_EQ(refusals.size(), 2u);
    for (const FaultParts& refusal : refusals) {
        EXPECT_EQ(refusal.code, std::to_string(ZDB_E_ACCESS)) << refusal.text;
        EXPECT_NE(refusal.text.find("T1"), std::string::npos) << refusal.text;
    }
    // The table byte stays at the 1 granted by the admin, so the refused GRANT ALL did not raise
    // it.
    EXPECT_EQ(Rights().tableRights, 1);
}

} // namespace
