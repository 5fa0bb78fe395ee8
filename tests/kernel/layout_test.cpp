// The records exchanged with the kernel keep their sizes and offsets (the header's static_asserts hold in
// C and C++), and every code of the header has a text in the message table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zdbsrtl64.h"

// Defined in layout_test.c, this returns sizeof(FilterData) as the C compiler lays it out; linking
// it here makes the C build of the header part of this test binary.
extern "C" int zk_layout_c_compiles(void);

// Only FilterData is measured from C; the other three records are measured from C++ alone, so a
// change in any record's layout shows up as a changed byte count in this test.
TEST(KernelLayout, RecordSizesMatchInBothLanguages) {
    EXPECT_EQ(zk_layout_c_compiles(), 392);
    EXPECT_EQ(sizeof(ZdbBaseDef), 1440u);
    EXPECT_EQ(sizeof(ZdbFieldSpec), 660u);
    EXPECT_EQ(sizeof(ZdbAccess), 1802u);
    // Pins the combined option value that ExportRunsOnTheCallersSession stores in
    // FilterData.zdb_options, so changing either flag in the header breaks this check first.
    EXPECT_EQ(EXPORT_ALLOC | IEOPT_MEMORY, 36);
}

TEST(KernelLayout, IntegrityRuleAccessorWalksFortyByteRecords) {
    // The block is an 8-byte head followed by two 40-byte rule records, zeroed; alignas(8) lets it
    // be viewed as ZdbIntegrityRules without a misaligned read.
    alignas(8) unsigned char block[8 + 2 * 40] = {};
    auto* rules = reinterpret_cast<ZdbIntegrityRules*>(block);
    // ZdbRuleAt(rules, i) must land on block + 8 + 40 * i: index 0 at 8, index 1 at 8 + 40 = 48.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(ZdbRuleAt(rules, 0)), block + 8);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(ZdbRuleAt(rules, 1)), block + 48);
}

TEST(KernelMessages, EveryCodeHasAText) {
    // A code added to the header is checked here only once it is also listed.
    const int codes[] = {ZDB_NO_MORE,
                         ZDB_E_NULL,
                         ZDB_E_LENGTH,
                         ZDB_E_NAME_LONG,
                         ZDB_E_NAME,
                         ZDB_E_HANDLE,
                         ZDB_E_BUFFER,
                         ZDB_E_ARGUMENT,
                         ZDB_E_NO_SESSION,
                         ZDB_E_SESSION_OPEN,
                         ZDB_E_NOT_IMPLEMENTED,
                         ZDB_E_NOMEM,
                         ZDB_E_INTERNAL,
                         ZDB_E_STATUS,
                         ZDB_E_SETTING,
                         ZDB_E_LOGIN,
                         ZDB_E_ACCESS,
                         ZDB_E_HOME,
                         ZDB_E_HOME_INIT,
                         ZDB_E_HOME_EXISTS,
                         ZDB_E_ADMIN_SETTINGS,
                         ZDB_E_HOME_OPEN,
                         ZDB_E_BUSY,
                         ZDB_E_STORAGE,
                         ZDB_E_NO_BASE,
                         ZDB_E_BASE_EXISTS,
                         ZDB_E_NO_DEFINITION,
                         ZDB_E_DEFINITION,
                         ZDB_E_BASE_UNAVAILABLE,
                         ZDB_E_NO_FIELD,
                         ZDB_E_FIELD_SPEC,
                         ZDB_E_FIELD_TYPE,
                         ZDB_E_TOO_MANY_FIELDS,
                         ZDB_E_NO_USER,
                         ZDB_E_NO_ACCESS_BASE,
                         ZDB_E_FIELD_CHANGE,
                         ZDB_E_FOREIGN_KEY,
                         ZDB_E_DEFAULT,
                         ZDB_E_NO_BASE_SET,
                         ZDB_E_NO_RECORD,
                         ZDB_E_NOT_LOADED,
                         ZDB_E_READ_ONLY,
                         ZDB_E_NO_PART,
                         ZDB_E_POSITION,
                         ZDB_E_MANDATORY,
                         ZDB_E_UNIQUE,
                         ZDB_E_INTEGER,
                         ZDB_E_NUMBER,
                         ZDB_E_DATE,
                         ZDB_E_TIME,
                         ZDB_E_TOO_LONG,
                         ZDB_E_NOT_BINARY,
                         ZDB_E_FIELD_ACCESS,
                         ZDB_E_LIMIT,
                         ZDB_E_CCL_SYNTAX,
                         ZDB_E_NO_SEARCH,
                         ZDB_E_ORDER_LONG,
                         ZDB_E_NO_SEARCH_BASE,
                         ZDB_E_NO_HITS,
                         ZDB_E_SEARCH_LIMIT,
                         ZDB_E_BROKEN,
                         ZDB_E_NO_MODULE,
                         ZDB_E_MODULE_UNSAFE,
                         ZDB_E_MODULE_LOAD,
                         ZDB_E_DELETED,
                         ZDB_E_TOO_MANY_SESSIONS};
    for (int code : codes) {
        // Positive codes must be even because the helpers treat only positive odd results as
        // success; zero and negative codes skip this check.
        if (code > 0) {
            EXPECT_EQ(code % 2, 0) << code;
        }
        char text[256];
        int32_t length = sizeof text;
        EXPECT_EQ(ZdbMessage(code, text, &length), ZDB_DONE) << code;
        // On return, length holds the text's length without its terminator, so it must equal
        // strlen of what was written.
        EXPECT_EQ(static_cast<size_t>(length), std::strlen(text));
        // ZDB_NO_MORE is the only listed code allowed an empty text.
        if (code != ZDB_NO_MORE) {
            EXPECT_GT(length, 0) << code;
        }
    }
}

TEST(KernelMessages, TextIsCutToTheRoomAndUnknownCodesFail) {
    char text[10];
    int32_t length = 10;
    EXPECT_EQ(ZdbMessage(ZDB_E_TOO_MANY_SESSIONS, text, &length), ZDB_DONE);
    // A room of 10 holds 9 characters plus the terminator, so the message is cut to its first 9
    // characters and length reports 9.
    EXPECT_STREQ(text, "Too many ");
    EXPECT_EQ(length, 9);
    length = 10;
    // Only the parity is checked: an unknown code must give an even, failing result.
    EXPECT_EQ(ZdbMessage(123457, text, &length) % 2, 0);
    length = 0;
    EXPECT_EQ(ZdbMessage(ZDB_E_NULL, text, &length), ZDB_E_LENGTH);
    // length is still 0 here, yet the result is ZDB_E_NULL, so a null buffer is refused before the
    // room is checked.
    EXPECT_EQ(ZdbMessage(ZDB_E_NULL, nullptr, &length), ZDB_E_NULL);
}
