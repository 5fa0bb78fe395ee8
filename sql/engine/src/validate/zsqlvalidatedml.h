// Validation of INSERT, UPDATE and DELETE before they run (zsqlvalidatedml.cpp).
#pragma once

#include "zsqlphase.h"

class ZSQLStmtInsert;
class ZSQLStmtUpdate;
class ZSQLStmtDelete;

class ZSQLDmlValidation : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    bool ValidateInsert(ZSQLStmtInsert* insert);
    bool ValidateUpdate(ZSQLStmtUpdate* update);
    bool ValidateDelete(ZSQLStmtDelete* del);
};
