// ZSQLEntry: the entry methods of the five exports of libzqlcore. RunEntry builds the filter object (the
// call's context, zsqlfilter.h) for the request record on its stack, runs one entry method over it and
// destroys it before returning; no exception leaves it. execSql parses the statement and dispatches it by
// its kind to the phases that validate and run it; the other four serve the object, encoding and table
// description calls.
#pragma once

#include "zsqlstatementparser.h"

#include "zdbsrtl64.h" // FilterData
#include "zsqlfilter.h"

class ZSQLEntry {
public:
    explicit ZSQLEntry(ZSQLFilter& context);
    ZSQLEntry(const ZSQLEntry&) = delete;
    ZSQLEntry& operator=(const ZSQLEntry&) = delete;

    // Runs one export call: builds the filter for record, runs method, destroys the filter and returns the
    // status. No exception leaves it. The five exports and the nested call of sqlgettabledesc use it.
    static int RunEntry(FilterData* record, int (ZSQLEntry::*method)()) noexcept;

    // One per export. Each returns the record's status.
    int execSql();
    int getEncoding();
    int getObject();
    int setObject();
    int getTableDesc();

private:
    // Hands the parsed statement to its phases by its kind; returns the status.
    int DispatchStatement();
    // Runs kept, a statement the session kept validated, lent to the call with the text's values put in.
    void RunKeptStatement(ZSQLStatement* kept);

    ZSQLFilter& context;
    ZSQLReply& reply;
    ZSQLStatementParser& parser;
    // The literals of the call's text when it is a SELECT, INSERT, UPDATE or DELETE, for the validated
    // statements the session keeps.
    ZSQLLiteralScan literals;
};

// The export calls running on the calling thread now (a call may run another): 1 inside the outermost.
int ZSQLEntryDepth();
