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

// ---- Large objects ----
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

