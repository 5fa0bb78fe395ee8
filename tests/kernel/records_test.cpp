// Records: values checked and kept by type, the integrity the kernel owns (mandatory, unique and key
// fields, SERIAL numbers), positions of items and paragraphs, lines, binary values, part records, modes,
// deletion, and refusals of bad arguments.
#include "kernel_test_util.h"

using namespace zktest;

namespace {

// A base with one field of every type.
void CreateAllTypes() {
    // Fields are numbered in declaration order, 1 P through 7 S, and the tests address them by
    // these numbers. CreateBase marks every type except STRING as indexed, and TEXT as paragraphs.
    ASSERT_EQ(CreateBase("V", {{"P", "PHRASE"},
                               {"I", "INTEGER"},
                               {"N", "NUMBER"},
                               {"D", "DATE"},
                               {"T", "TIME"},
                               {"X", "TEXT"},
                               {"S", "STRING"}}),
              ZDB_DONE)
        << zk_last_error();
}

// Stores the control's record and reports, through the optional rid, the record number the kernel
// assigned or kept.
int32_t Store(ZdbHandle c, int32_t* rid = nullptr) {
    int32_t r = 0;
    int32_t rc = ZdbPutRecord(c, &r);
    if (rid) *rid = r;
    return rc;
}

} // namespace

TEST_F(KernelTest, ValuesAreCheckedAndKeptByType) {
    CreateAllTypes();
    const struct {
        int32_t field;
        const char* in;
        int32_t rc;
        const char* stored;
    } cases[] = {
        {1, "Ann & Bo", ZDB_DONE, "Ann & Bo"},
        {2, "42", ZDB_DONE, "42"},
        {2, " +007 ", ZDB_DONE, "7"},
        {2, "-12", ZDB_DONE, "-12"},
        {2, "12x", ZDB_E_INTEGER, nullptr},
        {2, "1.5", ZDB_E_INTEGER, nullptr},
        {2, "-", ZDB_E_INTEGER, nullptr},
        {2, "99999999999999999999", ZDB_E_INTEGER, nullptr},
        {3, "12.50", ZDB_DONE, "12.50"},
        {3, "+.5", ZDB_DONE, ".5"},
        {3, "-3", ZDB_DONE, "-3"},
        {3, "1.2.3", ZDB_E_NUMBER, nullptr},
        {3, "1e5", ZDB_E_NUMBER, nullptr},
        {3, ".", ZDB_E_NUMBER, nullptr},
        {4, "2015-03-07", ZDB_DONE, "2015-03-07"},
        {4, "2015-3-7", ZDB_DONE, "2015-03-07"},
        {4, "2016-02-29", ZDB_DONE, "2016-02-29"},
        {4, "2015-02-29", ZDB_E_DATE, nullptr}, // not a leap year
        {4, "2015-02-30", ZDB_E_DATE, nullptr},
        {4, "2015-13-01", ZDB_E_DATE, nullptr},
        {4, "2015-03", ZDB_E_DATE, nullptr},
        {4, "2015-03-07-1", ZDB_E_DATE, nullptr},
        {4, "yesterday", ZDB_E_DATE, nullptr},
        {5, "7:05", ZDB_DONE, "07:05:00"},
        {5, "23:59:59", ZDB_DONE, "23:59:59"},
        {5, "24:00", ZDB_E_TIME, nullptr},
        {5, "7:5", ZDB_E_TIME, nullptr},
        {5, "12:60:00", ZDB_E_TIME, nullptr},
        {5, "1:2:3:4", ZDB_E_TIME, nullptr},
        {6, "a paragraph", ZDB_DONE, "a paragraph"},
        {7, "bytes", ZDB_DONE, "bytes"},
    };
    // Each case gets a fresh write control, so a refused value is checked against an empty field.
    // A stored value is read back through a separate read control, which shows what storage kept,
    // normalised: " +007 " becomes "7", "+.5" becomes ".5", and "2015-3-7" becomes "2015-03-07".
    for (const auto& k : cases) {
        Control c("V", ZDB_MODE_WRITE);
        int32_t rc = SetValue(c, k.field, k.in);
        EXPECT_EQ(rc, k.rc) << k.field << " \"" << k.in << "\"";
        if (rc != ZDB_DONE) {
            EXPECT_EQ(Items(c, k.field), std::vector<std::string>{})
                << "a refused value leaves the field alone";
            continue;
        }
        int32_t rid = 0;
        ASSERT_EQ(Store(c, &rid), ZDB_DONE);
        Control r("V", ZDB_MODE_READ);
        ASSERT_EQ(ZdbGetRecordInBase(r, rid), ZDB_DONE);
        EXPECT_EQ(Items(r, k.field), std::vector<std::string>{k.stored}) << k.in;
    }
    Control c("V", ZDB_MODE_WRITE);
    // The message text of a code carries the details of the latest refusal: the field's name and
    // the offending value.
    EXPECT_EQ(SetValue(c, 2, "12x"), ZDB_E_INTEGER);
    EXPECT_EQ(Message(ZDB_E_INTEGER), "The value is not an integer: field I, value \"12x\".");
    // A PHRASE holds at most 1024 characters, so 1025 is refused. A NUMBER of 65 digits is refused
    // too.
    std::string longPhrase(1025, 'p'), okPhrase(1024, 'p'), longNumber(65, '1');
    EXPECT_EQ(SetValue(c, 1, longPhrase), ZDB_E_TOO_LONG);
    EXPECT_EQ(SetValue(c, 1, okPhrase), ZDB_DONE);
    EXPECT_EQ(SetValue(c, 3, longNumber), ZDB_E_TOO_LONG);
}

