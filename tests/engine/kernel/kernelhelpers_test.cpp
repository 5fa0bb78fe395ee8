// The engine's functions over the kernel API: CCL orders on both kernel paths and their length limits,
// shell words, kernel faults, field items with their length limits, the database list, SQL type names,
// the indexing policy, record controls and hits of search sets; and fetch keys. Runs against the stand-in
// kernel with the fixture bases and its order trace.
#include <dlfcn.h>

#include <algorithm>

#include <string>
#include <vector>

#include "validation_support.h"
#include "zarnfieldinfo.h"
#include "zarnrecord.h"
#include "zsqlfetchkey.h"
#include "zsqllimits.h"

using namespace vtest;

// ---- Kernel calls the tests watch -------------------------------------------------------------------------
// These definitions stand before the kernel runtime's own and pass every call on; they record the bases
// whose status was read, the index jobs submitted and which order path ran.

namespace {
// These are filled by the interposed functions below: each base name handed to ZdbBaseStatus and
// each base given to ZdbBatchLoadIndex, with a null name kept as "".
std::vector<std::string> statusCalls;
std::vector<std::string> indexJobs;
// Calls to each order path are counted. The fixture does not clear these, so the test that reads
// them resets them first.
int executeCclCalls = 0;
int daoOrderCalls = 0;
} // namespace

