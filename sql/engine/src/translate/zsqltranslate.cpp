// Translation of a validated search condition into the text of a CCL search: comparisons, LIKE, BETWEEN,
// null tests, AND/OR composites, embedded CCL and subselect conditions. SELECT places the text into its
// SEL order; UPDATE, DELETE and SET OBJECT run it as a FIND order over the table they opened.
//
// Values and names reach the order only through zsqlccltext.h, so no literal of a statement can change
// the structure of the order it is written into. NOT follows SQL's three-valued logic: a condition over a
// column is unknown for a row where that column is NULL, and stays unknown under NOT, so such a row meets
// neither the condition nor its negation. NOT over AND and OR is carried down to the predicates (NOT (A AND
// B) is NOT A OR NOT B), and a negated predicate over a column becomes "the records where the column has a
// value, NOT the predicate". Only a negated constant comparison or embedded CCL condition, which name no
// column the engine knows, becomes "every record NOT the condition".
#include <algorithm>
#include <optional>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "zarnfieldinfo.h"
#include "zsqlccltext.h"
#include "zsqlfaultcodes.h"
#include "zsqlfaults.h"
#include "zsqltranslate.h"
#include "zsqlnodes.h"
#include "zsqlexecselect.h"
#include "zsqllimits.h"
#include "zsqlnestedresult.h"
#include "zsqlrowdata.h"

namespace {

constexpr const char* kSource = zsqlfaults::kTranslate;

constexpr const char kAllRecords[] = "R=FROM 1";
constexpr const char kNoRecords[] = "(R=TO 1) NOT (R=TO 1)";

// The kernel's characters that end a value or are wildcards, and the blanks that end it.
bool IsStructural(char c) {
    switch (c) {
    case '\\':
    case '(':
    case ')':
    case '$':
    case '!':
    case '"':
    case '=':
    case '<':
    case '>':
    case ',':
    case ' ':
    case '\t':
    case '\r':
    case '\n':
        return true;
    default:
        return false;
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNameChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || IsDigit(c) || c == '_' || c == '#' ||
           c == '@' || u >= 0x80;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Whether the kernel would read the plain text as a set reference: digits, a point, a name.
bool LooksLikeSetReference(const std::string& s) {
    size_t dot = s.find('.');
    if (dot == std::string::npos || dot == 0) return false;
    for (size_t i = 0; i < dot; ++i)
        if (!IsDigit(s[i])) return false;
    if (dot + 1 >= s.size() || IsDigit(s[dot + 1])) return false;
    for (size_t i = dot + 1; i < s.size(); ++i)
        if (!IsNameChar(s[i])) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Values and names

CclValue CclValue::Comparison(const char* text, int length) {
    CclValue v;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '%')
            v.AddWildcard('$');
        else
            v.AddLiteral(text[i]);
    }
    return v;
}

CclValue CclValue::Literal(const char* text, int length) {
    CclValue v;
    for (int i = 0; i < length; ++i)
        v.AddLiteral(text[i]);
    return v;
}

CclValue CclValue::LikePattern(const char* text, int length) {
    CclValue v;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\\') {
            if (i + 1 >= length) break; // a backslash at the end escapes nothing
            char next = text[++i];
            // An escaped "%" is an ordinary character for the kernel as it stands; every other escaped
            // character keeps its backslash.
            if (next == '%')
                v.AddLiteral(next);
            else
                v.AddLiteral(next, true);
            continue;
        }
        if (c == '%')
            v.AddWildcard('$');
        else if (c == '_')
            v.AddWildcard('!');
        else
            v.AddLiteral(c);
    }
    return v;
}

void CclValue::AppendTo(CStringBuffer& out) const {
    // A plain text the kernel would read as a range keyword or a set reference gets its first character
    // escaped: an escaped value is always a plain value.
    bool guardFirst = false;
    bool anyWildcard = false;
    for (Kind k : kind)
        anyWildcard = anyWildcard || k == kWildcard;
    if (!anyWildcard && !chars.empty())
        guardFirst = EqualsNoCase(chars, "FROM") || EqualsNoCase(chars, "TO") || LooksLikeSetReference(chars);
    std::string text;
    text.reserve(chars.size() * 2);
    for (size_t i = 0; i < chars.size(); ++i) {
        char c = chars[i];
        if (kind[i] == kWildcard) {
            text.push_back(c);
            continue;
        }
        if (kind[i] == kEscaped || IsStructural(c) || (i == 0 && guardFirst)) text.push_back('\\');
        text.push_back(c);
    }
    out.append(text.data(), static_cast<int>(text.size()));
}

bool CclNameIsPlain(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (!IsNameChar(*p)) return false;
    return true;
}

const char* CclOperator(int op) {
    switch (op) {
    case 1:
        return "<>";
    case 2:
        return "<";
    case 3:
        return ">";
    case 4:
        return "<=";
    case 5:
        return ">=";
    default:
        return "=";
    }
}

void CclCommandWord(ZSQLFilter* filter, char* word, const char* code) {
    std::memset(word, 0, 17);
    std::strncpy(word, code, 16);
    filter->Kernel().ShellSymbol(word);
}

// ---------------------------------------------------------------------------------------------------------
// Translation

namespace {

// One call's state: the filter, the command words and the fault that ends a translation.
class Translator {
public:
    Translator(ZSQLFilter* filter, bool aliases) : filter(filter), aliases(aliases) {
        CclCommandWord(filter, andWord, "AND");
        CclCommandWord(filter, orWord, "ORX");
    }

    ZSQLFilter* filter;
    bool aliases; // qualifiers as written (a SELECT's text) rather than table names
    char andWord[17] = {};
    char orWord[17] = {};

    template <ZSQLFault Id> bool Fault() { return ZSQLWriteFault<Id>(filter->Reply()); }

