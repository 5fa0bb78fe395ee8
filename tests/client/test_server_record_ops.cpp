// The server's record, cursor, item and status operations over the real kernel (in memory), fed with
// hand-built requests: the connection's numbers for record controls and cursors, capacities of byte
// results, rights and foreign keys as the kernel keeps them, and which operations are served.
#include "Zopinfo.h"
#include "ops/zdbsargs.h"
#include "ops/zdbshandlers.h"
#include "scripted_peer.h"
#include "zdbskernel.h"
#include "zdbsproto.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"
#include "zscramble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace peer;

namespace {

struct Answered {
    int32_t rc = 0;
    std::string text;
    CPACKET out;
    uint32_t U32() {
        uint32_t v = 0;
        out >> v;
        return v;
    }
    std::string Str() {
        CPACKET s;
        out >> s;
        return std::string(s.Data(), s.Length());
    }
};

Bytes U16s(uint16_t v) {
    Bytes b;
    U16(b, v);
    return b;
}

const char kFixture[] = "user reader pw1\n"
                        "user nobody pw2\n"
                        "base T1\n"
                        "field ID INTEGER mandatory unique\n"
                        "field NAME PHRASE\n"
                        "field NOTES TEXT\n"
                        "grant reader T1 read\n"
                        "record 12\n"
                        "ID: 7\n"
                        "NAME: Ann & Bo\n"
                        "NOTES: line one\\nline two\n"
                        "base KIDS\n"
                        "field ID INTEGER mandatory\n"
                        "field PARENT INTEGER\n"
                        "foreignkey PARENT T1.ID\n";

class ServerRecords : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zk_open_memory_home("admin", "pw"), 1);
        ASSERT_EQ(zk_load_fixture_text(kFixture), 1) << zk_last_error();
    }
    void TearDown() override {
        session_.reset();
        zk_reset();
    }
    void Open(const char* user, const char* password) {
        session_ = std::make_unique<ZdbsSession>(kernel_, nullptr, "peer");
        Bytes b =
            Request(110) + S(user) + S(Scrambled(password)) + U32s({9}) + S("2.3-0250") + S("") + U32s({0});
        ASSERT_EQ(Call(b).rc, 1);
    }
    Answered Call(const Bytes& payload) {
        bool close = false;
        CPACKET reply = session_->Handle(payload.data(), payload.size(), close);
        EXPECT_FALSE(close);
        uint8_t kind = 0;
        uint16_t opcode = 0;
        uint32_t rc = 0;
        CSTRING text;
        reply >> kind >> opcode >> rc >> text;
        return {int32_t(rc), text.c_str(), reply};
    }
    Answered Op(uint16_t opcode, const Bytes& items = "") { return Call(Request(opcode, items)); }
    // A new record control bound to a base: its number.
    uint32_t Control(const char* base, uint32_t mode) {
        Answered a = Op(703);
        EXPECT_EQ(a.rc, 1);
        const uint32_t control = a.U32();
        EXPECT_EQ(Op(720, U32s({control}) + S(base) + U32s({mode})).rc, 1);
        return control;
    }
    uint32_t Cursor(uint32_t control, uint32_t field, uint32_t position) {
        Answered a = Op(711, U32s({0, control, field, position, position}));
        EXPECT_EQ(a.rc, 1) << a.text;
        return a.U32();
    }

    ZdbsKernelBackend kernel_;
    std::unique_ptr<ZdbsSession> session_;
};

