// The CCL order parser: one pass of recursive descent over the order text, building the tree of zk_ccl.h.
//
// Words (FIND, SELECT, AND, TO, ...) are recognised ignoring case. Values are scanned by their own rules,
// since they follow an operator and may hold nearly any character: a value runs up to an unescaped blank,
// parenthesis, comma, equals sign, angle bracket or double quote; "$" and "!" inside it are wildcards; a
// backslash makes the next character literal, whatever it is. That last rule is what keeps a value from
// changing an order's structure: the engine escapes every structural character of the values it writes,
// and an escaped character is never a wildcard, a keyword or a set reference.
//
// The grammar (blanks may stand between any two tokens, but not inside a term's column or operator):
//   order  := FIND expr | BASE name | DEFINE FIND MINHITS = n
//           | SELECT [SUBSELECT] [DISTINCT] FROM ( table {, table} ) FIELD ( entry {, entry} ) clause*
//           | SELECT (DISTINCT | ALL) UNION ( n , n ) [SORT ( n [DESC] {, n [DESC]} )]
//   clause := (INNER | LEFT | RIGHT) ( col op col ) | WHERE ( expr ) | SORT ( key {, key} )
//           | GROUP ( col {, col} )
//   expr   := and {OR and};  and := primary {(AND | NOT) primary};  primary := ( expr ) | term
//   term   := (R | q.R | q.c[.n]) op value
//   value  := "" | $ | FROM v | TO v | v TO v | N.c | v
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

#include "zk_ccl.h"

#include <zdbsrtl64.h>

