// The parsed form of one CCL order, as the order parser (zk_ccl_parser.cpp) builds it and the search
// evaluator and the SELECT executor read it. Positions are 1-based character positions in the order text,
// kept so that an error found after parsing (an unknown table or field) can still name where it stands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk::ccl {

// Comparison operators of terms and joins.
enum class Op { Eq, Ne, Lt, Gt, Le, Ge };
const char* OpText(Op op);

// A value as written after an operator, with its escapes resolved. Wildcards are kept apart from the
// characters they stand between, so that an escaped "$" or "!" stays an ordinary character.
struct Pattern {
    enum Mark : char { kLiteral = 0, kAnyRun = '$', kOneChar = '!' };
    std::string text;       // the characters; a wildcard position holds its mark character
    std::vector<char> mark; // one entry per byte of text: kLiteral or the wildcard
    bool hasWildcards = false;

    void AddLiteral(char c) {
        text.push_back(c);
        mark.push_back(kLiteral);
    }
    void AddWildcard(Mark m) {
        text.push_back(static_cast<char>(m));
        mark.push_back(m);
        hasWildcards = true;
    }
    // The literal characters before the first wildcard.
    std::string Prefix() const;
    // True when the pattern is one "$" and nothing else: any value.
    bool IsAnyValue() const { return text.size() == 1 && mark[0] == kAnyRun; }
};

// A column as an order names it: qualifier "." column [ "." subfield ], the row identifier R (alone or
// qualified), or qualifier ".0" (the row identifier in FIELD, SORT and GROUP lists).
struct ColumnRef {
    std::string qualifier; // empty for a bare R
    std::string column;    // empty for the row identifier
    bool rowId = false;
    int32_t subfield = 0; // 0: none / the whole field
    size_t pos = 0;
};

// One search term: column, operator and value.
struct Term {
    enum class Kind {
        Compare, // column op pattern
        Range,   // column=low TO high
        From,    // column=FROM low
        To,      // column=TO high
        Empty,   // column="" (no value) or column<>"" (some value)
        Any,     // column=$ (some value) or column<>$ (no value)
        SetRef,  // column op N.name: the values of column name of search set N
    };
    ColumnRef column;
    Kind kind = Kind::Compare;
    Op op = Op::Eq;
    Pattern value;         // Compare
    std::string low;       // Range, From
    std::string high;      // Range, To
    int32_t setNumber = 0; // SetRef
    std::string setColumn; // SetRef
    size_t setPos = 0;     // SetRef: position of the set number
    size_t pos = 0;
};

// A search expression: a term, or two expressions joined by AND, OR or NOT (A NOT B: A without B).
struct Expr {
    enum class Kind { Term, And, Or, Not };
    Kind kind = Kind::Term;
    Term term;
    std::unique_ptr<Expr> left;
    std::unique_ptr<Expr> right;
    size_t pos = 0;
};

struct TableRef {
    std::string name;
    std::string alias; // empty when none
    size_t pos = 0;
};

enum class Aggregate { None, Count, Avg, Min, Max, Sum };

// One entry of a FIELD list.
struct FieldEntry {
    enum class Kind { Column, Literal, Aggregate };
    Kind kind = Kind::Column;
    ColumnRef column;    // Column, and Aggregate unless star
    std::string literal; // Literal (escapes resolved)
    Aggregate aggregate = Aggregate::None;
    bool distinct = false; // Aggregate with DISTINCT
    bool star = false;     // COUNT(*) (also COUNT over a literal, which counts rows the same way)
    size_t pos = 0;
};

// One comparison of two columns of a join: left op right.
struct JoinTerm {
    ColumnRef left;
    Op op = Op::Eq;
    ColumnRef right;
    size_t pos = 0;
};

// KIND(left op right [AND left op right ...] [WHERE(expr)]): every comparison and the condition decide
// together which rows match.
struct Join {
    enum class Kind { Inner, Left, Right };
    Kind kind = Kind::Inner;
    ColumnRef left;
    Op op = Op::Eq;
    ColumnRef right;
    std::vector<JoinTerm> more;   // the comparisons after the first
    std::unique_ptr<Expr> filter; // WHERE(expr) of the join, or none
    size_t pos = 0;
};

// A SORT key: a FIELD position (1-based) or a column, ascending or descending.
struct SortKey {
    int32_t position = 0; // 0: by column
    ColumnRef column;
    bool descending = false;
    size_t pos = 0;
};

struct Select {
    bool subselect = false;
    bool distinct = false;
    std::vector<TableRef> tables;
    std::vector<FieldEntry> fields;
    std::vector<Join> joins;
    std::unique_ptr<Expr> where;
    std::vector<SortKey> sort;
    std::vector<ColumnRef> group;
};

struct Union {
    bool all = false;
    int32_t first = 0;
    int32_t second = 0;
    size_t firstPos = 0;
    size_t secondPos = 0;
    std::vector<SortKey> sort; // positions only
};

struct Order {
    enum class Kind { Find, Base, DefineMinHits, Select, Union };
    Kind kind = Kind::Find;
    std::unique_ptr<Expr> find; // Find
    std::string base;           // Base
    size_t basePos = 0;
    int32_t minHits = 0; // DefineMinHits
    std::unique_ptr<Select> select;
    std::unique_ptr<Union> unite;
};

// Result of parsing: an order, or the position (1-based) and text of the first error.
struct ParseResult {
    bool ok = false;
    Order order;
    size_t errorPos = 0;
    std::string error;
};

// Parses one order. text must not hold a NUL before length.
ParseResult Parse(const char* text, size_t length);

// The error detail that the kernel reports for a failed parse: "at position N: ...".
std::string ErrorDetail(const ParseResult& result);

// The parse of the last SELECT order with a WHERE, kept so that a later order that differs from it only
// within that WHERE's condition (the same statement run with other values) has only the condition parsed
// again. The text before the condition and after the WHERE clause is then byte for byte the text parsed
// before, read from the same state, so it parses as it did; the condition is read by the same code as in
// a whole parse, so every value is scanned by the same rules. The positions after the clause move by the
// difference in length, so that an error found later names the same place a new parse names.
class KeptSelectParse {
public:
    // The order of text, until the next call: result.order, or the kept order when only the condition
    // was parsed. result.ok false (and nullptr): the text is no order, result tells why, as Parse does.
    const Order* Parse(const char* text, size_t length, ParseResult& result);
    // The orders of which the condition alone was parsed, and those that were the text of a short order
    // parsed before (a statement names its base and sets its search status before each search).
    uint64_t ConditionParses() const { return conditionParses_; }
    uint64_t ShortOrdersKept() const { return shortKept_; }

private:
    // The last short orders (BASE, DEFINE FIND MINHITS), which hold no tree: one text, one order.
    struct ShortOrder {
        std::string text;
        Order order;
    };
    ShortOrder shortOrders_[2];
    size_t nextShort_ = 0;
    uint64_t shortKept_ = 0;

    std::string text_;
    Order order_;
    size_t conditionAt_ = 0; // offset in text_ of the WHERE's condition (after its '(')
    size_t clauseEnd_ = 0;   // offset in text_ just past the WHERE clause's ')'
    bool kept_ = false;
    uint64_t conditionParses_ = 0;
};

} // namespace zk::ccl