TEST_F(KernelTest, DatesTravelInTheSessionsDateForm) {
    CreateAllTypes();
    zk_freeze_clock(1427279445250); // March 2015: two-digit years are 1965..2064
    // Switches the session's date form, which is used both to parse input and to show items.
    // Afterwards ISO input such as 2015-03-07 is refused, and two-digit years fall in the frozen
    // clock's window: 15 and 64 go to the 2000s, 70 to the 1900s.
    ASSERT_EQ(ZdbShellDefDateform(11, ".."), ZDB_DONE);
    const struct {
        const char* in;
        int32_t rc;
        const char* out;
    } cases[] = {{"07.03.2015", ZDB_DONE, "07.03.2015"}, {"7.3.15", ZDB_DONE, "07.03.2015"},
                 {"7.3.70", ZDB_DONE, "07.03.1970"},     {"7.3.64", ZDB_DONE, "07.03.2064"},
                 {"2015-03-07", ZDB_E_DATE, nullptr},    {"31.04.2015", ZDB_E_DATE, nullptr}};
    for (const auto& k : cases) {
        Control c("V", ZDB_MODE_WRITE);
        ASSERT_EQ(SetValue(c, 4, k.in), k.rc) << k.in;
        if (k.rc != ZDB_DONE) continue;
        EXPECT_EQ(Items(c, 4), std::vector<std::string>{k.out}) << k.in;
    }
    // Stored as a calendar date: another form reads the same day in its own way.
    Control c("V", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(c, 4, "25.03.2015"), ZDB_DONE);
    // Switching the form after storing the value shows the same day differently, so the value is
    // kept as a date rather than as the typed text.
    ASSERT_EQ(ZdbShellDefDateform(14, "--"), ZDB_DONE);
    EXPECT_EQ(Items(c, 4), std::vector<std::string>{"25-MAR-2015"});
    ASSERT_EQ(SetValue(c, 4, "7-mar-2015"), ZDB_DONE);
    ASSERT_EQ(ZdbShellDefDateform(1, "--"), ZDB_DONE);
    EXPECT_EQ(Items(c, 4), std::vector<std::string>{"2015-03-07"});
}

TEST_F(KernelTest, MandatoryUniqueAndKeyFieldsAreEnforcedOnStore) {
    // ID is the key field, and the rows show it is enforced as both mandatory and unique. CODE is
    // unique, NAME is mandatory, and NO is SERIAL, which CreateBase also makes mandatory.
    ASSERT_EQ(CreateBase("U",
                         {{"ID", "INTEGER"},
                          {"CODE", "PHRASE", false, true},
                          {"NAME", "PHRASE", true},
                          {"NO", "INTEGER", false, false, false, true}},
                         "ID"),
              ZDB_DONE);
    struct Row {
        const char* id;
        const char* code;
        const char* name;
        int32_t rc;
    } rows[] = {
        {"1", "a", "first", ZDB_DONE},
        {"2", "b", "second", ZDB_DONE},
        {"1", "c", "same key", ZDB_E_UNIQUE},
        {"3", "A", "same code, other case", ZDB_E_UNIQUE},
        {"3", "c", nullptr, ZDB_E_MANDATORY},
        {nullptr, "d", "no key", ZDB_E_MANDATORY},
        {"3", nullptr, "no code is fine", ZDB_DONE},
        {"4", nullptr, "still fine", ZDB_DONE},
    };
    std::vector<int32_t> stored;
    for (const auto& r : rows) {
        Control c("U", ZDB_MODE_WRITE);
        // Only fields 1 to 3 are set; NO is always left empty so the kernel numbers it.
        const char* values[] = {r.id, r.code, r.name};
        for (int32_t f = 0; f < 3; ++f) {
            if (values[f]) {
                ASSERT_EQ(SetValue(c, f + 1, values[f]), ZDB_DONE);
            }
        }
        int32_t rid = 0;
        EXPECT_EQ(Store(c, &rid), r.rc) << (r.name ? r.name : "(no name)");
        // The rows also show two rules: unique values are compared without case ("A" clashes with
        // "a"), and an empty unique field clashes with nothing.
        if (r.rc == ZDB_DONE) stored.push_back(rid);
    }
    // Refused stores use up no record number; SERIAL numbers the stored records 1, 2, 3, 4.
    EXPECT_EQ(stored, (std::vector<int32_t>{1, 2, 3, 4}));
    // Each stored record's SERIAL value equals its record number here, because both started at 1
    // and advanced only on successful stores.
    for (int32_t rid : stored) {
        Control c("U", ZDB_MODE_READ);
        ASSERT_EQ(ZdbGetRecordInBase(c, rid), ZDB_DONE);
        EXPECT_EQ(Items(c, 4), std::vector<std::string>{std::to_string(rid)});
    }
    // Changing a record keeps its own values; taking another's fails; a given SERIAL value is kept.
    Control c("U", ZDB_MODE_WRITE);
    ASSERT_EQ(ZdbGetRecordInBase(c, 1), ZDB_DONE);
    ASSERT_EQ(SetValue(c, 3, "renamed"), ZDB_DONE);
    // Storing record 1 again with its own CODE "a" passes, because a record's own values are not
    // counted against it.
    EXPECT_EQ(Store(c), ZDB_DONE);
    ASSERT_EQ(SetValue(c, 2, "B"), ZDB_DONE);
    // "B" clashes with record 2's "b" because of the case-insensitive comparison, so the changed
    // record is refused.
    EXPECT_EQ(Store(c), ZDB_E_UNIQUE);
    EXPECT_EQ(Message(ZDB_E_UNIQUE), "The value exists already in a unique field: field CODE, value \"B\".");
    Control n("U", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(n, 1, "9"), ZDB_DONE);
    ASSERT_EQ(SetValue(n, 3, "numbered by hand"), ZDB_DONE);
    ASSERT_EQ(SetValue(n, 4, "100"), ZDB_DONE);
    // A SERIAL value given by hand (100) is kept as written.
    ASSERT_EQ(Store(n), ZDB_DONE);
    Control m("U", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(m, 1, "10"), ZDB_DONE);
    ASSERT_EQ(SetValue(m, 3, "after it"), ZDB_DONE);
    ASSERT_EQ(Store(m), ZDB_DONE);
    // The next automatic number continues after the hand-given 100, giving 101.
    EXPECT_EQ(Items(m, 4), std::vector<std::string>{"101"});
}