TEST_F(ServerRecords, RecordControlsAndCursorsTravelAsNumbers) {
    Open("admin", "pw");
    const uint32_t control = Control("T1", ZDB_MODE_READ);
    EXPECT_EQ(control, 1u);
    EXPECT_EQ(Op(705, U32s({control, 12})).rc, 1);
    const uint32_t cursor = Cursor(control, 2, 1);
    EXPECT_EQ(cursor, 2u);
    Answered a = Op(714, U32s({cursor}) + U16s(100));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(a.Str(), "Ann & Bo");
    // A number of another kind, or one never given out, is a stale handle; none is created for it.
    EXPECT_EQ(Op(714, U32s({control}) + U16s(100)).rc, ZDB_E_HANDLE);
    EXPECT_EQ(Op(720, U32s({99}) + S("T1") + U32s({1})).rc, ZDB_E_HANDLE);
    a = Op(711, U32s({99, control, 2, 0, 1}));
    EXPECT_EQ(a.rc, ZDB_E_HANDLE);
    EXPECT_NE(a.text.find("not a cursor of this session"), std::string::npos) << a.text;
    EXPECT_EQ(zk_live_handles(), 2);
    // A cursor moved keeps its number.
    a = Op(711, U32s({cursor, control, 1, 0, 1}));
    EXPECT_EQ(a.U32(), cursor);
    // Releasing a control releases its cursors.
    const uint32_t other = Control("T1", ZDB_MODE_READ);
    EXPECT_EQ(zk_live_handles(), 3);
    EXPECT_EQ(Op(702, U32s({control})).rc, 1);
    EXPECT_EQ(Op(714, U32s({cursor}) + U16s(100)).rc, ZDB_E_HANDLE);
    EXPECT_EQ(zk_live_handles(), 1);
    EXPECT_EQ(Op(702, U32s({control})).rc, ZDB_E_HANDLE);
    // The listing's control record has a number like any control; listing it twice gives the same one.
    EXPECT_EQ(Op(733, U32s({1, 0}) + S("") + S("")).rc, 1);
    a = Op(735);
    EXPECT_EQ(a.rc, 1);
    const uint32_t listed = a.U32();
    EXPECT_EQ(Cursor(listed, 44, 1), 5u);
    a = Op(714, U32s({5}) + U16s(100));
    EXPECT_EQ(a.Str(), "T1");
    EXPECT_EQ(Op(735).U32(), listed);
    EXPECT_EQ(Op(735).rc, ZDB_NO_MORE);
    // After a logoff the numbers are no handles of the next session.
    EXPECT_EQ(Op(111, Bytes(1, '\0')).rc, 1);
    Open("admin", "pw");
    EXPECT_EQ(Op(720, U32s({other}) + S("T1") + U32s({1})).rc, ZDB_E_HANDLE);
}

TEST_F(ServerRecords, RecordsThroughASearch) {
    Open("admin", "pw");
    // The search runs on the connection's kernel session, which lives on this thread.
    uint32_t value = 0;
    ASSERT_EQ(ZdbExecuteCcl("BASE T1", &value), 1);
    ASSERT_EQ(ZdbExecuteCcl("FIND T1.ID=7", &value), 1);
    const uint32_t control = Op(703).U32();
    for (uint16_t opcode : {701, 707}) {
        Answered a = Op(opcode, U32s({control, 0, 1}));
        ASSERT_EQ(a.rc, 1) << opcode;
        EXPECT_NE(a.U32(), 0u) << opcode; // the set's own number
        EXPECT_EQ(a.U32(), 12u) << opcode;
        EXPECT_EQ(a.Str(), "T1") << opcode;
        EXPECT_EQ(Op(714, U32s({Cursor(control, 2, 1)}) + U16s(100)).Str(), "Ann & Bo");
    }
    Answered a = Op(707, U32s({control, 0, 2}));
    EXPECT_EQ(a.rc, ZDB_NO_MORE);
    EXPECT_EQ(a.out.Length(), 0u);
    a = Op(756, U32s({control}));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(a.U32(), 0u); // T1 has no part records
    // The record came through the search for reading only.
    EXPECT_EQ(Op(719, U32s({Cursor(control, 2, 1)}) + S("x")).rc, ZDB_E_READ_ONLY);
    const uint32_t cursor = Cursor(control, 2, 1);
    EXPECT_EQ(Op(704, U32s({control})).rc, 1);
    EXPECT_EQ(Op(754, U32s({cursor})).rc, ZDB_E_NOT_LOADED);
}

