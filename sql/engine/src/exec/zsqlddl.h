// CREATE TABLE and DROP TABLE (zsqlddl.cpp).
#pragma once

#include "zsqlphase.h"

// Declared here only, since the methods below take these types by pointer alone.
class ZSQLColumnElement;
class ZSQLStmtCreateTable;
class ZSQLStmtDropTable;

// Holds no state of its own and inherits every constructor of ZSQLPhase, so it is built exactly as
// a phase is.
class ZSQLTableDefinition : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    bool ExecuteCreateTable(ZSQLStmtCreateTable* statement);
    bool CreateField(ZSQLColumnElement* column);
    void ApplyReferences(ZSQLStmtCreateTable* statement);
    bool ExecuteDropTable(ZSQLStmtDropTable* statement);
};