    // q.c[.n] of column into out; false (Fault written) for a name the kernel could not read as one.
    bool Column(ZSQLColumnRef* column, CStringBuffer& out) {
        const char* qualifier = aliases ? column->GetQualifierAsWrittenPtr() : "";
        if (qualifier[0] == '\0') qualifier = column->GetTableNamePtr();
        const char* name = column->GetColumnNamePtr();
        if (!CclNameIsPlain(qualifier) || !CclNameIsPlain(name)) {
            CStringBuffer text(256);
            text.format("Column \"%s.%s\" cannot be named in a search.", qualifier, name);
            filter->SetStatus(0);
            filter->Reply().WriteFault(0, text.c_str(), -1, kSource, "translation");
            return false;
        }
        out.append(qualifier, -1);
        out.append(".", 1);
        out.append(name, -1);
        if (column->GetSubfield() >= 1) {
            out.append(".", 1);
            out.appendInt(column->GetSubfield());
        }
        return true;
    }

    // "(q.c[.n]=$) [NOT] (text)": the records where column has a value and which do not meet the condition
    // of text; a record where the column is NULL meets neither. False (Fault written) as Column.
    bool NegateKnown(ZSQLColumnRef* column, CStringBuffer& text) {
        char notWord[17];
        CclCommandWord(filter, notWord, "NOT");
        CStringBuffer negated(text.length() + 64);
        negated.append("(", 1);
        if (!Column(column, negated)) return false;
        negated.append("=$) ", -1).append(notWord).append(" (", 2).append(text).append(")", 1);
        text.assign(negated);
        return true;
    }

    // "([RXX]=[FRL] 1) [NOT] (text)": every record that does not meet the condition.
    void Negate(CStringBuffer& text) {
        char rowWord[17], fromWord[17], notWord[17];
        CclCommandWord(filter, rowWord, "RXX");
        CclCommandWord(filter, fromWord, "FRL");
        CclCommandWord(filter, notWord, "NOT");
        CStringBuffer negated(text.length() + 64);
        negated.append("(", 1).append(rowWord).append("=", 1).append(fromWord).append(" 1) ", -1);
        negated.append(notWord).append(" (", 2).append(text).append(")", 1);
        text.assign(negated);
    }

    static int Mirror(int op) {
        switch (op) {
        case 2:
            return 3;
        case 3:
            return 2;
        case 4:
            return 5;
        case 5:
            return 4;
        default:
            return op;
        }
    }

    bool Like(ZSQLLikePredicate* like, CStringBuffer& text) {
        auto* column = dynamic_cast<ZSQLColumnRef*>(like->GetLeft());
        if (column == nullptr) return Fault<ZSQLFault::LikeColumn>();
        ZSQLScalar* pattern = like->GetPattern();
        if (IsNullConstant(pattern)) {
            // Matching NULL is unknown, and so is not matching it: no record either way.
            text.set(kNoRecords, -1);
            return true;
        }
        if (!Column(column, text)) return false;
        text.append("=", 1);
        const char* p = pattern != nullptr ? pattern->GetTextPtr() : "";
        CclValue::LikePattern(p, static_cast<int>(std::strlen(p))).AppendTo(text);
        // NOT LIKE holds where the column has a value that does not match; a NULL matches neither way (a
        // bare "<>" would read the pattern "%" as "no value").
        if (like->IsNegated()) return NegateKnown(column, text);
        return true;
    }

    // The truth of a comparison between two constants.
    static bool Evaluate(ZSQLScalar* left, int op, ZSQLScalar* right) {
        int cmp;
        auto* li = dynamic_cast<ZSQLInt*>(left);
        auto* ri = dynamic_cast<ZSQLInt*>(right);
        auto* lf = dynamic_cast<ZSQLFloat*>(left);
        auto* rf = dynamic_cast<ZSQLFloat*>(right);
        auto* lb = dynamic_cast<ZSQLBoolean*>(left);
        auto* rb = dynamic_cast<ZSQLBoolean*>(right);
        if (li != nullptr && ri != nullptr) {
            int a = li->GetValue(), b = ri->GetValue();
            cmp = a < b ? -1 : a > b ? 1 : 0;
        } else if (lf != nullptr && rf != nullptr) {
            double a = lf->GetValue(), b = rf->GetValue();
            cmp = a < b ? -1 : a > b ? 1 : 0;
        } else if (lb != nullptr && rb != nullptr) {
            int a = lb->GetValue() ? 1 : 0, b = rb->GetValue() ? 1 : 0;
            cmp = a - b;
        } else if (dynamic_cast<ZSQLNumeric*>(left) != nullptr &&
                   dynamic_cast<ZSQLNumeric*>(right) != nullptr) {
            // An integer beside a number with a fraction (1 = 1.0): compared as numbers, not as texts.
            double a = std::strtod(left->GetTextPtr(), nullptr),
                   b = std::strtod(right->GetTextPtr(), nullptr);
            cmp = a < b ? -1 : a > b ? 1 : 0;
        } else {
            // Two texts compare as a column and a text do: ignoring case.
            const char* l = left->GetTextPtr();
            const char* r = right->GetTextPtr();
            cmp = ZSQLFoldedText(l, static_cast<int>(std::strlen(l)))
                      .compare(ZSQLFoldedText(r, static_cast<int>(std::strlen(r))));
            cmp = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
        }
        return ZSQLComparison::Holds(op, cmp);
    }

    // A constant that stands for NULL: NULL itself, or the empty text, which is stored as NULL.
    static bool IsNullConstant(ZSQLScalar* value) {
        if (value == nullptr || dynamic_cast<ZSQLColumnRef*>(value) != nullptr || !value->IsLiteral())
            return false;
        return value->IsNull() ||
               (dynamic_cast<ZSQLChar*>(value) != nullptr && value->GetTextPtr()[0] == '\0');
    }