TEST_F(KernelTest, ItemPositionsReplaceAppendAndDelete) {
    CreateAllTypes();
    Control c("V", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(c, 1, "a", 1), ZDB_DONE);
    // Position 5 on a field holding one item appends it as item 2 rather than leaving a gap.
    ASSERT_EQ(SetValue(c, 1, "c", 5), ZDB_DONE); // past the end: appended
    ASSERT_EQ(SetValue(c, 1, "b", 2), ZDB_DONE);
    EXPECT_EQ(Items(c, 1), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(SetValue(c, 1, "c", 3), ZDB_DONE);
    EXPECT_EQ(Items(c, 1), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(SetValue(c, 1, "", 2), ZDB_DONE); // an empty value removes the item
    EXPECT_EQ(Items(c, 1), (std::vector<std::string>{"a", "c"}));
    ZdbHandle cursor = 0;
    // The cursor covers position 5 of a two-item field, so there is nothing to delete or read, and
    // ItemCount counts the items in the cursor's range, giving 0.
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 5), ZDB_DONE);
    EXPECT_EQ(ZdbDeleteItem(cursor), ZDB_E_POSITION);
    char buffer[16];
    int32_t length = sizeof buffer;
    EXPECT_EQ(ZdbGetItem(cursor, buffer, &length), ZDB_E_POSITION);
    int32_t count = -1;
    EXPECT_EQ(ZdbItemCount(cursor, &count), ZDB_DONE);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 1), ZDB_DONE);
    EXPECT_EQ(ZdbDeleteItem(cursor), ZDB_DONE);
    EXPECT_EQ(Items(c, 1), std::vector<std::string>{"c"});
    ASSERT_EQ(SetValue(c, 1, "whole", 0), ZDB_DONE); // position 0: the whole field
    EXPECT_EQ(Items(c, 1), std::vector<std::string>{"whole"});
    // A cursor over positions 0..0 covers the whole field, so deleting clears every item.
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 0), ZDB_DONE);
    EXPECT_EQ(ZdbDeleteItem(cursor), ZDB_DONE);
    EXPECT_EQ(Items(c, 1), std::vector<std::string>{});
    // The item must fit the buffer with its terminator.
    ASSERT_EQ(SetValue(c, 1, "0123456789"), ZDB_DONE);
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 1), ZDB_DONE);
    length = 10;
    EXPECT_EQ(ZdbGetItem(cursor, buffer, &length), ZDB_E_BUFFER);
    EXPECT_EQ(length, 11);
    length = 11;
    EXPECT_EQ(ZdbGetItem(cursor, buffer, &length), ZDB_DONE);
    EXPECT_EQ(length, 10);
    ZdbDeleteCursor(&cursor);
}

TEST_F(KernelTest, ItemsAreInsertedAndReadOneAfterTheOther) {
    CreateAllTypes();
    Control c("V", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(c, 1, "b"), ZDB_DONE);
    ZdbHandle cursor = 0;
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 1), ZDB_DONE);
    // After this insert "a" is item 1 and "b" is item 2. The later inserts at 0 and 9 append "d"
    // and "e", and the insert at 3 puts "c" in front of "d".
    EXPECT_EQ(ZdbInsertItem(cursor, "a", 1), ZDB_DONE); // in front of the item at the cursor
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 0), ZDB_DONE);
    EXPECT_EQ(ZdbInsertItem(cursor, "d", 1), ZDB_DONE); // position 0: appended
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 9), ZDB_DONE);
    EXPECT_EQ(ZdbInsertItem(cursor, "e", 1), ZDB_DONE); // past the end: appended
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 3), ZDB_DONE);
    EXPECT_EQ(ZdbInsertItem(cursor, "c", 1), ZDB_DONE);
    EXPECT_EQ(Items(c, 1), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // Zero length is refused: an empty item cannot be inserted.
    EXPECT_EQ(ZdbInsertItem(cursor, "", 0), ZDB_E_LENGTH); // an empty item is no item
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 2, 0, 1), ZDB_DONE);
    EXPECT_EQ(ZdbInsertItem(cursor, "x1", 2), ZDB_E_INTEGER); // checked by type
    // Reading: from position 0 the first item, then each next one, then no more with the cursor kept.
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 0), ZDB_DONE);
    std::vector<std::string> read;
    char buffer[8];
    int32_t length = sizeof buffer;
    // GetNextItem resets length to the item's size on each call, so the room must be restored
    // before the next one.
    while (ZdbGetNextItem(cursor, buffer, &length) == ZDB_DONE) {
        read.emplace_back(buffer, size_t(length));
        length = sizeof buffer;
    }
    EXPECT_EQ(read, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    length = sizeof buffer;
    EXPECT_EQ(ZdbGetNextItem(cursor, buffer, &length), ZDB_NO_MORE);
    // At the end the cursor stays on the last item read, which is why GetItem still yields "e".
    EXPECT_EQ(length, 0);
    length = sizeof buffer;
    EXPECT_EQ(ZdbGetItem(cursor, buffer, &length), ZDB_DONE);
    EXPECT_STREQ(buffer, "e");
    // A buffer too small leaves the cursor where it was; the next item replaces what the cursor points at.
    ASSERT_EQ(SetValue(c, 1, "0123456789", 9), ZDB_DONE);
    length = 4;
    EXPECT_EQ(ZdbGetNextItem(cursor, buffer, &length), ZDB_E_BUFFER);
    EXPECT_EQ(ZdbReplaceItem(cursor, "E", 1), ZDB_DONE);
    EXPECT_EQ(Items(c, 1), (std::vector<std::string>{"a", "b", "c", "d", "E", "0123456789"}));
    // A TEXT field inserts paragraphs.
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 6, 0, 0), ZDB_DONE);
    // In a TEXT field the blank line splits the text into the paragraphs "one" and "two". The
    // cursor at paragraph 2 then inserts "between" in front of "two".
    EXPECT_EQ(ZdbInsertItem(cursor, "one\n\ntwo", 8), ZDB_DONE);
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 6, 2, 0), ZDB_DONE);
    EXPECT_EQ(ZdbInsertItem(cursor, "between", 7), ZDB_DONE);
    EXPECT_EQ(Items(c, 6), (std::vector<std::string>{"one", "between", "two"}));
    ZdbDeleteCursor(&cursor);
    // Reading only: nothing is inserted.
    ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
    // Switching to READ on the same base keeps the loaded record, so a cursor can still be set,
    // but inserting is refused.
    ASSERT_EQ(ZdbSetBase(c, "V", ZDB_MODE_READ), ZDB_DONE);
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 1, 0, 1), ZDB_DONE);
    EXPECT_EQ(ZdbInsertItem(cursor, "z", 1), ZDB_E_READ_ONLY);
    ZdbDeleteCursor(&cursor);
}

