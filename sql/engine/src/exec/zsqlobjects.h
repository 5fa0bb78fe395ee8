// Large objects: GET OBJECT (zsqlgetobject.cpp) and SET OBJECT (zsqlsetobject.cpp).
#pragma once

#include <vector>

#include "zsqlphase.h"

class ZSQLStmtGetObject;
class ZSQLStmtSetObject;

class ZSQLObjects : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    bool ExecuteGetObject(ZSQLStmtGetObject* statement);
    bool ExecuteSetObject(ZSQLStmtSetObject* statement);

private:
    // The phases of SET OBJECT; each writes the Fault of its failure. The statement (its table, condition,
    // column and type), the value (a file or a stream, read whole, or bytes), the search of its records
    // (their count, -1 after a Fault) and the storing of the value into the hit-th record of hits.
    struct ObjectValue;
    bool ValidateSetObject(ZSQLStmtSetObject* statement, const char* table);
    bool OpenObjectValue(ZSQLStmtSetObject* statement, ObjectValue& value);
    int SearchObjectRecords(ZSQLStmtSetObject* statement, const char* table);
    bool StoreObject(int hit, int hits, ZSQLStmtSetObject* statement, const ObjectValue& value);
};
