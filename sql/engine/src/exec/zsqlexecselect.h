// SELECT and UNION execution with the row fetch (ZSQLSelectExecution: zsqlexecselect.cpp, zsqlunion.cpp,
// zsqlrowfetch.cpp), and what the SELECT and UNION executors share: the block of rows a request asks for,
// and the writing of one block of rows of a search as Row elements with one row of look-ahead.
#pragma once

#include <cstdint>

#include "zsqlphase.h"
#include "zsqlrowdata.h"

class CStringBuffer;
class ZARNFieldInfo;
class ValueFilter;
class ZSQLRowData;
class ZSQLStmtSelect;
class ZSQLResultSetMetaData;

// The rows of one block, numbered from 1 over the whole result: rows firstRow + 1 to endRow. All numbers
// are 64-bit, so no block number or size of a request can overflow them.
struct ZSQLBlock {
    static constexpr int64_t kAllRows = int64_t(1) << 30; // block size -1 with block 1: all rows
    static constexpr int64_t kDefaultRows = 20;
    int64_t rowsPerBlock = kDefaultRows;
    int64_t index = 0;
    int64_t firstRow = 0;
    int64_t endRow = kDefaultRows;
};

// The block of a request: blockSize rows when above 0; -1 with a block number of 1 or less all rows;
// otherwise 20. Block numbers count from 1; below 1 counts as 1.
ZSQLBlock ZSQLComputeBlock(int blockSize, int block);

// row clamped into the int range (row numbers of replies and logs).
int ZSQLClampRow(int64_t row);

// The most bytes one reply may hold (ZDB_MAX_EXPORT_REPLY; tests may set less). A block of rows that passes
// it is not built further: the call answers ZDB_E_LENGTH, "Reply too large" and no data
// (ZSQLRefuseLargeReply), so the memory of one reply stays bounded by it.
int64_t ZSQLMostReplyBytes();
void ZSQLSetMostReplyBytes(int64_t bytes);
// The replies being built by all calls of the process share one budget of bytes: the setting
// ZDBS_REPLY_BUDGET of the environment (read once; unset or 0: no budget), which zdbsd sets from its
// --reply-budget. A call takes its share as its rows grow and gives it back when it returns (the outermost
// call of the thread), so however many calls build replies at once their rows hold at most the budget.
// ZSQLTakeReplyBudget: the calling thread's call now holds bytes (it never holds less than before); false
// when they would pass the budget (nothing more is taken).
bool ZSQLTakeReplyBudget(int64_t bytes);
// Gives back all the calling thread's call holds.
void ZSQLGiveReplyBudget();
// Makes what the calling thread's call holds taken (bytes a call holds, moved from another thread, that
// this one goes on holding for it) and answers what it held before, which is then the caller's to keep.
int64_t ZSQLHandReplyBudget(int64_t taken);
// The budget (0: none) and what all calls hold now; tests may set another budget.
int64_t ZSQLReplyBudget();
int64_t ZSQLReplyBudgetInUse();
void ZSQLSetReplyBudget(int64_t bytes);
// The text of a reply refused for the budget (code ZDB_E_NOMEM), as the server answers a request for which
// it has no memory now.
#define ZSQL_TEXT_REPLY_BUDGET "The server has no memory left for this request now; try again later."
// The most bytes one reply may hold: ZSQLMostReplyBytes, and with a budget at most half of it. A reply
// on its way out takes twice its size of the server's other half, as large as this one, so a larger one
// could never be sent however long its client waited: it is too large, not refused for now.
int64_t ZSQLMostOneReply();
// True (after refusing the reply) when rows has passed the most one reply may hold (ZDB_E_LENGTH, "Reply
// too large": asking again cannot help), or would pass the replies' budget with the others being built
// (ZDB_E_NOMEM, ZSQL_TEXT_REPLY_BUDGET: it may be answered later).
bool ZSQLRefuseLargeReply(ZSQLFilter* filter, const CStringBuffer& rows);

// Writes the rows of block of the search set setNo (hits rows) of select into rows, with one row of
// look-ahead; with distinct, a row equal to the one before it is skipped. raiseRowCount sets md's row
// count to 1 when it is 0 once a row is found. The status is left as the row fetch set it: 3 when a row
// follows the block, 1 when the set is exhausted, ZDB_E_LENGTH when the rows passed the most a reply may
// hold (ZSQLRefuseLargeReply). Returns the look-ahead row, or null.
ZSQLRowPtr ZSQLWriteBlock(ZSQLFilter* filter, ZSQLStmtSelect* select, ZSQLResultSetMetaData* md, int setNo,
                          int hits, const ZSQLBlock& block, bool distinct, bool raiseRowCount,
                          bool selectBlob, bool selectText, CStringBuffer& rows, const char* source);

class ZSQLSelectExecution : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    // ---- SELECT and UNION execution. ----
    // text: nested use ("S=%d" written); setNo: UNION member; neither: top level, the reply is written.
    bool ExecuteSelect(ZSQLStmtSelect* select, int rowOffset, CStringBuffer* text, int* setNo,
                       bool subselect);
    // The reply of a top-level SELECT whose search made set with hits rows: its result description and the
    // block the request asks for (zsqlkeptresult.cpp writes later blocks of a kept result through it).
    bool WriteResult(ZSQLStmtSelect* select, bool catalog, int set, int hits, int rowOffset);
    // Writes the FIELD list; returns the number of output columns.
    int BuildFieldList(ZSQLStmtSelect* select, CStringBuffer& out);
    bool ExecuteUnion(ZSQLStmtSelect* select);

    // ---- Row fetch (each takes the row object and returns it filled, or null when there is no row). ----
    ZSQLRowPtr GetNextRow(ZSQLRowPtr row, ZSQLStmtSelect* select, int setNo);
    ZSQLRowPtr GetNextJoinRow(ZSQLRowPtr row, ZSQLStmtSelect* select, int setNo);
    ZSQLRowPtr GetStaticRow(ZSQLRowPtr row, ZSQLStmtSelect* select);
    // Kernel code, or -1 for an empty (NULL) value.
    int GetFieldValue(ZARNFieldInfo* fieldInfo, int recordId, CStringBuffer& output, ValueFilter* filter,
                      bool decorate);
};
