// INSERT, UPDATE and DELETE (zsqlexecdml.cpp).
#pragma once

#include <cstdint>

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

private:
    // The search of UPDATE and DELETE over table: empty sets allowed, (indexReferenced) the tables it
    // refers to indexed, the table opened, then where's own search (all its records without one).
    // Returns the number of records with hits (setNo: their set), or -1 after a Fault.
    int SearchRecordsToChange(const char* table, ZSQLCondition* where, const char* logSource,
                              bool indexReferenced, int32_t& setNo);
};
