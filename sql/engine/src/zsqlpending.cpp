// Placeholders for the ZSQLFilter methods of the query processor that are not built yet, so that the
// engine links and every statement kind gets an honest answer in the meantime: an executor or validator
// answers a Fault that names the missing method (never a Success), a helper reports failure.
//
// Whoever implements one of these methods deletes its placeholder here in the same commit. When the file
// is empty it is deleted.
#include <cstdio>
#include <cstring>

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

// ---- Validation of SELECT ----
bool ZSQLFilter::ValidateSelect(ZSQLStmtSelect*) {
    return NotBuilt(this, "ZSQLFilter::ValidateSelect");
}
int ZSQLFilter::RelocateJoinComparisons(ZSQLStmtSelect*, ZSQLCondition*) {
    NotBuilt(this, "ZSQLFilter::RelocateJoinComparisons");
    return -1;
}
int ZSQLFilter::RelocateJoinComparison(ZSQLStmtSelect*, ZSQLComparison*) {
    NotBuilt(this, "ZSQLFilter::RelocateJoinComparison");
    return -1;
}

// ---- Column resolution and condition validation ----
bool ZSQLFilter::TableExists(const char*) {
    SetStatus(0);
    return false;
}
bool ZSQLFilter::DBColumnExists(ZSQLColumnRef*, const char*) {
    SetStatus(0);
    return false;
}
bool ZSQLFilter::DBColumnExists(ZSQLColumnRef*, ZSQLList<ZSQLTableRef*>*) {
    SetStatus(0);
    return false;
}
bool ZSQLFilter::ValidateScalar(ZSQLStatement*, ZSQLScalar*) {
    return NotBuilt(this, "ZSQLFilter::ValidateScalar");
}
bool ZSQLFilter::ValidatePredicate(ZSQLStatement*, ZSQLPredicate*) {
    return NotBuilt(this, "ZSQLFilter::ValidatePredicate");
}
bool ZSQLFilter::ValidateCondition(ZSQLStatement*, ZSQLCondition*) {
    return NotBuilt(this, "ZSQLFilter::ValidateCondition");
}
bool ZSQLFilter::ValidateLiteralSelect(ZSQLLiteralSelect*) {
    return NotBuilt(this, "ZSQLFilter::ValidateLiteralSelect");
}

