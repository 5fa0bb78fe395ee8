// INSERT, UPDATE and DELETE (zsqlexecdml.cpp).
#pragma once

#include <cstdint>
#include <functional>

#include "zsqlphase.h"

class ZSQLCondition;
class ZSQLStmtInsert;
class ZSQLStmtUpdate;
class ZSQLStmtDelete;

class ZSQLDmlExecution : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    bool ExecuteInsert(ZSQLStmtInsert* insert);
    bool ExecuteUpdate(ZSQLStmtUpdate* update);
    bool ExecuteDelete(ZSQLStmtDelete* del);

    // The write lock of a statement that searches before it changes (UPDATE, DELETE, INSERT ... SELECT,
    // SET OBJECT): search runs on the statement's snapshot, without the lock, and answers the number of
    // records or rows it found (0: none, -1 after a Fault). Once it found some, the lock is taken and,
    // when a table the search read was changed by another writer meanwhile, search runs again (see the
    // .cpp). Answers what the last search answered; above 0, the statement holds the write lock and what
    // that search left (its set, its rows) is what the statement must change.
    int SearchThenLock(const char* logSource, const std::function<int()>& search);

private:
    // The search of UPDATE and DELETE over table: empty sets allowed, (indexReferenced) the tables it
    // refers to indexed, the table opened, then where's own search (all its records without one).
    // Returns the number of records with hits (setNo: their set), or -1 after a Fault.
    int SearchRecordsToChange(const char* table, ZSQLCondition* where, const char* logSource,
                              bool indexReferenced, int32_t& setNo);
    // The records DELETE changes (SearchRecordsToChange under SearchThenLock): the count of records
    // (setNo: their set), or -1 after a Fault. With records found, the statement holds the write lock and
    // the set is the one its changes must see.
    int FindRecordsToChange(const char* table, ZSQLCondition* where, const char* logSource,
                            bool indexReferenced, int32_t& setNo);
};
