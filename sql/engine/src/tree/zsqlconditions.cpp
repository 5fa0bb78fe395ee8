// Condition nodes: destruction, the log text (Format), the subselect test and the deep copy. Composite
// trees are walked with explicit work lists, never by recursion, so their depth costs no stack.
#include "zsqlconditions.h"

#include <vector>

#include "zfxruntime.h"
#include "zsqlselect.h"

namespace {

const char* operatorText(int op, bool withIn) {
    switch (op) {
    case 0:
        return "=";
    case 1:
        return "!=";
    case 2:
        return "<";
    case 3:
        return ">";
    case 4:
        return "<=";
    case 5:
        return ">=";
    case 6:
        return withIn ? "IN" : "??";
    default:
        return "??";
    }
}

// The table and column a scalar contributes to a condition's text: a column reference its table name and
// column name, any other scalar its text as the column and no table.
struct Operand {
    // A scalar that is no column reference leaves table and qualifierAsWritten empty.
    CStringBuffer table{256};
    CStringBuffer column{256};
    CStringBuffer qualifierAsWritten{256};
};

void describe(const ZSQLScalar* scalar, Operand& out) {
    // A NULL scalar leaves all three parts empty, so appendOperand writes "(null)" for it.
    if (scalar == nullptr) return;
    if (auto* col = dynamic_cast<const ZSQLColumnRef*>(scalar)) {
        col->GetTableName(out.table);
        col->GetColumnName(out.column);
        col->GetQualifierAsWritten(out.qualifierAsWritten);
        return;
    }
    scalar->GetText(out.column);
}

// Appends a table with its dot (nothing for an empty table) and a column ("(null)" when empty).
void appendOperand(CStringBuffer& out, const CStringBuffer& table, const CStringBuffer& column) {
    if (table.length() > 0) {
        out.append(table);
        out.append(".");
    }
    if (column.length() > 0)
        out.append(column);
    else
        out.append("(null)");
}

// The text of a comparison or subselect predicate: when both sides name the same table (or none), a side
// with a correlation name shows that instead, so a self join reads X.A=Y.B.
void formatComparison(CStringBuffer& out, const char* prefix, const ZSQLScalar* left, const ZSQLScalar* right,
                      const char* op) {
    Operand l;
    Operand r;
    describe(left, l);
    describe(right, r);
    // Two empty tables also match, as for two literals. For a self join of T as X and T as Y the
    // text is X.A=Y.B; for tables T and U the qualifiers are ignored and it reads T.A=U.B.
    if (zfxStrCaseCompare(l.table.c_str(), r.table.c_str()) == 0) {
        if (l.qualifierAsWritten.length() > 0) l.table.assign(l.qualifierAsWritten);
        if (r.qualifierAsWritten.length() > 0) r.table.assign(r.qualifierAsWritten);
    }
    // out is replaced, not appended to.
    out.clear();
    out.append(prefix);
    appendOperand(out, l.table, l.column);
    out.append(op);
    appendOperand(out, r.table, r.column);
}

// Follows the composites that hand their text to one side (an inactive side, or an inactive node that
// writes nothing) down to the node whose text is written; NULL when nothing is written at all.
const ZSQLCondition* writtenNode(const ZSQLCondition* c) {
    while (c != nullptr) {
        // An inactive node writes nothing at all.
        if (!c->IsActive()) return nullptr;
        auto* composite = dynamic_cast<const ZSQLCompositeCondition*>(c);
        if (composite == nullptr) return c;
        const ZSQLCondition* left = composite->GetLeft();
        const ZSQLCondition* right = composite->GetRight();
        // With both sides inactive the walk moves to right and stops there with NULL. A NULL child
        // with an inactive sibling also leads to NULL.
        if (left != nullptr && !left->IsActive())
            c = right;
        else if (right != nullptr && !right->IsActive())
            c = left;
        else
            return c;
    }
    return nullptr;
}

} // namespace

// ---- ZSQLCondition ----------------------------------------------------------------------------------------

ZSQLCondition::ZSQLCondition(const ZSQLCondition& other)
    : ZSQLExpression(), parenthesized(other.parenthesized), negated(other.negated), active(other.active) {}

// ---- ZSQLCompositeCondition -------------------------------------------------------------------------------

