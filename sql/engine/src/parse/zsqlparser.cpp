// Support functions of the grammar actions: error reports into the call's parse messages, and the
// factories that build literals, column references, function references and subquery predicates.
// Everything here is called while one statement is parsed, on the caller's thread.
#include "zsqlparser.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "zdbsrtl64.h"
#include "zsqlnodes.h"
#include "zsqlobjectfile.h"
#include "zsqlstatementparser.h"

// Reports are dropped when there is no scanner or the scanner carries no statement parser;
// otherwise the variadic arguments are passed on as a va_list to be formatted against format.
void parseError(void* scanner, const char* format, ...) {
    ZSQLStatementParser* parser = scanner ? zsqlget_extra(scanner) : nullptr;
    if (!parser) return;
    va_list args;
    va_start(args, format);
    parser->AppendParseError(format, args);
    va_end(args);
}

// A new list whose single element is name.
ZSQLList<ZSQLChar*>* newCharList(ZSQLChar* name) {
    auto* list = new ZSQLList<ZSQLChar*>();
    list->append(name);
    return list;
}

// The name nodes given to this function and to the two-part and three-part forms are consumed.
// Each is deleted once its text has been handed to the reference, so callers must not touch them
// afterwards.
ZSQLColumnRef* newColumnRef1(ZSQLChar* column, int subfield) {
    ZSQLColumnRef* ref = newColumnRefFromName(column->GetTextPtr());
    ref->SetSubfield(subfield);
    zsqlDelete(column);
    return ref;
}

ZSQLColumnRef* newColumnRef2(ZSQLChar* table, ZSQLChar* column, int subfield) {
    ZSQLColumnRef* ref = newColumnRefFromName(column->GetTextPtr());
    ref->SetTableName(table->GetTextPtr());
    ref->SetSubfield(subfield);
    zsqlDelete(table);
    zsqlDelete(column);
    return ref;
}

ZSQLColumnRef* newColumnRef3(ZSQLChar* qualifier, ZSQLChar* table, ZSQLChar* column, int subfield) {
    ZSQLColumnRef* ref = newColumnRefFromName(column->GetTextPtr());
    ref->SetQualifier(qualifier->GetTextPtr());
    ref->SetTableName(table->GetTextPtr());
    ref->SetSubfield(subfield);
    zsqlDelete(qualifier);
    zsqlDelete(table);
    zsqlDelete(column);
    return ref;
}

ZSQLColumnRef* newColumnRefFromName(const char* text) {
    auto* ref = new ZSQLColumnRef();
    ref->SetColumnName(text);
    return ref;
}

ZSQLScalar* newLiteralSelect(ZSQLStmtSelect* select) {
    auto* literal = new ZSQLLiteralSelect();
    literal->SetSelect(select);
    return literal;
}

ZSQLChar* newCharLiteral(const char* text) {
    auto* literal = new ZSQLChar();
    literal->SetValue(text);
    return literal;
}

ZSQLChar* newEmptyCharLiteral() {
    return new ZSQLChar();
}

ZSQLScalar* newNullLiteral() {
    auto* literal = new ZSQLChar();
    literal->SetNull(true);
    return literal;
}

ZSQLScalar* newBoolLiteral(bool value) {
    return new ZSQLBoolean(value);
}

namespace {
constexpr const char* kIntLimitDigits = "2147483648";
}

// INT32_MIN is stored as the digits of its magnitude rather than as a value, and
// isUnsignedIntLimit later recognises exactly this text. For example, newIntLiteral(-2147483648)
// gives the text 2147483648, and isUnsignedIntLimit returns true for it.
ZSQLInt* newIntLiteral(int32_t value) {
    auto* literal = new ZSQLInt();
    if (value == INT32_MIN)
        literal->SetText(kIntLimitDigits);
    else
        literal->SetValue(value);
    return literal;
}

bool isUnsignedIntLimit(const ZSQLScalar* literal) {
    const auto* number = dynamic_cast<const ZSQLInt*>(literal);
    return number != nullptr && std::strcmp(number->GetTextPtr(), kIntLimitDigits) == 0;
}

// Decided by dynamic type: int and float nodes count, and every other scalar does not.
bool isNumberLiteral(const ZSQLScalar* literal) {
    return dynamic_cast<const ZSQLInt*>(literal) != nullptr ||
           dynamic_cast<const ZSQLFloat*>(literal) != nullptr;
}

ZSQLNumeric* newLongIntegerLiteral(const char* digits) {
    auto* literal = new ZSQLNumeric();
    literal->SetText(digits);
    return literal;
}

ZSQLFloat* newFloatLiteral(double value) {
    auto* literal = new ZSQLFloat();
    literal->SetValue(value);
    return literal;
}

ZSQLScalar* newDateLiteral(const char* text) {
    auto* date = new ZSQLDate();
    // No text gives a NULL date. Text that SetDateText rejects frees the node and returns NULL, so
    // the grammar action must test for NULL.
    if (!text) {
        date->SetNull(true);
        return date;
    }
    if (!date->SetDateText(text)) {
        zsqlDelete(date);
        return nullptr;
    }
    return date;
}

namespace {

// The kernel's answer for the current date or time. The buffer is cleared first and always ends in a
// NUL, so a failed call gives an empty text rather than whatever the buffer held.
constexpr int kDateTimeBuffer = 64;

void currentDateTimeText(int32_t (*call)(char*, int32_t*), char (&buffer)[kDateTimeBuffer]) {
    std::memset(buffer, 0, sizeof buffer);
    // The call is told the full buffer size through length; any length it writes back is not read.
    int32_t length = kDateTimeBuffer;
    call(buffer, &length);
    buffer[kDateTimeBuffer - 1] = '\0';
}

} // namespace

