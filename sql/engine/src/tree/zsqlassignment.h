// ZSQLAssignment: one `SET column = value` item of an UPDATE. The parser builds it, UPDATE validation gives
// it the filter and checks its value, and UPDATE execution asks it for the value to store. A value that is
// a scalar subselect is run once per search of the statement; its first value is kept.
#pragma once

#include <string>
#include <vector>

#include "zsqljoins.h"

class ZARNFieldInfoList;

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
    // Drops the kept value of a scalar subselect, so that the next GetValue(true) runs it again: the
    // statement searched again because what it read changed.
    void ForgetValue();

    // A scalar subselect that names the UPDATE's own table (correlated): validation replaced each column of
    // that table in its WHERE by placeholder, an exact character literal that takes the value of columnName
    // of the record being changed.
    void AddOuterColumn(ZSQLChar* placeholder, const char* columnName);
    bool IsCorrelated() const { return !outerColumns.empty(); }
    // The value for the record rid (fields: its table's fields): the subselect run with the record's values
    // in its placeholders, once per record. SQL NULL when it gives no row; NULL when it failed or gave more
    // than one row (its Fault is written).
    ZSQLScalar* GetValueForRecord(ZARNFieldInfoList& fields, int rid);

protected:
    struct OuterColumn {
        ZSQLChar* placeholder; // owned by the subselect's WHERE
        std::string name;
    };
    std::vector<OuterColumn> outerColumns;
    int valueRid = 0; // the record cachedValue of a correlated subselect belongs to
    ZSQLFilter* filter = nullptr;
    ZSQLColumnRef* column = nullptr;
    ZSQLScalar* value = nullptr;
    ZSQLScalar* cachedValue = nullptr;
    // The subselect has run (whether or not it gave a row), so it runs no more until ForgetValue.
    bool evaluated = false;
};