ZSQLCompositeCondition::~ZSQLCompositeCondition() {
    zsqlDelete(right);
    zsqlDelete(left);
}

bool ZSQLCompositeCondition::ContainsSubselect() const {
    // The walk does not look at the active flags, so an inactive subselect still counts.
    std::vector<const ZSQLCondition*> work{this};
    while (!work.empty()) {
        const ZSQLCondition* c = work.back();
        work.pop_back();
        if (c == nullptr) continue;
        if (auto* composite = dynamic_cast<const ZSQLCompositeCondition*>(c)) {
            work.push_back(composite->left);
            work.push_back(composite->right);
        } else if (c->ContainsSubselect()) {
            return true;
        }
    }
    return false;
}

void ZSQLCompositeCondition::Format(CStringBuffer& out) const {
    const ZSQLCondition* start = writtenNode(this);
    if (start == nullptr) return;
    // A composite with one side inactive hands its text to the other side, which is then written
    // without parentheses.
    if (start != this) {
        start->Format(out);
        return;
    }
    // The text is written in one pass: each work entry is a literal piece or a node to write there.
    struct Piece {
        const ZSQLCondition* node;
        const char* literal;
    };
    CStringBuffer text;
    CStringBuffer leaf(256);
    // The work list is a stack, so each composite's pieces are pushed in reverse: "(" pops first,
    // then left, operator, right and ")". A AND (B OR C) becomes "(A AND (B OR C))".
    std::vector<Piece> work{{this, nullptr}};
    while (!work.empty()) {
        Piece piece = work.back();
        work.pop_back();
        if (piece.literal != nullptr) {
            text.append(piece.literal);
            continue;
        }
        // Each child passes through writtenNode again, so an inactive side inside the tree
        // collapses into its sibling and an inactive child writes nothing.
        const ZSQLCondition* node = writtenNode(piece.node);
        if (node == nullptr) continue;
        auto* composite = dynamic_cast<const ZSQLCompositeCondition*>(node);
        if (composite == nullptr) {
            // Cleared for each leaf, so a leaf whose Format writes nothing adds nothing rather
            // than repeating the previous leaf.
            leaf.clear();
            node->Format(leaf);
            text.append(leaf);
            continue;
        }
        work.push_back({nullptr, ")"});
        if (composite->right != nullptr)
            work.push_back({composite->right, nullptr});
        else
            work.push_back({nullptr, "(null)"});
        // Operator 0 is AND; any other value prints as OR.
        work.push_back({nullptr, composite->op == 0 ? " AND " : " OR "});
        if (composite->left != nullptr)
            work.push_back({composite->left, nullptr});
        else
            work.push_back({nullptr, "(null)"});
        work.push_back({nullptr, "("});
    }
    // The text is built apart and only then stored, so out is replaced as a whole.
    out.assign(text);
}

// ---- ZSQLEmbeddedCCL --------------------------------------------------------------------------------------

ZSQLEmbeddedCCL::ZSQLEmbeddedCCL(const ZSQLEmbeddedCCL& other) : ZSQLCondition(other) {
    ccl.assign(other.ccl);
}

void ZSQLEmbeddedCCL::Format(CStringBuffer& out) const {
    // Inactive leaves return without clearing out; its old contents stay.
    if (!active) return;
    out.clear();
    out.append("CCL(");
    out.append(ccl);
    out.append(")");
}

// ---- Predicates -------------------------------------------------------------------------------------------

ZSQLComparison::~ZSQLComparison() {
    zsqlDelete(right);
    zsqlDelete(left);
}

void ZSQLComparison::Format(CStringBuffer& out) const {
    if (!active) return;
    formatComparison(out, NegationPrefix(), left, right, operatorText(op, false));
}

// Unlike a comparison, the operand keeps its table name even when a correlation name was written,
// and NOT follows the operand instead of coming first.
void ZSQLLikePredicate::Format(CStringBuffer& out) const {
    if (!active) return;
    Operand l;
    describe(left, l);
    out.clear();
    appendOperand(out, l.table, l.column);
    if (negated) out.append(" NOT");
    out.append(" LIKE '");
    if (right != nullptr)
        out.append(right->GetTextPtr());
    else
        out.append("(null)");
    out.append("'");
}

