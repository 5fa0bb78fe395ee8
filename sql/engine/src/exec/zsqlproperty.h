// SET PROPERTY and GET PROPERTY (zsqlproperty.cpp).
#pragma once

#include "zsqlphase.h"

class ZSQLStmtProperty;

class ZSQLProperties : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    // Handles logging, loglevel and the switch properties; any other name writes an Unknown
    // property fault and returns false.
    bool ExecuteProperty(ZSQLStmtProperty* statement);
    void WriteProperty(const CStringBuffer& name, const CStringBuffer& value);
    void WritePropertyText(const CStringBuffer& name, const char* value);
};
