// What the row fetch and the row writer need to know of each select item and output column, worked out
// once per SELECT and call instead of once per row and column: the statement tree does not change while
// its rows are read, and asking it for every row (type tests through virtual bases) cost more than the
// row's own values. The reply writer of a call owns one ZSQLRowShapes. The head kept with a kept SELECT
// (ZSQLKeptHead) keeps it too, for the later runs of that statement alone: its entries are of that
// statement, whose items do not change, and of the description the head keeps alive with it.
#pragma once

#include <deque>
#include <vector>

#include "zsqlresultset.h"

class ZSQLColumnRef;
class ZSQLReply;
class ZSQLLiteralSelect;
class ZSQLResultSetMetaData;
class ZSQLScalar;
class ZSQLStmtSelect;
class ZSQLVListFunctionRef;

class ZSQLFunctionRef;

// Select item i of a SELECT as the row fetch, the FIELD list and the row writer read it.
struct ZSQLItemShape {
    ZSQLScalar* item = nullptr;
    ZSQLLiteralSelect* literalSelect = nullptr; // a scalar subselect
    bool function = false;                      // a function reference (VALUELIST included)
    ZSQLFunctionRef* functionRef = nullptr;
    ZSQLVListFunctionRef* valueList = nullptr;
    ZSQLColumnRef* column = nullptr;         // the item itself as a column reference
    ZSQLScalar* argument = nullptr;          // a function's argument
    ZSQLColumnRef* argumentColumn = nullptr; // that argument as a column reference
};

class ZSQLRowShapes {
public:
    // The shapes of the select items of select, in order.
    const std::vector<ZSQLItemShape>& Items(ZSQLStmtSelect* select);
    // Output column i as ZSQLDescribeOutputColumn describes it. At the debug log level it is described
    // anew each time, so that the log shows every description as it is made. itemsChecked: the caller
    // asked Items(select) since select was made, so its items need not be compared again.
    ZSQLColumnInfo Column(ZSQLReply& reply, ZSQLStmtSelect* select, ZSQLResultSetMetaData* md, int i,
                          const char* source, bool itemsChecked = false);

private:
    struct Entry {
        ZSQLStmtSelect* select = nullptr;
        std::vector<ZSQLItemShape> items;
        bool itemsMade = false;
        ZSQLResultSetMetaData* md = nullptr;
        std::vector<ZSQLColumnInfo> columns;
        std::vector<bool> described;
    };
    Entry& EntryOf(ZSQLStmtSelect* select);
    // A deque: a new SELECT's entry (a scalar subselect run while a row's items are read) leaves the
    // entries already handed out where they are.
    std::deque<Entry> entries;
};
