// Translation of a validated search condition into the text of a CCL search: comparisons, LIKE, BETWEEN,
// null tests, AND/OR composites, embedded CCL and subselect conditions. SELECT places the text into its
// SEL order; UPDATE, DELETE and SET OBJECT run it as a FIND order over the table they opened.
//
// The translation only writes text: it runs no search and reads no row. A subselect of the condition has
// been run by execution before (exec/zsqlcondition.cpp), which hands over what it gave as plain data
// (zsqlsubselectvalues.h): the values read, the number of the set the text names, the outer records a
// correlated subselect holds for.
//
// Values and names reach the order only through zsqlccltext.h, so no literal of a statement can change
// the structure of the order it is written into. NOT follows SQL's three-valued logic: a condition over a
// column is unknown for a row where that column is NULL, and stays unknown under NOT, so such a row meets
// neither the condition nor its negation. NOT over AND and OR is carried down to the predicates (NOT (A AND
// B) is NOT A OR NOT B), and a negated predicate over a column becomes "the records where the column has a
// value, NOT the predicate". Only a negated constant comparison or embedded CCL condition, which name no
// column the engine knows, becomes "every record NOT the condition".
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "zsqlccltext.h"
#include "zsqlfaults.h"
#include "zsqllimits.h"
#include "zsqlnodes.h"
#include "zsqlsubselectvalues.h"
#include "zsqltranslate.h"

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
    v.Reserve(length > 0 ? static_cast<size_t>(length) : 0);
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
    v.Reserve(length > 0 ? static_cast<size_t>(length) : 0);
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
    for (char k : kind)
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
    Translator(ZSQLFilter* filter, const ZSQLConditionValues& values, bool aliases)
        : filter(filter), values(values), aliases(aliases) {}

    ZSQLFilter* filter;
    const ZSQLConditionValues& values; // what the condition's subselects gave
    bool aliases;                      // qualifiers as written (a SELECT's text) rather than table names

    // The words of AND and OR, asked when first written: a predicate alone writes neither.
    const char* AndWord() {
        if (andWord[0] == '\0') CclCommandWord(filter, andWord, "AND");
        return andWord;
    }
    const char* OrWord() {
        if (orWord[0] == '\0') CclCommandWord(filter, orWord, "ORX");
        return orWord;
    }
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
        ZSQLScalar* left = like->GetLeft();
        ZSQLColumnRef* column = left != nullptr ? left->AsColumnRef() : nullptr;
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
        if (value == nullptr || value->AsColumnRef() != nullptr || !value->IsLiteral()) return false;
        return value->IsNull() || (value->AsChar() != nullptr && value->GetTextPtr()[0] == '\0');
    }

    bool Comparison(ZSQLComparison* comparison, CStringBuffer& text) {
        ZSQLScalar* left = comparison->GetLeft();
        ZSQLScalar* right = comparison->GetRight();
        ZSQLColumnRef* leftColumn = left != nullptr ? left->AsColumnRef() : nullptr;
        ZSQLColumnRef* rightColumn = right != nullptr ? right->AsColumnRef() : nullptr;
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
            ZSQLChar* character = value->AsChar();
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

bool Translate(ZSQLFilter* filter, const ZSQLConditionValues& values, ZSQLCondition* condition, int level,
               CStringBuffer* out, bool aliases, int* nesting);

// The composite that continues a chain of the operator op: an active, unnegated composite of that operator.
ZSQLCompositeCondition* ChainLink(ZSQLCondition* condition, bool isOr) {
    ZSQLCompositeCondition* composite = condition != nullptr ? condition->AsComposite() : nullptr;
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
        if (!Translate(filter, t.values, step.condition, level + 1, &side, aliases, &sideNesting))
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
    const char* word = isOr ? t.OrWord() : t.AndWord();
    for (size_t i = 0; i < operands.size(); ++i) {
        if (i > 0) text.append(" ", 1).append(word).append(" ", 1);
        text.append("(", 1).append(operands[i].data(), static_cast<int>(operands[i].size())).append(")", 1);
    }
    nesting = deepest + 1;
    return true;
}

// "q.c op value" for a value a subselect gave; the value is compared exactly as it stands.
bool CompareWithValue(Translator& t, ZSQLColumnRef* column, int op, const std::string& value,
                      CStringBuffer& text) {
    if (!t.Column(column, text)) return false;
    text.append(CclOperator(op), -1);
    CclValue::Literal(value.data(), static_cast<int>(value.size())).AppendTo(text);
    return true;
}

// What execution found for subselect, in the form the predicate needs; null when the translation ends
// there: the subselect's run failed (its Fault is the reply), or it was not run, which no caller lets
// happen (a Fault is written).
const ZSQLSubselectValues* FoundValues(Translator& t, ZSQLSubselect* subselect,
                                       std::initializer_list<ZSQLSubselectValues::Form> forms) {
    const ZSQLSubselectValues* found = t.values.Find(subselect);
    if (found != nullptr && found->form == ZSQLSubselectValues::Form::Failed) return nullptr;
    if (found == nullptr || std::find(forms.begin(), forms.end(), found->form) == forms.end()) {
        static constexpr char kText[] =
            "INTERNAL ERROR: A subselect was not run before its condition was written.";
        t.filter->logError(kSource, 0, "%s\n", kText);
        t.filter->SetStatus(0);
        t.filter->Reply().WriteFault(0, kText, -1, kSource, "translation");
        return nullptr;
    }
    return found;
}

// The text of a correlated subselect predicate: the outer rows it holds for, by their record numbers, which
// execution read from the SELECT validation built (each outer row once, however many inner rows match it).
// Runs of numbers are written as ranges: (q.R=1 [FTL] 3) [ORX] (q.R=7). False after a Fault.
bool TranslateCorrelated(Translator& t, ZSQLSubselect* subselect, CStringBuffer& text) {
    ZSQLFilter* filter = t.filter;
    auto* column = dynamic_cast<ZSQLColumnRef*>(subselect->GetLeft());
    if (column == nullptr) return t.Fault<ZSQLFault::ComparisonConstant>();
    const ZSQLSubselectValues* found = FoundValues(t, subselect, {ZSQLSubselectValues::Form::Records});
    if (found == nullptr) return false;
    const std::vector<long long>& numbers = found->records;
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
        if (runs++ > 0) text.append(" ", 1).append(t.OrWord()).append(" ", 1);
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

// "q.c op value" for the one value a subselect gave, negated as any comparison; no row or NULL makes the
// comparison unknown: no record, negated or not.
bool CompareWithOneValue(Translator& t, ZSQLSubselect* subselect, ZSQLColumnRef* column,
                         const ZSQLSubselectValues& found, CStringBuffer& text) {
    if (!found.value) {
        text.set(kNoRecords, -1);
        return true;
    }
    if (!CompareWithValue(t, column, subselect->GetOperator(), *found.value, text)) return false;
    if (subselect->IsNegated() && !t.NegateKnown(column, text)) return false;
    return true;
}

// The text of a subselect predicate over a UNION chain or a SELECT without tables: x op (...) compares with
// the chain's one row; x IN (...) holds where x is in any member (each member over a column named by its
// set, the others by their values). False after a Fault.
bool TranslateChainSubselect(Translator& t, ZSQLSubselect* subselect, ZSQLColumnRef* column,
                             CStringBuffer& text) {
    ZSQLFilter* filter = t.filter;
    using Form = ZSQLSubselectValues::Form;
    const bool in = subselect->GetOperator() == ZSQLCMP_IN;
    const ZSQLSubselectValues* found = FoundValues(t, subselect, {in ? Form::Chain : Form::Value});
    if (found == nullptr) return false;
    if (!in) return CompareWithOneValue(t, subselect, column, *found, text);
    // NOT IN holds for no row when a member gives a NULL, for every row when no member gives a row.
    if (subselect->IsNegated() && (found->anyNull || !found->anyRow)) {
        text.set(found->anyNull ? kNoRecords : kAllRecords, -1);
        return true;
    }
    std::vector<std::string> operands;
    for (const ZSQLSubselectValues::Member& member : found->members) {
        if (!member.column.empty()) {
            CStringBuffer one(128);
            if (!t.Column(column, one)) return false;
            one.append(CclOperator(0), -1).appendInt(member.setNo).append(".", 1);
            one.append(member.column.data(), static_cast<int>(member.column.size()));
            operands.emplace_back(one.c_str(), static_cast<size_t>(one.length()));
            continue;
        }
        for (const std::string& v : member.values) {
            CStringBuffer one(128);
            if (!CompareWithValue(t, column, 0, v, one)) return false;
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
        if (i > 0) text.append(" ", 1).append(t.OrWord()).append(" ", 1);
        text.append("(", 1).append(operands[i].data(), static_cast<int>(operands[i].size())).append(")", 1);
    }
    if (subselect->IsNegated() && !t.NegateKnown(column, text)) return false;
    filter->logDebug(kSource, "Translated subselect condition over a UNION \"%s\"\n", text.c_str());
    return true;
}

// The text of a subselect predicate, from what its run gave (ZSQLSubselectValues):
// - x op (SELECT ...) stands for one value: the subselect's one row gives the value compared with; no row
//   or NULL makes the comparison unknown (no record, negated or not).
// - x IN (SELECT y ...) over a column names the set's column (the kernel compares with every value of it);
//   over anything else (an aggregate) the values read stand in the text, one comparison each.
// - NOT IN over no row holds for every record, over a NULL for none.
// False after a Fault.
bool TranslateSubselect(Translator& t, ZSQLSubselect* subselect, CStringBuffer& text) {
    using Form = ZSQLSubselectValues::Form;
    ZSQLFilter* filter = t.filter;
    if (subselect->GetCorrelatedRows() != nullptr) return TranslateCorrelated(t, subselect, text);
    ZSQLStmtSelect* inner = subselect->GetSelect();
    // A UNION chain, and a SELECT of constants, give their rows member by member.
    if (inner != nullptr && (inner->UnionDepth() >= 1 || inner->GetTableCount() == 0)) {
        auto* column = dynamic_cast<ZSQLColumnRef*>(subselect->GetLeft());
        if (column == nullptr) return t.Fault<ZSQLFault::ComparisonConstant>();
        return TranslateChainSubselect(t, subselect, column, text);
    }
    const bool in = subselect->GetOperator() == ZSQLCMP_IN;
    const ZSQLSubselectValues* found =
        in ? FoundValues(t, subselect, {Form::Set, Form::Values}) : FoundValues(t, subselect, {Form::Value});
    if (found == nullptr) return false;
    auto* column = dynamic_cast<ZSQLColumnRef*>(subselect->GetLeft());
    // Validation lets only a column stand on the left.
    if (column == nullptr) return t.Fault<ZSQLFault::ComparisonConstant>();

    if (!in) {
        if (!CompareWithOneValue(t, subselect, column, *found, text)) return false;
        filter->logDebug(kSource, "Translated subselect condition \"%s\"\n", text.c_str());
        return true;
    }
    if (found->form == Form::Set) {
        if (!t.Column(column, text)) return false;
        text.append(CclOperator(0), -1);
        text.appendInt(found->setNo);
        text.append(".", 1).append(found->column.data(), static_cast<int>(found->column.size()));
        if (subselect->IsNegated()) {
            if (found->anyNull)
                text.set(kNoRecords, -1);
            else if (!found->anyRow)
                text.set(kAllRecords, -1);
            else if (!t.NegateKnown(column, text))
                return false;
        }
    } else {
        // An item the kernel's set cannot name (an aggregate): its values stand in the text.
        if (subselect->IsNegated() && found->anyNull) {
            text.set(kNoRecords, -1);
        } else if (found->values.empty()) {
            text.set(subselect->IsNegated() ? kAllRecords : kNoRecords, -1);
        } else {
            for (size_t i = 0; i < found->values.size(); ++i) {
                if (i > 0) text.append(" ", 1).append(t.OrWord()).append(" ", 1);
                text.append("(", 1);
                if (!CompareWithValue(t, column, 0, found->values[i], text)) return false;
                text.append(")", 1);
            }
            if (subselect->IsNegated() && !t.NegateKnown(column, text)) return false;
        }
    }
    filter->logDebug(kSource, "Translated subselect condition \"%s\"\n", text.c_str());
    return true;
}

bool Translate(ZSQLFilter* filter, const ZSQLConditionValues& values, ZSQLCondition* condition, int level,
               CStringBuffer* out, bool aliases, int* nesting) {
    Translator t(filter, values, aliases);
    if (condition == nullptr || !condition->IsActive()) return true;

    if (level > kMaxDepth) {
        filter->SetStatus(0);
        filter->Reply().WriteFault(0, "The search condition is nested too deeply.", -1, kSource,
                                   "translation");
        return false;
    }
    CStringBuffer text(512);
    int depth = -1; // the depth of parentheses, when known without reading the text

    if (auto* like = condition->AsLike()) {
        if (!t.Like(like, text)) return false;
    } else if (auto* comparison = condition->AsComparison()) {
        if (!t.Comparison(comparison, text)) return false;
    } else if (auto* composite = condition->AsComposite()) {
        if (!TranslateComposite(t, composite, level, aliases, text, depth)) return false;
        if (composite->IsNegated()) {
            t.Negate(text);
            depth++;
        }
    } else if (auto* between = dynamic_cast<ZSQLBetweenTest*>(condition)) {
        if (!t.Between(between, text)) return false;
    } else if (auto* nullTest = dynamic_cast<ZSQLNullTest*>(condition)) {
        if (!t.NullTest(nullTest, text)) return false;
    } else if (auto* embedded = dynamic_cast<ZSQLEmbeddedCCL*>(condition)) {
        CStringBuffer ccl(256);
        embedded->GetCCL(ccl);
        text.append("(", 1).append(ccl).append(")", 1);
        if (embedded->IsNegated()) t.Negate(text);
    } else if (auto* subselect = dynamic_cast<ZSQLSubselect*>(condition)) {
        if (!TranslateSubselect(t, subselect, text)) return false;
    } else {
        return t.Fault<ZSQLFault::ConditionType>();
    }

    // The kernel reads parentheses only so deep: a deeper condition is refused here, by the engine.
    if (depth < 0) depth = CclNesting(text.c_str(), text.length());
    if (depth > zsqllimits::kMaxCclNesting) {
        filter->SetStatus(0);
        filter->Reply().WriteFault(0, "The search condition is nested too deeply.", -1, kSource,
                                   "translation");
        return false;
    }
    if (nesting != nullptr) *nesting = depth;
    if (out != nullptr) out->assign(text);
    return true;
}

} // namespace

namespace {

// Carries every NOT written over AND or OR down to the predicates, in place: NOT (A AND B) becomes
// NOT A OR NOT B, and NOT (A OR B) becomes NOT A AND NOT B, which under three-valued logic mean the same.
// A predicate's negation is then translated with its column's NULLs left out. A tree without negated
// composites is left as it is, so the walk may run again over the same tree.
void PushNegationsDown(ZSQLCondition* condition) {
    // A predicate alone (a point search's condition) has no composite to walk.
    if (condition == nullptr || condition->AsComposite() == nullptr) return;
    std::vector<ZSQLCondition*> pending{condition};
    while (!pending.empty()) {
        ZSQLCondition* node = pending.back();
        pending.pop_back();
        ZSQLCompositeCondition* composite = node != nullptr ? node->AsComposite() : nullptr;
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

bool ZSQLTranslation::TranslateCondition(ZSQLCondition* condition, const ZSQLConditionValues& values,
                                         bool aliases, CStringBuffer& out) {
    PushNegationsDown(condition);
    // The sides of a composite follow the choice of qualifiers of the whole condition.
    if (!Translate(&context, values, condition, 1, &out, aliases, nullptr)) return false;
    if (condition != nullptr && condition->IsActive())
        context.logDebug(kSource, "Translated search condition \"%s\"\n", out.c_str());
    return true;
}

std::vector<ZSQLSubselect*> ZSQLConditionSubselects(ZSQLCondition* condition) {
    PushNegationsDown(condition);
    // The translation's own order: every active node, the left side of a composite before its right.
    std::vector<ZSQLSubselect*> found;
    std::vector<ZSQLCondition*> pending{condition};
    while (!pending.empty()) {
        ZSQLCondition* node = pending.back();
        pending.pop_back();
        if (node == nullptr || !node->IsActive()) continue;
        if (auto* subselect = dynamic_cast<ZSQLSubselect*>(node)) {
            found.push_back(subselect);
        } else if (auto* composite = node->AsComposite()) {
            pending.push_back(composite->GetRight());
            pending.push_back(composite->GetLeft());
        }
    }
    return found;
}

bool ZSQLHoldsForEveryRecord(const CStringBuffer& text) {
    return std::strcmp(text.c_str(), kAllRecords) == 0;
}
