// ZSQLAssignment: one `SET column = value` item of an UPDATE. The parser builds it, UPDATE validation gives
// it the filter and checks its value, and UPDATE execution asks it for the value to store. A value that is
// a scalar subselect is run once per search of the statement; its first value is kept.
#pragma once

#include "zsqljoins.h"

class ZSQLFilter;

class ZSQLAssignment {
public:
    // Takes over column and value. A scalar subselect's SELECT is marked as not top-level.
    ZSQLAssignment(ZSQLColumnRef* column, ZSQLScalar* value);
    ZSQLAssignment(const ZSQLAssignment&) = delete;
    ZSQLAssignment& operator=(const ZSQLAssignment&) = delete;
    // Deletes the value, the column and the cached value.
    virtual ~ZSQLAssignment();

    // The filter that runs a scalar subselect; not owned.
    void SetFilter(ZSQLFilter* value) { filter = value; }
    ZSQLColumnRef* GetColumn() const { return column; }
    // Without evaluate, or for a value that is no scalar subselect: the value as parsed. With evaluate: the
    // first value of the subselect, run on the first call only and kept; NULL when it failed (its
    // Fault is written) or gave no row.
    ZSQLScalar* GetValue(bool evaluate);
    // Replaces the value as parsed by value (taken over); the caller disposes of the one before, as
    // validation does when it reads a double-quoted name as a column (ResolveQuotedName).
    void SetValue(ZSQLScalar* replacement) { value = replacement; }
    // Drops the kept value of a scalar subselect, so that the next GetValue(true) runs it again: the
    // statement searched again because what it read changed.
    void ForgetValue();

protected:
    ZSQLFilter* filter = nullptr;
    ZSQLColumnRef* column = nullptr;
    ZSQLScalar* value = nullptr;
    ZSQLScalar* cachedValue = nullptr;
    // The subselect has run (whether or not it gave a row), so it runs no more until ForgetValue.
    bool evaluated = false;
};
