// The catalog of schema ZDBS: the row records of its three tables TABLES, COLUMNS and KEYREFS, and the
// holder that keeps a row list for the row fetch. The tables exist only in the engine; their rows are built
// from the kernel's database list, field definitions and integrity rules at the first fetch of a statement.
#pragma once

#include "CStringBuffer.h"
#include "zsqlexpression.h"
#include "zsqlphase.h"
#include "zsqlrowdata.h"

struct ZdbIntegrityRule;

// One row of ZDBS.TABLES.
class ZARNFieldInfo;

class ZDBSTables {
public:
    int rowNumber = 0;
    CStringBuffer name{32};
    CStringBuffer owner{32};
};

// One row of ZDBS.COLUMNS.
class ZDBSColumns {
public:
    int rowNumber = 0;
    CStringBuffer colName{32};
    CStringBuffer tableName{32};
    CStringBuffer sqlType{32};
    bool nullable = true;
    int ordinal = 0;
    bool primaryKey = false;
    // The maxLength a result column of the field is described with, or -1 until it is asked of field,
    // which is only set while the row's list is being built.
    int maxLength = -1;
    ZARNFieldInfo* field = nullptr;
    int MaxLength();
};

// One row of ZDBS.KEYREFS: a foreign key of the database that holds the rule.
class ZDBSReference {
public:
    ZDBSReference(const char* databaseName, const ZdbIntegrityRule* rule);

    int kind = 0;
    int deleteRule = 0;
    int updateRule = 0;
    CStringBuffer fkTableName{32};
    CStringBuffer fkColumnName{32};
    CStringBuffer pkTableName{32};
    CStringBuffer pkColumnName{32};
};

// The text of a referential action code: 2 CASCADE, 3 NO_ACTION, 4 SET_NULL, 5 SET_DEFAULT, else RESTRICT.
const char* ZDBSActionText(int code);

// A row list of a catalog table, owned by the rows that read it; destroying the holder deletes the list
// and its entries.
template <class T> class ZDBSRowList : public ZSQLDictRows {
public:
    explicit ZDBSRowList(ZSQLList<T*>* list) : list(list) {}
    ZDBSRowList(const ZDBSRowList&) = delete;
    ZDBSRowList& operator=(const ZDBSRowList&) = delete;
    ~ZDBSRowList() override {
        list->deleteAll();
        delete list;
    }
    int Count() const override { return list->count(); }
    T* Get(int index) const { return list->get(index); }

private:
    ZSQLList<T*>* list;
};

class ZSQLCondition;
class ZSQLColumnRef;
class ZSQLResultSetMetaData;
class ZSQLStmtSelect;
class ZARNDatabaseInfo;
class ZARNFieldInfoList;

// The catalog of schema ZDBS: the result description of a catalog select and its rows.
class ZSQLCatalog : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    bool CreateDictionaryMetaData(ZSQLStmtSelect* select, ZSQLResultSetMetaData* md);
    // kernelType: 3 (VARCHAR) or 9 (INTEGER). The column is appended to the select list and returned.
    ZSQLColumnRef* AddDictionaryColumn(ZSQLStmtSelect* select, const char* columnName, const char* tableName,
                                       int kernelType);
    // dbIndex / fieldIndex / ruleIndex below 0: all. Each returns a list owned by the caller, or NULL
    // after a Fault.
    ZSQLList<ZDBSTables*>* DICT_GetTablesList(ZSQLList<ZARNDatabaseInfo*>* databases,
                                              ZSQLCondition* condition, int dbIndex, int level);
    ZSQLList<ZDBSColumns*>* DICT_GetColumnsList(ZSQLList<ZARNDatabaseInfo*>* databases,
                                                ZSQLCondition* condition, ZARNFieldInfoList* fields,
                                                int dbIndex, int fieldIndex, int level);
    // result NULL: a new list is created.
    ZSQLList<ZDBSReference*>* DICT_GetReferencesList(ZSQLList<ZARNDatabaseInfo*>* databases,
                                                     ZSQLCondition* condition,
                                                     ZSQLList<ZDBSReference*>* result, int dbIndex,
                                                     int ruleIndex, int level);
    // The next row of a catalog select.
    ZSQLRowPtr GetNextDictRow(ZSQLRowPtr row, ZSQLStmtSelect* select);
};