TEST_F(KernelTest, AnErasedControlHoldsNothingUntilItIsBoundAgain) {
    Load("t1.fixture");
    Control c("T1", ZDB_MODE_WRITE);
    ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE);
    ZdbHandle cursor = 0;
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 2, 0, 1), ZDB_DONE);
    ASSERT_EQ(ZdbReplaceItem(cursor, "changed", 7), ZDB_DONE);
    // Erasing drops the control's base and its loaded record, but not its cursor. The cursor
    // reports ZDB_E_NOT_LOADED until the control is bound and loaded again, after which it works
    // unchanged.
    EXPECT_EQ(ZdbEraseRecordControl(c), ZDB_DONE);
    int32_t count = 0, rid = 0;
    EXPECT_EQ(ZdbItemCount(cursor, &count), ZDB_E_NOT_LOADED);
    EXPECT_EQ(ZdbPutRecord(c, &rid), ZDB_E_NO_BASE_SET);
    EXPECT_EQ(ZdbGetRecordInBase(c, 12), ZDB_E_NO_BASE_SET);
    ASSERT_EQ(ZdbSetBase(c, "T1", ZDB_MODE_READ), ZDB_DONE);
    ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE);
    EXPECT_NE(Items(c, 2), std::vector<std::string>{"changed"}); // the change was never stored
    EXPECT_EQ(ZdbItemCount(cursor, &count), ZDB_DONE);
    ZdbDeleteCursor(&cursor);
    // Erasing handle 0 is refused as a bad handle.
    EXPECT_EQ(ZdbEraseRecordControl(0), ZDB_E_HANDLE);
}

TEST_F(KernelTest, TextIsKeptAsParagraphsAndReadAsLines) {
    Load("t1.fixture");
    Control c("T1", ZDB_MODE_WRITE);
    ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE);
    EXPECT_EQ(Items(c, 3), (std::vector<std::string>{"Hello", "a < b"}));
    // Lines shows a blank line between paragraphs, which Items does not.
    EXPECT_EQ(Lines(c, 3), (std::vector<std::string>{"Hello", "", "a < b"}));
    const struct {
        const char* text;
        std::vector<std::string> paragraphs;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\ntwo", {"one\ntwo"}, {"one", "two"}},
        {"one\r\ntwo\r\n", {"one\ntwo"}, {"one", "two"}},
        {"a\n\nb\n\nc", {"a", "b", "c"}, {"a", "", "b", "", "c"}},
        {"a\n\n\nb", {"a", "", "b"}, {"a", "", "", "b"}},
        {"\na", {"", "a"}, {"", "a"}},
    };
    // The cases pin how text is split. A single newline stays inside a paragraph. CR LF reads as
    // LF, and a final line break is dropped. A run of three newlines yields an empty paragraph. A
    // leading newline yields an empty first paragraph.
    for (const auto& k : cases) {
        ASSERT_EQ(SetValue(c, 3, k.text), ZDB_DONE);
        EXPECT_EQ(Items(c, 3), k.paragraphs) << k.text;
        EXPECT_EQ(Lines(c, 3), k.lines) << k.text;
    }
    // Paragraph positions: replace the second paragraph, then read only it.
    ASSERT_EQ(SetValue(c, 3, "a\n\nb\n\nc"), ZDB_DONE);
    // The new second paragraph holds a single newline, so it stays one paragraph with two lines.
    ASSERT_EQ(SetValue(c, 3, "B1\nB2", 2), ZDB_DONE);
    EXPECT_EQ(Items(c, 3), (std::vector<std::string>{"a", "B1\nB2", "c"}));
    ZdbHandle cursor = 0;
    // A cursor on paragraph 2 reads only that paragraph's lines, then ZDB_NO_MORE.
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 3, 2, 0), ZDB_DONE);
    char line[64];
    int32_t length = sizeof line;
    ASSERT_EQ(ZdbGetLine(cursor, line, &length, sizeof line), ZDB_DONE);
    EXPECT_STREQ(line, "B1");
    length = sizeof line;
    ASSERT_EQ(ZdbGetLine(cursor, line, &length, sizeof line), ZDB_DONE);
    EXPECT_STREQ(line, "B2");
    length = sizeof line;
    EXPECT_EQ(ZdbGetLine(cursor, line, &length, sizeof line), ZDB_NO_MORE);
    int32_t count = 0;
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 3, 0, 0), ZDB_DONE);
    ASSERT_EQ(ZdbParaCount(cursor, &count), ZDB_DONE);
    EXPECT_EQ(count, 3);
    ZdbDeleteCursor(&cursor);
    // Stored and read back from storage.
    ASSERT_EQ(Store(c), ZDB_DONE);
    Control r("T1", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(r, 12), ZDB_DONE);
    // Read back from storage, the lines show the blank separators around the middle paragraph.
    EXPECT_EQ(Lines(r, 3), (std::vector<std::string>{"a", "", "B1", "B2", "", "c"}));
}

