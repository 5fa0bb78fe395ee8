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
    // The records UPDATE and DELETE change: searched without the write lock, which is taken once records
    // are found, and searched again when a table the search read changed meanwhile (see the .cpp). The
    // count of records (setNo: their set), or -1 after a Fault. With records found, the statement holds
    // the write lock and the set is the one its changes must see.
    int FindRecordsToChange(const char* table, ZSQLCondition* where, const char* logSource,
                            bool indexReferenced, int32_t& setNo);
};