// Because this is defined with C linkage in the test program, the engine's calls bind here. dlsym
// with RTLD_NEXT finds the next definition in the lookup order, the kernel runtime's, and the
// static local looks it up once.
extern "C" int32_t ZdbExecuteCcl(const char* order, uint32_t* value) {
    using Fn = int32_t (*)(const char*, uint32_t*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZdbExecuteCcl"));
    // The count is raised before forwarding, so orders the kernel refuses are counted too.
    executeCclCalls++;
    return real(order, value);
}

extern "C" int32_t ZdbDaoOrder(uint32_t* value) {
    using Fn = int32_t (*)(uint32_t*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZdbDaoOrder"));
    daoOrderCalls++;
    return real(value);
}

extern "C" int32_t ZdbBaseStatus(const char* base, char* modified, char* indexed, int32_t* value) {
    using Fn = int32_t (*)(const char*, char*, char*, int32_t*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZdbBaseStatus"));
    // A null base is recorded as "" because std::string cannot be built from a null pointer.
    statusCalls.push_back(base != nullptr ? base : "");
    return real(base, modified, indexed, value);
}

extern "C" int32_t ZdbBatchLoadIndex(int32_t mode, const char* base, const char* text) {
    using Fn = int32_t (*)(int32_t, const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZdbBatchLoadIndex"));
    indexJobs.push_back(base != nullptr ? base : "");
    return real(mode, base, text);
}

namespace {

const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new LogDirCleanup);

// Base names recorded by an earlier test are cleared after KernelTest's own setup, so each test
// sees only its own calls.
class KernelHelpers : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        statusCalls.clear();
        indexJobs.clear();
    }
};

// The session's date form as ZdbSessionInfo reports it.
std::string DateForm() {
    // The zeroed buffer, one byte longer than the info size, keeps the text terminated. The kind
    // and text are joined with a comma so a before-and-after check compares one string.
    char text[ZDB_INFO_SIZE + 1] = {};
    int32_t kind = 0;
    EXPECT_EQ(ZdbSessionInfo(ZDB_SESSION_DATEFORM, text, &kind), ZDB_DONE);
    return std::to_string(kind) + "," + text;
}

// How ReadItem shows a failed read: the kernel code in angle brackets.
std::string CodeText(int32_t rc) {
    // A failed read gives text such as "<12346>", which no value stored by these tests looks like.
    std::string text = "<";
    text += std::to_string(rc);
    text += ">";
    return text;
}

// The first item of field `field` of the record loaded in control (part 0: the head).
std::string ReadItem(ZdbHandle control, int field, int part = 0) {
    ZdbHandle cursor = 0;
    // For part 1 or above the cursor is first placed on that part; part 0 reads the head.
    if (part >= 1) {
        EXPECT_EQ(ZdbSetRecordPart(&cursor, control, part), ZDB_DONE);
    }
    EXPECT_EQ(ZdbSetCursor(&cursor, control, field, 0, 1) & 1, 1);
    // 40000 bytes is more than any value these tests read back; the longest is the 5000-byte
    // binary value.
    std::vector<char> buffer(40000, '\0');
    int32_t length = static_cast<int32_t>(buffer.size());
    // The length goes in as the room available and comes back as the bytes read.
    int32_t rc = ZdbGetItem(cursor, buffer.data(), &length);
    ZdbDeleteCursor(&cursor);
    // Success is the low bit of the kernel code.
    return (rc & 1) ? std::string(buffer.data(), static_cast<size_t>(length)) : CodeText(rc);
}

// ---- CCL orders
// ---------------------------------------------------------------------------------------------

TEST_F(KernelHelpers, BothOrderPathsSendTheSameSearchesAndGiveTheSameResults) {
    struct Case {
        const char* fmt;
        const char* arg;
        const char* order;
        int rc;
    };
    const Case cases[] = {
        {"%s", "BASE T1", "BASE T1", ZDB_DONE},
        {"FIND T1.ID=%s", "7", "FIND T1.ID=7", ZDB_DONE},
        {"%s", "FIND T1.NAME=50%", "FIND T1.NAME=50%", ZDB_E_NO_HITS}, // "%" inside an argument stays
        {"%s", "BASE NOSUCH", "BASE NOSUCH", ZDB_E_NO_BASE},
    };
    // Version 3.4-0 has ExecuteCcl and 3.3-9 does not, so the same four cases run once through
    // ZdbExecuteCcl and once through ZdbDaoOrder.
    for (const char* version : {"3.4-0", "3.3-9"}) {
        SCOPED_TRACE(version);
        Call call("", version);
        EXPECT_EQ(call->Kernel().HasExecuteCcl(), std::string(version) == "3.4-0");
        // With tracing on, TracedOrders lists each order text exactly as the kernel received it.
        zk_trace_orders(1);
        executeCclCalls = 0;
        daoOrderCalls = 0;
        std::vector<std::string> expected;
        for (const Case& c : cases) {
            EXPECT_EQ(call->Kernel().ExecuteCCL(c.fmt, c.arg), c.rc) << c.order;
            expected.push_back(c.order);
        }
        // The traced texts match the expected ones on both paths, so a "%" inside an argument is
        // never read as a format.
        EXPECT_EQ(TracedOrders(), expected);
        bool newPath = call->Kernel().HasExecuteCcl();
        // Four cases, so exactly four calls, all on the one path the version chose.
        EXPECT_EQ(executeCclCalls, newPath ? 4 : 0);
        EXPECT_EQ(daoOrderCalls, newPath ? 0 : 4);
        // ExecuteCCL only returns codes; even the missing base writes no fault.
        EXPECT_EQ(call.Reply(), "") << "a code is returned, no reply written";
    }
}

TEST_F(KernelHelpers, OrdersBeyondThePathLimitAreRefusedWholeWithAFault) {
    struct Case {
        const char* version;
        int limit;
    };
    for (const Case& c : {Case{"3.4-0", ZDB_MAX_ORDER}, Case{"3.3-9", ZDB_MAX_DAO_ORDER}}) {
        SCOPED_TRACE(c.version);
        // "FIND T1.NAME=" is 13 characters, so padding with limit - 13 'x' makes the order exactly
        // limit characters long.
        std::string atLimit = "FIND T1.NAME=" + std::string(static_cast<size_t>(c.limit) - 13, 'x');
        ASSERT_EQ(atLimit.size(), static_cast<size_t>(c.limit));
        {
            Call call("", c.version);
            zk_trace_orders(1);
            EXPECT_EQ(call->Kernel().ExecuteCCL("%s", "BASE T1"), ZDB_DONE);
            // An order exactly at the limit is sent whole; the kernel reports no hits because the
            // name matches no record.
            EXPECT_EQ(call->Kernel().ExecuteCCL("%s", atLimit.c_str()), ZDB_E_NO_HITS);
            EXPECT_EQ(TracedOrders(), (std::vector<std::string>{"BASE T1", atLimit}));
            EXPECT_EQ(call.Reply(), "");
        }
        Call call("", c.version);
        zk_trace_orders(1);
        // One byte over the limit is refused before any kernel call. The nothing-traced check
        // shows no shortened order is sent, and the fault's status equals the code itself.
        std::string over = atLimit + "y";
        EXPECT_EQ(call->Kernel().ExecuteCCL("%s", over.c_str()), ZDB_E_ORDER_LONG);
        EXPECT_TRUE(TracedOrders().empty()) << "nothing of the order reaches the kernel";
        FaultParts f = call.Fault();
        EXPECT_TRUE(f.isFault);
        EXPECT_EQ(f.code, ZDB_E_ORDER_LONG);
        EXPECT_EQ(f.text, "The CCL order is too long.");
        EXPECT_EQ(call.Status(), ZDB_E_ORDER_LONG);
    }
}

TEST_F(KernelHelpers, ShellSymbolTranslatesEveryCodeTheEngineUses) {
    Call call;
    // The lower-case "fin" also gives FIND, so codes match without regard to case.
    const std::pair<const char*, const char*> words[] = {
        {"FIN", "FIND"}, {"BAS", "BASE"},      {"SEL", "SELECT"}, {"FRL", "FROM"},    {"WHR", "WHERE"},
        {"DES", "DESC"}, {"SFX", "SUBSELECT"}, {"AND", "AND"},    {"ORX", "OR"},      {"FTL", "TO"},
        {"NOT", "NOT"},  {"RXX", "R"},         {"DEF", "DEFINE"}, {"MIN", "MINHITS"}, {"fin", "FIND"},
    };
    // The second round is answered from the words the thread kept: the same words, codes written padded
    // with blanks as the engine writes some of them too.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [code, word] : words) {
            // 16 characters plus the NUL. ShellSymbol rewrites the buffer in place.
            char buffer[17] = {};
            std::strcpy(buffer, code);
            EXPECT_EQ(call->Kernel().ShellSymbol(buffer), ZDB_DONE) << code;
            EXPECT_STREQ(buffer, word) << code;
            // Sixteen blanks with the code copied over the front; the word comes back with no
            // padding.
            char padded[17] = "                ";
            std::memcpy(padded, code, std::strlen(code));
            EXPECT_EQ(call->Kernel().ShellSymbol(padded), ZDB_DONE) << code;
            EXPECT_STREQ(padded, word) << code;
        }
    }
}