// Kind 1 gives the date, 2 the time, and 3 the date, one space and the time. Any other kind yields
// a ZSQLChar with nothing set.
ZSQLChar* newCurrentDateTime(int kind) {
    char date[kDateTimeBuffer];
    char time[kDateTimeBuffer];
    auto* literal = new ZSQLChar();
    if (kind == 1) {
        currentDateTimeText(ZdbCurrentDate, date);
        literal->SetValue(date);
    } else if (kind == 2) {
        currentDateTimeText(ZdbCurrentTime, time);
        literal->SetValue(time);
    } else if (kind == 3) {
        currentDateTimeText(ZdbCurrentDate, date);
        currentDateTimeText(ZdbCurrentTime, time);
        CStringBuffer text;
        text.append(date).append(" ").append(time);
        literal->SetText(text);
    }
    return literal;
}

// When the parser has a statement timestamp, its text is copied into a fresh literal. Without a
// scanner, a parser or a timestamp, the clock is read now, as in kind 3.
ZSQLChar* newCurrentTimestamp(void* scanner) {
    ZSQLStatementParser* parser = scanner ? zsqlget_extra(scanner) : nullptr;
    ZSQLChar* timestamp = parser ? parser->GetStatementTimestamp() : nullptr;
    if (!timestamp) return newCurrentDateTime(3);
    return newCharLiteral(timestamp->GetTextPtr());
}

ZSQLFunctionRef* setFunctionArgument(ZSQLFunctionRef* function, ZSQLScalar* argument) {
    function->SetArgument(argument);
    return function;
}

ZSQLFunctionRef* newCount(ZSQLScalar* argument, bool distinct) {
    ZSQLFunctionRef* count = newCountRef();
    count->SetDistinct(distinct);
    count->SetArgument(argument);
    return count;
}

namespace {

ZSQLVListFunctionRef* newValueListRef(ZSQLColumnRef* column, const char* separator) {
    auto* list = new ZSQLVListFunctionRef();
    list->SetArgument(column);
    list->SetSeparator(separator);
    return list;
}

} // namespace

// The three overloads share newValueListRef: one has no limit, one sets a count, and one sets a
// first..last range.
ZSQLFunctionRef* newValueList(ZSQLColumnRef* column, const char* separator) {
    return newValueListRef(column, separator);
}

ZSQLFunctionRef* newValueList(ZSQLColumnRef* column, const char* separator, int32_t count) {
    ZSQLVListFunctionRef* list = newValueListRef(column, separator);
    list->SetCount(count);
    return list;
}

ZSQLFunctionRef* newValueList(ZSQLColumnRef* column, const char* separator, int32_t first, int32_t last) {
    ZSQLVListFunctionRef* list = newValueListRef(column, separator);
    list->SetRange(first, last);
    return list;
}

ZSQLChar* newFileLiteral(const char* path) {
    CStringBuffer file;
    // path[1] is read only when path[0] is a backslash. For example, \\srv\share\a.txt becomes
    // \\?\UNC\srv\share\a.txt; a drive-letter or relative path is kept unchanged.
    if (path[0] == '\\' && path[1] == '\\') {
        // A network path \\server\share\f is named in its long form \\?\UNC\server\share\f.
        file.append("\\\\?\\UNC\\").append(path + 2);
    } else {
        file.append(path);
    }
    // Whether a file exists may only be told about names inside the server's object directory: any other
    // name is taken as it stands, and executing the statement refuses it with the same answer whether or
    // not the file is there.
    if (ZSQLOpenObjectFile(file.c_str(), nullptr) == ZSQLObjectFile::Missing) return nullptr;
    // Every answer other than Missing reaches this point, so the literal may name a file outside
    // the object directory. Its text is the name as rewritten above.
    auto* literal = new ZSQLChar();
    literal->SetText(file);
    return literal;
}

// Takes ownership of left and query. Either the query is deleted and left goes into a comparison
// with the folded constant, or both go into a subselect node.
ZSQLCondition* newSubselectPredicate(ZSQLScalar* left, int32_t op, ZSQLStmtSelect* query) {
    ZSQLScalar* literal = nullptr;
    ZSQLScalar* first = query->GetSelectItem(0);
    // A SELECT of one constant is that constant; a UNION chain keeps its members.
    if (first && query->GetTableCount() == 0 && query->UnionDepth() == 0) {
        if (auto* i = dynamic_cast<ZSQLInt*>(first)) {
            // The item is copied because query is deleted below.
            literal = new ZSQLInt(*i);
        } else if (auto* f = dynamic_cast<ZSQLFloat*>(first)) {
            literal = new ZSQLFloat(*f);
        } else if (auto* b = dynamic_cast<ZSQLBoolean*>(first)) {
            literal = new ZSQLBoolean(*b);
        } else if (auto* c = dynamic_cast<ZSQLChar*>(first)) {
            literal = new ZSQLChar(*c);
        } else if (auto* d = dynamic_cast<ZSQLDate*>(first)) {
            literal = new ZSQLDate(*d);
        } else if (auto* t = dynamic_cast<ZSQLTime*>(first)) {
            literal = new ZSQLTime(*t);
        } else if (auto* column = dynamic_cast<ZSQLColumnRef*>(first); column && column->IsQuotedName()) {
            literal = newCharLiteral(column->GetColumnNamePtr());
        }
    }
    if (literal) {
        zsqlDelete(query);
        // IN against a single value becomes equality, and every other operator is kept as given.
        return new ZSQLComparison(op == ZSQLCMP_IN ? ZSQLCMP_EQ : op, left, literal);
    }
    auto* subselect = new ZSQLSubselect();
    subselect->SetOperator(op);
    subselect->SetLeft(left);
    subselect->SetSelect(query);
    return subselect;
}