    bool Comparison(ZSQLComparison* comparison, CStringBuffer& text) {
        ZSQLScalar* left = comparison->GetLeft();
        ZSQLScalar* right = comparison->GetRight();
        auto* leftColumn = dynamic_cast<ZSQLColumnRef*>(left);
        auto* rightColumn = dynamic_cast<ZSQLColumnRef*>(right);
        if (IsNullConstant(left) || IsNullConstant(right)) {
            // A comparison with NULL is unknown, and so is its negation: no record meets either.
            text.set(kNoRecords, -1);
            return true;
        }
        if (leftColumn == nullptr && rightColumn == nullptr) {
            if (left == nullptr || right == nullptr || !left->IsLiteral() || !right->IsLiteral())
                return Fault<ZSQLFault::ConstantComparison>();
            // Its NOT is taken here too: the text of every record names no table, which a search over
            // several tables reads as the first, and an outer join can leave that one empty.
            const bool holds = Evaluate(left, comparison->GetOperator(), right) != comparison->IsNegated();
            text.set(holds ? kAllRecords : kNoRecords, -1);
            return true;
        } else {
            ZSQLColumnRef* column = leftColumn != nullptr ? leftColumn : rightColumn;
            ZSQLScalar* value = leftColumn != nullptr ? right : left;
            if (value == nullptr || !value->IsLiteral()) return Fault<ZSQLFault::ComparisonConstant>();
            int op = comparison->GetOperator();
            if (leftColumn == nullptr) op = Mirror(op);
            const char* v = value->GetTextPtr();
            const int n = static_cast<int>(std::strlen(v));
            // A "%" typed into the statement cuts the value of "=" (and of "<>", its negation) short; an
            // ordering comparison and an exact literal (every value the driver binds) compare the value as
            // it stands.
            auto* character = dynamic_cast<ZSQLChar*>(value);
            const bool wildcards =
                (op == ZSQLCMP_EQ || op == ZSQLCMP_NE) && !(character != nullptr && character->IsExact());
            // The kernel reads "<>" before a lone wildcard as "no value": a "<>" with a "%" is written as
            // the records with a value that do not match, so a NULL meets neither "=" nor "<>".
            const bool notMatching = wildcards && op == ZSQLCMP_NE && std::memchr(v, '%', n) != nullptr;
            if (notMatching) op = ZSQLCMP_EQ;
            if (!Column(column, text)) return false;
            text.append(CclOperator(op), -1);
            (wildcards ? CclValue::Comparison(v, n) : CclValue::Literal(v, n)).AppendTo(text);
            if (notMatching && !NegateKnown(column, text)) return false;
            if (comparison->IsNegated()) return NegateKnown(column, text);
        }
        if (comparison->IsNegated()) Negate(text);
        return true;
    }

    bool Between(ZSQLBetweenTest* between, CStringBuffer& text) {
        auto* column = dynamic_cast<ZSQLColumnRef*>(between->GetOperand());
        if (column == nullptr) return Fault<ZSQLFault::BetweenColumn>();
        ZSQLScalar* low = between->GetLow();
        ZSQLScalar* high = between->GetHigh();
        if (low == nullptr || high == nullptr || !low->IsLiteral() || !high->IsLiteral())
            return Fault<ZSQLFault::BetweenRange>();
        const bool lowNull = IsNullConstant(low), highNull = IsNullConstant(high);
        if (lowNull || highNull) {
            // x BETWEEN low AND high is (low <= x) AND (x <= high): with a NULL bound it is unknown where
            // the other bound holds and false where it fails, so it holds nowhere, and its NOT holds
            // where the other bound fails: x > high, x < low. Two NULL bounds leave it unknown.
            if (!between->IsNegated() || (lowNull && highNull)) {
                text.set(kNoRecords, -1);
                return true;
            }
            ZSQLScalar* bound = lowNull ? high : low;
            if (!Column(column, text)) return false;
            text.append(CclOperator(lowNull ? ZSQLCMP_GT : ZSQLCMP_LT), -1);
            const char* b = bound->GetTextPtr();
            CclValue::Literal(b, static_cast<int>(std::strlen(b))).AppendTo(text);
            return true;
        }
        char toWord[17];
        CclCommandWord(filter, toWord, "FTL");
        if (!Column(column, text)) return false;
        text.append("=", 1);
        const char* l = low->GetTextPtr();
        const char* h = high->GetTextPtr();
        CclValue::Literal(l, static_cast<int>(std::strlen(l))).AppendTo(text);
        text.append(" ", 1).append(toWord).append(" ", 1);
        CclValue::Literal(h, static_cast<int>(std::strlen(h))).AppendTo(text);
        // NOT BETWEEN: (q.c=$) [NOT] (q.c=low [FTL] high); a NULL is in no range and out of none.
        if (between->IsNegated()) return NegateKnown(column, text);
        return true;
    }

    bool NullTest(ZSQLNullTest* test, CStringBuffer& text) {
        ZSQLColumnRef* column = test->GetOperand();
        if (column == nullptr) return Fault<ZSQLFault::ConditionType>();
        if (!Column(column, text)) return false;
        text.append(test->IsNegated() ? "=$" : "=\"\"", -1);
        return true;
    }
};

} // namespace

namespace {

// Conditions nest at most this deep in the statement tree, so that the translation's recursion stays far
// from the end of a server thread's stack. A chain of one operator (A OR B OR C ...) is one level however
// long it is.
constexpr int kMaxDepth = 200;

// The depth of parentheses in a CCL text, as the kernel reads it: a backslash makes the next character
// part of a value.
int CclNesting(const char* text, int length) {
    int depth = 0, deepest = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '(' && ++depth > deepest)
            deepest = depth;
        else if (text[i] == ')' && depth > 0)
            --depth;
    }
    return deepest;
}

bool Translate(ZSQLFilter* filter, ZSQLCondition* condition, int level, int* rc, CStringBuffer* out,
               bool aliases, int* nesting = nullptr);

