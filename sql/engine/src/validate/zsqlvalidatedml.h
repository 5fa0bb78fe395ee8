// Validation of INSERT, UPDATE and DELETE before they run (zsqlvalidatedml.cpp).
#pragma once

#include "zsqlphase.h"

class ZSQLStmtInsert;
class ZSQLStmtUpdate;
class ZSQLStmtDelete;
class ZSQLStmtSelect;
class ZSQLAssignment;

class ZSQLDmlValidation : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    bool ValidateInsert(ZSQLStmtInsert* insert);
    // The checks of an INSERT ... VALUES that read its values (each value's type against its column's, a
    // date or time given as text made one), over the field map ValidateInsert made: all that validation
    // runs again when a statement validated before is run with other values (zsqlvalidatedselect.h).
    bool ValidateInsertValues(ZSQLStmtInsert* insert);
    bool ValidateUpdate(ZSQLStmtUpdate* update);
    bool ValidateDelete(ZSQLStmtDelete* del);

private:
    // Prepares a scalar subselect of an UPDATE assignment that names the changed table (table): each such
    // column compared in its WHERE becomes a placeholder of the assignment, filled per record. False after
    // a Fault (a column the table does not have).
    bool CorrelateWithRecord(ZSQLStmtUpdate* update, const char* table, ZSQLStmtSelect* inner,
                             ZSQLAssignment* assignment);
};
