// Reading the rows of a nested search (see zsqlnestedresult.h).
#include "zsqlnestedresult.h"

#include "zarnfieldinfo.h"
#include "zsqlexecselect.h"
#include "zsqlnodes.h"

ZSQLResultSet::ZSQLResultSet(ZSQLFilter* filter, ZSQLStmtSelect* select, int setNo)
    : setNo(setNo), select(select), filter(filter) {
    // With no filter, a setNo below 1 stays as given, and Next then returns false without a fetch.
    if (this->setNo < 1 && filter != nullptr) this->setNo = filter->Kernel().GetSearchSetNumber();
}

ZSQLResultSet::~ZSQLResultSet() {
    FreeCache();
}

void ZSQLResultSet::FreeCache() {
    if (cache != nullptr) {
        for (int i = 0; i < cacheCount; ++i)
            zsqlDelete(cache[i]);
        delete[] cache;
    }
    cache = nullptr;
    cacheCount = 0;
}

bool ZSQLResultSet::Next() {
    // Every scalar handed out for the previous row is deleted here, before the row object is
    // handed on.
    FreeCache();
    // A fetch that finds no row has deleted the row object; reading on must not start the set again.
    if (finished || filter == nullptr || select == nullptr) return false;
    // The row object moves into GetNextRow and comes back filled with the next row, or null when
    // the set is done.
    row = ZSQLSelectExecution(*filter).GetNextRow(std::move(row), select, setNo);
    if (row == nullptr) finished = true;
    return row != nullptr;
}

ZSQLScalar* ZSQLResultSet::GetValue(int i) {
    if (row == nullptr) return nullptr;
    int count = row->ValueCount();
    if (i < 0 || i >= count) {
        filter->logWarning("ZSQLResultSet::GetValue", 0,
                           "Requested column out of bounds (idx=%d, count=%d)\n", i, count);
        return nullptr;
    }
    // The cache is sized by the value count of the row GetValue first reads after Next; each Next
    // frees it, so each row gets a cache of its own count.
    if (cache == nullptr) {
        cache = new ZSQLScalar*[count]();
        cacheCount = count;
    }
    if (cache[i] != nullptr) return cache[i];
    int type = ZARN_FIELD_PHRASE;
    // Without output field info the type follows the select item's class: a ZSQLFloat item gives
    // NUMBER, so a ZSQLNumeric, and a ZSQLBinary gives STRING, which the switch below turns into a
    // ZSQLChar.
    if (ZARNFieldInfo* field = select->GetOutputFieldInfo(i)) {
        type = field->getType();
    } else {
        ZSQLScalar* item = select->GetSelectItem(i);
        if (dynamic_cast<ZSQLInt*>(item) != nullptr)
            type = ZARN_FIELD_INTEGER;
        else if (dynamic_cast<ZSQLFloat*>(item) != nullptr)
            type = ZARN_FIELD_NUMBER;
        else if (dynamic_cast<ZSQLDate*>(item) != nullptr)
            type = ZARN_FIELD_DATE;
        else if (dynamic_cast<ZSQLTime*>(item) != nullptr)
            type = ZARN_FIELD_TIME;
        else if (dynamic_cast<ZSQLBinary*>(item) != nullptr)
            type = ZARN_FIELD_STRING;
    }
    ZSQLScalar* scalar;
    switch (type) {
    case ZARN_FIELD_INTEGER:
        scalar = new ZSQLInt();
        break;
    case ZARN_FIELD_NUMBER:
        scalar = new ZSQLNumeric();
        break;
    case ZARN_FIELD_DATE:
        scalar = new ZSQLDate();
        break;
    case ZARN_FIELD_TIME:
        scalar = new ZSQLTime();
        break;
    default:
        scalar = new ZSQLChar();
        break;
    }
    // A column without a value buffer is SQL NULL.
    if (CStringBuffer* value = row->GetValue(i)) {
        scalar->SetText(value->c_str(), value->length());
    } else {
        scalar->SetNull(true);
    }
    // Later calls for column i return this same scalar until the next call of Next.
    cache[i] = scalar;
    return scalar;
}
