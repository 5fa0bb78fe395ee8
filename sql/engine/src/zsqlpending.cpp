// Placeholders for the ZSQLFilter methods of the query processor that are not built yet, so that the
// engine links and every statement kind gets an honest answer in the meantime: an executor or validator
// answers a Fault that names the missing method (never a Success), a helper reports failure.
//
// Whoever implements one of these methods deletes its placeholder here in the same commit. When the file
// is empty it is deleted.
#include <cstdio>

#include "zsqlfilter.h"

namespace {

// Writes the Fault of a method that is not built yet; false for the caller to return.
bool NotBuilt(ZSQLFilter* filter, const char* method) {
    char text[256];
    std::snprintf(text, sizeof text, "%s is not available in this build of the engine.", method);
    filter->SetStatus(0);
    filter->WriteFault(0, text, -1, method, "execution");
    return false;
}

} // namespace

// ---- Validation of INSERT, UPDATE, DELETE ----
bool ZSQLFilter::ValidateInsert(ZSQLStmtInsert*) {
    return NotBuilt(this, "ZSQLFilter::ValidateInsert");
}
bool ZSQLFilter::ValidateUpdate(ZSQLStmtUpdate*) {
    return NotBuilt(this, "ZSQLFilter::ValidateUpdate");
}
bool ZSQLFilter::ValidateDelete(ZSQLStmtDelete*) {
    return NotBuilt(this, "ZSQLFilter::ValidateDelete");
}

// ---- Large objects ----
bool ZSQLFilter::ExecuteGetObject(ZSQLStmtGetObject*) {
    return NotBuilt(this, "ZSQLFilter::ExecuteGetObject");
}
bool ZSQLFilter::ExecuteSetObject(ZSQLStmtSetObject*) {
    return NotBuilt(this, "ZSQLFilter::ExecuteSetObject");
}

// ---- INSERT, UPDATE, DELETE ----
bool ZSQLFilter::ExecuteInsert(ZSQLStmtInsert*) {
    return NotBuilt(this, "ZSQLFilter::ExecuteInsert");
}
bool ZSQLFilter::ExecuteUpdate(ZSQLStmtUpdate*) {
    return NotBuilt(this, "ZSQLFilter::ExecuteUpdate");
}
bool ZSQLFilter::ExecuteDelete(ZSQLStmtDelete*) {
    return NotBuilt(this, "ZSQLFilter::ExecuteDelete");
}

// ---- CREATE TABLE, DROP TABLE ----
bool ZSQLFilter::ExecuteCreateTable(ZSQLStmtCreateTable*) {
    return NotBuilt(this, "ZSQLFilter::ExecuteCreateTable");
}
bool ZSQLFilter::CreateField(ZSQLColumnElement*) {
    return NotBuilt(this, "ZSQLFilter::CreateField");
}
void ZSQLFilter::ApplyReferences(ZSQLStmtCreateTable*) {}
bool ZSQLFilter::ExecuteDropTable(ZSQLStmtDropTable*) {
    return NotBuilt(this, "ZSQLFilter::ExecuteDropTable");
}

// ---- GRANT, REVOKE ----
bool ZSQLFilter::ExecuteModifyAccess(ZSQLStmtPrivileges*) {
    return NotBuilt(this, "ZSQLFilter::ExecuteModifyAccess");
}
