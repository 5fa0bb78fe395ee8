// Scalars and literals: the sign of numeric literals, number texts, the rewriting of date literals into
// the session's date form, function references, the deep copy of any scalar, and a text folded as a
// comparison of texts sees it.
#include "zsqlscalars.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zdbsrtl64.h"
#include "zfxruntime.h"
#include "zos.h"
#include "zsqlcolumns.h"
#include "zsqljoins.h"
#include "zsqlselect.h"
#include "zsqltokens.h"

namespace {

// The leading decimal integer of text (after blanks and an optional sign), 0 when there is none; values
// beyond the int range saturate.
int leadingInt(const char* text) {
    if (text == nullptr) return 0;
    errno = 0;
    char* end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (end == text) return 0;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool isOdd(int rc) {
    return (rc & 1) != 0;
}

// printf-style formatting without a length limit.
std::string formatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

} // namespace

// ---- ZSQLScalar -------------------------------------------------------------------------------------------

void ZSQLScalar::SetKind(int value) {
    bool wasMinus = kind == ZSQLSIGN_MINUS;
    kind = value;
    if (wasMinus == (value == ZSQLSIGN_MINUS)) return;
    // The sign belongs to the value of a number, so that WHERE X = -5 means -5.
    if (auto* number = dynamic_cast<ZSQLNumeric*>(this)) number->Negate();
}

// ---- Literals ---------------------------------------------------------------------------------------------

ZSQLChar::ZSQLChar(const ZSQLChar& other)
    : ZSQLExpression(), ZSQLScalar(other), exact(other.exact), quotedName(other.quotedName) {
    text.assign(other.text);
    isNull = other.isNull;
}

ZSQLChar& ZSQLChar::operator=(const ZSQLChar& other) {
    if (&other != this) text.assign(other.text);
    return *this;
}

ZSQLBoolean::ZSQLBoolean(const ZSQLBoolean& other) : ZSQLExpression(), ZSQLScalar(other) {
    text.assign(other.text);
    isNull = other.isNull;
}

bool ZSQLBoolean::GetValue() const {
    return zfxStrCaseCompare(text.c_str(), "false") != 0;
}

ZSQLNumeric::ZSQLNumeric(const ZSQLNumeric& other) : ZSQLExpression(), ZSQLScalar(other) {
    text.assign(other.text);
    isNull = other.isNull;
}

void ZSQLNumeric::Negate() {
    const char* t = text.c_str();
    if (t[0] == '-') {
        std::string rest(t + 1);
        text.set(rest.c_str(), static_cast<int>(rest.size()));
        return;
    }
    // A zero keeps no sign: -0 is 0.
    bool zero = true;
    for (const char* p = t; *p != '\0'; p++) {
        if (*p >= '1' && *p <= '9') {
            zero = false;
            break;
        }
        if (*p != '0' && *p != '.') {
            zero = false;
            break;
        }
    }
    if (zero || t[0] == '\0') return;
    text.insert("-", 0);
}

ZSQLInt& ZSQLInt::operator=(const ZSQLInt& other) {
    if (&other != this) text.assign(other.text);
    return *this;
}

void ZSQLInt::SetValue(int value) {
    text.setInt(value);
}

int ZSQLInt::GetValue() const {
    return leadingInt(text.c_str());
}

ZSQLFloat& ZSQLFloat::operator=(const ZSQLFloat& other) {
    if (&other != this) text.assign(other.text);
    return *this;
}

void ZSQLFloat::SetValue(double value) {
    // Two decimals when they say exactly this value; a value they would change (0.001 would read 0.00)
    // keeps the shortest digits that give it back.
    std::string fixed = formatText("%.02f", value);
    if (strtod(fixed.c_str(), nullptr) == value) {
        text.set(fixed.c_str(), static_cast<int>(fixed.size()));
        return;
    }
    char digits[512];
    std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed);
    if (r.ec == std::errc()) {
        text.set(digits, static_cast<int>(r.ptr - digits));
        return;
    }
    std::string general = formatText("%.17g", value);
    text.set(general.c_str(), static_cast<int>(general.size()));
}

double ZSQLFloat::GetValue() const {
    const char* t = text.c_str();
    char* end = nullptr;
    double value = strtod(t, &end);
    return end == t ? 0.0 : value;
}

