// ZSQLResultSet: the reader of the rows of a search that a nested ExecuteSelect has run (scalar subselects,
// INSERT ... SELECT, UPDATE assignments), each value handed out as a typed scalar.
#pragma once

#include "zsqlrowdata.h"

class ZSQLFilter;
class ZSQLScalar;
class ZSQLStmtSelect;

// The rows of a search that a nested ExecuteSelect has run. Scalars handed out by GetValue belong to the
// result set and live until the next call of Next or its destruction: a caller that keeps one stores a
// copy (cloneScalar).
class ZSQLResultSet {
public:
    // setNo below 1: the kernel's current search set.
    ZSQLResultSet(ZSQLFilter* filter, ZSQLStmtSelect* select, int setNo);
    ZSQLResultSet(const ZSQLResultSet&) = delete;
    ZSQLResultSet& operator=(const ZSQLResultSet&) = delete;
    virtual ~ZSQLResultSet();

    // Moves to the next row; false when there is none.
    bool Next();
    // The value of column i of the current row as a typed scalar (SQL NULL: its null flag set); NULL
    // without a current row or for an index outside the row.
    ZSQLScalar* GetValue(int i);

protected:
    void FreeCache();

    int setNo;
    ZSQLStmtSelect* select;
    ZSQLFilter* filter;
    ZSQLRowPtr row;
    ZSQLScalar** cache = nullptr;
    int cacheCount = 0;
    bool finished = false;
};
