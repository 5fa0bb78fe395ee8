// SET OBJECT: stores one large value (LONG VARCHAR or LONG VARBINARY) into a field of the records that a
// condition (UPDATE t SET OBJECT (column, source) WHERE ...) or a record number (sqlsetobject) selects. The
// value comes from a server file, from the statement, or from the request.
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
#include "zsqlexecdml.h"
#include "zsqlobjects.h"
#include "zsqlnodes.h"
#include "zsqlobjectfile.h"
#include "zsqlresultset.h"
#include "zsqltranslate.h"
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

// The value of SET OBJECT: a file or stream (a file it opened is closed when it goes), or bytes.
struct ZSQLObjects::ObjectValue {
    FILE* file = nullptr;
    bool owned = false;
    const char* bytes = nullptr;
    int byteCount = 0;
    ObjectValue() = default;
    ObjectValue(const ObjectValue&) = delete;
    ObjectValue& operator=(const ObjectValue&) = delete;
    ~ObjectValue() {
        if (owned && file != nullptr) std::fclose(file);
    }
    // Reads the whole file from the start (a stream that cannot seek is read from where it stands).
    bool ReadAll(std::vector<char>& out) {
        out.clear();
        std::fseek(file, 0, SEEK_SET);
        char block[kFileBlock];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            out.insert(out.end(), block, block + n);
        return !out.empty();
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

bool ZSQLObjects::SelectObjectRecords(ZSQLStmtSetObject* statement, const char* table) {
    char selector[kWordSize] = "RXX             ";
    if (!Ok(kernel.ShellSymbol(selector))) std::snprintf(selector, sizeof selector, "R");

    // The records are searched on the statement's snapshot, without the write lock, which is taken only
    // once records are found; the search runs again when a table it read was changed by another writer
    // meanwhile, so the records written are those the statement selects at the moment of the lock. A
    // selection that finds no record is no failure: nothing is written, no lock is taken, the count is 0.
    auto search = [&]() -> int {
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
        } else if (!ZSQLTranslation(context).SearchTable(statement->GetWhere(), table, &rc)) {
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
    };
    return ZSQLDmlExecution(context).SearchThenLock(kSetSource, search) >= 0;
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

bool ZSQLObjects::StoreObject(int hit, int hits, ZSQLStmtSetObject* statement, ObjectValue& value,
                              std::vector<char>& content) {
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
        if (value.file != nullptr) {
            std::fseek(value.file, 0, SEEK_SET);
            char block[kFileBlock];
            size_t n;
            while ((n = std::fread(block, 1, sizeof block, value.file)) > 0) {
                rc = ZdbPutBlobBlock(cursor.get(), static_cast<int32_t>(n), block);
                if (!Ok(rc)) {
                    operation = "ZdbPutBlobBlock";
                    break;
                }
            }
        } else if (value.bytes != nullptr) {
            rc = ZdbPutBlobBlock(cursor.get(), value.byteCount, value.bytes);
            if (!Ok(rc)) operation = "ZdbPutBlobBlock";
        }
    } else if (operation == nullptr) {
        if (value.file != nullptr) {
            if (!value.ReadAll(content)) return Refuse(context, "Failed to read file data", "fopen");
            rc = ZdbPutLine(cursor.get(), content.data(), static_cast<int32_t>(content.size()));
        } else if (value.bytes != nullptr) {
            rc = ZdbPutLine(cursor.get(), value.bytes, value.byteCount);
        } else {
            rc = 0;
        }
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

    // 1. The statement, 2. the records, 3. the value, 4. each record in turn; the search status is
    // restored on every way out.
    ZarnSavedStatus status;
    if (!ValidateSetObject(statement, table.c_str())) return false;
    if (!SelectObjectRecords(statement, table.c_str())) return false;
    ObjectValue value;
    if (!OpenObjectValue(statement, value)) return false;
    int32_t setNo = 0;
    int32_t hits = 0;
    int32_t other = 0;
    ZdbGetSearch(&setNo, &hits, &other);
    std::vector<char> content;
    for (int i = 1; i <= hits; i++)
        if (!StoreObject(i, hits, statement, value, content)) return false;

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