TEST_F(KernelTest, LongLinesComeInPiecesThatFitTheBuffer) {
    Load("t1.fixture");
    Control c("T1", ZDB_MODE_WRITE);
    std::string longLine(9000, 'x');
    longLine[8190] = 'y';
    ASSERT_EQ(SetValue(c, 3, longLine + "\nshort"), ZDB_DONE);
    // A room of 8192 holds 8191 bytes plus the terminator, so the 9000-byte line comes in two
    // pieces. The first is 8191 bytes and ends with the 'y' at index 8190; the second is 9000 −
    // 8191 = 809 bytes. Then comes "short".
    auto lines = Lines(c, 3, 8192);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 8191u);
    EXPECT_EQ(lines[0].back(), 'y');
    EXPECT_EQ(lines[1].size(), 809u);
    EXPECT_EQ(lines[0] + lines[1], longLine);
    EXPECT_EQ(lines[2], "short");
    ZdbHandle cursor = 0;
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 3, 0, 0), ZDB_DONE);
    char tiny[2];
    int32_t length = 1;
    // The room in length limits each piece, not the last argument. A room of 1 fits no byte beside
    // the terminator, so it is refused.
    EXPECT_EQ(ZdbGetLine(cursor, tiny, &length, 8192), ZDB_E_LENGTH);
    length = 2;
    ASSERT_EQ(ZdbGetLine(cursor, tiny, &length, 8192), ZDB_DONE); // one byte at a time still works
    EXPECT_EQ(length, 1);
    ZdbDeleteCursor(&cursor);
    std::string hugeParagraph(ZDB_MAX_ITEM + 1, 'z');
    // A paragraph one byte over ZDB_MAX_ITEM is refused.
    EXPECT_EQ(SetValue(c, 3, hugeParagraph), ZDB_E_TOO_LONG);
}

TEST_F(KernelTest, PutLineReplacesWithItsFirstWriteAndAppendsAfter) {
    Load("t1.fixture");
    Control c("T1", ZDB_MODE_WRITE);
    ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE);
    ZdbHandle cursor = 0;
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 3, 0, 0), ZDB_DONE);
    const char* parts[] = {"first line", "second line", "", "next paragraph"};
    for (const char* p : parts)
        ASSERT_EQ(ZdbPutLine(cursor, p, static_cast<int32_t>(std::strlen(p))), ZDB_DONE);
    ZdbDeleteCursor(&cursor);
    EXPECT_EQ(Items(c, 3), (std::vector<std::string>{"first line\nsecond line", "next paragraph"}));
    // The whole text in one piece, as SET OBJECT writes it: a second SET OBJECT replaces, never appends.
    for (int i = 0; i < 2; ++i) {
        // Each round opens a new cursor, so its single PutLine is again a first write and
        // replaces; both rounds read the same three lines.
        ASSERT_EQ(ZdbSetCursor(&cursor, c, 3, 0, 0), ZDB_DONE);
        const char text[] = "Hello\r\n\r\na < b\r\n";
        ASSERT_EQ(ZdbPutLine(cursor, text, sizeof text - 1), ZDB_DONE);
        ZdbDeleteCursor(&cursor);
        EXPECT_EQ(Lines(c, 3), (std::vector<std::string>{"Hello", "", "a < b"}));
    }
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 3, 0, 0), ZDB_DONE);
    EXPECT_EQ(ZdbPutLine(cursor, nullptr, 3), ZDB_E_NULL);
    // A negative length is refused.
    EXPECT_EQ(ZdbPutLine(cursor, "x", -1), ZDB_E_LENGTH);
    ZdbDeleteCursor(&cursor);
}

