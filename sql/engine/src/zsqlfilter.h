// ZSQLFilter: the engine's filter object. Every export call of libzqlcore builds one on its stack for the
// call's FilterData record and destroys it before returning; everything the call creates (logger, scanner,
// statement tree, statement timestamp, result metadata) belongs to it and dies with it. The keyword table,
// the same for every call and never changed once filled, is shared by all.
//
// It hands out the call's reply writer (ZSQLReply, reply/) and kernel gateway (ZSQLKernel, kernel/), through
// which every phase answers and reaches the kernel. The class is shared by several source files, one
// concern each:
//   zsqlfilter.cpp          construction, the entry methods, statement dispatch
//   exec/zsqlproperty.cpp   SET/GET PROPERTY and the session settings behind them
// The validators, executors and catalog live in files of their own, in the folder of their phase
// (validate/, translate/, exec/, catalog/, reply/).
//
// Validators and executors return bool; false means a Fault reply has been written and the status set.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

#include "CFilterBase.h" // CFilterBase (framework)
#include "CStringBuffer.h"
#include "zdbsrtl64.h" // FilterData and the kernel API
#include "zsqlkernel.h"
#include "zsqlreply.h"

// Statement tree (zsqlnodes.h) and query-processor types; only pointers and references appear here.
template <class T> class ZSQLList;
class ZSQLExpression;
class ZSQLStatement;
class ZSQLStmtSelect;
class ZSQLStmtInsert;
class ZSQLStmtUpdate;
class ZSQLStmtDelete;
class ZSQLStmtCreateTable;
class ZSQLStmtDropTable;
class ZSQLStmtPrivileges;
class ZSQLStmtProperty;
class ZSQLStmtGetObject;
class ZSQLStmtSetObject;
class ZSQLTableRef;
class ZSQLColumnRef;
class ZSQLColumnElement;
class ZSQLScalar;
class ZSQLChar;
class ZSQLLiteralSelect;
class ZSQLCondition;
class ZSQLPredicate;
class ZSQLComparison;
class ZSQLSymbol;
class ZSQLSymbolTable;
class ZSQLResultSetMetaData;
class ZSQLRowData;
using ZSQLRowPtr = std::unique_ptr<ZSQLRowData>;
class ZARNFieldInfo;
class ZARNFieldInfoList;
class ZARNDatabaseInfo;
class ZarnRecord;
class ZDBSTables;
class ZDBSColumns;
class ZDBSReference;
class ValueFilter;
class ZSQLRowShapes;

class ZSQLFilter : public CFilterBase {
public:
    // Status values of the call (the record's status and the export's result).
    static constexpr int kStatusDone = ZSQLReply::kStatusDone;
    static constexpr int kStatusMoreRows = ZSQLReply::kStatusMoreRows;
    static constexpr int kStatusMalformed = 8866;

    // The options mask every client sends: EXPORT_ALLOC | IEOPT_MEMORY.
    static constexpr unsigned kOptionsAllocMemory = 36;

    explicit ZSQLFilter(FilterData* record);
    ~ZSQLFilter() override;

    // Runs one export call: builds the filter for record, runs method, destroys the filter and returns the
    // status. No exception leaves it. The five exports and the nested call of sqlgettabledesc use it.
    static int RunEntry(FilterData* record, int (ZSQLFilter::*method)()) noexcept;

    ZSQLFilter(const ZSQLFilter&) = delete;
    ZSQLFilter& operator=(const ZSQLFilter&) = delete;

    // ---- Entry methods, one per export (zsqlfilter.cpp). Each returns the record's status. ----
    int execSql();
    int getEncoding();
    int getObject();
    int setObject();
    int getTableDesc();

    // The call's reply writer and kernel gateway, which every phase answers and reaches the kernel through.
    ZSQLReply& Reply() { return reply; }
    ZSQLKernel& Kernel() { return kernel; }
    // The record's status (0 when there is no record).
    int GetStatus() const { return reply.GetStatus(); }
    void SetStatus(int status) { reply.SetStatus(status); }

    // True when at least one (requireAll false) or every one (requireAll true) of the count bit values
    // that follow is set in mask.
    static bool CheckOptions(unsigned mask, bool requireAll, int count, ...);

    // ---- Scanner and parser support (zsqlfilter.cpp). ----
    // Fills the keyword table (by reference, ignoring case) before the statement is scanned.
    void LoadSettings();
    // Creates the scanner over text (copied by the scanner) and renews the statement timestamp.
    // False when the scanner could not be created.
    bool SetupScanner(const char* text);
    // Appends a formatted scanner or parser error to the parse messages.
    void AppendParseError(const char* fmt, va_list args);
    // The current date and time of the statement, made once per statement; owned by the filter
    // (callers copy it).
    ZSQLChar* GetStatementTimestamp();
    // The keyword symbol of word, or NULL.
    ZSQLSymbol* LookupSymbol(const char* word);