TEST_F(KernelHelpers, ShellSymbolLeavesAnUnknownCodeUpperCasedAndPadded) {
    Call call;
    // Refused each time it is asked: a refusal is not kept as a word.
    for (int round = 0; round < 2; ++round) {
        // An unknown code fails (low bit 0) and is left upper-cased and blank-padded to 16
        // characters.
        char buffer[17] = "xyz";
        EXPECT_EQ(call->Kernel().ShellSymbol(buffer) & 1, 0);
        EXPECT_STREQ(buffer, "XYZ             ");
    }
    // A word longer than sixteen characters is taken up to sixteen; the buffer stays terminated.
    char longWord[17] = "abcdefghijklmnop";
    EXPECT_EQ(call->Kernel().ShellSymbol(longWord) & 1, 0);
    EXPECT_STREQ(longWord, "ABCDEFGHIJKLMNOP");
}

TEST_F(KernelHelpers, FindAndSearchOpenDbSendTheirOrders) {
    Call call;
    zk_trace_orders(1);
    // SearchOpenDB sends "BASE T1" and Find sends "FIND " followed by the criteria. The first
    // search of the session is set 1.
    EXPECT_TRUE(call->Kernel().SearchOpenDB("T1"));
    EXPECT_EQ(call->Kernel().Find("T1.ID=7"), ZDB_DONE);
    EXPECT_EQ(call->Kernel().GetSearchSetNumber(), 1);
    EXPECT_EQ(TracedOrders(), (std::vector<std::string>{"BASE T1", "FIND T1.ID=7"}));
    EXPECT_EQ(call.Reply(), "");
}

TEST_F(KernelHelpers, SearchOpenDbOfAMissingBaseWritesTheKernelFault) {
    Call call;
    // For a missing base, SearchOpenDB returns false and writes the kernel fault itself, with the
    // source and context checked below.
    EXPECT_FALSE(call->Kernel().SearchOpenDB("NOSUCH"));
    FaultParts f = call.Fault();
    EXPECT_EQ(f.code, ZDB_E_NO_BASE);
    EXPECT_EQ(f.source, "ZSQLFilter::SearchOpenDB");
    EXPECT_EQ(f.context, "ExecuteCCL");
    EXPECT_EQ(call.Status(), ZDB_E_NO_BASE);
}

TEST_F(KernelHelpers, GetSearchSetNumberIsZeroWithoutASearch) {
    Call call;
    EXPECT_EQ(call->Kernel().GetSearchSetNumber(), 0);
}

// ---- Kernel faults ----------------------------------------------------------------------------------------

TEST_F(KernelHelpers, ReportErrorWritesTheKernelTextOrTheUnknownErrorText) {
    {
        Call call;
        // ReportError writes the kernel's message as the fault text and sets the status to the
        // kernel code as it is.
        call->Kernel().ReportError(ZDB_E_NO_FIELD, "src", "ctx");
        FaultParts f = call.Fault();
        EXPECT_EQ(f.code, ZDB_E_NO_FIELD);
        EXPECT_EQ(f.source, "src");
        EXPECT_EQ(f.context, "ctx");
        EXPECT_EQ(f.text, "The field does not exist.");
        EXPECT_EQ(call.Status(), ZDB_E_NO_FIELD) << "the kernel's code, not the doubled fault status";
    }
    Call call;
    // A code the kernel has no text for gives a generic text naming the code, source and context.
    call->Kernel().ReportError(12346, "S", "C");
    FaultParts f = call.Fault();
    EXPECT_EQ(f.code, 12346);
    EXPECT_EQ(f.text, "Unknown ZARN error #12346 (source=\"S\", context=\"C\").");
    EXPECT_EQ(call.Status(), 12346);
}

TEST_F(KernelHelpers, GetKernelMessageWritesOnlyTheRoomItIsGiven) {
    Call call;
    // The buffer is pre-filled with '#'. Bytes 8 to 15 must stay untouched, and strlen below 8
    // shows the terminator falls within the 8 bytes given.
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    call->Kernel().GetKernelMessage(ZDB_E_NO_FIELD, buffer, 8);
    EXPECT_EQ(std::string(buffer + 8, 8), std::string(8, '#'));
    EXPECT_LT(std::strlen(buffer), 8u);
}

// ---- Field items
// --------------------------------------------------------------------------------------------

TEST_F(KernelHelpers, SetFieldValueStoresValuesWhole) {
    Call call;
    ZSQLControl control = 0;
    ASSERT_TRUE(call->Kernel().CreateControl(&control, "BOOKS", 3));
    // Record 1 is loaded so SetFieldValue has a record to write into.
    ASSERT_EQ(ZdbGetRecordInBase(control, 1), ZDB_DONE);
    struct Case {
        ZARNFieldInfo field;
        std::string value;
        bool fits;
    };
    // Neither the 40-digit number nor the 300-character phrase fits its column, so ValueFits
    // returns false, yet each reads back exactly as given.
    std::string digits(40, '1');
    std::string phrase(300, 'p');
    Case cases[] = {
        {{"BOOKS", "PRICE", 5, 0, ZARN_FIELD_NUMBER}, digits, false},
        {{"BOOKS", "TITLE", 2, 0, ZARN_FIELD_PHRASE}, phrase, false},
        {{"BOOKS", "TITLE", 2, 0, ZARN_FIELD_PHRASE}, "short", true},
    };
    // What does not fit the column is refused by ValueFits; SetFieldValue never cuts what it is given.
    for (Case& c : cases) {
        SCOPED_TRACE(c.field.getFieldName());
        EXPECT_EQ(call->Kernel().ValueFits(&c.field, c.value.c_str(), -1, "test"), c.fits);
        EXPECT_EQ(call->Kernel().SetFieldValue(control, &c.field, 0, c.value.c_str(), -1, 1) & 1, 1);
        EXPECT_EQ(ReadItem(control, c.field.getFieldNumber()), c.value);
    }
    ZdbDeleteRecordControl(&control);
    // The log shows the whole 40-byte length went to the kernel, and the cursor's position in
    // field 5.
    EXPECT_NE(Call::Log().find("Data length is 40\n"), std::string::npos);
    EXPECT_NE(Call::Log().find("Cursor set to pos#1 of field #5\n"), std::string::npos);
}

