// Small builders and probes shared by the statement-tree tests.
#pragma once

#include <string>

#include "zsqlnodes.h"

namespace treetest {

// A character literal that counts the live instances, to see what a tree deletes and what it keeps.
class Tracked : public ZSQLChar {
public:
    explicit Tracked(const char* value = "") : ZSQLChar(value) { alive++; }
    ~Tracked() override { alive--; }
    static inline int alive = 0;
};

// A column reference as the parser makes it: table (qualifier as written) and column.
inline ZSQLColumnRef* col(const char* table, const char* column) {
    auto* c = new ZSQLColumnRef(column);
    c->SetTableName(table);
    return c;
}

inline ZSQLTableRef* tableRef(const char* name, const char* alias = "") {
    auto* t = new ZSQLTableRef();
    t->SetQualifier("USER");
    t->SetName(name);
    t->SetAlias(alias);
    return t;
}

inline ZSQLComparison* cmp(ZSQLScalar* left, int op, ZSQLScalar* right) {
    return new ZSQLComparison(op, left, right);
}

inline ZSQLInt* num(int value) {
    return new ZSQLInt(value);
}

inline ZSQLCompositeCondition* andOf(ZSQLCondition* left, ZSQLCondition* right) {
    return new ZSQLCompositeCondition(ZSQLLOGIC_AND, left, right);
}

inline ZSQLCompositeCondition* orOf(ZSQLCondition* left, ZSQLCondition* right) {
    return new ZSQLCompositeCondition(ZSQLLOGIC_OR, left, right);
}

inline std::string text(const ZSQLExpression* node) {
    CStringBuffer b(256);
    node->GetText(b);
    return b.c_str();
}

inline std::string alias(const ZSQLExpression* node) {
    CStringBuffer b(256);
    node->GetAlias(b);
    return b.c_str();
}

// The log text of a condition; "<unchanged>" when Format leaves the buffer as it was.
inline std::string formatted(const ZSQLCondition* c) {
    CStringBuffer b(256);
    b.set("<unchanged>", -1);
    c->Format(b);
    return b.c_str();
}

} // namespace treetest