bool ZSQLLikePredicate::SetPattern(ZSQLScalar* value) {
    // A NULL or non-literal pattern is refused and not stored; the pattern held before stays.
    if (value == nullptr || !value->IsLiteral()) return false;
    right = value;
    return true;
}

ZSQLBetweenTest::~ZSQLBetweenTest() {
    zsqlDelete(operand);
    zsqlDelete(high);
    zsqlDelete(low);
}

void ZSQLBetweenTest::Format(CStringBuffer& out) const {
    if (!active) return;
    Operand o;
    describe(operand, o);
    out.clear();
    out.append(NegationPrefix());
    appendOperand(out, o.table, o.column);
    out.append(" BETWEEN ");
    // A missing bound writes nothing, leaving only the spaces around AND.
    if (low != nullptr) out.append(low->GetTextPtr());
    out.append(" AND ");
    if (high != nullptr) out.append(high->GetTextPtr());
}

ZSQLNullTest::~ZSQLNullTest() {
    zsqlDelete(operand);
}

void ZSQLNullTest::Format(CStringBuffer& out) const {
    if (!active) return;
    Operand o;
    describe(operand, o);
    out.clear();
    out.append(NegationPrefix());
    appendOperand(out, o.table, o.column);
    out.append(" IS NULL");
}

ZSQLSubselect::~ZSQLSubselect() {
    zsqlDelete(correlatedCheck);
    zsqlDelete(correlatedRows);
    zsqlDelete(select);
    zsqlDelete(left);
}

void ZSQLSubselect::SetCorrelated(ZSQLStmtSelect* rows, ZSQLStmtSelect* check) {
    // Passing a SELECT that is already held keeps it; a different one replaces the old, which is
    // deleted.
    if (rows != correlatedRows) zsqlDelete(correlatedRows);
    if (check != correlatedCheck) zsqlDelete(correlatedCheck);
    correlatedRows = rows;
    correlatedCheck = check;
}

void ZSQLSubselect::Format(CStringBuffer& out) const {
    if (!active) return;
    // The right side is the SELECT node, never a column: its (usually empty) text stands as the column.
    Operand l;
    Operand r;
    describe(left, l);
    if (select != nullptr) select->GetText(r.column);
    // r.table is always empty here, so the correlation name replaces the table only when the left
    // side has no table name.
    if (zfxStrCaseCompare(l.table.c_str(), r.table.c_str()) == 0 && l.qualifierAsWritten.length() > 0)
        l.table.assign(l.qualifierAsWritten);
    out.clear();
    out.append(NegationPrefix());
    appendOperand(out, l.table, l.column);
    out.append(operatorText(op, true));
    appendOperand(out, r.table, r.column);
}

// ---- cloneCondition ---------------------------------------------------------------------------------------

namespace {

// Copies one condition that is not a composite, with its flags.
ZSQLCondition* cloneLeaf(const ZSQLCondition* c) {
    ZSQLCondition* copy = nullptr;
    // The copy constructor already copies the negated, parenthesized and active flags, so this
    // returns before the flag copy below.
    if (auto* ccl = dynamic_cast<const ZSQLEmbeddedCCL*>(c)) return new ZSQLEmbeddedCCL(*ccl);
    if (auto* nullTest = dynamic_cast<const ZSQLNullTest*>(c)) {
        auto* n = new ZSQLNullTest();
        // The ZSQLColumnRef copy constructor keeps the resolved table, field and type but starts
        // the name as written empty.
        if (nullTest->GetOperand() != nullptr) n->SetOperand(new ZSQLColumnRef(*nullTest->GetOperand()));
        copy = n;
    } else if (auto* between = dynamic_cast<const ZSQLBetweenTest*>(c)) {
        auto* b = new ZSQLBetweenTest();
        b->SetLow(cloneScalar(between->GetLow()));
        b->SetHigh(cloneScalar(between->GetHigh()));
        b->SetOperand(cloneScalar(between->GetOperand()));
        copy = b;
    } else if (auto* like = dynamic_cast<const ZSQLLikePredicate*>(c)) {
        auto* l = new ZSQLLikePredicate();
        l->SetOperator(like->GetOperator());
        l->SetLeft(cloneScalar(like->GetLeft()));
        // StorePattern is used here, not SetPattern, which would refuse a NULL or non-literal
        // pattern.
        l->StorePattern(cloneScalar(like->GetPattern()));
        copy = l;
    } else if (auto* comparison = dynamic_cast<const ZSQLComparison*>(c)) {
        auto* k = new ZSQLComparison();
        k->SetOperator(comparison->GetOperator());
        k->SetLeft(cloneScalar(comparison->GetLeft()));
        k->SetRight(cloneScalar(comparison->GetRight()));
        copy = k;
    } else if (auto* subselect = dynamic_cast<const ZSQLSubselect*>(c)) {
        auto* s = new ZSQLSubselect();
        s->SetOperator(subselect->GetOperator());
        s->SetLeft(cloneScalar(subselect->GetLeft()));
        // Only the SELECT is copied; the correlated SELECTs given to SetCorrelated are not.
        if (subselect->GetSelect() != nullptr) s->SetSelect(ZSQLStmtSelect::CopyOf(subselect->GetSelect()));
        copy = s;
    } else {
        // A kind not listed here gives NULL, which becomes an empty side of the copied tree.
        return nullptr;
    }
    copy->SetNegated(c->IsNegated());
    copy->SetParenthesized(c->IsParenthesized());
    copy->SetActive(c->IsActive());
    return copy;
}

} // namespace