// The paragraphs of a TEXT field.
std::vector<std::string> Paragraphs(ZdbHandle control, int field) {
    std::vector<std::string> out;
    ZdbHandle cursor = 0;
    int32_t count = 0;
    // The first cursor, at paragraph 0, counts the paragraphs. If it cannot be set, count stays 0
    // and the result is empty.
    if (ZdbSetCursor(&cursor, control, field, 0, 0) & 1) ZdbParaCount(cursor, &count);
    for (int i = 1; i <= count; i++) {
        ZdbSetCursor(&cursor, control, field, i, 0);
        // Each paragraph gets room for the kernel's longest item plus one byte.
        std::vector<char> buffer(ZDB_MAX_ITEM + 1);
        int32_t length = static_cast<int32_t>(buffer.size());
        if (ZdbGetItem(cursor, buffer.data(), &length) & 1)
            out.emplace_back(buffer.data(), static_cast<size_t>(length));
    }
    // The cursor is deleted only if one was created.
    if (cursor != 0) ZdbDeleteCursor(&cursor);
    return out;
}

TEST_F(KernelHelpers, SetFieldValueStoresLargeValuesWholeOrNotAtAll) {
    Call call;
    ZSQLControl control = 0;
    ASSERT_TRUE(call->Kernel().CreateControl(&control, "BOOKS", 3));
    ASSERT_EQ(ZdbGetRecordInBase(control, 1), ZDB_DONE);
    // A text of 60000 bytes in three paragraphs goes in whole, each paragraph within the kernel's limit.
    ZARNFieldInfo abstract("BOOKS", "ABSTRACT", 6, 0, ZARN_FIELD_TEXT);
    const std::vector<std::string> paragraphs = {std::string(20000, 'a'), std::string(20000, 'b'),
                                                 std::string(20000, 'c')};
    // The 60004 bytes in, three 20000-byte paragraphs joined by two blank-line separators, come
    // back as the three paragraphs without the separators.
    std::string text = paragraphs[0] + "\n\n" + paragraphs[1] + "\n\n" + paragraphs[2];
    EXPECT_EQ(
        call->Kernel().SetFieldValue(control, &abstract, 0, text.data(), static_cast<int>(text.size()), 0),
        ZDB_DONE);
    EXPECT_EQ(Paragraphs(control, 6), paragraphs);
    // A paragraph longer than the kernel takes is refused, never stored cut; the field keeps its value.
    std::string tooLong(40000, 't');
    // A single 40000-byte paragraph exceeds the item limit and gives ZDB_E_TOO_LONG; the field
    // still holds the three paragraphs.
    EXPECT_EQ(call->Kernel().SetFieldValue(control, &abstract, 0, tooLong.c_str(), -1, 0), ZDB_E_TOO_LONG);
    EXPECT_EQ(Paragraphs(control, 6), paragraphs);
    ZdbDeleteRecordControl(&control);

    // A binary value of any bytes, far past the short fields' longest item.
    ASSERT_TRUE(call->Kernel().CreateControl(&control, "T1", 3));
    ASSERT_EQ(ZdbGetRecordInBase(control, 12), ZDB_DONE);
    ZARNFieldInfo photo("T1", "PHOTO", 4, 0, ZARN_FIELD_STRING);
    // (i * 31 + 7) % 256 runs through every byte value, NUL included: i = 0 gives 7 and i = 8
    // gives 255. So the length is passed explicitly rather than as -1.
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<char>((i * 31 + 7) % 256);
    EXPECT_EQ(
        call->Kernel().SetFieldValue(control, &photo, 0, bytes.data(), static_cast<int>(bytes.size()), 0),
        ZDB_DONE);
    EXPECT_EQ(ReadItem(control, 4), bytes);
    ZdbDeleteRecordControl(&control);
}

TEST_F(KernelHelpers, FieldValuesOfPartFieldsGoToTheirPartAndCanBeRemoved) {
    Call call;
    ZSQLControl control = 0;
    ASSERT_TRUE(call->Kernel().CreateControl(&control, "P1", 3));
    ASSERT_EQ(ZdbGetRecordInBase(control, 1), ZDB_DONE);
    // The part flag sends the value into part 2. Part 1 keeps "Beginning", which it already held
    // before this test wrote anything.
    ZARNFieldInfo chapter("P1", "CHAPTER", 3, ZARN_FLAG_PART, ZARN_FIELD_PHRASE);
    EXPECT_EQ(call->Kernel().SetFieldValue(control, &chapter, 2, "Centre", -1, 1), ZDB_DONE);
    EXPECT_EQ(ReadItem(control, 3, 2), "Centre");
    EXPECT_EQ(ReadItem(control, 3, 1), "Beginning");
    EXPECT_NE(Call::Log().find("Using part #2\n"), std::string::npos);
    // After removal the item at that position is gone, and reading it fails with ZDB_E_POSITION.
    EXPECT_EQ(call->Kernel().RemoveFieldValue(control, &chapter, 2, 1), ZDB_DONE);
    EXPECT_EQ(ReadItem(control, 3, 2), CodeText(ZDB_E_POSITION));
    // A missing part is the kernel's code; no cursor is left behind.
    EXPECT_EQ(call->Kernel().SetFieldValue(control, &chapter, 9, "x", -1, 1) & 1, 0);
    ZdbDeleteRecordControl(&control);
}