// The composite that continues a chain of the operator op: an active, unnegated composite of that operator.
ZSQLCompositeCondition* ChainLink(ZSQLCondition* condition, bool isOr) {
    auto* composite = dynamic_cast<ZSQLCompositeCondition*>(condition);
    if (composite == nullptr || !composite->IsActive() || composite->IsNegated()) return nullptr;
    return (composite->GetOperator() == 1) == isOr ? composite : nullptr;
}

// The text of a composite condition. A chain of composites of one operator is written flat, each operand
// in parentheses: (A) OR (B) OR (C), never ((A) OR (B)) OR (C), so its length costs no depth in the order;
// an operand that translates to nothing is left out, and one operand alone stands without parentheses.
// nesting receives the depth of parentheses of the text. False after a Fault.
bool TranslateComposite(Translator& t, ZSQLCompositeCondition* composite, int level, bool aliases,
                        CStringBuffer& text, int& nesting) {
    ZSQLFilter* filter = t.filter;
    const bool isOr = composite->GetOperator() == 1;
    // The chain is walked with a work list: a composite is opened (its sides queued, left first) and
    // closed again after its sides, where it must have given at least one operand.
    struct Step {
        ZSQLCondition* condition;
        bool close;
        size_t operandsBefore;
    };
    std::vector<Step> work{{composite, false, 0}};
    std::vector<std::string> operands;
    int deepest = 0;
    while (!work.empty()) {
        Step step = work.back();
        work.pop_back();
        if (step.close) {
            if (operands.size() == step.operandsBefore) {
                filter->logError(kSource, 0, "INTERNAL ERROR: Empty translation for composite condition.\n");
                t.Fault<ZSQLFault::EmptyComposite>();
                return false;
            }
            continue;
        }
        ZSQLCompositeCondition* link =
            step.condition == composite ? composite : ChainLink(step.condition, isOr);
        if (link != nullptr) {
            work.push_back({link, true, operands.size()});
            ZSQLCondition* right = link->GetRight();
            ZSQLCondition* left = link->GetLeft();
            if (right != nullptr && right->IsActive()) work.push_back({right, false, 0});
            if (left != nullptr && left->IsActive()) work.push_back({left, false, 0});
            continue;
        }
        CStringBuffer side(256);
        int sideNesting = 0;
        if (!Translate(filter, step.condition, level + 1, nullptr, &side, aliases, &sideNesting))
            return false;
        if (side.length() == 0) continue;
        operands.emplace_back(side.c_str(), static_cast<size_t>(side.length()));
        if (sideNesting > deepest) deepest = sideNesting;
    }
    // A side that holds for every record, or for none, decides the chain or drops out of it: such a text
    // names no table, which a search over several tables reads as the first, and a row where an outer join
    // left that table empty would meet neither text.
    const std::string decides = isOr ? kAllRecords : kNoRecords;
    const std::string dropsOut = isOr ? kNoRecords : kAllRecords;
    if (std::find(operands.begin(), operands.end(), decides) != operands.end()) {
        text.append(decides.data(), static_cast<int>(decides.size()));
        nesting = 1;
        return true;
    }
    if (operands.size() > 1) {
        operands.erase(std::remove(operands.begin(), operands.end(), dropsOut), operands.end());
        if (operands.empty()) operands.push_back(dropsOut);
    }
    if (operands.size() == 1) {
        text.append(operands[0].data(), static_cast<int>(operands[0].size()));
        nesting = deepest;
        return true;
    }
    const char* word = isOr ? t.orWord : t.andWord;
    for (size_t i = 0; i < operands.size(); ++i) {
        if (i > 0) text.append(" ", 1).append(word).append(" ", 1);
        text.append("(", 1).append(operands[i].data(), static_cast<int>(operands[i].size())).append(")", 1);
    }
    nesting = deepest + 1;
    return true;
}

// What the rows of a subselect's search set make of the predicate's NOT: with no row, NOT IN holds for
// every row and NOT (x = (SELECT ...)) for none; with a NULL among them, neither holds for any row (x is
// unequal to the NULL or not: unknown). Only with values alone does the NOT hold where x has a value and
// is none of them.
enum class InnerRows { Values, Empty, WithNull };
InnerRows ReadInnerRows(ZSQLFilter* filter, ZSQLStmtSelect* inner, int setNo) {
    ZSQLResultSet rows(filter, inner, setNo);
    bool any = false;
    while (rows.Next()) {
        any = true;
        ZSQLScalar* value = rows.GetValue(0);
        if (value == nullptr || value->IsNull() || value->GetTextPtr()[0] == '\0') return InnerRows::WithNull;
    }
    return any ? InnerRows::Values : InnerRows::Empty;
}

// The values of the first column of a subselect's rows, read from its search set; a NULL (or the empty
// text, which is stored as NULL) is kept as a null pointer. Reads at most limit rows when limit is above 0.
struct InnerValues {
    std::vector<std::string> values; // the values that are not NULL
    int rows = 0;
    bool anyNull = false;
};
InnerValues ReadInnerValues(ZSQLFilter* filter, ZSQLStmtSelect* inner, int setNo, int limit) {
    InnerValues read;
    ZSQLResultSet rows(filter, inner, setNo);
    while ((limit <= 0 || read.rows < limit) && rows.Next()) {
        read.rows++;
        ZSQLScalar* value = rows.GetValue(0);
        if (value == nullptr || value->IsNull() || value->GetTextPtr()[0] == '\0')
            read.anyNull = true;
        else
            read.values.emplace_back(value->GetTextPtr());
    }
    return read;
}

// "q.c op value" for a value a subselect gave; the value is compared exactly as it stands.
bool CompareWithValue(Translator& t, ZSQLColumnRef* column, int op, const std::string& value,
                      CStringBuffer& text) {
    if (!t.Column(column, text)) return false;
    text.append(CclOperator(op), -1);
    CclValue::Literal(value.data(), static_cast<int>(value.size())).AppendTo(text);
    return true;
}