TEST_F(ServerRecords, ItemsAndLinesKeepToTheCapacityAsked) {
    Open("admin", "pw");
    const uint32_t control = Control("T1", ZDB_MODE_WRITE);
    EXPECT_EQ(Op(705, U32s({control, 12})).rc, 1);
    uint32_t cursor = Cursor(control, 2, 1);
    // An item longer than the capacity is refused whole, never cut.
    Answered a = Op(714, U32s({cursor}) + U16s(4));
    EXPECT_EQ(a.rc, ZDB_E_BUFFER);
    EXPECT_EQ(a.out.Length(), 0u);
    a = Op(714, U32s({cursor}) + U16s(8));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(a.Str(), "Ann & Bo");
    // Lines come in pieces of the capacity, then the end.
    cursor = Cursor(control, 3, 0);
    std::vector<std::string> lines;
    for (;;) {
        a = Op(715, U32s({cursor}) + U16s(5));
        if (a.rc != 1) break;
        lines.push_back(a.Str());
    }
    EXPECT_EQ(a.rc, ZDB_NO_MORE);
    EXPECT_EQ(lines, (std::vector<std::string>{"line ", "one", "line ", "two"}));
    // Writing: insert, replace, next item, delete; a value with a NUL byte is kept whole.
    cursor = Cursor(control, 2, 1);
    EXPECT_EQ(Op(718, U32s({cursor}) + S("First")).rc, 1);
    EXPECT_EQ(Op(719, U32s({cursor}) + S(Bytes("Z\0Z", 3))).rc, 1);
    EXPECT_EQ(Op(754, U32s({Cursor(control, 2, 0)})).U32(), 2u);
    const uint32_t reader = Cursor(control, 2, 0);
    std::vector<std::string> items;
    for (;;) {
        a = Op(722, U32s({reader}) + U16s(100));
        if (a.rc != 1) break;
        items.push_back(a.Str());
    }
    EXPECT_EQ(items, (std::vector<std::string>{Bytes("Z\0Z", 3), "Ann & Bo"}));
    EXPECT_EQ(Op(717, U32s({reader})).rc, 1);
    EXPECT_EQ(Op(706, U32s({control})).U32(), 12u);
    // Field checks, by name and by number.
    a = Op(726, U32s({control}) + S("notes") + U32s({0}));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(a.Str(), "NOTES");
    EXPECT_EQ(a.U32(), 3u);
    EXPECT_EQ(a.U32(), uint32_t(ZDB_TYPE_TEXT));
    a = Op(726, U32s({control}) + S("") + U32s({1}));
    EXPECT_EQ(a.Str(), "ID");
    // Names reach the kernel whole or not at all.
    a = Op(726, U32s({control}) + S(Bytes("ID\0X", 4)) + U32s({0}));
    EXPECT_EQ(a.rc, ZDB_E_ARGUMENT);
    EXPECT_EQ(a.text, "The field name holds a NUL byte.");
    a = Op(726, U32s({control}) + S(std::string(16, 'N')) + U32s({0}));
    EXPECT_EQ(a.rc, ZDB_E_NAME_LONG);
    EXPECT_EQ(a.text, "The field name is longer than 15 bytes.");
    EXPECT_EQ(Op(726, U32s({control}) + S(std::string(15, 'N')) + U32s({0})).rc, ZDB_E_NO_FIELD);
    // The status is the kernel's.
    EXPECT_EQ(Op(1001).rc, 1);
    EXPECT_EQ(Op(1002, U32s({ZDB_STATUS_RESTORE})).rc, 1);
    EXPECT_EQ(Op(1002, U32s({ZDB_STATUS_RESTORE})).rc, ZDB_E_STATUS);
}

TEST_F(ServerRecords, RightsAndForeignKeysAreTheKernels) {
    // A record of KIDS must refer to a record of T1, and then keeps it from going.
    Open("admin", "pw");
    const uint32_t kid = Control("KIDS", ZDB_MODE_WRITE);
    EXPECT_EQ(Op(719, U32s({Cursor(kid, 1, 1)}) + S("1")).rc, 1);
    EXPECT_EQ(Op(719, U32s({Cursor(kid, 2, 1)}) + S("99")).rc, 1);
    EXPECT_EQ(Op(706, U32s({kid})).rc, ZDB_E_NO_REFERENCED);
    EXPECT_EQ(Op(719, U32s({Cursor(kid, 2, 1)}) + S("7")).rc, 1);
    EXPECT_EQ(Op(706, U32s({kid})).U32(), 1u);
    const uint32_t parent = Control("T1", ZDB_MODE_DELETE);
    EXPECT_EQ(Op(705, U32s({parent, 12})).rc, 1);
    EXPECT_EQ(Op(710, U32s({parent})).rc, ZDB_E_REFERENCED);
    session_.reset();

    // Field rights for nobody on KIDS: PARENT readable, nothing else.
    ASSERT_EQ(ZdbStartZarn("admin", "pw", 9, 0), 1);
    ASSERT_EQ(ZdbCheckBase("KIDS", ZDB_CHECK_ACCESS), 1);
    ZdbAccess access{};
    ASSERT_EQ(ZdbGetDbAccess("nobody", &access), 1);
    access.tableRights = 0;
    access.fieldMask = 1;
    access.fieldRights[1] = 1;
    ASSERT_EQ(ZdbPutDbAccess(&access), 1);
    ASSERT_EQ(ZdbStopZarn(0), 1);

    // reader may read T1, and only read it.
    Open("reader", "pw1");
    const uint32_t control = Op(703).U32();
    EXPECT_EQ(Op(720, U32s({control}) + S("T1") + U32s({ZDB_MODE_WRITE})).rc, ZDB_E_ACCESS);
    EXPECT_EQ(Op(720, U32s({control}) + S("T1") + U32s({ZDB_MODE_READ})).rc, 1);
    EXPECT_EQ(Op(705, U32s({control, 12})).rc, 1);
    EXPECT_EQ(Op(719, U32s({Cursor(control, 2, 1)}) + S("changed")).rc, ZDB_E_READ_ONLY);
    EXPECT_EQ(Op(720, U32s({control}) + S("KIDS") + U32s({ZDB_MODE_READ})).rc, ZDB_E_ACCESS);
    Answered a = Op(720, U32s({control}) + S(Bytes("T1\0KIDS", 7)) + U32s({ZDB_MODE_READ}));
    EXPECT_EQ(a.rc, ZDB_E_ARGUMENT);
    EXPECT_EQ(a.text, "The database name holds a NUL byte.");

    // nobody reads PARENT of KIDS and nothing else.
    Open("nobody", "pw2");
    const uint32_t mine = Op(703).U32();
    EXPECT_EQ(mine, 1u); // a new session numbers afresh
    EXPECT_EQ(Op(720, U32s({mine}) + S("T1") + U32s({ZDB_MODE_READ})).rc, ZDB_E_ACCESS);
    EXPECT_EQ(Op(720, U32s({mine}) + S("KIDS") + U32s({ZDB_MODE_READ})).rc, 1);
    EXPECT_EQ(Op(705, U32s({mine, 1})).rc, 1);
    EXPECT_EQ(Op(714, U32s({Cursor(mine, 1, 1)}) + U16s(100)).rc, ZDB_E_FIELD_ACCESS);
    a = Op(714, U32s({Cursor(mine, 2, 1)}) + U16s(100));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(a.Str(), "7");
}

