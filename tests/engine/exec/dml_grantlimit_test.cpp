// GRANT and REVOKE name columns by field number, and the access record holds one byte for fields 1 to 1000.
// The in-memory kernel never numbers a field above 1000, so this program stands before its ZdbCheckField
// and reports 1001 for the column NAME: the statement must answer a Fault and leave the record untouched
// rather than write past its field bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>

#include "dml_support.h"

using namespace dmltest;

namespace {
bool g_renumber = false; // only while the statements run: the fixture loader asks for fields too
} // namespace

extern "C" int32_t ZdbCheckField(ZdbHandle control, char* name, int32_t* field, int32_t* type,
                                 int32_t* flags) {
    using Fn = int32_t (*)(ZdbHandle, char*, int32_t*, int32_t*, int32_t*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZdbCheckField"));
    const int32_t rc = real(control, name, field, type, flags);
    if (g_renumber && (rc & 1) != 0 && name != nullptr && strcasecmp(name, "NAME") == 0 && field != nullptr)
        *field = 1001;
    return rc;
}

namespace {

const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

class GrantLimitTest : public KernelTest {
protected:
    std::vector<const char*> Fixtures() const override { return {"t1.fixture"}; }
};

TEST_F(GrantLimitTest, ColumnsPastTheRightsRecordAreRefused) {
    ASSERT_EQ(zk_add_user("reader", "reader-secret", 0) & 1, 1) << zk_last_error();
    for (const char* sql : {"GRANT ALL PRIVILEGES (ID, NAME) ON T1 TO reader",
                            "REVOKE ALL PRIVILEGES (NAME) ON T1 FROM reader"}) {
        int status = -1;
        g_renumber = true;
        const std::string reply = Sql(sql, &status);
        g_renumber = false;
        const FaultParts fault = ParseFault(reply);
        EXPECT_EQ(fault.text, "Access privileges cannot be set on column \"NAME\": its field number 1001 is "
                              "outside 1 to 1000.")
            << sql;
        EXPECT_EQ(status, 0) << sql;
        EXPECT_EQ(zk_live_handles(), 0) << sql;
    }
    ZdbAccess access;
    std::memset(&access, 0, sizeof access);
    ASSERT_EQ(ZdbCheckBase("T1", ZDB_CHECK_ACCESS) & 1, 1);
    // The user has no access record yet, or one with nothing granted: no statement stored anything.
    if ((ZdbGetDbAccess("reader", &access) & 1) != 0) {
        EXPECT_EQ(access.tableRights, 0);
        EXPECT_EQ(access.fieldRights[0], 0);
    }
}

} // namespace