ZSQLTimestamp::ZSQLTimestamp(const ZSQLTimestamp& other) : ZSQLExpression(), ZSQLScalar(other) {
    text.assign(other.text);
    isNull = other.isNull;
}

ZSQLTimestamp& ZSQLTimestamp::operator=(const ZSQLTimestamp& other) {
    if (&other != this) text.assign(other.text);
    return *this;
}

ZSQLDate::ZSQLDate(const ZSQLDate& other) : ZSQLExpression(), ZSQLScalar(other), ZSQLTimestamp(other) {}

ZSQLDate::ZSQLDate(const ZSQLExpression* other) {
    if (other == nullptr) return;
    CStringBuffer given(256);
    other->GetText(given);
    SetText(given);
    // A NULL value stays NULL when it becomes a date.
    isNull = other->IsNull();
    if (!isNull) SetDateText(given.c_str());
}

ZSQLTime::ZSQLTime(const ZSQLTime& other) : ZSQLExpression(), ZSQLScalar(other), ZSQLTimestamp(other) {}

ZSQLTime::ZSQLTime(const ZSQLExpression* other) {
    if (other == nullptr) return;
    other->GetText(text);
    isNull = other->IsNull();
}

ZSQLBinary::ZSQLBinary(const ZSQLBinary& other) : ZSQLExpression(), ZSQLScalar(other) {
    text.assign(other.text);
    isNull = other.isNull;
}

ZSQLAllColumns::ZSQLAllColumns(const ZSQLAllColumns& other) : ZSQLExpression(), ZSQLScalar(other) {
    text.assign(other.text);
    isNull = other.isNull;
}

// ---- Date literals ----------------------------------------------------------------------------------------

namespace {

// Which text part holds year, month and day in each date form (1-based part numbers; 0: the month is a
// name carried as written).
struct DateForm {
    int yearPart;
    int monthPart;
    int dayPart;
    bool twoDigitYearPivot;
};

bool dateForm(int form, DateForm& out) {
    switch (form) {
    case 1:
    case 2:
        out = {1, 2, 3, true};
        return true;
    case 3:
        out = {1, 2, 3, false};
        return true;
    case 4:
        out = {1, 0, 3, true};
        return true;
    case 5:
        out = {1, 0, 3, false};
        return true;
    case 6:
    case 7:
        out = {3, 1, 2, true};
        return true;
    case 8:
        out = {3, 1, 2, false};
        return true;
    case 9:
        out = {3, 0, 2, true};
        return true;
    case 10:
        out = {3, 0, 2, false};
        return true;
    case 11:
    case 12:
        out = {3, 2, 1, true};
        return true;
    case 13:
        out = {3, 2, 1, false};
        return true;
    case 14:
        out = {3, 0, 1, true};
        return true;
    case 15:
        out = {3, 0, 1, false};
        return true;
    case 16:
        out = {1, 2, 3, true};
        return true;
    case 17:
        out = {1, 2, 3, false};
        return true;
    default:
        return false;
    }
}

bool allDigits(const char* text, size_t n) {
    if (strlen(text) != n) return false;
    for (size_t i = 0; i < n; i++)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// A number part: its leading integer; false when a non-empty part gives 0 and does not start with a digit
// (for the year) or gives 0 at all (for month and day).
bool readPart(const std::string& part, bool zeroAllowed, int& value) {
    value = 0;
    if (part.empty()) return true;
    value = leadingInt(part.c_str());
    if (value != 0) return true;
    if (!zeroAllowed) return false;
    return part[0] >= '0' && part[0] <= '9';
}

// How many decimal digits a part begins with.
size_t leadingDigits(const std::string& part) {
    size_t n = 0;
    while (n < part.size() && part[n] >= '0' && part[n] <= '9')
        n++;
    return n;
}

// The year of the local calendar today.
int currentLocalYear() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

} // namespace

namespace {

// The parts of a date text in the session's date form (form, 1 to 17) and, for the forms with separators,
// the separators of today's date in that form ('-' when the kernel gives none). False for a text of no
// such shape.
bool SplitDateParts(const char* value, int form, std::string (&parts)[3], char& s1, char& s2) {
    if (form == 16 || form == 17) {
        size_t width = form == 16 ? 8 : 6;
        if (!allDigits(value, width)) return false;
        size_t yearWidth = form == 16 ? 4 : 2;
        parts[0].assign(value, yearWidth);
        parts[1].assign(value + yearWidth, 2);
        parts[2].assign(value + yearWidth + 2, 2);
    } else if (form < 16) {
        // Letters and digits make up the parts; every other character ends the current part, so two of
        // them in a row leave a part empty.
        int current = 0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != '\0'; p++) {
            if (zosIsAlnum(*p)) {
                if (current > 2) return false;
                parts[current].push_back(static_cast<char>(*p));
            } else {
                current++;
            }
        }
        char today[256] = {};
        int length = sizeof(today);
        if (isOdd(ZdbCurrentDate(today, &length))) {
            if (length < 0) length = 0;
            if (length > static_cast<int>(sizeof(today)) - 1) length = sizeof(today) - 1;
            today[length] = '\0';
            int found = 0;
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(today); *p != '\0'; p++) {
                if (zosIsAlnum(*p)) continue;
                found++;
                if (found == 1) s1 = static_cast<char>(*p);
                if (found == 2) s2 = static_cast<char>(*p);
                if (found >= 3) break;
            }
        }
    }
    return true;
}