// Every row of the operation table by name: the operations the kernel carries out have a handler, every other
// one (the session's own, served by the decoder itself, and those the kernel does not have) has none.
TEST(ServerRecordOperations, ServedAreTheOperationsTheKernelHas) {
    const std::set<std::string> served = {
        // session, shell
        "ShellInit", "ShellDefDateform", "ShellSymbol", "CurrentDate", "CurrentTime", "SessionInfo",
        // searches
        "GetSearch", "ShellToDao", "DaoOrder", "CheckSearch", "BatchLoadIndex", "PutBlobBlock",
        "GetBlobBlock", "GetBlobSize", "ExecuteCcl", "SearchResult",
        // users
        "CheckUser", "CheckMember", "CreateUser", "CreateGroup", "AddMember", "DeleteUser", "DeleteGroup",
        "DeleteMember", "SetPassword", "ChangePassword", "GetUserRights", "PutUserRights", "ZdbsUser",
        "SystemMode", "GetUserProfile", "PutUserProfile", "GetGroupName", "GetGroup", "GetMembers",
        // definitions
        "GetBaseDef", "PutBaseDef", "DeleteBaseDef", "CopyBaseDef", "GetFieldSpec", "PutFieldSpec",
        "DeleteFieldSpec", "GetFieldName", "GetDbAccess", "PutDbAccess", "GetDbCluster", "PutDbCluster",
        "DeleteDbCluster", "CheckBase", "BaseStatus", "CheckDbCluster", "OpenBase", "GetBaseInfo", "BaseInfo",
        // records
        "CreateRecordControl", "DeleteRecordControl", "EraseRecordControl", "GetRecordInBase", "PutRecord",
        "GetRecordInSearch", "GetRecordInSearchRis", "DeleteRecordInBase", "SetBase", "ShowControl",
        "NextControl",
        // cursors, items, parts
        "SetCursor", "SetRecordPart", "GetItem", "GetLine", "PutLine", "DeleteItem", "InsertItem",
        "ReplaceItem", "GetNextItem", "CheckField", "DeleteCursor", "PartCount", "ParaCount", "ItemCount",
        "HitParts", "GetHitPart",
        // status, breaks
        "SetComforterInterval", "SaveStatus", "LoadStatus"};
    size_t rows = 0;
    for (const zop::Info& op : zop::Table()) {
        const bool listed = served.count(op.name) == 1;
        rows += listed;
        EXPECT_EQ(ZdbsKernelHandler(op.opcode) != nullptr, listed) << op.name;
    }
    EXPECT_EQ(rows, served.size()) << "a served name that is no row of the table";
}

} // namespace