namespace zk::ccl {

const char* OpText(Op op) {
    switch (op) {
    case Op::Eq:
        return "=";
    case Op::Ne:
        return "<>";
    case Op::Lt:
        return "<";
    case Op::Gt:
        return ">";
    case Op::Le:
        return "<=";
    case Op::Ge:
        return ">=";
    }
    return "?";
}

std::string Pattern::Prefix() const {
    std::string out;
    for (size_t i = 0; i < text.size() && mark[i] == kLiteral; ++i)
        out.push_back(text[i]);
    return out;
}

std::string ErrorDetail(const ParseResult& result) {
    return "at position " + std::to_string(result.errorPos) + ": " + result.error;
}

namespace {

// Thrown inside the parser only; Parse() turns it into the result's error.
struct SyntaxError {
    size_t pos;
    std::string text;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Base and field names take letters, digits, "_", "$", "#" and bytes 0x80..0xFF. The letters and digits
// are ASCII's, found without asking the locale for each byte (every other byte is one of 0x80..0xFF).
bool IsNameChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
           c == '$' || c == '#' || u >= 0x80;
}

// Characters that end a value unless escaped.
bool EndsValue(char c) {
    return IsSpace(c) || c == '(' || c == ')' || c == ',' || c == '=' || c == '<' || c == '>' || c == '"';
}

// The words of orders are ASCII: their letters are folded here, whatever the locale says of other bytes.
char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsIgnoringCase(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

class Parser {
public:
    Parser(const char* text, size_t length) : s_(text), n_(length) {}

    Order ParseOrder() {
        Order order;
        SkipSpace();
        size_t start = p_;
        const std::string_view word = ReadNameView();
        if (EqualsIgnoringCase(word, "FIND")) {
            order.kind = Order::Kind::Find;
            order.find = ParseExpr();
        } else if (EqualsIgnoringCase(word, "BASE")) {
            order.kind = Order::Kind::Base;
            SkipSpace();
            order.basePos = p_ + 1;
            order.base = ExpectName("database name");
        } else if (EqualsIgnoringCase(word, "DEFINE")) {
            order.kind = Order::Kind::DefineMinHits;
            ExpectWord("FIND");
            ExpectWord("MINHITS");
            SkipSpace();
            Expect('=');
            SkipSpace();
            order.minHits = ReadNumber("number");
        } else if (EqualsIgnoringCase(word, "SELECT")) {
            ParseSelect(order);
        } else {
            Error(start, "FIND, BASE, SELECT or DEFINE expected");
        }
        SkipSpace();
        if (p_ < n_) Error(p_, "end of order expected");
        return order;
    }

    [[noreturn]] void Error(size_t at, const std::string& text) { throw SyntaxError{at + 1, text}; }

    // Where the condition of the SELECT's own WHERE began (after its '(') and where its clause ended
    // (past its ')'), as offsets; whereEnd() 0: the order has no such WHERE.
    size_t whereAt() const { return whereAt_; }
    size_t whereEnd() const { return whereEnd_; }

    // The condition of a WHERE clause that begins at offset at, read as ParseSelect reads it, up to and
    // with the clause's ')'; end receives the offset past it.
    std::unique_ptr<Expr> ParseWhereCondition(size_t at, size_t& end) {
        p_ = at;
        auto condition = ParseExpr();
        SkipSpace();
        Expect(')');
        end = p_;
        return condition;
    }

private:
    // Parentheses nest at most this deep, so that neither parsing nor evaluation can exhaust the stack
    // of a server thread.
    static constexpr int kMaxDepth = ZDB_MAX_CCL_NESTING;

    const char* s_;
    size_t n_;
    size_t p_ = 0;
    int depth_ = 0;
    size_t whereAt_ = 0;
    size_t whereEnd_ = 0;

    char Peek(size_t ahead = 0) const { return p_ + ahead < n_ ? s_[p_ + ahead] : '\0'; }
    bool AtEnd() const { return p_ >= n_; }

    void SkipSpace() {
        while (p_ < n_ && IsSpace(s_[p_]))
            ++p_;
    }

    void Expect(char c) {
        if (Peek() != c || AtEnd()) Error(p_, std::string("'") + c + "' expected");
        ++p_;
    }

    // A run of name characters at the cursor (possibly empty); the cursor moves past it.
    std::string ReadName() { return std::string(ReadNameView()); }
    // The same within the order's text, for a word that is only looked at.
    std::string_view ReadNameView() {
        size_t start = p_;
        while (p_ < n_ && IsNameChar(s_[p_]))
            ++p_;
        return std::string_view(s_ + start, p_ - start);
    }

    std::string ExpectName(const char* what) {
        size_t at = p_;
        std::string name = ReadName();
        if (name.empty()) Error(at, std::string(what) + " expected");
        return name;
    }

    // True (and the cursor past it) when the next name at the cursor, after blanks, is word.
    bool AcceptWord(const char* word) {
        size_t save = p_;
        SkipSpace();
        if (EqualsIgnoringCase(ReadNameView(), word)) return true;
        p_ = save;
        return false;
    }

    void ExpectWord(const char* word) {
        SkipSpace();
        size_t at = p_;
        if (!AcceptWord(word)) Error(at, std::string(word) + " expected");
    }

    // The next name after blanks, without moving.
    std::string_view PeekWord() {
        size_t save = p_;
        SkipSpace();
        std::string_view name = ReadNameView();
        p_ = save;
        return name;
    }

    int32_t ReadNumber(const char* what) {
        size_t at = p_;
        if (!std::isdigit(static_cast<unsigned char>(Peek())) || AtEnd())
            Error(at, std::string(what) + " expected");
        int64_t value = 0;
        while (p_ < n_ && std::isdigit(static_cast<unsigned char>(s_[p_]))) {
            value = value * 10 + (s_[p_] - '0');
            if (value > INT32_MAX) Error(at, "number too large");
            ++p_;
        }
        if (p_ < n_ && IsNameChar(s_[p_])) Error(at, std::string(what) + " expected");
        return static_cast<int32_t>(value);
    }

    bool ReadOp(Op& op) {
        char c = Peek();
        if (AtEnd()) return false;
        if (c == '=') {
            op = Op::Eq;
            ++p_;
        } else if (c == '<') {
            ++p_;
            if (Peek() == '>' && !AtEnd()) {
                op = Op::Ne;
                ++p_;
            } else if (Peek() == '=' && !AtEnd()) {
                op = Op::Le;
                ++p_;
            } else {
                op = Op::Lt;
            }
        } else if (c == '>') {
            ++p_;
            if (Peek() == '=' && !AtEnd()) {
                op = Op::Ge;
                ++p_;
            } else {
                op = Op::Gt;
            }
        } else {
            return false;
        }
        return true;
    }

    Op ExpectOp() {
        Op op;
        if (!ReadOp(op)) Error(p_, "comparison operator expected");
        return op;
    }

    // ---- columns ---------------------------------------------------------------------------------------

    // q.c[.n], q.0 (when rowIdZero), q.R; or a bare R when bareR.
    ColumnRef ParseColumn(bool bareR, bool rowIdZero, bool subfield) {
        ColumnRef col;
        SkipSpace();
        col.pos = p_ + 1;
        size_t at = p_;
        std::string first = ReadName();
        if (first.empty()) Error(at, "column expected");
        if (Peek() != '.' || AtEnd()) {
            if (bareR && EqualsIgnoringCase(first, "R")) {
                col.rowId = true;
                return col;
            }
            Error(p_, "'.' expected (columns are written table.column)");
        }
        ++p_;
        col.qualifier = first;
        size_t colAt = p_;
        std::string second = ReadName();
        if (second.empty()) Error(colAt, "column name expected");
        if (second == "0") {
            if (!rowIdZero) Error(colAt, "column name expected");
            col.rowId = true;
            return col;
        }
        if (EqualsIgnoringCase(second, "R")) {
            col.rowId = true;
            return col;
        }
        col.column = second;
        if (Peek() == '.' && !AtEnd()) {
            if (!subfield) Error(p_, "subfield number not allowed here");
            ++p_;
            col.subfield = ReadNumber("subfield number");
        }
        return col;
    }

    // ---- values ----------------------------------------------------------------------------------------

    // Reads one value run into pattern; returns whether any character was escaped.
    bool ReadRun(Pattern& pattern) {
        bool escaped = false;
        while (p_ < n_) {
            char c = s_[p_];
            if (c == '\\') {
                if (p_ + 1 >= n_) Error(p_, "character expected after '\\'");
                pattern.AddLiteral(s_[p_ + 1]);
                escaped = true;
                p_ += 2;
                continue;
            }
            if (EndsValue(c)) break;
            if (c == '$')
                pattern.AddWildcard(Pattern::kAnyRun);
            else if (c == '!')
                pattern.AddWildcard(Pattern::kOneChar);
            else
                pattern.AddLiteral(c);
            ++p_;
        }
        return escaped;
    }

    // A bound of a range: a value without wildcards.
    std::string ReadBound() {
        size_t at = p_;
        Pattern bound;
        ReadRun(bound);
        if (bound.text.empty()) Error(at, "value expected");
        if (bound.hasWildcards) Error(at, "wildcards are not allowed in a range");
        return bound.text;
    }

    static bool IsSetReference(const Pattern& v, int32_t& set, std::string& column) {
        size_t dot = v.text.find('.');
        if (dot == std::string::npos || dot == 0 || dot > 9 || v.hasWildcards) return false;
        for (size_t i = 0; i < dot; ++i)
            if (!std::isdigit(static_cast<unsigned char>(v.text[i]))) return false;
        if (dot + 1 >= v.text.size() || std::isdigit(static_cast<unsigned char>(v.text[dot + 1])))
            return false;
        for (size_t i = dot + 1; i < v.text.size(); ++i)
            if (!IsNameChar(v.text[i])) return false;
        set = std::stoi(v.text.substr(0, dot));
        column = v.text.substr(dot + 1);
        return set > 0;
    }

    void ParseValue(Term& term) {
        SkipSpace();
        size_t at = p_;
        if (Peek() == '"' && !AtEnd()) {
            if (p_ + 1 < n_ && s_[p_ + 1] == '"' && (p_ + 2 >= n_ || EndsValue(s_[p_ + 2]))) {
                p_ += 2;
                term.kind = Term::Kind::Empty;
                if (term.op != Op::Eq && term.op != Op::Ne) Error(at, "\"\" needs '=' or '<>'");
                return;
            }
            Error(at, "a quoted value must be empty (\"\"); escape a quote with '\\'");
        }
        Pattern v;
        bool escaped = ReadRun(v);
        if (v.text.empty()) Error(at, "value expected");
        bool plain = !escaped && !v.hasWildcards;
        if (plain && (EqualsIgnoringCase(v.text, "FROM") || EqualsIgnoringCase(v.text, "TO")) && p_ < n_ &&
            IsSpace(s_[p_])) {
            bool from = EqualsIgnoringCase(v.text, "FROM");
            if (term.op != Op::Eq) Error(at, "a range needs '='");
            SkipSpace();
            if (from) {
                term.kind = Term::Kind::From;
                term.low = ReadBound();
            } else {
                term.kind = Term::Kind::To;
                term.high = ReadBound();
            }
            return;
        }
        if (!escaped && v.IsAnyValue()) {
            if (term.op != Op::Eq && term.op != Op::Ne) Error(at, "'$' alone needs '=' or '<>'");
            term.kind = Term::Kind::Any;
            return;
        }
        if (!escaped && IsSetReference(v, term.setNumber, term.setColumn)) {
            term.kind = Term::Kind::SetRef;
            term.setPos = at + 1;
            return;
        }
        // low TO high
        size_t save = p_;
        if (p_ < n_ && IsSpace(s_[p_])) {
            SkipSpace();
            std::string word = ReadName();
            if (EqualsIgnoringCase(word, "TO") && p_ < n_ && IsSpace(s_[p_])) {
                SkipSpace();
                if (p_ < n_ && !EndsValue(s_[p_])) {
                    if (v.hasWildcards) Error(at, "wildcards are not allowed in a range");
                    if (term.op != Op::Eq) Error(at, "a range needs '='");
                    term.kind = Term::Kind::Range;
                    term.low = v.text;
                    term.high = ReadBound();
                    return;
                }
            }
            p_ = save;
        }
        if (v.hasWildcards && term.op != Op::Eq && term.op != Op::Ne) Error(at, "wildcards need '=' or '<>'");
        term.kind = Term::Kind::Compare;
        term.value = std::move(v);
    }

    // ---- expressions -----------------------------------------------------------------------------------

    // A chain of operands joined by one operator becomes a balanced tree, its operands in the order
    // written: AND and OR are associative, and a tree as deep as the chain is long would cost every walk
    // over it (evaluation, clean-up) one stack frame per operand.
    static std::unique_ptr<Expr> Joined(Expr::Kind kind, std::vector<std::unique_ptr<Expr>>& operands,
                                        size_t from, size_t to) {
        if (to - from == 1) return std::move(operands[from]);
        size_t middle = from + (to - from) / 2;
        auto node = std::make_unique<Expr>();
        node->kind = kind;
        node->left = Joined(kind, operands, from, middle);
        node->right = Joined(kind, operands, middle, to);
        node->pos = node->left->pos;
        return node;
    }

    std::unique_ptr<Expr> ParseExpr() {
        std::vector<std::unique_ptr<Expr>> operands;
        operands.push_back(ParseAnd());
        while (AcceptWord("OR"))
            operands.push_back(ParseAnd());
        return Joined(Expr::Kind::Or, operands, 0, operands.size());
    }

    // A AND B NOT C AND D groups to the left, ((A AND B) NOT C) AND D: the records of A, B and D without
    // those of C. It is kept as (A AND B AND D) NOT (C), both chains balanced.
    std::unique_ptr<Expr> ParseAnd() {
        std::vector<std::unique_ptr<Expr>> kept, removed;
        kept.push_back(ParsePrimary());
        for (;;) {
            if (AcceptWord("AND"))
                kept.push_back(ParsePrimary());
            else if (AcceptWord("NOT"))
                removed.push_back(ParsePrimary());
            else
                break;
        }
        auto left = Joined(Expr::Kind::And, kept, 0, kept.size());
        if (removed.empty()) return left;
        auto node = std::make_unique<Expr>();
        node->kind = Expr::Kind::Not;
        node->pos = left->pos;
        node->left = std::move(left);
        node->right = Joined(Expr::Kind::Or, removed, 0, removed.size());
        return node;
    }

    std::unique_ptr<Expr> ParsePrimary() {
        SkipSpace();
        if (AtEnd()) Error(p_, "search term expected");
        if (Peek() == '(') {
            if (++depth_ > kMaxDepth) Error(p_, "parentheses nested too deeply");
            ++p_;
            auto inner = ParseExpr();
            SkipSpace();
            Expect(')');
            --depth_;
            return inner;
        }
        auto node = std::make_unique<Expr>();
        node->kind = Expr::Kind::Term;
        node->pos = p_ + 1;
        Term& term = node->term;
        term.pos = p_ + 1;
        term.column = ParseColumn(true, false, true);
        SkipSpace();
        term.op = ExpectOp();
        ParseValue(term);
        if (term.column.rowId) CheckRowTerm(term);
        return node;
    }

    // The row identifier compares with record numbers only.
    void CheckRowTerm(const Term& term) {
        auto isNumber = [](const std::string& v) {
            if (v.empty() || v.size() > 10) return false;
            for (char c : v)
                if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            return std::stoll(v) <= INT32_MAX;
        };
        bool ok = false;
        switch (term.kind) {
        case Term::Kind::Compare:
            ok = !term.value.hasWildcards && isNumber(term.value.text);
            break;
        case Term::Kind::Range:
            ok = isNumber(term.low) && isNumber(term.high);
            break;
        case Term::Kind::From:
            ok = isNumber(term.low);
            break;
        case Term::Kind::To:
            ok = isNumber(term.high);
            break;
        default:
            ok = false;
            break;
        }
        if (!ok) Error(term.pos - 1, "the row number R compares with record numbers only");
    }

    // ---- SELECT ----------------------------------------------------------------------------------------

    void ParseSelect(Order& order) {
        bool subselect = AcceptWord("SUBSELECT");
        bool distinct = AcceptWord("DISTINCT");
        bool all = !distinct && AcceptWord("ALL");
        SkipSpace();
        size_t at = p_;
        const std::string_view word = ReadNameView();
        if (EqualsIgnoringCase(word, "UNION")) {
            if (subselect) Error(at, "UNION cannot be a subselect");
            if (!distinct && !all) Error(at, "DISTINCT or ALL expected before UNION");
            order.kind = Order::Kind::Union;
            order.unite = ParseUnion(all);
            return;
        }
        if (!EqualsIgnoringCase(word, "FROM")) Error(at, all ? "UNION expected" : "FROM expected");
        if (all) Error(at, "ALL is only allowed with UNION");
        order.kind = Order::Kind::Select;
        auto select = std::make_unique<Select>();
        select->subselect = subselect;
        select->distinct = distinct;
        SkipSpace();
        Expect('(');
        ParseList([&] {
            TableRef table;
            SkipSpace();
            table.pos = p_ + 1;
            table.name = ExpectName("table name");
            const std::string_view alias = PeekWord();
            if (!alias.empty()) {
                SkipSpace();
                table.alias = ReadName();
            }
            select->tables.push_back(std::move(table));
        });
        ExpectWord("FIELD");
        SkipSpace();
        Expect('(');
        ParseList([&] { select->fields.push_back(ParseFieldEntry()); });
        bool where = false, sort = false, group = false;
        for (;;) {
            SkipSpace();
            if (AtEnd()) break;
            size_t clauseAt = p_;
            const std::string_view clause = PeekWord();
            Join::Kind joinKind;
            if (EqualsIgnoringCase(clause, "INNER") || EqualsIgnoringCase(clause, "LEFT") ||
                EqualsIgnoringCase(clause, "RIGHT")) {
                joinKind = EqualsIgnoringCase(clause, "INNER")  ? Join::Kind::Inner
                           : EqualsIgnoringCase(clause, "LEFT") ? Join::Kind::Left
                                                                : Join::Kind::Right;
                ReadName();
                SkipSpace();
                Expect('(');
                Join join;
                join.kind = joinKind;
                join.pos = clauseAt + 1;
                join.left = ParseColumn(false, false, false);
                SkipSpace();
                join.op = ExpectOp();
                join.right = ParseColumn(false, false, false);
                SkipSpace();
                while (AcceptWord("AND")) {
                    JoinTerm term;
                    SkipSpace();
                    term.pos = p_ + 1;
                    term.left = ParseColumn(false, false, false);
                    SkipSpace();
                    term.op = ExpectOp();
                    term.right = ParseColumn(false, false, false);
                    SkipSpace();
                    join.more.push_back(std::move(term));
                }
                if (AcceptWord("WHERE")) {
                    SkipSpace();
                    Expect('(');
                    join.filter = ParseExpr();
                    SkipSpace();
                    Expect(')');
                    SkipSpace();
                }
                Expect(')');
                select->joins.push_back(std::move(join));
            } else if (EqualsIgnoringCase(clause, "WHERE")) {
                if (where) Error(clauseAt, "WHERE given twice");
                where = true;
                ReadName();
                SkipSpace();
                Expect('(');
                whereAt_ = p_;
                select->where = ParseExpr();
                SkipSpace();
                Expect(')');
                whereEnd_ = p_;
            } else if (EqualsIgnoringCase(clause, "SORT")) {
                if (sort) Error(clauseAt, "SORT given twice");
                sort = true;
                ReadName();
                select->sort = ParseSortKeys(true);
            } else if (EqualsIgnoringCase(clause, "GROUP")) {
                if (group) Error(clauseAt, "GROUP given twice");
                group = true;
                ReadName();
                SkipSpace();
                Expect('(');
                ParseList([&] { select->group.push_back(ParseColumn(false, true, true)); });
            } else {
                break;
            }
        }
        order.select = std::move(select);
    }

    // item {, item} ) - the opening parenthesis has been read.
    template <class F> void ParseList(F item) {
        SkipSpace();
        if (Peek() == ')' && !AtEnd()) Error(p_, "list is empty");
        for (;;) {
            item();
            SkipSpace();
            if (Peek() == ',' && !AtEnd()) {
                ++p_;
                continue;
            }
            Expect(')');
            return;
        }
    }

    std::string ReadQuoted() {
        size_t at = p_;
        Expect('"');
        std::string out;
        while (p_ < n_ && s_[p_] != '"') {
            if (s_[p_] == '\\') {
                if (p_ + 1 >= n_) Error(p_, "character expected after '\\'");
                ++p_;
            }
            out.push_back(s_[p_]);
            ++p_;
        }
        if (AtEnd()) Error(at, "closing '\"' missing");
        ++p_;
        return out;
    }

    FieldEntry ParseFieldEntry() {
        FieldEntry entry;
        SkipSpace();
        entry.pos = p_ + 1;
        if (Peek() == '"' && !AtEnd()) {
            entry.kind = FieldEntry::Kind::Literal;
            entry.literal = ReadQuoted();
            return entry;
        }
        size_t save = p_;
        std::string name = ReadName();
        Aggregate aggregate = EqualsIgnoringCase(name, "COUNT") ? Aggregate::Count
                              : EqualsIgnoringCase(name, "AVG") ? Aggregate::Avg
                              : EqualsIgnoringCase(name, "MIN") ? Aggregate::Min
                              : EqualsIgnoringCase(name, "MAX") ? Aggregate::Max
                              : EqualsIgnoringCase(name, "SUM") ? Aggregate::Sum
                                                                : Aggregate::None;
        if (aggregate != Aggregate::None && Peek() == '(' && !AtEnd()) {
            ++p_;
            entry.kind = FieldEntry::Kind::Aggregate;
            entry.aggregate = aggregate;
            if (AcceptWord("DISTINCT")) entry.distinct = true;
            SkipSpace();
            size_t argAt = p_;
            if (Peek() == '*' && !AtEnd()) {
                ++p_;
                entry.star = true;
            } else if (Peek() == '"' && !AtEnd()) {
                // COUNT over a literal counts rows, as COUNT(*) does.
                ReadQuoted();
                SkipSpace();
                if (Peek() == '*' && !AtEnd()) ++p_;
                entry.star = true;
            } else {
                entry.column = ParseColumn(false, false, true);
            }
            if (entry.star && aggregate != Aggregate::Count) Error(argAt, "column expected");
            if (entry.star && entry.distinct) Error(argAt, "DISTINCT needs a column");
            SkipSpace();
            Expect(')');
            return entry;
        }
        p_ = save;
        entry.kind = FieldEntry::Kind::Column;
        entry.column = ParseColumn(false, true, true);
        return entry;
    }

    std::vector<SortKey> ParseSortKeys(bool columns) {
        std::vector<SortKey> keys;
        SkipSpace();
        Expect('(');
        ParseList([&] {
            SortKey key;
            SkipSpace();
            key.pos = p_ + 1;
            if (std::isdigit(static_cast<unsigned char>(Peek())) && !AtEnd()) {
                size_t at = p_;
                key.position = ReadNumber("position");
                if (key.position < 1) Error(at, "positions count from 1");
            } else if (columns) {
                key.column = ParseColumn(false, true, false);
            } else {
                Error(p_, "position expected");
            }
            if (AcceptWord("DESC")) key.descending = true;
            keys.push_back(std::move(key));
        });
        return keys;
    }

    std::unique_ptr<Union> ParseUnion(bool all) {
        auto u = std::make_unique<Union>();
        u->all = all;
        SkipSpace();
        Expect('(');
        SkipSpace();
        u->firstPos = p_ + 1;
        u->first = ReadNumber("search set number");
        SkipSpace();
        Expect(',');
        SkipSpace();
        u->secondPos = p_ + 1;
        u->second = ReadNumber("search set number");
        SkipSpace();
        Expect(')');
        if (AcceptWord("SORT")) u->sort = ParseSortKeys(false);
        return u;
    }
};

} // namespace

namespace {

// The whole order read by parser into result; false, with the error and its place, when it does not read.
bool ParseWhole(Parser& parser, ParseResult& result) {
    try {
        result.order = parser.ParseOrder();
        result.ok = true;
        return true;
    } catch (const SyntaxError& e) {
        result.ok = false;
        result.errorPos = e.pos;
        result.error = e.text;
        return false;
    }
}

} // namespace

ParseResult Parse(const char* text, size_t length) {
    ParseResult result;
    Parser parser(text, length);
    ParseWhole(parser, result);
    return result;
}

namespace {

void Shift(size_t& pos, size_t after, size_t from, size_t to) {
    if (pos > after) pos = pos - from + to;
}

void Shift(ColumnRef& c, size_t after, size_t from, size_t to) {
    Shift(c.pos, after, from, to);
}

void Shift(Expr* e, size_t after, size_t from, size_t to) {
    // The tree of a condition nests no deeper than its parentheses, which the parser bounds.
    for (; e; e = e->right.get()) {
        Shift(e->pos, after, from, to);
        Shift(e->term.pos, after, from, to);
        Shift(e->term.setPos, after, from, to);
        Shift(e->term.column, after, from, to);
        Shift(e->left.get(), after, from, to);
    }
}

// Moves the positions past offset after (those of the clauses after the WHERE) as the text after it moved
// from offset from to offset to.
void ShiftAfter(Select& select, size_t after, size_t from, size_t to) {
    for (Join& join : select.joins) {
        Shift(join.pos, after, from, to);
        Shift(join.left, after, from, to);
        Shift(join.right, after, from, to);
        for (JoinTerm& term : join.more) {
            Shift(term.pos, after, from, to);
            Shift(term.left, after, from, to);
            Shift(term.right, after, from, to);
        }
        Shift(join.filter.get(), after, from, to);
    }
    for (SortKey& key : select.sort) {
        Shift(key.pos, after, from, to);
        Shift(key.column, after, from, to);
    }
    for (ColumnRef& column : select.group)
        Shift(column, after, from, to);
}

} // namespace

const Order* KeptSelectParse::Parse(const char* text, size_t length, ParseResult& result) {
    if (kept_) {
        const size_t tail = text_.size() - clauseEnd_;
        if (length >= conditionAt_ + tail && std::memcmp(text, text_.data(), conditionAt_) == 0 &&
            std::memcmp(text + length - tail, text_.data() + clauseEnd_, tail) == 0) {
            Parser parser(text, length);
            std::unique_ptr<Expr> condition;
            size_t end = 0;
            try {
                condition = parser.ParseWhereCondition(conditionAt_, end);
            } catch (const SyntaxError&) {
                condition.reset(); // a whole parse below tells where
            }
            if (condition && end == length - tail) {
                kept_ = false; // until text_ holds the text again
                text_.assign(text, length);
                order_.select->where = std::move(condition);
                ShiftAfter(*order_.select, clauseEnd_, clauseEnd_, end);
                clauseEnd_ = end;
                kept_ = true;
                ++conditionParses_;
                result.ok = true;
                return &order_;
            }
        }
    }
    const std::string_view whole(text, length);
    for (ShortOrder& kept : shortOrders_)
        if (!kept.text.empty() && kept.text == whole) {
            ++shortKept_;
            result.ok = true;
            return &kept.order;
        }
    Parser parser(text, length);
    if (!ParseWhole(parser, result)) return nullptr;
    if (result.order.kind == Order::Kind::Base || result.order.kind == Order::Kind::DefineMinHits) {
        ShortOrder& kept = shortOrders_[nextShort_];
        nextShort_ = (nextShort_ + 1) % (sizeof shortOrders_ / sizeof shortOrders_[0]);
        kept.text.clear(); // until the order is the text's
        kept.order.kind = result.order.kind;
        kept.order.base = result.order.base;
        kept.order.basePos = result.order.basePos;
        kept.order.minHits = result.order.minHits;
        kept.text.assign(text, length);
        return &kept.order;
    }
    if (result.order.kind != Order::Kind::Select || parser.whereEnd() == 0) return &result.order;
    kept_ = false;
    text_.assign(text, length);
    order_ = std::move(result.order);
    conditionAt_ = parser.whereAt();
    clauseEnd_ = parser.whereEnd();
    kept_ = true;
    return &order_;
}

} // namespace zk::ccl
