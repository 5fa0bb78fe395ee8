// Search conditions: AND and OR nodes over leaf predicates (comparison, LIKE, BETWEEN, IS NULL, comparison
// with a subselect), their text for the log (Format), the subselect test, the deep copy of a condition
// tree (cloneCondition) and the acceptance of LIKE patterns.
//
// The condition family derives from ZSQLExpression directly (not virtually). NOT, NOT BETWEEN, NOT LIKE
// and IS NOT NULL are the negated flag of the node, not a node of their own. Validation switches a
// condition inactive when it moves it out of the WHERE tree; rendering and translation skip it.
// Formatting, copying and the subselect test walk composite trees without recursion, so a WHERE of many
// thousands of terms is handled in constant stack.
#pragma once

#include <functional>
#include <vector>

#include "zsqlcolumns.h"

class ZSQLStmtSelect;
class ZSQLCompositeCondition;
class ZSQLComparison;
class ZSQLLikePredicate;

class ZSQLCondition : public ZSQLExpression {
public:
    ZSQLCondition() = default;
    // Copies the three flags; text, alias and null flag start empty.
    ZSQLCondition(const ZSQLCondition& other);
    ~ZSQLCondition() override = default;

    virtual bool ContainsSubselect() const { return false; }
    // Writes the condition as text into out, replacing what was there, when the condition is active; an
    // inactive condition leaves out as it was.
    virtual void Format(CStringBuffer& out) const = 0;

    // The node as one of the classes a translation tells apart for every execution (a dynamic_cast walks
    // the class graph each time): the node itself when it is of that class or derives from it, else NULL.
    virtual ZSQLCompositeCondition* AsComposite() { return nullptr; }
    virtual ZSQLComparison* AsComparison() { return nullptr; }
    virtual ZSQLLikePredicate* AsLike() { return nullptr; }

    bool IsNegated() const { return negated; }
    void SetNegated(bool value) { negated = value; }
    bool IsParenthesized() const { return parenthesized; }
    void SetParenthesized(bool value) { parenthesized = value; }
    bool IsActive() const { return active; }
    void SetActive(bool value) { active = value; }

protected:
    // "NOT " when negated, else "".
    const char* NegationPrefix() const { return negated ? "NOT " : ""; }

    bool parenthesized = false;
    bool negated = false;
    bool active = true;
};

// AND (op 0) or OR (op 1) over two conditions; owns both sides.
class ZSQLCompositeCondition : public ZSQLCondition {
public:
    ZSQLCompositeCondition() = default;
    ZSQLCompositeCondition(int op, ZSQLCondition* left, ZSQLCondition* right)
        : op(op), left(left), right(right) {}
    ZSQLCompositeCondition(const ZSQLCompositeCondition&) = delete;
    ~ZSQLCompositeCondition() override;

    bool ContainsSubselect() const override;
    void Format(CStringBuffer& out) const override;
    ZSQLCompositeCondition* AsComposite() override { return this; }

    int GetOperator() const { return op; }
    void SetOperator(int value) { op = value; }
    ZSQLCondition* GetLeft() const { return left; }
    // The setters store the pointer and take ownership; they do not delete what was there.
    void SetLeft(ZSQLCondition* value) { left = value; }
    ZSQLCondition* GetRight() const { return right; }
    void SetRight(ZSQLCondition* value) { right = value; }

protected:
    int op = 0;
    ZSQLCondition* left = nullptr;
    ZSQLCondition* right = nullptr;
};

// A condition given as CCL text.
class ZSQLEmbeddedCCL : public ZSQLCondition {
public:
    explicit ZSQLEmbeddedCCL(const char* cclText) { ccl.set(cclText, -1); }
    ZSQLEmbeddedCCL(const ZSQLEmbeddedCCL& other);
    ~ZSQLEmbeddedCCL() override = default;

    void Format(CStringBuffer& out) const override;
    void GetCCL(CStringBuffer& out) const { out.assign(ccl); }

protected:
    CStringBuffer ccl;
};

// The base of the leaf predicates.
class ZSQLPredicate : public ZSQLCondition {
public:
    ZSQLPredicate() = default;
    ZSQLPredicate(const ZSQLPredicate& other) : ZSQLCondition(other) {}
    ~ZSQLPredicate() override = default;
    void Format(CStringBuffer& out) const override = 0;
};

// left op right, op 0 "=", 1 "!=", 2 "<", 3 ">", 4 "<=", 5 ">=" (ZSQLCompareOp). Owns both scalars.
class ZSQLComparison : public ZSQLPredicate {
public:
    ZSQLComparison() = default;
    ZSQLComparison(int op, ZSQLScalar* left, ZSQLScalar* right) : left(left), right(right), op(op) {}
    ZSQLComparison(const ZSQLComparison&) = delete;
    ~ZSQLComparison() override;

    void Format(CStringBuffer& out) const override;
    ZSQLComparison* AsComparison() override { return this; }

    int GetOperator() const { return op; }
    void SetOperator(int value) { op = value; }
    ZSQLScalar* GetLeft() const { return left; }
    // The setters store the pointer and take ownership; they do not delete what was there.
    void SetLeft(ZSQLScalar* value) { left = value; }
    ZSQLScalar* GetRight() const { return right; }
    void SetRight(ZSQLScalar* value) { right = value; }

