// ZSQLKernel: the kernel gateway of one export call. Every phase of a statement reaches the kernel through
// it: CCL orders on either of the kernel's order paths, the words of the current CCL shell, searches and
// their sets, Faults with the kernel's texts, field values written or removed, the fit of a value to its
// column, the database list, SQL names of kernel field types, indexing, and record controls on tables and
// on hits of search sets.
//
// Codes are kernel codes (odd = success). Functions that return a code leave the reply alone (callers
// decide); those that return bool have written their Fault (through the call's reply writer) when they say
// false. It lives inside the call's filter object, which hands it out by reference.
#pragma once

#include <cstdint>

#include "CFilterBase.h" // the call's log
#include "CStringBuffer.h"
#include "zdbsrtl64.h" // ZdbHandle

template <class T> class ZSQLList;
class ZARNFieldInfo;
class ZARNDatabaseInfo;
class ZarnRecord;
class ZSQLReply;

// A kernel record-control handle (opaque, zero when none).
using ZSQLControl = ZdbHandle;

// The kernel's convention for every code it returns: odd is success.
inline bool Ok(int32_t rc) {
    return (rc & 1) != 0;
}

class ZSQLKernel {
public:
    ZSQLKernel(CFilterBase& call, ZSQLReply& reply) : call(call), reply(reply) {}
    ZSQLKernel(const ZSQLKernel&) = delete;
    ZSQLKernel& operator=(const ZSQLKernel&) = delete;

    // The flag of the kernel version: CCL orders run through the kernel's CCL execution call.
    bool HasExecuteCcl() const { return hasExecuteCcl; }
    void SetExecuteCcl(bool on) { hasExecuteCcl = on; }
    // The call's log.
    CFilterBase& Log() { return call; }

    // ---- CCL orders and searches. ----
    // Runs one CCL order formatted printf-style; a finished order is passed as the argument of "%s".
    int ExecuteCCL(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Translates the three-letter code in word (a 17-byte buffer) into the current shell's word.
    int ShellSymbol(char* word);
    // Runs "[FIN] text".
    int Find(const char* text);
    // Runs "[FIN] [RXX]=[FRL] 1": every record of the table open for searching.
    int FindAllRecords();
    bool SearchOpenDB(const char* name);
    // Runs a finished search order and reads the set it made into set and hits; false after the kernel's
    // Fault (faultSource source, context "ExecuteCCL" or "ZdbSearchResult").
    bool RunSearch(const char* order, const char* source, int32_t& set, int32_t& hits);
    int GetSearchSetNumber();
    // Switches on empty search results in the kernel ([DEF] [FIN] [MIN]=0); false after a Fault.
    bool UseZeroSearchSets();

    // ---- Kernel errors. ----
    int GetKernelMessage(int code, char* buffer, int size);
    // Writes a Fault with the kernel's text for code; the status becomes code itself.
    void ReportError(int code, const char* source, const char* context);
    // The Fault of a table that could not be bound: code ZDB_E_NO_BASE (a table that is not there, or one
    // the user may not read, which TableExists answers alike) names the table in the one text every
    // statement answers, so that the answer does not tell whether it is there; any other code is
    // ReportError's.
    void ReportTableError(int code, const char* table, const char* source, const char* context);

    // ---- Field values. ----
    // length -1: up to the terminator. position: paragraph (TEXT) or item number, 0 when none.
    int SetFieldValue(ZSQLControl control, ZARNFieldInfo* field, int part, const char* data, int length,
                      int position);
    int RemoveFieldValue(ZSQLControl control, ZARNFieldInfo* field, int part, int position);
    // True when length bytes of data (-1: up to the terminator) fit the field: a character field takes at
    // most its declared length in characters of the session's character set (255 without one), a number,
    // date or time at most 30 bytes, a large field any length. Otherwise writes the Fault naming the
    // column (code ZDB_E_TOO_LONG) and gives false; nothing is ever cut to fit. Every value on its way
    // into a column passes here, whether written in the statement or read by a subselect, so the same
    // holds for all of them: besides, an INTEGER takes only integers of 32 bits, and a character field of
    // a UTF-8 session only well-formed UTF-8 (both refused with code 0); what else the kernel cannot
    // take as a value of the field's type (a text in a number field, a date that does not exist), the
    // kernel refuses.
    bool ValueFits(ZARNFieldInfo* field, const char* data, int length, const char* source);
    // The same for a column named column of the kernel field type kernelType with the declared length
    // declaredLength (0: none).
    bool ValueFitsColumn(const char* column, int kernelType, int declaredLength, const char* data, int length,
                         const char* source);
    // The characters of length bytes of text in the session's character set.
    int CharacterCount(const char* text, int length);

    // ---- Databases and types. ----
    // The kernel's databases; *list receives a new list owned by the caller (NULL on failure).
    int GetDatabaseList(ZSQLList<ZARNDatabaseInfo*>** list);
    // SQL type name of a kernel field type ("" for a type without one).
    void SqlTypeName(CStringBuffer& out, int kernelType);

    // ---- Indexing (zsqlindex.cpp). ----
    int IndexDatabase(const char* name, bool force, bool report);
    int IndexReferencedDatabases(const char* name, bool report);

    // ---- Record controls. ----
    // Takes the statement's write lock after a search made without it (ZdbBeginChanges) and tells whether
    // a table that search read was changed by another writer since: hold keeps the lock either way (the
    // caller searches again under it), otherwise the lock is given back when changed (the caller searches
    // a new snapshot and asks again). False after a Fault (the wait for the lock ran out).
    // records: when only records of one table it read were stored or deleted since, changed is 2 and the lock
    // is held (ZDB_CHANGES_RECORDS: the caller re-checks those records); else changed is 0 or 1.
    bool BeginChanges(bool hold, bool records, int& changed);
    // From now on the statement's stores and deletions are recorded into its list of changes, not made
    // (ZdbRecordChanges; skipRefused: a store refused when the list is made is left out). False when the
    // statement cannot record (it holds the lock already, or runs outside a statement): its changes are
    // then made as they come. EndRecording stops it (drop: and drops the list).
    bool RecordChanges(bool skipRefused);
    void EndRecording(bool drop);
    // Hands the recorded list to the kernel (ZdbApplyChanges), which takes the lock, re-checks as
    // BeginChanges does and, when nothing the statement read changed (changed 0), makes the list and
    // commits it; refused counts the stores left out. newRecords: the list's values hang on no record read
    // (records alone changed count as no change). Otherwise (changed 1 or 2) nothing was made and the lock
    // is given back. False after a Fault: a store or deletion of the list refused (reported from
    // faultSource, as the statement's own store would have been), the lock's wait or the commit failed.
    bool ApplyChanges(bool hold, bool records, bool newRecords, int& changed, int& refused,
                      const char* faultSource);
    // A record control on table for access mode (1 read, 3 update, 6 delete); false after a Fault.
    bool CreateControl(ZSQLControl* control, const char* tableName, int mode);
    // A record control on hit `hit` of search set `setNo`; rid may be NULL. False after a Fault, except
    // for a hit past the end (kernel code 0), which writes none.
    bool GetRecordInSearch(ZSQLControl* control, int setNo, int hit, int mode, int* rid);
    ZarnRecord* GetRecord(int setNo, int hit, int mode);

private:
    CFilterBase& call;
    ZSQLReply& reply;
    bool hasExecuteCcl = false;
};