    // ---- Session properties (zsqlproperty.cpp). ----
    bool ExecuteProperty(ZSQLStmtProperty* statement);
    void WriteProperty(const CStringBuffer& name, const CStringBuffer& value);
    void WritePropertyText(const CStringBuffer& name, const char* value);
    void SetSelectBlob(bool on);
    void SetSelectText(bool on);
    bool GetSelectBlob();
    bool GetSelectText();

    // ---- Validation of SELECT (ZSQLValidation). ----
    bool ValidateSelect(ZSQLStmtSelect* select);
    // Count of comparisons moved into the join list, or -1 after a Fault.
    int RelocateJoinComparisons(ZSQLStmtSelect* select, ZSQLCondition* condition);
    // 1 moved, 0 left in place, -1 after a Fault.
    int RelocateJoinComparison(ZSQLStmtSelect* select, ZSQLComparison* comparison);

    // ---- Validation of INSERT, UPDATE and DELETE. ----
    bool ValidateInsert(ZSQLStmtInsert* insert);
    bool ValidateUpdate(ZSQLStmtUpdate* update);
    bool ValidateDelete(ZSQLStmtDelete* del);

    // ---- Column resolution and condition validation. ----
    // TableExists and DBColumnExists write no Fault: false leaves the kernel's code in the status.
    bool TableExists(const char* tableName);
    bool DBColumnExists(ZSQLColumnRef* column, const char* tableName);
    bool DBColumnExists(ZSQLColumnRef* column, ZSQLList<ZSQLTableRef*>* tables);
    bool ValidateScalar(ZSQLStatement* statement, ZSQLScalar* scalar);
    bool ValidatePredicate(ZSQLStatement* statement, ZSQLPredicate* predicate);
    bool ValidateCondition(ZSQLStatement* statement, ZSQLCondition* condition); // condition may be NULL
    bool ValidateLiteralSelect(ZSQLLiteralSelect* literalSelect);

    // ---- Translation of conditions into CCL. ----
    // level 0 runs the search (Find); rc and out may be NULL.
    bool TranslateCondition(ZSQLCondition* condition, int level, int* rc, CStringBuffer* out);

    // ---- SELECT and UNION execution. ----
    // text: nested use ("S=%d" written); setNo: UNION member; neither: top level, the reply is written.
    bool ExecuteSelect(ZSQLStmtSelect* select, int rowOffset, CStringBuffer* text, int* setNo,
                       bool subselect);
    // Writes the FIELD list; returns the number of output columns.
    int BuildFieldList(ZSQLStmtSelect* select, CStringBuffer& out);
    bool ExecuteUnion(ZSQLStmtSelect* select);

    // ---- Row fetch (each takes the row object and returns it filled, or null when there is no row). ----
    ZSQLRowPtr GetNextRow(ZSQLRowPtr row, ZSQLStmtSelect* select, int setNo);
    ZSQLRowPtr GetNextJoinRow(ZSQLRowPtr row, ZSQLStmtSelect* select, int setNo);
    ZSQLRowPtr GetNextDictRow(ZSQLRowPtr row, ZSQLStmtSelect* select);
    ZSQLRowPtr GetStaticRow(ZSQLRowPtr row, ZSQLStmtSelect* select);
    // The row object of the next row of a fetch without a kernel search (catalog rows, a SELECT without
    // tables): row moved on by one, or a new object at row 1 when row is NULL.
    ZSQLRowPtr NextRowWithoutSearch(ZSQLRowPtr row);
    // Kernel code, or -1 for an empty (NULL) value.
    int GetFieldValue(ZARNFieldInfo* fieldInfo, int recordId, CStringBuffer& output, ValueFilter* filter,
                      bool decorate);

    // ---- Result documents. ----
    // Puts declaration, metadata and row container around the rows of one block.
    void WrapResultSet(CStringBuffer& rows);
    // The same for rows written after a head: out receives the head now and the rows are appended to it;
    // EndResultSet then closes the document (headLength: what BeginResultSet returned). A head the rows
    // changed (their count raised while they were read) is written anew, so the document is the one
    // WrapResultSet makes of the rows alone.
    int BeginResultSet(CStringBuffer& out);
    void EndResultSet(CStringBuffer& document, int headLength);
    // What the select items and output columns of the call's SELECTs are, kept for all their rows.
    ZSQLRowShapes& RowShapes();
    // The call's result metadata (created by the first top-level SELECT or UNION; owned by the filter).
    ZSQLResultSetMetaData* GetMetaData() { return metaData; }
    // The call's result metadata, made (with the reply's encoding) when there is none yet.
    ZSQLResultSetMetaData& ResultMetaData();
    void SetMetaData(ZSQLResultSetMetaData* md); // takes ownership; deletes an earlier one