// The record numbers (R) a SELECT gives, read from its search; false after a Fault.
bool ReadRecordNumbers(ZSQLFilter* filter, ZSQLStmtSelect* select, std::vector<long long>& numbers) {
    CStringBuffer setText(64);
    if (!ZSQLSelectExecution(*filter).ExecuteSelect(select, 0, &setText, nullptr, true)) {
        filter->SetStatus(0);
        return false;
    }
    const InnerValues read = ReadInnerValues(filter, select, filter->Kernel().GetSearchSetNumber(), 0);
    for (const std::string& value : read.values)
        numbers.push_back(std::strtoll(value.c_str(), nullptr, 10));
    return true;
}

// The text of a correlated subselect predicate: the outer rows it holds for, by their record numbers, which
// the SELECT validation built gives (each outer row once, however many inner rows match it). A subselect
// used as one value that gives several rows for one outer row is refused. Runs of numbers are written as
// ranges: (q.R=1 [FTL] 3) [ORX] (q.R=7). False after a Fault.
bool TranslateCorrelated(Translator& t, ZSQLSubselect* subselect, CStringBuffer& text) {
    ZSQLFilter* filter = t.filter;
    auto* column = dynamic_cast<ZSQLColumnRef*>(subselect->GetLeft());
    if (column == nullptr) return t.Fault<ZSQLFault::ComparisonConstant>();
    if (ZSQLStmtSelect* check = subselect->GetCorrelatedCheck()) {
        std::vector<long long> perInnerRow;
        if (!ReadRecordNumbers(filter, check, perInnerRow)) return false;
        std::sort(perInnerRow.begin(), perInnerRow.end());
        if (std::adjacent_find(perInnerRow.begin(), perInnerRow.end()) != perInnerRow.end()) {
            filter->SetStatus(0);
            filter->Reply().WriteFault(kZSQLFaultSubselectRows, kZSQLSubselectRowsText, -1, kSource,
                                       "translation");
            return false;
        }
    }
    std::vector<long long> numbers;
    if (!ReadRecordNumbers(filter, subselect->GetCorrelatedRows(), numbers)) return false;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.empty()) {
        text.set(kNoRecords, -1);
        return true;
    }
    // The row number of the outer table: the column's qualifier with R in place of its name.
    ZSQLColumnRef rowId("R");
    rowId.SetTableName(column->GetTableNamePtr());
    rowId.SetQualifierAsWritten(column->GetQualifierAsWrittenPtr());
    char toWord[17];
    CclCommandWord(filter, toWord, "FTL");
    size_t runs = 0;
    for (size_t i = 0; i < numbers.size();) {
        size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
            ++last;
        if (runs++ > 0) text.append(" ", 1).append(t.orWord).append(" ", 1);
        text.append("(", 1);
        if (!t.Column(&rowId, text)) return false;
        text.append("=", 1).appendInt(static_cast<int>(numbers[i]));
        if (last > i)
            text.append(" ", 1).append(toWord).append(" ", 1).appendInt(static_cast<int>(numbers[last]));
        text.append(")", 1);
        i = last + 1;
    }
    if (runs == 1) {
        // One operand stands without its parentheses.
        std::string single(text.c_str() + 1, static_cast<size_t>(text.length()) - 2);
        text.set(single.c_str(), static_cast<int>(single.size()));
    }
    if (subselect->IsNegated() && !t.NegateKnown(column, text)) return false;
    filter->logDebug(kSource, "Translated correlated subselect condition \"%s\"\n", text.c_str());
    return true;
}

// The rows of a subselect that is a UNION chain, or a SELECT without tables: each member over tables runs
// as a search set of its own, a member without tables gives its one row of constants.
struct ChainMember {
    ZSQLStmtSelect* select = nullptr;
    int setNo = 0;         // 0 for a member without tables
    int kindAfter = -1;    // how it is combined with the next member: 1 UNION ALL, else UNION
    const char* name = ""; // the column the kernel's set names, "" when its values stand in the text
    std::vector<std::optional<std::string>> values; // read rows, nullopt for NULL
    bool read = false;
};

// A constant item's value; nullopt for NULL and the empty text (stored as NULL). False for an item that is
// no constant.
bool ConstantValue(ZSQLScalar* item, std::optional<std::string>& value) {
    // A quoted text in the select list of a SELECT without tables names no column: it is that text.
    if (auto* column = dynamic_cast<ZSQLColumnRef*>(item); column != nullptr && column->IsQuotedName()) {
        const char* name = column->GetColumnNamePtr();
        if (name[0] == '\0')
            value.reset();
        else
            value = std::string(name);
        return true;
    }
    if (item == nullptr || dynamic_cast<ZSQLColumnRef*>(item) != nullptr || !item->IsLiteral()) return false;
    CStringBuffer text(64);
    if (!item->IsNull()) item->GetText(text);
    if (item->IsNull() || text.length() == 0)
        value.reset();
    else
        value = std::string(text.c_str(), static_cast<size_t>(text.length()));
    return true;
}

void ReadMember(ZSQLFilter* filter, ChainMember& member);