// ---- Databases and types ----------------------------------------------------------------------------------

TEST_F(KernelHelpers, GetDatabaseListNamesEveryBaseWithItsOwner) {
    Call call;
    // The caller owns the list and the entries in it: deleteAll frees the entries, then the list
    // itself is deleted.
    ZSQLList<ZARNDatabaseInfo*>* list = nullptr;
    ASSERT_EQ(call->Kernel().GetDatabaseList(&list), ZDB_DONE);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); i++) {
        names.push_back(list->get(i)->name.c_str());
        EXPECT_STREQ(list->get(i)->owner.c_str(), kAdmin);
    }
    // Sorted, because the test does not rely on the order the kernel lists bases in.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AUTHORS", "BOOKS", "NK1", "NK2", "ONE", "P1", "T1"}));
    list->deleteAll();
    delete list;
}

TEST_F(KernelHelpers, SqlTypeNames) {
    Call call;
    const std::pair<int, const char*> types[] = {{1, "LONG VARCHAR"},    {3, "VARCHAR"}, {9, "INTEGER"},
                                                 {10, "NUMERIC"},        {11, "DATE"},   {12, "TIME"},
                                                 {14, "LONG VARBINARY"}, {2, ""},        {99, ""}};
    CStringBuffer out(32);
    for (const auto& [type, name] : types) {
        // Setting "junk" before each call shows SqlTypeName replaces the buffer's content, even
        // when the name is empty, as for types 2 and 99.
        out.set("junk", -1);
        call->Kernel().SqlTypeName(out, type);
        EXPECT_STREQ(out.c_str(), name) << type;
    }
}

// ---- Indexing
// -----------------------------------------------------------------------------------------------

TEST_F(KernelHelpers, UnforcedIndexingFollowsTheSessionPolicy) {
    struct Case {
        const char* lazy;
        const char* batch;
        std::vector<std::string> jobs;
        const char* logged;
    };
    // Lazy indexing unset counts as lazy, and lazy 1 skips whatever batch says. Lazy 0 with batch
    // 1 logs batch indexing, and lazy 0 with batch unset logs the time taken; both submit a job
    // for BOOKS.
    const Case cases[] = {
        {nullptr, nullptr, {}, "Lazy indexing policy is enabled - skipping immediate indexing.\n"},
        {"1", "1", {}, "Lazy indexing policy is enabled - skipping immediate indexing.\n"},
        {"0", "1", {"BOOKS"}, "Batch indexing is enabled.\n"},
        {"0", nullptr, {"BOOKS"}, "Indexing took "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lazy ? c.lazy : "unset") + "/" + (c.batch ? c.batch : "unset"));
        UpdateRCS("SQL_LAZYINDEX", c.lazy);
        UpdateRCS("SQL_BATCHINDEX", c.batch);
        // A date form differing from the one used while indexing shows IndexDatabase puts the
        // session's form back afterwards.
        ZdbShellDefDateform(5, "//");
        std::string before = DateForm();
        // A change makes the base's index older than its records.
        ZdbHandle control = 0;
        // Writing "1958" into field 4 of record 1 and putting the record makes the BOOKS index
        // older than its records.
        ZdbCreateRecordControl(&control);
        ZdbSetBase(control, "BOOKS", ZDB_MODE_WRITE);
        ZdbGetRecordInBase(control, 1);
        ZdbHandle cursor = 0;
        ZdbSetCursor(&cursor, control, 4, 0, 1);
        ZdbReplaceItem(cursor, "1958", 4);
        ZdbDeleteCursor(&cursor);
        int32_t rid = 1;
        ASSERT_EQ(ZdbPutRecord(control, &rid), ZDB_DONE);
        ZdbDeleteRecordControl(&control);

        // This is cleared per round, since the fixture clears only once per test.
        indexJobs.clear();
        Call call;
        // The two flags are force and report.
        EXPECT_EQ(call->Kernel().IndexDatabase("BOOKS", false, false), ZDB_DONE);
        EXPECT_EQ(indexJobs, c.jobs);
        EXPECT_NE(Call::Log().find(c.logged), std::string::npos);
        EXPECT_EQ(DateForm(), before) << "the session's date form is put back";
        EXPECT_EQ(call.Reply(), "");
    }
}

TEST_F(KernelHelpers, ForcedIndexingSubmitsAJobOnlyWhenTheIndexIsOlderThanTheRecords) {
    ZdbShellDefDateform(5, "//");
    std::string before = DateForm();
    {
        Call call;
        // AUTHORS' index is older than its records in the fixture data, so a forced run submits a
        // job. The log shows the date form switched to "1,--" while working.
        EXPECT_EQ(call->Kernel().IndexDatabase("AUTHORS", true, false), ZDB_DONE);
        EXPECT_EQ(indexJobs, (std::vector<std::string>{"AUTHORS"}));
        std::string log = Call::Log();
        EXPECT_NE(log.find("Submitting index job for database \"AUTHORS\".\n"), std::string::npos);
        EXPECT_NE(log.find("New index date is \""), std::string::npos);
        EXPECT_NE(log.find("Setting date form to 1,--\n"), std::string::npos);
        EXPECT_EQ(DateForm(), before);
    }
    indexJobs.clear();
    // The job from the first call made the index current, so the same forced call now submits
    // nothing.
    Call call;
    EXPECT_EQ(call->Kernel().IndexDatabase("AUTHORS", true, false), ZDB_DONE);
    EXPECT_TRUE(indexJobs.empty()) << "the index is current now";
    std::string log = Call::Log();
    EXPECT_NE(log.find("Indexing of database \"AUTHORS\" is not required.\n"), std::string::npos);
    EXPECT_NE(log.find("Indexing aborted - not required.\n"), std::string::npos);
    EXPECT_EQ(DateForm(), before);
}

