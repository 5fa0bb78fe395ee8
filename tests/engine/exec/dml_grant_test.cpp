// GRANT and REVOKE against the in-memory kernel: the access record after each statement form, the rights a
// session of the user then has, and the faults of unknown tables, users and columns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "dml_support.h"

using namespace dmltest;

namespace {

const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

constexpr const char kUser[] = "reader";
constexpr const char kUserPassword[] = "reader-secret";

class GrantTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(zk_add_user(kUser, kUserPassword, 0) & 1, 1) << zk_last_error();
    }
    std::vector<const char*> Fixtures() const override { return {"t1.fixture"}; }

    ZdbAccess Rights() {
        ZdbAccess access;
        std::memset(&access, 0, sizeof access);
        EXPECT_EQ(ZdbCheckBase("T1", ZDB_CHECK_ACCESS) & 1, 1);
        EXPECT_EQ(ZdbGetDbAccess(kUser, &access) & 1, 1);
        return access;
    }
};

// What a session of the user may do on T1, asked on a thread of its own.
struct UserView {
    bool canUse = false;     // T1 may be read at all
    bool canWriteId = false; // field ID (1) may be written
    bool canWriteName = false;
};

UserView AsUser() {
    UserView view;
    std::thread([&] {
        if ((ZdbStartZarn(kUser, kUserPassword, 0, 0) & 1) == 0) return;
        view.canUse = (ZdbCheckBase("T1", ZDB_CHECK_USE) & 1) != 0;
        for (auto [field, target] : {std::pair<int, bool*>{1, &view.canWriteId}, {2, &view.canWriteName}}) {
            ZdbHandle control = 0;
            ZdbHandle cursor = 0;
            if ((ZdbCreateRecordControl(&control) & 1) && (ZdbSetBase(control, "T1", ZDB_MODE_WRITE) & 1) &&
                (ZdbGetRecordInBase(control, 12) & 1) && (ZdbSetCursor(&cursor, control, field, 0, 1) & 1)) {
                *target = (ZdbReplaceItem(cursor, field == 1 ? "70" : "Zed", field == 1 ? 2 : 3) & 1) != 0;
            }
            if (cursor != 0) ZdbDeleteCursor(&cursor);
            if (control != 0) ZdbDeleteRecordControl(&control);
        }
        ZdbStopZarn(1);
    }).join();
    return view;
}

TEST_F(GrantTest, StatementFormsChangeTheAccessRecord) {
    struct Step {
        std::string sql;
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
        EXPECT_EQ(Sql(step.sql, &status), SuccessDocument("Access privileges on T1 have been modified."))
            << step.sql;
        EXPECT_EQ(status, 1);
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

TEST_F(GrantTest, UnknownTablesUsersAndColumns) {
    ASSERT_EQ(Sql("GRANT ALL PRIVILEGES ON T1 TO reader"),
              SuccessDocument("Access privileges on T1 have been modified."));
    struct Case {
        std::string sql;
        std::string source;
    };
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
        EXPECT_EQ(std::to_string(status), fault.code) << c.sql; // the kernel's code, not doubled
        EXPECT_EQ(status % 2, 0) << c.sql;
    }
    // Nothing was stored by the refused statements.
    ZdbAccess access = Rights();
    EXPECT_EQ(access.tableRights, 3);
    EXPECT_EQ(access.fieldRights[0], 0);
}

} // namespace