// Whether day exists in month (any day passes without a month; February has 29).
bool DayFitsMonth(int month, int day) {
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        if (day < 1 || day > 31) return false;
        break;
    case 2:
        if (day < 1 || day > 29) return false;
        break;
    case 4:
    case 6:
    case 9:
    case 11:
        if (day < 1 || day > 30) return false;
        break;
    default:
        break;
    }
    return true;
}

// The date written in form: parts[0] and parts[1] give the month names of the forms that write one.
bool FormatDate(int form, const std::string (&parts)[3], int year, int month, int day, char s1, char s2,
                std::string& result) {
    const char* p1 = parts[0].c_str();
    const char* p2 = parts[1].c_str();
    switch (form) {
    case 1:
        result = formatText("%04d%c%02d%c%02d", year, s1, month, s2, day);
        break;
    case 2:
        result = formatText("%04d%c%d%c%d", year, s1, month, s2, day);
        break;
    case 3:
        result = formatText("%02d%c%d%c%d", year, s1, month, s2, day);
        break;
    case 4:
        result = formatText("%04d%c%s%c%d", year, s1, p2, s2, day);
        break;
    case 5:
        result = formatText("%02d%c%s%c%d", year, s1, p2, s2, day);
        break;
    case 6:
        result = formatText("%02d%c%02d%c%04d", month, s1, day, s2, year);
        break;
    case 7:
        result = formatText("%d%c%d%c%04d", month, s1, day, s2, year);
        break;
    case 8:
        result = formatText("%d%c%d%c%02d", month, s1, day, s2, year);
        break;
    case 9:
        result = formatText("%s%c%d%c%04d", p1, s1, day, s2, year);
        break;
    case 10:
        result = formatText("%s%c%d%c%02d", p1, s1, day, s2, year);
        break;
    case 11:
        result = formatText("%02d%c%02d%c%04d", day, s1, month, s2, year);
        break;
    case 12:
        result = formatText("%d%c%d%c%04d", day, s1, month, s2, year);
        break;
    case 13:
        result = formatText("%d%c%d%c%02d", day, s1, month, s2, year);
        break;
    case 14:
        result = formatText("%d%c%s%c%04d", day, s1, p2, s2, year);
        break;
    case 15:
        result = formatText("%d%c%s%c%02d", day, s1, p2, s2, year);
        break;
    case 16:
        result = formatText("%04d%02d%02d", year, month, day);
        break;
    case 17:
        result = formatText("%02d%02d%02d", year, month, day);
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

bool ZSQLTimestamp::SetDateText(const char* value) {
    if (value == nullptr) {
        SetNull(true);
        return true;
    }

    int form = 1;
    {
        char unused[256] = {};
        int number = 0;
        if (isOdd(ZdbSessionInfo(2, unused, &number))) form = number;
    }

    std::string parts[3];
    char s1 = '-';
    char s2 = '-';
    if (!SplitDateParts(value, form, parts, s1, s2)) return false;

    DateForm layout;
    if (!dateForm(form, layout)) return false;

    int year = 0;
    if (!readPart(parts[layout.yearPart - 1], true, year)) return false;

    // Only a year written with one or two digits is moved into a century: a year of three or four digits
    // is kept as written ('0001' stays year 1), and one the kernel cannot store is refused there.
    if (layout.twoDigitYearPivot && year < 100 && leadingDigits(parts[layout.yearPart - 1]) <= 2) {
        char symbol[17];
        snprintf(symbol, sizeof(symbol), "%-16s", "CMI");
        int size = sizeof(symbol);
        ZdbShellSymbol(symbol, &size);
        symbol[sizeof(symbol) - 1] = '\0';
        int offset = leadingInt(symbol);
        if (offset < 0) {
            int pivot = currentLocalYear() + offset;
            year = pivot > 1900 + year ? 2000 + year : 1900 + year;
        }
    }

    int day = 0;
    if (!readPart(parts[layout.dayPart - 1], false, day)) return false;

    int month = 0;
    if (layout.monthPart != 0) {
        if (!readPart(parts[layout.monthPart - 1], false, month)) return false;
        if (month == 0) return false;
    }

    if (!DayFitsMonth(month, day)) return false;

    std::string result;
    if (!FormatDate(form, parts, year, month, day, s1, s2, result)) return false;
    text.set(result.c_str(), static_cast<int>(result.size()));
    return true;
}

// ---- Function references ----------------------------------------------------------------------------------

ZSQLFunctionRef::ZSQLFunctionRef() = default;

ZSQLFunctionRef::ZSQLFunctionRef(const char* functionName) {
    SetName(functionName);
}

ZSQLFunctionRef::ZSQLFunctionRef(const ZSQLFunctionRef& other)
    : ZSQLExpression(), ZSQLScalar(), ZSQLComplexPrimary() {
    memcpy(name, other.name, sizeof(name));
    distinct = other.distinct;
    argument = cloneScalar(other.argument);
}

ZSQLFunctionRef::~ZSQLFunctionRef() {
    zsqlDelete(argument);
}

void ZSQLFunctionRef::GetName(CStringBuffer& out) const {
    out.clear();
    out.append(name);
}

bool ZSQLFunctionRef::SetName(const char* value) {
    if (value == nullptr) value = "";
    size_t n = strlen(value);
    if (n > kNameSize - 1) return false;
    memset(name, 0, sizeof(name));
    memcpy(name, value, n);
    return true;
}

ZSQLVListFunctionRef::ZSQLVListFunctionRef() {
    SetName("VALUELIST");
}

ZSQLVListFunctionRef::ZSQLVListFunctionRef(const ZSQLVListFunctionRef& other)
    : ZSQLExpression(), ZSQLScalar(), ZSQLComplexPrimary(), ZSQLFunctionRef(other) {
    memcpy(separator, other.separator, sizeof(separator));
    count = other.count;
    first = other.first;
    last = other.last;
}

void ZSQLVListFunctionRef::SetSeparator(const char* value) {
    memset(separator, 0, sizeof(separator));
    if (value == nullptr) return;
    size_t n = strnlen(value, kSeparatorSize - 1);
    memcpy(separator, value, n);
}

void ZSQLVListFunctionRef::SetCount(int n) {
    count = n;
    first = 1;
    last = -1;
}

void ZSQLVListFunctionRef::SetRange(int firstPart, int lastPart) {
    count = -1;
    first = firstPart;
    last = lastPart;
}

ZSQLFunctionRef* newCountRef() {
    return new ZSQLFunctionRef("COUNT");
}
ZSQLFunctionRef* newSumRef() {
    return new ZSQLFunctionRef("SUM");
}
ZSQLFunctionRef* newMaxRef() {
    return new ZSQLFunctionRef("MAX");
}
ZSQLFunctionRef* newMinRef() {
    return new ZSQLFunctionRef("MIN");
}
ZSQLFunctionRef* newAvgRef() {
    return new ZSQLFunctionRef("AVG");
}

// ---- cloneScalar ------------------------------------------------------------------------------------------

namespace {

// Copies the value parts every copied node keeps besides its kind: text and null flag (not the alias).
void withValue(ZSQLScalar* copy, const ZSQLScalar* from) {
    CStringBuffer value(256);
    from->GetText(value);
    copy->SetText(value);
    copy->SetNull(from->IsNull());
}

// Copies one scalar that is not an arithmetic operation.
ZSQLScalar* cloneOne(const ZSQLScalar* s) {
    if (auto* c = dynamic_cast<const ZSQLColumnRef*>(s)) return new ZSQLColumnRef(*c);
    if (auto* v = dynamic_cast<const ZSQLVListFunctionRef*>(s)) return new ZSQLVListFunctionRef(*v);
    if (auto* f = dynamic_cast<const ZSQLFunctionRef*>(s)) return new ZSQLFunctionRef(*f);
    if (auto* i = dynamic_cast<const ZSQLInt*>(s)) return new ZSQLInt(*i);
    if (auto* x = dynamic_cast<const ZSQLFloat*>(s)) return new ZSQLFloat(*x);
    if (auto* b = dynamic_cast<const ZSQLBoolean*>(s)) return new ZSQLBoolean(*b);
    if (auto* ch = dynamic_cast<const ZSQLChar*>(s)) return new ZSQLChar(*ch);
    if (auto* d = dynamic_cast<const ZSQLDate*>(s)) return new ZSQLDate(*d);
    if (auto* t = dynamic_cast<const ZSQLTime*>(s)) return new ZSQLTime(*t);
    if (auto* ts = dynamic_cast<const ZSQLTimestamp*>(s)) return new ZSQLTimestamp(*ts);
    if (auto* n = dynamic_cast<const ZSQLNumeric*>(s)) return new ZSQLNumeric(*n);
    if (auto* a = dynamic_cast<const ZSQLAllColumns*>(s)) return new ZSQLAllColumns(*a);
    if (auto* bin = dynamic_cast<const ZSQLBinary*>(s)) return new ZSQLBinary(*bin);
    if (auto* ls = dynamic_cast<const ZSQLLiteralSelect*>(s)) {
        auto* copy = new ZSQLLiteralSelect();
        withValue(copy, ls);
        copy->SetKind(ls->GetKind());
        if (ls->GetSelect() != nullptr) copy->SetSelect(ZSQLStmtSelect::CopyOf(ls->GetSelect()));
        if (ls->GetValue() != nullptr) copy->SetValue(cloneScalar(ls->GetValue()));
        return copy;
    }
    if (dynamic_cast<const ZSQLComplexPrimary*>(s) != nullptr) {
        auto* copy = new ZSQLComplexPrimary();
        withValue(copy, s);
        copy->SetKind(s->GetKind());
        return copy;
    }
    return nullptr;
}

} // namespace

ZSQLScalar* cloneScalar(const ZSQLScalar* s) {
    if (s == nullptr) return nullptr;
    ZSQLStmtSelect::CopyScope scope;
    if (dynamic_cast<const ZSQLOperation*>(s) == nullptr) return cloneOne(s);

    // Arithmetic chains (a + b + c + ...) nest to the left without bound, so they are copied with an
    // explicit work list: each entry names a source operand and the operation side that receives its copy.
    struct Work {
        const ZSQLScalar* source;
        ZSQLOperation* parent;
        bool left;
    };
    ZSQLScalar* result = nullptr;
    std::vector<Work> work{{s, nullptr, true}};
    while (!work.empty()) {
        Work item = work.back();
        work.pop_back();
        ZSQLScalar* copy = nullptr;
        const auto* operation = dynamic_cast<const ZSQLOperation*>(item.source);
        if (operation != nullptr) {
            auto* newOperation = new ZSQLOperation();
            withValue(newOperation, operation);
            newOperation->SetKind(operation->GetKind());
            newOperation->SetOperator(operation->GetOperator());
            if (operation->GetRight() != nullptr)
                work.push_back({operation->GetRight(), newOperation, false});
            if (operation->GetLeft() != nullptr) work.push_back({operation->GetLeft(), newOperation, true});
            copy = newOperation;
        } else {
            copy = cloneOne(item.source);
        }
        if (item.parent == nullptr)
            result = copy;
        else if (item.left)
            item.parent->SetLeft(copy);
        else
            item.parent->SetRight(copy);
    }
    return result;
}

std::string ZSQLFoldedText(const char* text, int length) {
    std::vector<char> copy(text, text + length);
    copy.push_back('\0');
    int32_t folded = length;
    if (!isOdd(ZdbStrNormalize(copy.data(), &folded, ZDB_NORM_FOLD)))
        return std::string(text, static_cast<size_t>(length));
    if (folded < 0 || folded > length) folded = length;
    return std::string(copy.data(), static_cast<size_t>(folded));
}