TEST_F(KernelTest, BinaryValuesAreWrittenAndReadInBlocks) {
    Load("t1.fixture");
    Control c("T1", ZDB_MODE_WRITE);
    ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE);
    ZdbHandle cursor = 0;
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 4, 0, 0), ZDB_DONE);
    int32_t size = 0;
    ASSERT_EQ(ZdbGetBlobSize(cursor, &size), ZDB_DONE);
    EXPECT_EQ(size, 3);
    char bytes[20000];
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<char>(i * 7);
    // The first block written through a cursor replaces the old 3-byte value, and later blocks
    // append: 8192 + 8192 + 3616 = 20000 bytes.
    ASSERT_EQ(ZdbPutBlobBlock(cursor, 8192, bytes), ZDB_DONE); // replaces abc
    ASSERT_EQ(ZdbPutBlobBlock(cursor, 8192, bytes + 8192), ZDB_DONE);
    ASSERT_EQ(ZdbPutBlobBlock(cursor, sizeof bytes - 16384, bytes + 16384), ZDB_DONE);
    ASSERT_EQ(Store(c), ZDB_DONE);
    Control r("T1", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(r, 12), ZDB_DONE);
    ZdbHandle rc = 0;
    ASSERT_EQ(ZdbSetCursor(&rc, r, 4, 0, 0), ZDB_DONE);
    ASSERT_EQ(ZdbGetBlobSize(rc, &size), ZDB_DONE);
    ASSERT_EQ(size, 20000);
    std::vector<char> back(size + 10);
    int32_t got = size + 10;
    // Block positions start at 1. The room is 10 bytes larger than the size, and got comes back as
    // the 20000 bytes actually read.
    ASSERT_EQ(ZdbGetBlobBlock(rc, 1, size, back.data(), &got), ZDB_DONE);
    EXPECT_EQ(got, size);
    EXPECT_EQ(std::memcmp(back.data(), bytes, sizeof bytes), 0);
    got = 10; // room for 10 of the 100 asked
    // Start 19991 is the 1-based position of bytes[19990]. The room of 10, not the 100 asked,
    // limits the result to the last 10 bytes.
    ASSERT_EQ(ZdbGetBlobBlock(rc, 19991, 100, back.data(), &got), ZDB_DONE);
    EXPECT_EQ(got, 10);
    EXPECT_EQ(std::memcmp(back.data(), bytes + 19990, 10), 0);
    got = 100;
    // A start past the end is not an error: it reads 0 bytes.
    ASSERT_EQ(ZdbGetBlobBlock(rc, 30000, 100, back.data(), &got), ZDB_DONE);
    EXPECT_EQ(got, 0);
    // Start 0 is outside the 1-based range.
    EXPECT_EQ(ZdbGetBlobBlock(rc, 0, 1, back.data(), &got), ZDB_E_ARGUMENT);
    EXPECT_EQ(ZdbPutBlobBlock(rc, 3, "abc"), ZDB_E_READ_ONLY);
    ZdbDeleteCursor(&rc);
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 2, 0, 0), ZDB_DONE);
    // Field 2 is not binary, so block writes to it are refused.
    EXPECT_EQ(ZdbPutBlobBlock(cursor, 3, "abc"), ZDB_E_NOT_BINARY);
    ZdbDeleteCursor(&cursor);
    // Record 13 has no binary value: its size is 0.
    ASSERT_EQ(ZdbGetRecordInBase(r, 13), ZDB_DONE);
    ASSERT_EQ(ZdbSetCursor(&rc, r, 4, 0, 0), ZDB_DONE);
    ASSERT_EQ(ZdbGetBlobSize(rc, &size), ZDB_DONE);
    EXPECT_EQ(size, 0);
    ZdbDeleteCursor(&rc);
}

TEST_F(KernelTest, PartRecordsHoldTheirOwnItems) {
    Load("p1.fixture");
    Control c("P1", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(c, 1), ZDB_DONE);
    int32_t parts = 0;
    ASSERT_EQ(ZdbPartCount(c, &parts), ZDB_DONE);
    EXPECT_EQ(parts, 3);
    // With no part chosen, part fields read from part 1. After Items chooses part 3 the control
    // stays on it, so the next call without a part reads "End".
    EXPECT_EQ(Items(c, 3), std::vector<std::string>{"Beginning"}); // no part chosen: part 1
    EXPECT_EQ(Items(c, 3, 3), std::vector<std::string>{"End"});
    EXPECT_EQ(Items(c, 3), std::vector<std::string>{"End"}); // then the control's current part
    EXPECT_EQ(Items(c, 3, 1), std::vector<std::string>{"Beginning"});
    EXPECT_EQ(Items(c, 2, 2), std::vector<std::string>{"Three chapters"}); // head fields ignore the part
    ZdbHandle cursor = 0;
    // A read control cannot move to a part past the last (4 of 3) or to part 0, and the cursor is
    // left at 0.
    EXPECT_EQ(ZdbSetRecordPart(&cursor, c, 4), ZDB_E_NO_PART); // reading: no new parts
    EXPECT_EQ(ZdbSetRecordPart(&cursor, c, 0), ZDB_E_NO_PART);
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(ZdbGetRecordInBase(c, 2), ZDB_DONE);
    ASSERT_EQ(ZdbPartCount(c, &parts), ZDB_DONE);
    EXPECT_EQ(parts, 0);
    // Record 2 has no parts, so its part field reads as empty.
    EXPECT_EQ(Items(c, 3), std::vector<std::string>{}); // a part field of a record without parts is empty
    // Writing adds a part after the last one and changes one part only.
    Control w("P1", ZDB_MODE_WRITE);
    ASSERT_EQ(ZdbGetRecordInBase(w, 1), ZDB_DONE);
    // On a write control, part 4 (one past the last of 3) is added. Part 6 would leave a gap, so
    // it is refused.
    ASSERT_EQ(SetValue(w, 3, "Epilogue", 0, 4), ZDB_DONE);
    ASSERT_EQ(SetValue(w, 3, "Middle, revised", 0, 2), ZDB_DONE);
    EXPECT_EQ(SetValue(w, 3, "Gap", 0, 6), ZDB_E_NO_PART);
    ASSERT_EQ(Store(w), ZDB_DONE);
    ASSERT_EQ(ZdbGetRecordInBase(c, 1), ZDB_DONE);
    ASSERT_EQ(ZdbPartCount(c, &parts), ZDB_DONE);
    EXPECT_EQ(parts, 4);
    std::vector<std::string> chapters;
    for (int32_t p = 1; p <= 4; ++p)
        chapters.push_back(Items(c, 3, p).at(0));
    EXPECT_EQ(chapters, (std::vector<std::string>{"Beginning", "Middle, revised", "End", "Epilogue"}));
    // A mandatory part field must be filled in every part.
    ASSERT_EQ(CreateBase("P2", {{"ID", "INTEGER"}, {"LINE", "PHRASE", true, false, true}}), ZDB_DONE);
    Control p2("P2", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(p2, 1, "1"), ZDB_DONE);
    ASSERT_EQ(SetValue(p2, 2, "one", 0, 1), ZDB_DONE);
    // Choosing part 2 creates it empty; the returned cursor is released at once, but the empty
    // part stays, so the store fails until part 2's LINE is filled.
    ASSERT_EQ(ZdbSetRecordPart(&cursor, p2, 2), ZDB_DONE);
    ZdbDeleteCursor(&cursor);
    EXPECT_EQ(Store(p2), ZDB_E_MANDATORY);
    EXPECT_EQ(Message(ZDB_E_MANDATORY), "A mandatory field is empty: field LINE of part 2.");
    ASSERT_EQ(SetValue(p2, 2, "two", 0, 2), ZDB_DONE);
    EXPECT_EQ(Store(p2), ZDB_DONE);
}

