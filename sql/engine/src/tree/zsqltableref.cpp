// Table references (with their field lists loaded once from the kernel) and the WITH options.
#include "zsqltableref.h"

#include <cstring>

#include "zarnfieldinfo.h"
#include "zsqllimits.h"

// ---- ZSQLTableRef -----------------------------------------------------------------------------------------

ZSQLTableRef::ZSQLTableRef() = default;

ZSQLTableRef::ZSQLTableRef(const ZSQLTableRef& other) : ZSQLExpression(), ZSQLComposite(), ZSQLItemRef() {
    hasPartFields = other.hasPartFields;
    SetText(other.text);
    SetAlias(other.alias.c_str());
    qualifier.assign(other.qualifier);
    isNull = other.isNull;
    fields = nullptr;
    if (other.fields != nullptr) LoadFields();
}

ZSQLTableRef::~ZSQLTableRef() {
    delete fields;
}

bool ZSQLTableRef::LoadFields() {
    if (fields != nullptr) return true;
    if (text.length() > zsqllimits::kMaxTableName) {
        // Cutting the name could name another table: refuse it, leaving the reference without fields like
        // one of a table the kernel does not know.
        fields = new ZARNFieldInfoList();
        hasPartFields = false;
        return false;
    }
    fields = ZARNFieldInfoList::Load(text.c_str());
    if (fields == nullptr) {
        fields = new ZARNFieldInfoList();
        return true;
    }
    for (int i = 0; i < fields->count(); i++) {
        ZARNFieldInfo* info = fields->get(i);
        if (info != nullptr && info->isPartField()) {
            hasPartFields = true;
            break;
        }
    }
    return true;
}

// ---- ZSQLWithOptions --------------------------------------------------------------------------------------

void ZSQLWithOptions::SetLocation(const char* value) {
    location.set(value, -1);
    hasLocation = location.length() > 0;
}

void ZSQLWithOptions::SetCharset(const char* value) {
    charset.set(value, -1);
    hasCharset = charset.length() > 0;
}

void ZSQLWithOptions::SetDefaultLocation(bool keepGiven) {
    if (keepGiven && hasLocation) return;
    SetLocation(kDefaultLocation);
}

void ZSQLWithOptions::Merge(const ZSQLWithOptions* other) {
    if (other == nullptr || other == this) return;
    if (other->hasLocation) SetLocation(other->location.c_str());
    if (other->hasCharset) SetCharset(other->charset.c_str());
}