ZSQLCondition* cloneCondition(const ZSQLCondition* c) {
    if (c == nullptr) return nullptr;
    // One CopyScope spans the whole copy, so every SELECT copied by cloneLeaf falls within it.
    ZSQLStmtSelect::CopyScope scope;
    struct Work {
        const ZSQLCondition* source;
        ZSQLCompositeCondition* parent;
        bool left;
    };
    ZSQLCondition* result = nullptr;
    std::vector<Work> work{{c, nullptr, true}};
    while (!work.empty()) {
        Work item = work.back();
        work.pop_back();
        ZSQLCondition* copy = nullptr;
        if (auto* composite = dynamic_cast<const ZSQLCompositeCondition*>(item.source)) {
            auto* newComposite = new ZSQLCompositeCondition();
            newComposite->SetOperator(composite->GetOperator());
            newComposite->SetNegated(composite->IsNegated());
            newComposite->SetParenthesized(composite->IsParenthesized());
            newComposite->SetActive(composite->IsActive());
            // Right is pushed before left, so the left subtree is popped and copied first. A NULL
            // child is not pushed and leaves that side of the copy unset.
            if (composite->GetRight() != nullptr)
                work.push_back({composite->GetRight(), newComposite, false});
            if (composite->GetLeft() != nullptr) work.push_back({composite->GetLeft(), newComposite, true});
            copy = newComposite;
        } else {
            copy = cloneLeaf(item.source);
        }
        // Only the root has no parent; every other copy is hung on the side of its parent's copy
        // it came from.
        if (item.parent == nullptr)
            result = copy;
        else if (item.left)
            item.parent->SetLeft(copy);
        else
            item.parent->SetRight(copy);
    }
    return result;
}

bool ZSQLForEachPredicate(ZSQLCondition* condition, const std::function<bool(ZSQLCondition*)>& visit) {
    // Only leaves are visited, inactive ones too. Since the right child is pushed last, it pops
    // first: for A AND B, B is visited before A.
    std::vector<ZSQLCondition*> pending{condition};
    while (!pending.empty()) {
        ZSQLCondition* node = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        if (auto* composite = dynamic_cast<ZSQLCompositeCondition*>(node)) {
            pending.push_back(composite->GetLeft());
            pending.push_back(composite->GetRight());
        } else if (!visit(node)) {
            return false;
        }
    }
    return true;
}

std::vector<ZSQLScalar*> ZSQLPredicateOperands(const ZSQLCondition* predicate) {
    // The operands come in the order the predicate holds them: a comparison gives left then right,
    // a BETWEEN its operand, low and high.
    if (auto* comparison = dynamic_cast<const ZSQLComparison*>(predicate))
        return {comparison->GetLeft(), comparison->GetRight()};
    if (auto* between = dynamic_cast<const ZSQLBetweenTest*>(predicate))
        return {between->GetOperand(), between->GetLow(), between->GetHigh()};
    if (auto* nullTest = dynamic_cast<const ZSQLNullTest*>(predicate)) return {nullTest->GetOperand()};
    // Kinds other than the three above give an empty list.
    return {};
}