// Runs every member of the chain, reading the rows of each that names no column of its set, or of every
// one when allRows; false after a Fault. A member's rows are read right after its search, while that
// search is the session's current one.
bool RunChain(Translator& t, ZSQLStmtSelect* inner, bool allRows, std::vector<ChainMember>& members) {
    ZSQLFilter* filter = t.filter;
    for (ZSQLStmtSelect* m = inner; m != nullptr;) {
        ChainMember member;
        member.select = m;
        member.kindAfter = m->GetUnionKind();
        if (m->GetTableCount() == 1 && strcasecmp(m->GetTable(0)->GetQualifierPtr(), "ZDBS") == 0) {
            filter->SetStatus(0);
            filter->Reply().WriteFault(
                0, "A subselect over the catalog or without tables cannot be part of a search.", -1, kSource,
                "translation");
            return false;
        }
        if (m->GetTableCount() == 0) {
            std::optional<std::string> value;
            if (!ConstantValue(m->GetSelectItem(0), value)) {
                filter->SetStatus(0);
                filter->Reply().WriteFault(
                    0, "A subselect over the catalog or without tables cannot be part of a search.", -1,
                    kSource, "translation");
                return false;
            }
            member.values.push_back(value);
            member.read = true;
        } else {
            // Its values are read as they are stored, not as a reply shows them.
            m->SetTopLevel(false);
            CStringBuffer setText(64);
            if (!ZSQLSelectExecution(*filter).ExecuteSelect(m, 0, &setText, nullptr, true)) {
                filter->SetStatus(0);
                return false;
            }
            member.setNo = filter->Kernel().GetSearchSetNumber();
            if (auto* column = dynamic_cast<ZSQLColumnRef*>(m->GetSelectItem(0));
                column != nullptr && CclNameIsPlain(column->GetColumnNamePtr()))
                member.name = column->GetColumnNamePtr();
            if (allRows || member.name[0] == '\0') ReadMember(filter, member);
        }
        members.push_back(std::move(member));
        m = m->GetUnionKind() == -1 ? nullptr : m->GetUnionNext();
    }
    return true;
}

void ReadMember(ZSQLFilter* filter, ChainMember& member) {
    if (member.read) return;
    member.read = true;
    ZSQLResultSet rows(filter, member.select, member.setNo);
    while (rows.Next()) {
        ZSQLScalar* value = rows.GetValue(0);
        if (value == nullptr || value->IsNull() || value->GetTextPtr()[0] == '\0')
            member.values.emplace_back();
        else
            member.values.emplace_back(value->GetTextPtr());
    }
}

// The rows of the chain combined from left to right: UNION ALL keeps every row, UNION each value once
// (texts compared ignoring case, as DISTINCT compares them; NULL apart).
std::vector<std::optional<std::string>> CombineChain(ZSQLFilter* filter, std::vector<ChainMember>& members,
                                                     bool numbers) {
    std::vector<std::optional<std::string>> rows;
    for (size_t i = 0; i < members.size(); ++i) {
        ReadMember(filter, members[i]);
        rows.insert(rows.end(), members[i].values.begin(), members[i].values.end());
        if (i == 0 || members[i - 1].kindAfter == 1) continue;
        std::set<std::string> seen;
        std::vector<std::optional<std::string>> once;
        for (auto& row : rows) {
            std::string key =
                row ? "V" + ZSQLFoldedText(row->data(), static_cast<int>(row->size())) : std::string("N");
            // Numbers compared with a numeric column are one value however they are written (2.5, 2.50).
            char* end = nullptr;
            const double number = row && numbers ? std::strtod(row->c_str(), &end) : 0;
            if (row && numbers && end != row->c_str() && *end == '\0') {
                char text[40];
                std::snprintf(text, sizeof text, "D%.17g", number);
                key = text;
            }
            if (seen.insert(key).second) once.push_back(std::move(row));
        }
        rows.swap(once);
    }
    return rows;
}

// The text of a subselect predicate over a UNION chain or a SELECT without tables: x op (...) compares with
// the chain's one row; x IN (...) holds where x is in any member (each member over a column named by its
// set, the others by their values). False after a Fault.
bool TranslateChainSubselect(Translator& t, ZSQLSubselect* subselect, ZSQLColumnRef* column,
                             CStringBuffer& text) {
    ZSQLFilter* filter = t.filter;
    std::vector<ChainMember> members;
    const int op = subselect->GetOperator();
    if (!RunChain(t, subselect->GetSelect(), op != ZSQLCMP_IN || subselect->IsNegated(), members))
        return false;
    if (op != ZSQLCMP_IN) {
        const bool numbers =
            column->GetType() == ZARN_FIELD_INTEGER || column->GetType() == ZARN_FIELD_NUMBER;
        const std::vector<std::optional<std::string>> rows = CombineChain(filter, members, numbers);
        if (rows.size() > 1) {
            filter->SetStatus(0);
            filter->Reply().WriteFault(kZSQLFaultSubselectRows, kZSQLSubselectRowsText, -1, kSource,
                                       "translation");
            return false;
        }
        if (rows.empty() || !rows[0]) {
            text.set(kNoRecords, -1);
            return true;
        }
        if (!CompareWithValue(t, column, op, *rows[0], text)) return false;
        if (subselect->IsNegated() && !t.NegateKnown(column, text)) return false;
        return true;
    }
    // NOT IN holds for no row when a member gives a NULL, for every row when no member gives a row.
    bool anyRow = false, anyNull = false;
    if (subselect->IsNegated()) {
        for (ChainMember& member : members) {
            ReadMember(filter, member);
            anyRow = anyRow || !member.values.empty();
            for (const auto& v : member.values)
                anyNull = anyNull || !v;
        }
        if (anyNull || !anyRow) {
            text.set(anyNull ? kNoRecords : kAllRecords, -1);
            return true;
        }
    }
    std::vector<std::string> operands;
    for (ChainMember& member : members) {
        if (member.name[0] != '\0') {
            CStringBuffer one(128);
            if (!t.Column(column, one)) return false;
            one.append(CclOperator(0), -1).appendInt(member.setNo).append(".", 1).append(member.name, -1);
            operands.emplace_back(one.c_str(), static_cast<size_t>(one.length()));
            continue;
        }
        ReadMember(filter, member);
        for (const auto& v : member.values) {
            if (!v) continue;
            CStringBuffer one(128);
            if (!CompareWithValue(t, column, 0, *v, one)) return false;
            operands.emplace_back(one.c_str(), static_cast<size_t>(one.length()));
        }
    }
    if (operands.empty()) {
        text.set(kNoRecords, -1);
        return true;
    }
    for (size_t i = 0; i < operands.size(); ++i) {
        if (operands.size() == 1) {
            text.append(operands[i].data(), static_cast<int>(operands[i].size()));
            break;
        }
        if (i > 0) text.append(" ", 1).append(t.orWord).append(" ", 1);
        text.append("(", 1).append(operands[i].data(), static_cast<int>(operands[i].size())).append(")", 1);
    }
    if (subselect->IsNegated() && !t.NegateKnown(column, text)) return false;
    filter->logDebug(kSource, "Translated subselect condition over a UNION \"%s\"\n", text.c_str());
    return true;
}