    // ---- Large objects. ----
    bool ExecuteGetObject(ZSQLStmtGetObject* statement);
    bool ExecuteSetObject(ZSQLStmtSetObject* statement);
    // The value sqlsetobject was handed in memory (no file or stream option bit): taken out of the request
    // once (its data field becomes NULL, its length 0) so that no reply can overwrite the only pointer to
    // it. With IEOPT_MEMORY the value is the engine's from then on and is freed with the filter, whatever
    // the call's outcome; without it the caller keeps it.
    void TakeObjectInput();

    // ---- INSERT, UPDATE, DELETE. ----
    bool ExecuteInsert(ZSQLStmtInsert* insert);
    bool ExecuteUpdate(ZSQLStmtUpdate* update);
    bool ExecuteDelete(ZSQLStmtDelete* del);

    // ---- CREATE TABLE, DROP TABLE. ----
    bool ExecuteCreateTable(ZSQLStmtCreateTable* statement);
    bool CreateField(ZSQLColumnElement* column);
    void ApplyReferences(ZSQLStmtCreateTable* statement);
    bool ExecuteDropTable(ZSQLStmtDropTable* statement);

    // ---- GRANT, REVOKE. ----
    bool ExecuteModifyAccess(ZSQLStmtPrivileges* statement);

    // ---- Data dictionary (schema ZDBS). ----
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

    // The parsed statement of the call (NULL before a successful parse).
    ZSQLStatement* GetStatement() { return statement; }
    // The scanner and parser messages of the call, in the order they were appended.
    const CStringBuffer& GetParseMessages() const { return parseMessages; }

    // The kernel version text as a number: the digits before the first ".", between it and the first "-",
    // and between that "-" and the first ":" (or the end), joined. "3.4-0" gives 340.
    static long ParseKernelVersion(const char* text);

private:
    int DispatchStatement();
    // The search of UPDATE and DELETE over table: empty sets allowed, (indexReferenced) the tables it
    // refers to indexed, the table opened, all its records found, then where's own search. Returns the
    // number of records with hits (setNo: their set), or -1 after a Fault.
    int SearchRecordsToChange(const char* table, ZSQLCondition* where, const char* logSource,
                              bool indexReferenced, int32_t& setNo);
    // Destroys result metadata; defined with ZSQLResultSetMetaData, whose type only its file knows.
    static void DestroyMetaData(ZSQLResultSetMetaData* md);

    // The phases of SET OBJECT (zsqlsetobject.cpp); each writes the Fault of its failure. The statement
    // (its table, condition, column and type), the search of its records, the value (a file, a stream or
    // bytes) and the storing of the value into the hit-th record of hits.
    struct ObjectValue;
    bool ValidateSetObject(ZSQLStmtSetObject* statement, const char* table);
    bool SelectObjectRecords(ZSQLStmtSetObject* statement, const char* table);
    bool OpenObjectValue(ZSQLStmtSetObject* statement, ObjectValue& value);
    bool StoreObject(int hit, int hits, ZSQLStmtSetObject* statement, ObjectValue& value,
                     std::vector<char>& content);

    ZSQLReply reply;
    ZSQLKernel kernel;
    const ZSQLSymbolTable* symbols = nullptr; // the keyword table shared by every call
    ZSQLStatement* statement = nullptr;
    ZSQLChar* statementTimestamp = nullptr;
    void* scanner = nullptr;
    CStringBuffer parseMessages;
    ZSQLResultSetMetaData* metaData = nullptr;
    unsigned metaDataSets = 0; // SetMetaData calls
    // The description BeginResultSet wrote the head of, and its state then.
    const ZSQLResultSetMetaData* headMetaData = nullptr;
    unsigned headMetaDataChanges = 0;
    unsigned headMetaDataSets = 0;
    std::unique_ptr<ZSQLRowShapes> rowShapes;
    // The in-memory value of sqlsetobject (TakeObjectInput).
    bool objectInputTaken = false;
    bool objectInputOwned = false;
    char* objectInput = nullptr;
    int objectInputLength = 0;
};