TEST_F(KernelHelpers, ForcedIndexingOfAMissingBaseSubmitsNothingAndSucceeds) {
    Call call;
    // Even with report set, a base whose status cannot be read is only logged, and the call
    // returns ZDB_DONE.
    EXPECT_EQ(call->Kernel().IndexDatabase("NOSUCH", true, true), ZDB_DONE);
    EXPECT_TRUE(indexJobs.empty());
    EXPECT_NE(Call::Log().find("Could not get base status for \"NOSUCH\".\n"), std::string::npos);
    EXPECT_EQ(call.Reply(), "");
}

TEST_F(KernelHelpers, AFailedIndexJobIsAFaultOnlyWhenReportIsSet) {
    UpdateRCS("SQL_LAZYINDEX", "0");
    UpdateRCS("SQL_BATCHINDEX", "1");
    {
        Call call;
        // Without report, the failed submission is logged and the call still returns ZDB_DONE.
        EXPECT_EQ(call->Kernel().IndexDatabase("NOSUCH", false, false), ZDB_DONE);
        EXPECT_EQ(call.Reply(), "");
        EXPECT_NE(Call::Log().find("Index job submission failed.\n"), std::string::npos);
    }
    Call call;
    EXPECT_EQ(call->Kernel().IndexDatabase("NOSUCH", false, true), ZDB_E_NO_BASE);
    FaultParts f = call.Fault();
    EXPECT_EQ(f.code, ZDB_E_NO_BASE);
    EXPECT_EQ(f.source, "ZdbBatchLoadIndex");
    EXPECT_EQ(f.context, "ZSQLFilter::IndexDatabase");
    EXPECT_EQ(call.Status(), ZDB_E_NO_BASE);
}

TEST_F(KernelHelpers, IndexingANameListIndexesEachNonEmptyElement) {
    Call call;
    // The names after "=" are split at commas and the empty one is skipped. Each remaining name
    // has its status read twice before its job is submitted, as the recorded calls show.
    EXPECT_EQ(call->Kernel().IndexDatabase("X=T1,,P1", true, false), ZDB_DONE);
    EXPECT_EQ(statusCalls, (std::vector<std::string>{"T1", "T1", "P1", "P1"}));
    EXPECT_EQ(indexJobs, (std::vector<std::string>{"T1", "P1"}));
    statusCalls.clear();
    // A list of only empty names returns 0 and makes no kernel call.
    EXPECT_EQ(call->Kernel().IndexDatabase("X=,,", true, false), 0) << "no element: code 0";
    EXPECT_TRUE(statusCalls.empty());
}

TEST_F(KernelHelpers, AListElementTooLongForATableNameIsRefusedNeverCut) {
    std::string longest(zsqllimits::kMaxTableName, 'A');
    std::string tooLong = longest + "B";
    {
        Call call;
        // Without report, the over-long name is skipped whole and the list goes on to T1.
        EXPECT_EQ(call->Kernel().IndexDatabase(("X=" + tooLong + ",T1").c_str(), true, false), ZDB_DONE);
        EXPECT_EQ(statusCalls, (std::vector<std::string>{"T1", "T1"}))
            << "the long name reaches no kernel call";
        EXPECT_EQ(call.Reply(), "");
    }
    statusCalls.clear();
    Call call;
    // With report, the over-long first name ends the call with ZDB_E_NAME_LONG before T1 is
    // reached.
    EXPECT_EQ(call->Kernel().IndexDatabase(("X=" + tooLong + ",T1").c_str(), true, true), ZDB_E_NAME_LONG);
    EXPECT_TRUE(statusCalls.empty()) << "report set: the first failure ends the list";
    EXPECT_EQ(call.Fault().code, ZDB_E_NAME_LONG);
    statusCalls.clear();
    // A name of exactly kMaxTableName characters passes unchanged to ZdbBaseStatus.
    EXPECT_EQ(call->Kernel().IndexDatabase(("X=" + longest).c_str(), true, false), ZDB_DONE);
    EXPECT_EQ(statusCalls, (std::vector<std::string>{longest}))
        << "a name of the longest length is handed on";
}

TEST_F(KernelHelpers, IndexReferencedDatabasesIndexesTheBasesTheRulesName) {
    Call call;
    // BOOKS has one rule, naming AUTHORS, so only AUTHORS is indexed; T1 has none, so nothing is.
    EXPECT_EQ(call->Kernel().IndexReferencedDatabases("BOOKS", false), ZDB_DONE);
    EXPECT_EQ(indexJobs, (std::vector<std::string>{"AUTHORS"}));
    std::string log = Call::Log();
    EXPECT_NE(log.find("There are 1 rules registered for BOOKS\n"), std::string::npos);
    EXPECT_NE(log.find("Indexing database AUTHORS...\n"), std::string::npos);
    EXPECT_EQ(call.Reply(), "");
    indexJobs.clear();
    EXPECT_EQ(call->Kernel().IndexReferencedDatabases("T1", false), ZDB_DONE);
    EXPECT_TRUE(indexJobs.empty());
}

