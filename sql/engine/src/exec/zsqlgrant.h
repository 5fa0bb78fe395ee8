// GRANT and REVOKE (zsqlgrant.cpp).
#pragma once

#include "zsqlphase.h"

class ZSQLStmtPrivileges;

class ZSQLAccessRights : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    // Looks up every listed column before changing anything, then stores the rights through
    // ZSQLChangePath; false on any failure.
    bool ExecuteModifyAccess(ZSQLStmtPrivileges* statement);
};
