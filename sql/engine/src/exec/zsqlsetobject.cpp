// SET OBJECT: stores one large value (LONG VARCHAR or LONG VARBINARY) into a field of the records that a
// condition (UPDATE t SET OBJECT (column, source) WHERE ...) or a record number (sqlsetobject) selects. The
// value comes from a server file, from the statement, or from the request.
//
// It runs through the change path (ZSQLChangePath, zsqlchange.cpp): the value is read whole first (a file
// or a stream, before the write lock), the records are searched on the statement's snapshot and searched
// again when the table changed before the lock was taken, and the value is stored into exactly the
// records the condition selects then.
//
// Every record control and cursor is released before the executor moves on to the next record or
// returns, and a value taken over from the request is freed with the filter whatever the outcome. A server
// file is read only from the object directory (zsqlobjectfile.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zfxruntime.h"
#include "zsqlchange.h"
#include "zsqlobjects.h"
#include "zsqlnodes.h"
#include "zsqlobjectfile.h"
#include "zsqlresultset.h"
#include "zsqlcondition.h"
#include "zsqlvalidation.h"

namespace {

constexpr const char kSetSource[] = "ZSQLFilter::ExecuteSetObject";
constexpr const char kSetFileSource[] = ".\\src\\ZSQLExecSetObject";

// Bytes read from a file or stream per kernel block.
constexpr int kFileBlock = 8192;
// Room of a command word: sixteen characters and the terminator.
constexpr int kWordSize = 17;

// The Fault of a refused SET OBJECT: code 0, status 0.
bool Refuse(ZSQLFilter& f, const char* text, const char* context) {
    f.SetStatus(0);
    f.Reply().WriteFault(0, text, -1, kSetSource, context);
    return false;
}

} // namespace

// The value of SET OBJECT: a file or stream (a file it opened is closed when it goes), read whole into
// content before the statement takes the write lock, or bytes.
struct ZSQLObjects::ObjectValue {
    FILE* file = nullptr;
    bool owned = false;
    bool fromFile = false; // the value was read from a file or stream (content)
    std::vector<char> content;
    const char* bytes = nullptr;
    int byteCount = 0;
    ObjectValue() = default;
    ObjectValue(const ObjectValue&) = delete;
    ObjectValue& operator=(const ObjectValue&) = delete;
    ~ObjectValue() { Close(); }
    void Close() {
        if (owned && file != nullptr) std::fclose(file);
        file = nullptr;
        owned = false;
    }
    // Reads the whole file from the start (a stream that cannot seek is read from where it stands) into
    // content, which bytes then point to, and closes a file it opened.
    void ReadAll() {
        content.clear();
        std::fseek(file, 0, SEEK_SET);
        char block[kFileBlock];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            content.insert(content.end(), block, block + n);
        Close();
        fromFile = true;
        bytes = content.data();
        byteCount = static_cast<int>(content.size());
    }
};

// ---------------------------------------------------------------------------------------------------------
// SET OBJECT

bool ZSQLObjects::ValidateSetObject(ZSQLStmtSetObject* statement, const char* table) {
    if (!ZSQLValidation(context).TableExists(table)) {
        kernel.ReportTableError(context.GetStatus(), table, kSetFileSource, "validation");
        return false;
    }
    ZSQLColumnRef* column = statement->GetColumn();
    if (statement->GetTable() == nullptr) {
        if (column == nullptr) return Refuse(context, "Internal error - column was NULL.", "validation");
        return true;
    }
    ZSQLCondition* where = statement->GetWhere();
    if (where == nullptr) return Refuse(context, "Internal error - condition was NULL.", "validation");
    context.logDebug(kSetSource, "Validating condition.\n");
    // A condition that is not valid has written its own Fault, which says what is wrong with it.
    if (!ZSQLValidation(context).ValidateCondition(statement, where)) return false;
    context.logDebug(kSetSource, "Condition is ok.\n");
    if (column == nullptr || !ZSQLValidation(context).DBColumnExists(column, table)) {
        kernel.ReportError(context.GetStatus(), kSetSource, "validation");
        return false;
    }
    if (column->GetType() != ZARN_FIELD_TEXT && column->GetType() != ZARN_FIELD_STRING) {
        CStringBuffer text(512);
        text.format("Column \"%s\" in table \"%s\" is of an incompatible type. Must be LONG VARCHAR or "
                    "LONG VARBINARY.",
                    column->GetColumnNamePtr(), table);
        return Refuse(context, text.c_str(), "validation");
    }
    return true;
}

