// The rights bytes GRANT and REVOKE write: a table of every statement form over chosen access records,
// and, over many access records, the rule that a REVOKE never leaves a right the user did not have and
// takes the named rights away from exactly the listed fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zsqlrights.h"

namespace {

struct FieldByte {
    int field; // 0: no entry
    uint8_t value;
};

struct Bytes {
    uint8_t table;
    uint8_t mask;
    FieldByte fields[3]; // field number and byte; the other fields 0
};

ZdbAccess Make(const Bytes& b) {
    ZdbAccess a;
    std::memset(&a, 0, sizeof a);
    a.tableRights = b.table;
    a.fieldMask = b.mask;
    for (const FieldByte& f : b.fields)
        if (f.field > 0) a.fieldRights[f.field - 1] = f.value;
    std::strcpy(a.user, "u");
    return a;
}

std::string Describe(const ZdbAccess& a) {
    std::string s("table=");
    s += std::to_string(a.tableRights);
    s += " mask=";
    s += std::to_string(a.fieldMask);
    s += " fields:";
    for (int f = 1; f <= 1000; f++) {
        if (a.fieldRights[f - 1] == 0) continue;
        s += ' ';
        s += std::to_string(f);
        s += '=';
        s += std::to_string(a.fieldRights[f - 1]);
    }
    return s;
}

// The kernel's reading of the record: a right on a field comes from the table byte, or from the mask and
// the field's byte.
bool Can(const ZdbAccess& a, int field, uint8_t bit) {
    return (a.tableRights & bit) != 0 || ((a.fieldMask & bit) != 0 && (a.fieldRights[field - 1] & bit) != 0);
}

struct Case {
    const char* statement;
    bool grant;
    bool restricted;
    int columns[2]; // field numbers of the column list; 0: none
    Bytes before;
    const char* after;
};

TEST(Rights, EveryStatementForm) {
    const Case cases[] = {
        // No column list.
        {"GRANT ALL", true, false, {}, {0, 0, {{3, 1}}}, "table=3 mask=0 fields: 3=1"},
        {"GRANT ALL keeps mask bit 1", true, false, {}, {0, 3, {}}, "table=3 mask=1 fields:"},
        {"GRANT READ after GRANT ALL", true, true, {}, {3, 3, {}}, "table=3 mask=2 fields:"},
        {"GRANT READ", true, true, {}, {0, 0, {}}, "table=1 mask=0 fields:"},
        {"REVOKE ALL keeps field bytes", false, false, {}, {3, 3, {{2, 3}}}, "table=0 mask=0 fields: 2=3"},
        {"REVOKE WRITE", false, true, {}, {3, 3, {{2, 2}}}, "table=1 mask=1 fields: 2=2"},
        // GRANT with a column list.
        {"GRANT ALL (a)", true, false, {2}, {3, 0, {}}, "table=1 mask=2 fields: 2=3"},
        {"GRANT ALL (a, b)",
         true,
         false,
         {2, 1000},
         {0, 1, {{5, 1}}},
         "table=0 mask=3 fields: 2=3 5=1 1000=3"},
        {"GRANT READ (a) for a table-wide writer",
         true,
         true,
         {2},
         {3, 0, {{4, 1}, {6, 2}}},
         "table=0 mask=3 fields: 2=3 6=3"},
        {"GRANT READ (a) for a reader", true, true, {2}, {1, 0, {{4, 1}}}, "table=0 mask=1 fields: 2=1"},
        // REVOKE with a column list: table-wide rights become field rights, the listed fields lose them.
        {"REVOKE WRITE (a) of field rights",
         false,
         true,
         {2},
         {1, 2, {{2, 2}, {3, 2}}},
         "table=1 mask=2 fields: 3=2"},
        {"REVOKE ALL (a) of field rights",
         false,
         false,
         {2},
         {0, 3, {{2, 3}, {3, 3}}},
         "table=0 mask=3 fields: 3=3"},
        {"REVOKE WRITE (a) without rights", false, true, {2}, {0, 0, {}}, "table=0 mask=0 fields:"},
    };
    for (const Case& c : cases) {
        ZdbAccess a = Make(c.before);
        std::vector<int> columns;
        for (int f : c.columns)
            if (f > 0) columns.push_back(f);
        ZSQLApplyRights(a, c.grant, c.restricted, !columns.empty(), columns);
        EXPECT_EQ(Describe(a), c.after) << c.statement;
        EXPECT_STREQ(a.user, "u") << c.statement; // the kernel's texts go back unchanged
    }
}

TEST(Rights, RevokeWithColumnsOfTableWideRights) {
    // A user with table-wide read and write loses write on field 2 only.
    ZdbAccess a = Make({3, 0, {}});
    ZSQLApplyRights(a, false, true, true, {2});
    for (int f = 1; f <= 1000; f++) {
        EXPECT_TRUE(Can(a, f, kRightRead)) << f;
        EXPECT_EQ(Can(a, f, kRightWrite), f != 2) << f;
    }
    // REVOKE ALL (1, 1000): both rights gone there, kept everywhere else.
    ZdbAccess b = Make({3, 0, {}});
    ZSQLApplyRights(b, false, false, true, {1, 1000});
    for (int f : {1, 1000}) {
        EXPECT_FALSE(Can(b, f, kRightRead));
        EXPECT_FALSE(Can(b, f, kRightWrite));
    }
    EXPECT_TRUE(Can(b, 500, kRightRead));
    EXPECT_TRUE(Can(b, 500, kRightWrite));
}

TEST(Rights, RevokeNeverGivesARightAndTakesExactlyTheListedOnes) {
    const std::vector<int> listed = {1, 7, 1000};
    for (int table = 0; table < 4; table++) {
        for (int mask = 0; mask < 4; mask++) {
            for (int pattern = 0; pattern < 16; pattern++) {
                for (bool restricted : {false, true}) {
                    Bytes b{static_cast<uint8_t>(table),
                            static_cast<uint8_t>(mask),
                            {{1, static_cast<uint8_t>(pattern & 3)},
                             {7, static_cast<uint8_t>(pattern >> 2)},
                             {8, static_cast<uint8_t>(pattern & 3)}}};
                    ZdbAccess before = Make(b);
                    ZdbAccess after = before;
                    ZSQLApplyRights(after, false, restricted, true, listed);
                    const uint8_t revoked = restricted ? kRightWrite : (kRightRead | kRightWrite);
                    for (int f : {1, 2, 7, 8, 999, 1000}) {
                        bool isListed = f == 1 || f == 7 || f == 1000;
                        for (uint8_t bit : {kRightRead, kRightWrite}) {
                            bool had = Can(before, f, bit);
                            bool has = Can(after, f, bit);
                            EXPECT_TRUE(!has || had) << Describe(before) << " field " << f;
                            bool expected = had && !(isListed && (revoked & bit) != 0);
                            EXPECT_EQ(has, expected)
                                << Describe(before) << " field " << f << " bit " << int(bit);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