TEST_F(KernelTest, ModesDecideWhatAControlMayChange) {
    Load("t1.fixture");
    Control r("T1", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(r, 12), ZDB_DONE);
    EXPECT_EQ(SetValue(r, 2, "x"), ZDB_E_READ_ONLY);
    EXPECT_EQ(Store(r), ZDB_E_READ_ONLY);
    EXPECT_EQ(ZdbDeleteRecordInBase(r), ZDB_E_READ_ONLY);
    // Switching the mode on the same base keeps the loaded record, as updates through a search do.
    ASSERT_EQ(ZdbSetBase(r, "t1", ZDB_MODE_WRITE), ZDB_DONE);
    ASSERT_EQ(SetValue(r, 2, "changed"), ZDB_DONE);
    int32_t rid = 0;
    ASSERT_EQ(Store(r, &rid), ZDB_DONE);
    EXPECT_EQ(rid, 12);
    // Any access value but reading asks to write.
    for (int32_t mode : {2, 0, -1})
        EXPECT_EQ(ZdbSetBase(r, "T1", mode), ZDB_DONE) << mode;
    EXPECT_EQ(Store(r), ZDB_DONE);
    // Another base drops it.
    Load("p1.fixture");
    // After the switch to P1 no record is loaded from T1, and the part count reads 0 rather than
    // failing.
    ASSERT_EQ(ZdbSetBase(r, "P1", ZDB_MODE_READ), ZDB_DONE);
    int32_t parts = -1;
    ASSERT_EQ(ZdbPartCount(r, &parts), ZDB_DONE);
    EXPECT_EQ(parts, 0);
    ZdbHandle bare = 0;
    ASSERT_EQ(ZdbCreateRecordControl(&bare), ZDB_DONE);
    EXPECT_EQ(ZdbGetRecordInBase(bare, 12), ZDB_E_NO_BASE_SET);
    EXPECT_EQ(ZdbPutRecord(bare, nullptr), ZDB_E_NO_BASE_SET);
    // A control never bound to a base fails with ZDB_E_NO_BASE_SET for reading and storing, and
    // with ZDB_E_NOT_LOADED for the part count.
    EXPECT_EQ(ZdbPartCount(bare, &parts), ZDB_E_NOT_LOADED);
    ZdbDeleteRecordControl(&bare);
}

TEST_F(KernelTest, ReleasingAControlReleasesItsCursors) {
    Load("t1.fixture");
    ZdbHandle control = 0, other = 0, cursor = 0, kept = 0;
    ASSERT_EQ(ZdbCreateRecordControl(&control), ZDB_DONE);
    ASSERT_EQ(ZdbCreateRecordControl(&other), ZDB_DONE);
    ASSERT_EQ(ZdbSetBase(control, "T1", ZDB_MODE_READ), ZDB_DONE);
    ASSERT_EQ(ZdbSetBase(other, "T1", ZDB_MODE_READ), ZDB_DONE);
    ASSERT_EQ(ZdbGetRecordInBase(control, 12), ZDB_DONE);
    ASSERT_EQ(ZdbGetRecordInBase(other, 12), ZDB_DONE);
    ASSERT_EQ(ZdbSetCursor(&cursor, control, 3, 0, 0), ZDB_DONE);
    ASSERT_EQ(ZdbSetCursor(&kept, other, 3, 0, 0), ZDB_DONE);
    // The count covers both controls and both cursors.
    EXPECT_EQ(zk_live_handles(), 4);
    ASSERT_EQ(ZdbDeleteRecordControl(&control), ZDB_DONE); // as an object fetch leaves its cursor
    // Deleting a control releases it together with its cursor, so two handles are left.
    EXPECT_EQ(zk_live_handles(), 2);
    int32_t count = 0;
    EXPECT_EQ(ZdbParaCount(cursor, &count), ZDB_E_HANDLE);
    // The cursor's handle is invalid now even for deleting it; the variable still holds its stale
    // value.
    EXPECT_EQ(ZdbDeleteCursor(&cursor), ZDB_E_HANDLE);
    // The other control's cursor is unaffected and still reads its two paragraphs.
    EXPECT_EQ(ZdbParaCount(kept, &count), ZDB_DONE);
    EXPECT_EQ(count, 2);
    ZdbDeleteCursor(&kept);
    ZdbDeleteRecordControl(&other);
}