int ZSQLObjects::SearchObjectRecords(ZSQLStmtSetObject* statement, const char* table) {
    char selector[kWordSize] = "RXX             ";
    if (!Ok(kernel.ShellSymbol(selector))) std::snprintf(selector, sizeof selector, "R");

    // A selection that finds no record is no failure: nothing is written, no lock is taken, the count is 0.
    if (!kernel.UseZeroSearchSets()) return -1;
    // The search that selects the records runs on the open search base: when this table could not be
    // opened, the records of whatever table is open must not be written.
    if (!kernel.SearchOpenDB(table)) return -1;
    int32_t rc = 1;
    if (statement->GetTable() == nullptr) {
        CStringBuffer find(64);
        find.format("%s=%d", selector, statement->GetRecordNumber());
        rc = kernel.Find(find.c_str());
        if (!Ok(rc)) {
            context.SetStatus(rc);
            kernel.ReportError(rc, kSetSource, "execution");
            return -1;
        }
    } else if (!ZSQLConditionRun(context).SearchTable(statement->GetWhere(), table, &rc)) {
        if (!reply.HasReply() && (rc & 1) == 0 && rc >= 2) {
            context.SetStatus(rc);
            kernel.ReportError(rc, "SQLFilter::TranslateCondition", "execution");
        }
        return -1;
    }
    int32_t setNo = 0;
    int32_t hits = 0;
    int32_t other = 0;
    ZdbGetSearch(&setNo, &hits, &other);
    return hits;
}

bool ZSQLObjects::OpenObjectValue(ZSQLStmtSetObject* statement, ObjectValue& value) {
    FilterData* record = context.getContext();
    CStringBuffer fileName(256);
    bool fromFile = false;
    if (statement->GetTable() != nullptr) {
        statement->GetFileName(fileName);
        fromFile = fileName.length() > 0;
        if (!fromFile) {
            const CStringBuffer* data = statement->GetData();
            if (data != nullptr) {
                value.bytes = data->c_str();
                value.byteCount = data->length();
            }
        }
    } else if (record != nullptr && (record->zdb_options & IEOPT_STREAM) != 0) {
        // An open stream of an in-process caller; the server never lets a remote request set this bit.
        value.file = reinterpret_cast<FILE*>(record->data);
        if (value.file == nullptr) return Refuse(context, "Missing input stream.", "fopen");
    } else if (record != nullptr && (record->zdb_options & IEOPT_FILE) != 0) {
        const char* name = record->data != nullptr ? record->data : "";
        size_t n = record->dataLength > 0 ? strnlen(name, static_cast<size_t>(record->dataLength))
                                          : std::strlen(name);
        fileName.set(name, static_cast<int>(n));
        fromFile = true;
    } else {
        context.TakeObjectInput();
        value.bytes = context.ObjectInput();
        value.byteCount = context.ObjectInputLength();
    }
    if (!fromFile) return true;

    ZSQLObjectFile found = ZSQLOpenObjectFile(fileName.c_str(), &value.file);
    if (found == ZSQLObjectFile::Refused || found == ZSQLObjectFile::Unset ||
        found == ZSQLObjectFile::NoDirectory) {
        // Where the setting was looked for, when it is the setting that is missing: the administrator
        // learns where to put it, the client nothing of the server's paths.
        const char* why = "";
        if (found == ZSQLObjectFile::Unset)
            why =
                ", which is set neither in the server's environment nor in its settings file (conf/zdbs.conf "
                "of its home, else /etc/ZARNrcs)";
        if (found == ZSQLObjectFile::NoDirectory) why = ", which names no directory the server can open";
        CStringBuffer text(768);
        text.format("Reading the file \"%s\" is not permitted: server files are read only from the "
                    "directory named by the setting %s%s.",
                    fileName.c_str(), kObjectDirSetting, why);
        return Refuse(context, text.c_str(), "fopen");
    }
    if (value.file == nullptr) {
        CStringBuffer text(512);
        text.format("Could not open file \"%s\" for reading.", fileName.c_str());
        return Refuse(context, text.c_str(), "fopen");
    }
    value.owned = true;
    return true;
}