TEST_F(KernelHelpers, IndexReferencedDatabasesOfAMissingBase) {
    {
        Call call;
        // Without report, the missing base returns ZDB_E_NO_BASE and is only logged; with report,
        // the same code comes with a fault.
        EXPECT_EQ(call->Kernel().IndexReferencedDatabases("NOSUCH", false), ZDB_E_NO_BASE);
        EXPECT_EQ(call.Reply(), "");
        EXPECT_NE(Call::Log().find("Could not obtain database specification record for NOSUCH\n"),
                  std::string::npos);
    }
    Call call;
    EXPECT_EQ(call->Kernel().IndexReferencedDatabases("NOSUCH", true), ZDB_E_NO_BASE);
    FaultParts f = call.Fault();
    EXPECT_EQ(f.code, ZDB_E_NO_BASE);
    EXPECT_EQ(f.source, "ZdbPutDefaultValue");
    EXPECT_EQ(f.context, "ZSQLFilter::IndexReferencedDatabases");
    EXPECT_EQ(call.Status(), ZDB_E_NO_BASE);
}

// ---- Record controls
// ----------------------------------------------------------------------------------------

TEST_F(KernelHelpers, CreateControlFaults) {
    struct Case {
        std::string table;
        int code;
        const char* context;
    };
    const Case cases[] = {
        {"NOSUCH", ZDB_E_NO_BASE, "ZdbSetBase"},
        {std::string(70, 'T'), ZDB_E_NAME_LONG, "ZdbSetBase"}, // refused, never set as its first 63
        {"", ZDB_E_NAME, "ZdbSetBase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        Call call;
        ZSQLControl control = 0;
        EXPECT_FALSE(call->Kernel().CreateControl(&control, c.table.c_str(), 1));
        // On failure the control stays 0, so the caller has nothing to delete.
        EXPECT_EQ(control, 0u);
        FaultParts f = call.Fault();
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.source, "ZSQLFilter::CreateControl");
        EXPECT_EQ(f.context, c.context);
        EXPECT_EQ(call.Status(), c.code);
    }
    Call call;
    ZSQLControl control = 0;
    EXPECT_TRUE(call->Kernel().CreateControl(&control, "T1", 1));
    EXPECT_NE(control, 0u);
    ZdbDeleteRecordControl(&control);
}

TEST_F(KernelHelpers, GetRecordInSearchPositionsOnAHitAndPastTheLastHitWritesNoFault) {
    Call call;
    ASSERT_TRUE(call->Kernel().SearchOpenDB("BOOKS"));
    ASSERT_EQ(call->Kernel().Find("BOOKS.AUTHOR=2"), ZDB_DONE);
    int set = call->Kernel().GetSearchSetNumber();
    ASSERT_GE(set, 1);

    ZSQLControl control = 0;
    int rid = 0;
    // Hit 1 of the search is record 2.
    ASSERT_TRUE(call->Kernel().GetRecordInSearch(&control, set, 1, 1, &rid));
    EXPECT_EQ(rid, 2);
    EXPECT_EQ(ReadItem(control, 2), "Book 02 by Borges");
    ZdbDeleteRecordControl(&control);

    // The second hit is record 7. The log reports write mode for the last argument 3 and sets
    // write access on BOOKS.
    ZarnRecord* record = call->Kernel().GetRecord(set, 2, 3);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetRid(), 7);
    EXPECT_EQ(record->GetSearchSetNumber(), set);
    delete record;
    std::string log = Call::Log();
    EXPECT_NE(log.find("Fetching record #2 from search " + std::to_string(set) + " in write mode.\n"),
              std::string::npos);
    EXPECT_NE(log.find("Write access set for database \"BOOKS\"\n"), std::string::npos);

    // Hit 99 is past the last hit, so GetRecordInSearch returns false and GetRecord returns
    // nullptr, and neither writes a fault.
    EXPECT_FALSE(call->Kernel().GetRecordInSearch(&control, set, 99, 1, &rid));
    EXPECT_EQ(control, 0u);
    EXPECT_EQ(call.Reply(), "") << "past the last hit is no fault";
    EXPECT_EQ(call->Kernel().GetRecord(set, 99, 1), nullptr);
    EXPECT_EQ(call.Reply(), "");

    // Set 4711 does not exist, so a ZDB_E_NO_SEARCH fault is written.
    EXPECT_FALSE(call->Kernel().GetRecordInSearch(&control, 4711, 1, 1, &rid));
    EXPECT_EQ(control, 0u);
    FaultParts f = call.Fault();
    EXPECT_EQ(f.code, ZDB_E_NO_SEARCH);
    EXPECT_EQ(f.context, "ZdbGetRecordInSearchRis");
}

// ---- Fetch keys
// ---------------------------------------------------------------------------------------------

TEST(FetchKeys, KeyText) {
    struct Case {
        const char* table;
        int record;
        int part;
        int field;
        const char* key;
    };
    // The table name is written as two lowercase hexadecimal digits per byte ("books" becomes
    // 626f6f6b73), then "-record-part-field" in decimal. A record of -1 gives a double dash, and
    // an empty or null name starts the key with its dash.
    const Case cases[] = {
        {"T1", 12, 0, 3, "5431-12-0-3"}, {"B\xE5", 1, 2, 14, "42e5-1-2-14"},       {"", 7, 0, 1, "-7-0-1"},
        {nullptr, 7, 0, 1, "-7-0-1"},    {"books", -1, 0, 0, "626f6f6b73--1-0-0"},
    };
    CStringBuffer out(16);
    for (const Case& c : cases) {
        // Setting "previous" before each call shows MakeFetchKey replaces the buffer's content.
        out.set("previous", -1);
        MakeFetchKey(out, c.table, c.record, c.part, c.field);
        EXPECT_STREQ(out.c_str(), c.key);
    }
    // A long name is written whole.
    std::string name(300, 'z');
    MakeFetchKey(out, name.c_str(), 1, 0, 1);
    // 300 bytes give 600 hex digits, plus the 6 characters of "-1-0-1".
    EXPECT_EQ(out.length(), 600 + 6);
}