TEST_F(KernelTest, DeletedRecordsAreGoneForEveryControl) {
    Load("t1.fixture");
    Control d("T1", ZDB_MODE_DELETE);
    Control w("T1", ZDB_MODE_WRITE);
    ASSERT_EQ(ZdbGetRecordInBase(d, 12), ZDB_DONE);
    ASSERT_EQ(ZdbGetRecordInBase(w, 12), ZDB_DONE);
    ASSERT_EQ(ZdbDeleteRecordInBase(d), ZDB_DONE);
    // After the delete, the control holds no record, so a second delete fails with
    // ZDB_E_NOT_LOADED.
    EXPECT_EQ(ZdbDeleteRecordInBase(d), ZDB_E_NOT_LOADED);
    EXPECT_EQ(ZdbGetRecordInBase(d, 12), ZDB_E_NO_RECORD);
    // The write control still holds its copy of record 12 and accepts values. Storing it fails
    // because the record is gone.
    ASSERT_EQ(SetValue(w, 2, "too late"), ZDB_DONE);
    EXPECT_EQ(Store(w), ZDB_E_NO_RECORD); // never resurrected by another control's store
    EXPECT_EQ(ZdbDeleteRecordInBase(w), ZDB_E_NO_RECORD);
    int32_t number = 0;
    char name[64];
    ASSERT_EQ(ZdbBaseInfo("T1", ZDB_INFO_EXISTS, name, &number), ZDB_DONE);
    // The base itself is still reported by ZDB_INFO_EXISTS after the record is deleted.
    EXPECT_EQ(number, 1);
    // Record numbers are never reused.
    Control n("T1", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(n, 1, "9"), ZDB_DONE);
    int32_t rid = 0;
    ASSERT_EQ(Store(n, &rid), ZDB_DONE);
    // The new record gets 14, not the freed 12.
    EXPECT_EQ(rid, 14);
    // Record numbers 0 and below never name a record.
    EXPECT_EQ(ZdbGetRecordInBase(n, 0), ZDB_E_NO_RECORD);
    EXPECT_EQ(ZdbGetRecordInBase(n, -5), ZDB_E_NO_RECORD);
}

TEST_F(KernelTest, BadArgumentsGetEvenCodes) {
    Load("t1.fixture");
    Control c("T1", ZDB_MODE_WRITE);
    ZdbHandle cursor = 0;
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 2, 0, 0), ZDB_DONE);
    char buffer[16];
    int32_t n = 16;
    const struct {
        const char* call;
        int32_t rc;
        int32_t expected;
    } cases[] = {
        {"CreateRecordControl(NULL)", ZdbCreateRecordControl(nullptr), ZDB_E_NULL},
        {"DeleteRecordControl(NULL)", ZdbDeleteRecordControl(nullptr), ZDB_E_NULL},
        {"SetBase(NULL)", ZdbSetBase(c, nullptr, 1), ZDB_E_NULL},
        {"SetBase(long name)", ZdbSetBase(c, std::string(300, 'B').c_str(), 1), ZDB_E_NAME_LONG},
        {"SetCursor(NULL)", ZdbSetCursor(nullptr, c, 1, 0, 0), ZDB_E_NULL},
        {"SetCursor(field 0)", ZdbSetCursor(&cursor, c, 0, 0, 0), ZDB_E_NO_FIELD},
        {"SetCursor(negative)", ZdbSetCursor(&cursor, c, 1, -1, 0), ZDB_E_ARGUMENT},
        {"SetRecordPart(NULL)", ZdbSetRecordPart(nullptr, c, 1), ZDB_E_NULL},
        {"ItemCount(NULL)", ZdbItemCount(cursor, nullptr), ZDB_E_NULL},
        {"GetItem(NULL)", ZdbGetItem(cursor, nullptr, &n), ZDB_E_NULL},
        {"GetLine(NULL)", ZdbGetLine(cursor, buffer, nullptr, 16), ZDB_E_NULL},
        {"ReplaceItem(negative)", ZdbReplaceItem(cursor, "x", -1), ZDB_E_LENGTH},
        {"ReplaceItem(NULL)", ZdbReplaceItem(cursor, nullptr, 1), ZDB_E_NULL},
        {"PutBlobBlock(negative)", ZdbPutBlobBlock(cursor, -1, "x"), ZDB_E_LENGTH},
        {"GetBlobBlock(negative)", ZdbGetBlobBlock(cursor, 1, -1, buffer, &n), ZDB_E_LENGTH},
        {"GetBlobSize(NULL)", ZdbGetBlobSize(cursor, nullptr), ZDB_E_NULL},
        {"PartCount(NULL)", ZdbPartCount(c, nullptr), ZDB_E_NULL},
        {"CheckField(NULL)", ZdbCheckField(c, buffer, nullptr, &n, &n), ZDB_E_NULL},
        {"BaseInfo(NULL)", ZdbBaseInfo(nullptr, 2, buffer, &n), ZDB_E_NULL},
        {"BaseInfo(long)", ZdbBaseInfo(std::string(60, 'B').c_str(), 2, buffer, &n), ZDB_E_NAME_LONG},
        {"CheckBase(mode)", ZdbCheckBase("T1", 2), ZDB_E_ARGUMENT},
        {"GetIntegrityRules(NULL)", ZdbGetIntegrityRules(nullptr), ZDB_E_NULL},
        {"GetDbAccess(NULL)", ZdbGetDbAccess(nullptr, nullptr), ZDB_E_NULL},
        {"BatchLoadIndex(NULL)", ZdbBatchLoadIndex(2, nullptr, ""), ZDB_E_NULL},
        {"Deallocate(NULL)", ZdbDeallocate(nullptr), ZDB_E_NULL},
        {"Deallocate(foreign)", ZdbDeallocate(buffer), ZDB_E_HANDLE},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.rc, k.expected) << k.call;
    // The cursor set up at the start is still released here, after all the refused calls.
    ZdbDeleteCursor(&cursor);
}