// ---- Kernel helper functions (even codes are failures) ----
int ZSQLFilter::ExecuteCCL(const char*, ...) {
    return 0;
}
int ZSQLFilter::ShellSymbol(char*) {
    return 0;
}
int ZSQLFilter::Find(const char*) {
    return 0;
}
bool ZSQLFilter::SearchOpenDB(const char*) {
    return NotBuilt(this, "ZSQLFilter::SearchOpenDB");
}
int ZSQLFilter::GetSearchSetNumber() {
    return 0;
}
int ZSQLFilter::GetKernelMessage(int, char* buffer, int size) {
    if (buffer != nullptr && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
    return 0;
}
void ZSQLFilter::ReportError(int code, const char* source, const char* context) {
    char text[1024];
    std::snprintf(text, sizeof text, "Unknown ZARN error #%d (source=\"%s\", context=\"%s\").", code,
                  source != nullptr ? source : "", context != nullptr ? context : "");
    WriteFault(code, text, -1, source, context);
    SetStatus(code);
}
int ZSQLFilter::SetFieldValue(ZSQLControl, ZARNFieldInfo*, int, const char*, int, int) {
    return 0;
}
int ZSQLFilter::RemoveFieldValue(ZSQLControl, ZARNFieldInfo*, int, int) {
    return 0;
}
int ZSQLFilter::GetDatabaseList(ZSQLList<ZARNDatabaseInfo*>** list) {
    if (list != nullptr) *list = nullptr;
    return 0;
}
void ZSQLFilter::SqlTypeName(CStringBuffer& out, int) {
    out.clear();
}
int ZSQLFilter::IndexDatabase(const char*, bool, bool) {
    return 0;
}
int ZSQLFilter::IndexReferencedDatabases(const char*, bool) {
    return 0;
}
bool ZSQLFilter::CreateControl(ZSQLControl*, const char*, int) {
    return NotBuilt(this, "ZSQLFilter::CreateControl");
}
bool ZSQLFilter::GetRecordInSearch(ZSQLControl*, int, int, int, int*) {
    return NotBuilt(this, "ZSQLFilter::GetRecordInSearch");
}
ZarnRecord* ZSQLFilter::GetRecord(int, int, int) {
    NotBuilt(this, "ZSQLFilter::GetRecord");
    return nullptr;
}

// ---- Translation of conditions ----
bool ZSQLFilter::TranslateCondition(ZSQLCondition*, int, int* rc, CStringBuffer*) {
    if (rc != nullptr) *rc = 0;
    return NotBuilt(this, "ZSQLFilter::TranslateCondition");
}

// ---- SELECT and UNION ----
bool ZSQLFilter::ExecuteSelect(ZSQLStmtSelect*, int, CStringBuffer*, int*, bool) {
    return NotBuilt(this, "ZSQLFilter::ExecuteSelect");
}
int ZSQLFilter::BuildFieldList(ZSQLStmtSelect*, CStringBuffer& out) {
    out.clear();
    return 0;
}
bool ZSQLFilter::ExecuteUnion(ZSQLStmtSelect*) {
    return NotBuilt(this, "ZSQLFilter::ExecuteUnion");
}

// ---- Row fetch: no rows. Nothing creates a row object before these are built. ----
ZSQLRowData* ZSQLFilter::GetNextRow(ZSQLRowData*, ZSQLStmtSelect*, int) {
    return nullptr;
}
ZSQLRowData* ZSQLFilter::GetNextJoinRow(ZSQLRowData*, ZSQLStmtSelect*, int) {
    return nullptr;
}
ZSQLRowData* ZSQLFilter::GetNextDictRow(ZSQLRowData*, ZSQLStmtSelect*) {
    return nullptr;
}
ZSQLRowData* ZSQLFilter::GetStaticRow(ZSQLRowData*, ZSQLStmtSelect*) {
    return nullptr;
}
int ZSQLFilter::GetFieldValue(ZARNFieldInfo*, int, CStringBuffer& output, ValueFilter*, bool) {
    output.clear();
    return 0;
}

// ---- Result documents: no metadata exists before the result-set classes are built. ----
void ZSQLFilter::WrapResultSet(CStringBuffer&) {}
void ZSQLFilter::DestroyMetaData(ZSQLResultSetMetaData*) {}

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

// ---- Data dictionary ----
bool ZSQLFilter::CreateDictionaryMetaData(ZSQLStmtSelect*, ZSQLResultSetMetaData*) {
    return NotBuilt(this, "ZSQLFilter::CreateDictionaryMetaData");
}
ZSQLColumnRef* ZSQLFilter::AddDictionaryColumn(ZSQLStmtSelect*, const char*, const char*, int) {
    return nullptr;
}
ZSQLList<ZDBSTables*>* ZSQLFilter::DICT_GetTablesList(ZSQLList<ZARNDatabaseInfo*>*, ZSQLCondition*, int,
                                                      int) {
    NotBuilt(this, "ZSQLFilter::DICT_GetTablesList");
    return nullptr;
}
ZSQLList<ZDBSColumns*>* ZSQLFilter::DICT_GetColumnsList(ZSQLList<ZARNDatabaseInfo*>*, ZSQLCondition*,
                                                        ZARNFieldInfoList*, int, int, int) {
    NotBuilt(this, "ZSQLFilter::DICT_GetColumnsList");
    return nullptr;
}
ZSQLList<ZDBSReference*>* ZSQLFilter::DICT_GetReferencesList(ZSQLList<ZARNDatabaseInfo*>*, ZSQLCondition*,
                                                             ZSQLList<ZDBSReference*>*, int, int, int) {
    NotBuilt(this, "ZSQLFilter::DICT_GetReferencesList");
    return nullptr;
}