    // Whether operator op holds between two values that compare as cmp (below, at or above 0); an
    // unknown op is "=".
    static bool Holds(int op, int cmp) {
        switch (op) {
        case 1:
            return cmp != 0;
        case 2:
            return cmp < 0;
        case 3:
            return cmp > 0;
        case 4:
            return cmp <= 0;
        case 5:
            return cmp >= 0;
        default:
            return cmp == 0;
        }
    }

protected:
    ZSQLScalar* left = nullptr;
    ZSQLScalar* right = nullptr;
    int op = 0;
};

// column LIKE pattern: the column is the left scalar, the pattern the right one; op stays 0.
class ZSQLLikePredicate : public ZSQLComparison {
public:
    ZSQLLikePredicate() = default;
    ~ZSQLLikePredicate() override = default;

    void Format(CStringBuffer& out) const override;
    ZSQLLikePredicate* AsLike() override { return this; }

    ZSQLScalar* GetPattern() const { return right; }
    // Stores value as the pattern only when it is a literal and returns true; otherwise the predicate keeps
    // the pattern it had, value stays the caller's, and false is returned.
    bool SetPattern(ZSQLScalar* value);
    // Stores value as the pattern without a test.
    void StorePattern(ZSQLScalar* value) { right = value; }
};

// operand [NOT] BETWEEN low AND high; owns all three.
class ZSQLBetweenTest : public ZSQLPredicate {
public:
    ZSQLBetweenTest() = default;
    ZSQLBetweenTest(ZSQLScalar* operand, ZSQLScalar* low, ZSQLScalar* high)
        : operand(operand), low(low), high(high) {}
    ZSQLBetweenTest(const ZSQLBetweenTest&) = delete;
    ~ZSQLBetweenTest() override;

    void Format(CStringBuffer& out) const override;

    ZSQLScalar* GetOperand() const { return operand; }
    void SetOperand(ZSQLScalar* value) { operand = value; }
    ZSQLScalar* GetLow() const { return low; }
    void SetLow(ZSQLScalar* value) { low = value; }
    ZSQLScalar* GetHigh() const { return high; }
    void SetHigh(ZSQLScalar* value) { high = value; }

protected:
    ZSQLScalar* operand = nullptr;
    ZSQLScalar* low = nullptr;
    ZSQLScalar* high = nullptr;
};

// column IS [NOT] NULL; owns the column.
class ZSQLNullTest : public ZSQLPredicate {
public:
    ZSQLNullTest() = default;
    explicit ZSQLNullTest(ZSQLColumnRef* operand) : operand(operand) {}
    ZSQLNullTest(const ZSQLNullTest&) = delete;
    ~ZSQLNullTest() override;

    void Format(CStringBuffer& out) const override;

    ZSQLColumnRef* GetOperand() const { return operand; }
    void SetOperand(ZSQLColumnRef* value) { operand = value; }

protected:
    ZSQLColumnRef* operand = nullptr;
};

// left op (SELECT ...), op 0..5 as in ZSQLComparison or 6 IN; owns the scalar and the SELECT.
class ZSQLSubselect : public ZSQLPredicate {
public:
    ZSQLSubselect() = default;
    ZSQLSubselect(const ZSQLSubselect&) = delete;
    ~ZSQLSubselect() override;

    bool ContainsSubselect() const override { return true; }
    void Format(CStringBuffer& out) const override;

    ZSQLScalar* GetLeft() const { return left; }
    void SetLeft(ZSQLScalar* value) { left = value; }
    ZSQLStmtSelect* GetSelect() const { return select; }
    void SetSelect(ZSQLStmtSelect* value) { select = value; }
    int GetOperator() const { return op; }
    void SetOperator(int value) { op = value; }
    // A subselect that names a table of the outer statement (correlated) is answered through SELECTs that
    // validation builds from it: rows gives the record number R of each outer row the predicate holds for;
    // check, for a subselect used as one value, R once per inner row of each outer row (so that one outer row
    // with several is told). Both are owned; NULL for an uncorrelated subselect.
    ZSQLStmtSelect* GetCorrelatedRows() const { return correlatedRows; }
    ZSQLStmtSelect* GetCorrelatedCheck() const { return correlatedCheck; }
    void SetCorrelated(ZSQLStmtSelect* rows, ZSQLStmtSelect* check);

protected:
    ZSQLScalar* left = nullptr;
    ZSQLStmtSelect* select = nullptr;
    int op = 0;
    ZSQLStmtSelect* correlatedRows = nullptr;
    ZSQLStmtSelect* correlatedCheck = nullptr;
};

// A new deep copy of c; NULL only for NULL. Every condition class is copied with its flags, the
// subselect predicate with a deep copy of its SELECT, so no predicate of the tree is lost.
ZSQLCondition* cloneCondition(const ZSQLCondition* c);

// Calls visit with each leaf predicate of condition (every node that is no AND or OR, whatever its NOT or
// activity; NULL sides are skipped), walking without recursion; stops at the first visit that answers false
// and then answers false itself.
bool ZSQLForEachPredicate(ZSQLCondition* condition, const std::function<bool(ZSQLCondition*)>& visit);

// The scalars one leaf predicate compares: both sides of a comparison (LIKE included), the operand and both
// bounds of BETWEEN, the column of IS NULL; none for any other node.
std::vector<ZSQLScalar*> ZSQLPredicateOperands(const ZSQLCondition* predicate);