// The text of a subselect predicate: the inner SELECT runs first as a subselect search.
// - x op (SELECT ...) stands for one value: the subselect's one row gives the value compared with; no row
//   or NULL makes the comparison unknown (no record, negated or not); more than one row is refused.
// - x IN (SELECT y ...) over a column names the set's column (the kernel compares with every value of it);
//   over anything else (an aggregate) the values read stand in the text, one comparison each.
// False after a Fault.
bool TranslateSubselect(Translator& t, ZSQLSubselect* subselect, CStringBuffer* out, CStringBuffer& text) {
    ZSQLFilter* filter = t.filter;
    if (subselect->GetCorrelatedRows() != nullptr) return TranslateCorrelated(t, subselect, text);
    ZSQLStmtSelect* inner = subselect->GetSelect();
    // A UNION chain, and a SELECT of constants, give their rows member by member.
    if (inner != nullptr && (inner->UnionDepth() >= 1 || inner->GetTableCount() == 0)) {
        auto* column = dynamic_cast<ZSQLColumnRef*>(subselect->GetLeft());
        if (column == nullptr) return t.Fault<ZSQLFault::ComparisonConstant>();
        return TranslateChainSubselect(t, subselect, column, text);
    }
    // Only a SELECT over kernel tables leaves a search set whose values the condition can name; the
    // catalog lives in the engine.
    if (inner != nullptr && inner->GetTableCount() == 1 &&
        strcasecmp(inner->GetTable(0)->GetQualifierPtr(), "ZDBS") == 0) {
        filter->SetStatus(0);
        filter->Reply().WriteFault(
            0, "A subselect over the catalog or without tables cannot be part of a search.", -1, kSource,
            "translation");
        return false;
    }
    CStringBuffer setText(64);
    // Its values are read as they are stored, not as a reply shows them.
    if (inner != nullptr) inner->SetTopLevel(false);
    if (inner == nullptr || !ZSQLSelectExecution(*filter).ExecuteSelect(inner, 0, &setText, nullptr, true)) {
        filter->SetStatus(0);
        return false;
    }
    const int setNo = filter->Kernel().GetSearchSetNumber();
    const int op = subselect->GetOperator();
    auto* column = dynamic_cast<ZSQLColumnRef*>(subselect->GetLeft());
    // Validation lets only a column stand on the left.
    if (column == nullptr) return t.Fault<ZSQLFault::ComparisonConstant>();

    if (op != ZSQLCMP_IN) {
        const InnerValues read = ReadInnerValues(filter, inner, setNo, 2);
        if (read.rows > 1) {
            filter->SetStatus(0);
            filter->Reply().WriteFault(kZSQLFaultSubselectRows, kZSQLSubselectRowsText, -1, kSource,
                                       "translation");
            return false;
        }
        if (read.values.empty()) {
            text.set(kNoRecords, -1);
        } else {
            if (!CompareWithValue(t, column, op, read.values[0], text)) return false;
            if (subselect->IsNegated() && !t.NegateKnown(column, text)) return false;
        }
        filter->logDebug(kSource, "Translated subselect condition \"%s\"\n", text.c_str());
        return true;
    }

    CStringBuffer innerName(64);
    ZSQLScalar* first = inner->GetSelectItem(0);
    if (auto* innerColumn = dynamic_cast<ZSQLColumnRef*>(first))
        innerName.set(innerColumn->GetColumnNamePtr(), -1);
    filter->logDebug(kSource, "Subselect is \"%s\"", innerName.c_str());
    if (CclNameIsPlain(innerName.c_str())) {
        if (!t.Column(column, text)) return false;
        text.append(CclOperator(0), -1);
        text.appendInt(setNo);
        text.append(".", 1).append(innerName);
        if (subselect->IsNegated()) {
            const InnerRows rows = ReadInnerRows(filter, inner, setNo);
            if (rows == InnerRows::WithNull)
                text.set(kNoRecords, -1);
            else if (rows == InnerRows::Empty)
                text.set(kAllRecords, -1);
            else if (!t.NegateKnown(column, text))
                return false;
        }
    } else {
        // An item the kernel's set cannot name (an aggregate): its values, read here, stand in the text.
        const InnerValues read = ReadInnerValues(filter, inner, setNo, 0);
        if (subselect->IsNegated() && read.anyNull) {
            text.set(kNoRecords, -1);
        } else if (read.values.empty()) {
            text.set(subselect->IsNegated() ? kAllRecords : kNoRecords, -1);
        } else {
            for (size_t i = 0; i < read.values.size(); ++i) {
                if (i > 0) text.append(" ", 1).append(t.orWord).append(" ", 1);
                text.append("(", 1);
                if (!CompareWithValue(t, column, 0, read.values[i], text)) return false;
                text.append(")", 1);
            }
            if (subselect->IsNegated() && !t.NegateKnown(column, text)) return false;
        }
    }
    filter->logDebug(kSource, "Translated subselect condition \"%s\"\n", text.c_str());
    if (out != nullptr) filter->logDebug(kSource, "Copied subselect condition \"%s\"\n", text.c_str());
    return true;
}