TEST(FetchKeys, ParseReadsBackWhatMakeWrites) {
    struct Case {
        const char* table;
        int record;
        int part;
        int field;
    };
    // The largest int record id reads back unchanged.
    const Case cases[] = {{"T1", 12, 0, 3}, {"B\xE5", 1, 2, 14}, {"", 7, 0, 1}, {"books", 2147483647, 5, 0}};
    CStringBuffer key(16);
    for (const Case& c : cases) {
        MakeFetchKey(key, c.table, c.record, c.part, c.field);
        ZSQLFetchKey at;
        ASSERT_EQ(ParseFetchKey(key.c_str(), static_cast<size_t>(key.length()), at), ZSQLFetchKeyFault::None)
            << key.c_str();
        EXPECT_EQ(at.table, c.table);
        EXPECT_EQ(at.rid, c.record);
        EXPECT_EQ(at.part, c.part);
        EXPECT_EQ(at.field, c.field);
    }
}

TEST(FetchKeys, ParseEdges) {
    struct Case {
        std::string key;
        ZSQLFetchKeyFault fault;
        const char* table; // for None and RecordId
        int rid, part, field;
    };
    const std::string longest(2 * zsqllimits::kMaxTableName, 'a');
    // A name of 2 * kMaxTableName digits, a table name of full length, is accepted; two digits
    // more are invalid. Record ids of 0, empty or non-numeric give RecordId while the table is
    // still filled in. Numbers are read as %d reads them: blanks and a plus sign are allowed,
    // trailing text is ignored, and overflow stops at 2147483647.
    const Case cases[] = {
        {"5431", ZSQLFetchKeyFault::Invalid, "", 0, 0, 0},        // no dash
        {"5431-12", ZSQLFetchKeyFault::Invalid, "", 0, 0, 0},     // no part
        {"5431-12-0", ZSQLFetchKeyFault::Invalid, "", 0, 0, 0},   // no field
        {"54x1-12-0-3", ZSQLFetchKeyFault::Invalid, "", 0, 0, 0}, // not a hexadecimal digit
        {"5400-1-0-1", ZSQLFetchKeyFault::Invalid, "", 0, 0, 0},  // a NUL byte in the name
        {longest + "aa-1-0-1", ZSQLFetchKeyFault::Invalid, "", 0, 0, 0},
        {longest + "-1-0-1", ZSQLFetchKeyFault::None, nullptr, 1, 0, 1},
        {"5431-0-0-3", ZSQLFetchKeyFault::RecordId, "T1", 0, 0, 0},
        {"5431--5", ZSQLFetchKeyFault::RecordId, "T1", 0, 0, 0}, // an empty record id, checked first
        {"5431-x-0-3", ZSQLFetchKeyFault::RecordId, "T1", 0, 0, 0},
        {"543-1-0-3", ZSQLFetchKeyFault::None, "T\x03", 1, 0, 3},  // an odd digit ends in its own value
        {"5431- 7-+2-3x", ZSQLFetchKeyFault::None, "T1", 7, 2, 3}, // read as "%d" reads
        {"5431-99999999999-0-1", ZSQLFetchKeyFault::None, "T1", 2147483647, 0, 1},
        {"5431-1--4-1-2", ZSQLFetchKeyFault::None, "T1", 1, 0, 4}, // the field is read up to its end
    };
    for (const Case& c : cases) {
        ZSQLFetchKey at;
        EXPECT_EQ(ParseFetchKey(c.key.data(), c.key.size(), at), c.fault) << c.key;
        // For an invalid key the other fields are not compared.
        if (c.fault == ZSQLFetchKeyFault::Invalid) continue;
        // The long name of the full-length row is not compared.
        if (c.table != nullptr) {
            EXPECT_EQ(at.table, c.table) << c.key;
        }
        EXPECT_EQ(at.rid, c.rid) << c.key;
        EXPECT_EQ(at.part, c.part) << c.key;
        EXPECT_EQ(at.field, c.field) << c.key;
    }
    // Only the given length is read.
    ZSQLFetchKey at;
    // The length 10 covers "5431-1-0-3", so the "-tail" after it is never read.
    EXPECT_EQ(ParseFetchKey("5431-1-0-3-tail", 10, at), ZSQLFetchKeyFault::None);
    EXPECT_EQ(at.field, 3);
}

TEST(FetchKeys, ColumnTableName) {
    ZSQLColumnRef column("NOTES");
    ZARNFieldInfo info("FIELDTABLE", "NOTES", 3, 0, 1);
    CStringBuffer out(16);
    // The column's own table wins when set; otherwise the field info's table is used, and the
    // result is empty when neither is given.
    GetColumnTableName(out, &column, &info);
    EXPECT_STREQ(out.c_str(), "FIELDTABLE") << "a column without a table";
    column.SetTableName("T1");
    GetColumnTableName(out, &column, &info);
    EXPECT_STREQ(out.c_str(), "T1");
    GetColumnTableName(out, nullptr, &info);
    EXPECT_STREQ(out.c_str(), "FIELDTABLE");
    GetColumnTableName(out, nullptr, nullptr);
    EXPECT_STREQ(out.c_str(), "");
}

} // namespace