bool ZSQLObjects::StoreObject(int hit, int hits, ZSQLStmtSetObject* statement, const ObjectValue& value) {
    ZSQLColumnRef* column = statement->GetColumn();
    const int fieldNumber = column->GetFieldNumber();
    const bool textField = column->GetType() == ZARN_FIELD_TEXT;
    ZarnControl control;
    ZarnCursor cursor;
    if (!kernel.GetRecordInSearch(control.put(), 0, hit, ZDB_MODE_WRITE, nullptr)) {
        if (reply.HasReply()) return false;
        CStringBuffer text(256);
        text.format("Record %d of %d selected for the object could not be read.", hit, hits);
        return Refuse(context, text.c_str(), "execution");
    }
    int32_t rc = 1;
    const char* operation = nullptr;
    if (statement->GetPartNumber() > 0) {
        rc = ZdbSetRecordPart(cursor.ptr(), control.get(), statement->GetPartNumber());
        if (!Ok(rc)) operation = "ZdbSetRecordPart";
    }
    if (operation == nullptr) {
        rc = ZdbSetCursor(cursor.ptr(), control.get(), fieldNumber, 0, 0);
        if (!Ok(rc)) operation = "ZdbSetCursor";
    }
    if (operation == nullptr && !textField) {
        if (value.bytes != nullptr && value.byteCount > 0) {
            rc = ZdbPutBlobBlock(cursor.get(), value.byteCount, value.bytes);
            if (!Ok(rc)) operation = "ZdbPutBlobBlock";
        }
    } else if (operation == nullptr) {
        // An empty file or stream gives a text field nothing to store.
        if (value.fromFile && value.byteCount == 0)
            return Refuse(context, "Failed to read file data", "fopen");
        rc = value.bytes != nullptr ? ZdbPutLine(cursor.get(), value.bytes, value.byteCount) : 0;
        if (!Ok(rc)) operation = "ZdbPutLine";
    }
    if (operation == nullptr) {
        int32_t stored = 0;
        rc = ZdbPutRecord(control.get(), &stored);
        if (!Ok(rc)) operation = "ZdbPutRecord";
    }
    // The record is released before its fault is written and before the next record is read.
    cursor.reset();
    control.reset();
    if (operation == nullptr) return true;
    context.SetStatus(rc);
    kernel.ReportError(rc, kSetSource, operation);
    return false;
}

bool ZSQLObjects::ExecuteSetObject(ZSQLStmtSetObject* statement) {
    FilterData* record = context.getContext();
    const bool entryForm = statement->GetTable() == nullptr;
    CStringBuffer table(128);
    statement->GetTableName(table);

    // 1. The statement, 2. the value, 3. the records, 4. each record in turn; the search status is
    // restored on every way out.
    ZarnSavedStatus status;
    if (!ValidateSetObject(statement, table.c_str())) return false;
    ObjectValue value;
    if (!OpenObjectValue(statement, value)) return false;
    // A file or stream is read before the lock: others never wait for the disk or a caller's stream.
    if (value.file != nullptr) value.ReadAll();
    auto search = [&](bool) { return SearchObjectRecords(statement, table.c_str()); };
    auto store = [&](int hits) {
        for (int i = 1; i <= hits; i++)
            if (!StoreObject(i, hits, statement, value)) return false;
        return true;
    };
    const int hits = ZSQLChangePath(context).Run(kSetSource, search, store);
    if (hits < 0) return false;

    // 5. The reply.
    if (hits > 0 && statement->GetColumn()->GetType() == ZARN_FIELD_TEXT)
        kernel.IndexDatabase(table.c_str(), false, false);
    status.restore();
    if (record != nullptr) record->zdb_options = ZSQLFilter::kOptionsAllocMemory;

    if (entryForm) {
        reply.WriteSuccess("Object successfully stored.");
    } else {
        if (record != nullptr) record->message[0] = '\0';
        ZSQLWriteRowCountReply(context.Reply(), "UPDATE", table.c_str(), hits);
    }
    context.SetStatus(ZSQLFilter::kStatusDone);
    return true;
}