bool Translate(ZSQLFilter* filter, ZSQLCondition* condition, int level, int* rc, CStringBuffer* out,
               bool aliases, int* nesting) {
    Translator t(filter, aliases);
    if (condition == nullptr || !condition->IsActive()) return true;

    auto refuse = [&]() {
        if (rc != nullptr) *rc = 0;
        return false;
    };
    if (level > kMaxDepth) {
        filter->SetStatus(0);
        filter->Reply().WriteFault(0, "The search condition is nested too deeply.", -1, kSource,
                                   "translation");
        return refuse();
    }
    CStringBuffer text(512);
    const char* logLine = nullptr;
    int depth = -1; // the depth of parentheses, when known without reading the text

    if (auto* like = dynamic_cast<ZSQLLikePredicate*>(condition)) {
        if (!t.Like(like, text)) return refuse();
        logLine = "Translated LIKE condition: \"%s\"\n";
    } else if (auto* comparison = dynamic_cast<ZSQLComparison*>(condition)) {
        if (!t.Comparison(comparison, text)) return refuse();
        logLine = "Translated comparison condition: \"%s\"\n";
    } else if (auto* between = dynamic_cast<ZSQLBetweenTest*>(condition)) {
        if (!t.Between(between, text)) return refuse();
        logLine = "Translated range condition: \"%s\"\n";
    } else if (auto* composite = dynamic_cast<ZSQLCompositeCondition*>(condition)) {
        if (!TranslateComposite(t, composite, level, aliases, text, depth)) return refuse();
        if (composite->IsNegated()) {
            t.Negate(text);
            depth++;
        }
        logLine = "Translated composite condition \"%s\"\n";
    } else if (auto* nullTest = dynamic_cast<ZSQLNullTest*>(condition)) {
        if (!t.NullTest(nullTest, text)) return refuse();
        logLine = "Translated null test condition \"%s\"\n";
    } else if (auto* embedded = dynamic_cast<ZSQLEmbeddedCCL*>(condition)) {
        CStringBuffer ccl(256);
        embedded->GetCCL(ccl);
        text.append("(", 1).append(ccl).append(")", 1);
        if (embedded->IsNegated()) t.Negate(text);
    } else if (auto* subselect = dynamic_cast<ZSQLSubselect*>(condition)) {
        if (!TranslateSubselect(t, subselect, out, text)) return refuse();
    } else {
        t.Fault<ZSQLFault::ConditionType>();
        return refuse();
    }

    // The kernel reads parentheses only so deep: a deeper condition is refused here, by the engine.
    if (depth < 0) depth = CclNesting(text.c_str(), text.length());
    if (depth > zsqllimits::kMaxCclNesting) {
        filter->SetStatus(0);
        filter->Reply().WriteFault(0, "The search condition is nested too deeply.", -1, kSource,
                                   "translation");
        return refuse();
    }
    if (nesting != nullptr) *nesting = depth;

    int code = 1;
    if (level == 0) {
        if (logLine != nullptr) filter->logDebug(kSource, logLine, text.c_str());
        code = filter->Kernel().Find(text.c_str());
    }
    if (out != nullptr) out->assign(text);
    if (rc != nullptr) *rc = code;
    return (code & 1) != 0;
}

} // namespace

namespace {

// Carries every NOT written over AND or OR down to the predicates, in place: NOT (A AND B) becomes
// NOT A OR NOT B, and NOT (A OR B) becomes NOT A AND NOT B, which under three-valued logic mean the same.
// A predicate's negation is then translated with its column's NULLs left out. A tree without negated
// composites is left as it is, so the walk may run again over the same tree.
void PushNegationsDown(ZSQLCondition* condition) {
    std::vector<ZSQLCondition*> pending{condition};
    while (!pending.empty()) {
        auto* composite = dynamic_cast<ZSQLCompositeCondition*>(pending.back());
        pending.pop_back();
        if (composite == nullptr) continue;
        if (composite->IsNegated() && composite->IsActive()) {
            composite->SetNegated(false);
            composite->SetOperator(composite->GetOperator() == ZSQLLOGIC_OR ? ZSQLLOGIC_AND : ZSQLLOGIC_OR);
            for (ZSQLCondition* side : {composite->GetLeft(), composite->GetRight()})
                if (side != nullptr) side->SetNegated(!side->IsNegated());
        }
        pending.push_back(composite->GetLeft());
        pending.push_back(composite->GetRight());
    }
}

} // namespace

bool ZSQLTranslation::TranslateCondition(ZSQLCondition* condition, int level, int* rc, CStringBuffer* out) {
    PushNegationsDown(condition);
    // The qualifier of a column is the name the statement wrote (an alias) when the text goes into a
    // SELECT's order, and the table name when the condition runs as a search of its own; the sides of a
    // composite follow the choice of the whole condition.
    return Translate(&context, condition, level, rc, out, out != nullptr);
}

bool ZSQLHoldsForEveryRecord(const CStringBuffer& text) {
    return std::strcmp(text.c_str(), kAllRecords) == 0;
}

namespace {

// Whether an active subselect predicate stands anywhere in condition.
bool HasSubselect(ZSQLCondition* condition) {
    std::vector<ZSQLCondition*> pending{condition};
    while (!pending.empty()) {
        ZSQLCondition* node = pending.back();
        pending.pop_back();
        if (node == nullptr || !node->IsActive()) continue;
        if (dynamic_cast<ZSQLSubselect*>(node) != nullptr) return true;
        if (auto* composite = dynamic_cast<ZSQLCompositeCondition*>(node)) {
            pending.push_back(composite->GetLeft());
            pending.push_back(composite->GetRight());
        }
    }
    return false;
}

} // namespace

bool ZSQLTranslation::SearchTable(ZSQLCondition* condition, const char* table, int* rc) {
    if (!HasSubselect(condition)) return TranslateCondition(condition, 0, rc, nullptr);
    // Each subselect's search leaves its own table the one searched: the text is made first, its
    // subselects run on the way, and the table to search is opened again before the text runs.
    PushNegationsDown(condition);
    CStringBuffer text(512);
    *rc = 0;
    if (!Translate(&context, condition, 1, nullptr, &text, false)) return false;
    if (!context.Kernel().SearchOpenDB(table)) return false;
    context.logDebug(kSource, "Translated search condition \"%s\"\n", text.c_str());
    *rc = context.Kernel().Find(text.c_str());
    return (*rc & 1) != 0;
}
