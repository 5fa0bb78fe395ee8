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
#include "zsqlfilter.h"
#include "zsqlnodes.h"
#include "zsqlobjectfile.h"
#include "zsqlresultset.h"

namespace {

constexpr const char kSetSource[] = "ZSQLFilter::ExecuteSetObject";
constexpr const char kSetFileSource[] = ".\\src\\ZSQLExecSetObject";

// Bytes read from a file or stream per kernel block.
constexpr int kFileBlock = 8192;
// Room of a command word: sixteen characters and the terminator.
constexpr int kWordSize = 17;

// A source file or stream of SET OBJECT; closes a file it opened.
struct ObjectSource {
    FILE* file = nullptr;
    bool owned = false;
    ObjectSource() = default;
    ObjectSource(const ObjectSource&) = delete;
    ObjectSource& operator=(const ObjectSource&) = delete;
    ~ObjectSource() {
        if (owned && file != nullptr) std::fclose(file);
    }
    // Reads the whole content from the start (a stream that cannot seek is read from where it stands).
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

} // namespace

// ---------------------------------------------------------------------------------------------------------
// SET OBJECT

bool ZSQLFilter::ExecuteSetObject(ZSQLStmtSetObject* statement) {
    FilterData* record = getContext();
    const bool entryForm = statement->GetTable() == nullptr;
    ZSQLColumnRef* column = statement->GetColumn();
    CStringBuffer table(128);
    statement->GetTableName(table);

    // The search status is restored on every way out.
    ZarnSavedStatus status;
    auto fault = [&](const char* text, const char* context) {
        SetStatus(0);
        WriteFault(0, text, -1, kSetSource, context);
        return false;
    };

    if (!TableExists(table.c_str())) {
        ReportError(GetStatus(), kSetFileSource, "validation");
        return false;
    }
    ZSQLCondition* where = statement->GetWhere();
    if (!entryForm) {
        if (where == nullptr) return fault("Internal error - condition was NULL.", "validation");
        logDebug(kSetSource, "Validating condition.\n");
        // A condition that is not valid has written its own Fault, which says what is wrong with it.
        if (!ValidateCondition(statement, where)) return false;
        logDebug(kSetSource, "Condition is ok.\n");
        if (column == nullptr || !DBColumnExists(column, table.c_str())) {
            ReportError(GetStatus(), kSetSource, "validation");
            return false;
        }
        if (column->GetType() != ZARN_FIELD_TEXT && column->GetType() != ZARN_FIELD_STRING) {
            CStringBuffer text(512);
            text.format("Column \"%s\" in table \"%s\" is of an incompatible type. Must be LONG VARCHAR or "
                        "LONG VARBINARY.",
                        column->GetColumnNamePtr(), table.c_str());
            return fault(text.c_str(), "validation");
        }
    } else if (column == nullptr) {
        return fault("Internal error - column was NULL.", "validation");
    }

    char selector[kWordSize] = "RXX             ";
    if (!Ok(ShellSymbol(selector))) std::snprintf(selector, sizeof selector, "R");

    // A selection that finds no record is no failure: nothing is written and the count is 0.
    if (!UseZeroSearchSets()) return false;
    // The search that selects the records runs on the open search base: when this table could not be
    // opened, the records of whatever table is open must not be written.
    if (!SearchOpenDB(table.c_str())) return false;

    int32_t rc = 1;
    if (entryForm) {
        CStringBuffer find(64);
        find.format("%s=%d", selector, statement->GetRecordNumber());
        rc = Find(find.c_str());
        if (!Ok(rc)) {
            SetStatus(rc);
            ReportError(rc, kSetSource, "execution");
            return false;
        }
    } else if (!TranslateCondition(where, 0, &rc, nullptr)) {
        if (!HasReply() && (rc & 1) == 0 && rc >= 2) {
            SetStatus(rc);
            ReportError(rc, "SQLFilter::TranslateCondition", "execution");
        }
        return false;
    }

    // The value: a server file, the statement's data, or what the request carries.
    ObjectSource source;
    const CStringBuffer* data = nullptr;
    const char* bytes = nullptr;
    int byteCount = 0;
    CStringBuffer fileName(256);
    bool fromFile = false;
    if (!entryForm) {
        statement->GetFileName(fileName);
        fromFile = fileName.length() > 0;
        if (!fromFile) {
            data = statement->GetData();
            if (data != nullptr) {
                bytes = data->c_str();
                byteCount = data->length();
            }
        }
    } else if (record != nullptr && (record->zdb_options & IEOPT_STREAM) != 0) {
        // An open stream of an in-process caller; the server never lets a remote request set this bit.
        source.file = reinterpret_cast<FILE*>(record->data);
        if (source.file == nullptr) return fault("Missing input stream.", "fopen");
    } else if (record != nullptr && (record->zdb_options & IEOPT_FILE) != 0) {
        const char* name = record->data != nullptr ? record->data : "";
        size_t n = record->dataLength > 0 ? strnlen(name, static_cast<size_t>(record->dataLength))
                                          : std::strlen(name);
        fileName.set(name, static_cast<int>(n));
        fromFile = true;
    } else {
        TakeObjectInput();
        bytes = objectInputLength > 0 ? objectInput : nullptr;
        byteCount = objectInputLength;
    }

    if (fromFile) {
        ZSQLObjectFile found = ZSQLOpenObjectFile(fileName.c_str(), &source.file);
        if (found == ZSQLObjectFile::Refused) {
            CStringBuffer text(512);
            text.format("Reading the file \"%s\" is not permitted: server files are read only from the "
                        "directory named by the setting %s.",
                        fileName.c_str(), kObjectDirSetting);
            return fault(text.c_str(), "fopen");
        }
        if (source.file == nullptr) {
            CStringBuffer text(512);
            text.format("Could not open file \"%s\" for reading.", fileName.c_str());
            return fault(text.c_str(), "fopen");
        }
        source.owned = true;
    }

    int32_t setNo = 0;
    int32_t hits = 0;
    int32_t other = 0;
    ZdbGetSearch(&setNo, &hits, &other);

    const int fieldNumber = column->GetFieldNumber();
    const bool textField = column->GetType() == ZARN_FIELD_TEXT;
    std::vector<char> content;
    for (int i = 1; i <= hits; i++) {
        ZarnControl control;
        ZarnCursor cursor;
        if (!GetRecordInSearch(control.put(), 0, i, ZDB_MODE_WRITE, nullptr)) {
            if (!HasReply()) {
                CStringBuffer text(256);
                text.format("Record %d of %d selected for the object could not be read.", i, hits);
                return fault(text.c_str(), "execution");
            }
            return false;
        }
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
            if (source.file != nullptr) {
                std::fseek(source.file, 0, SEEK_SET);
                char block[kFileBlock];
                size_t n;
                while ((n = std::fread(block, 1, sizeof block, source.file)) > 0) {
                    rc = ZdbPutBlobBlock(cursor.get(), static_cast<int32_t>(n), block);
                    if (!Ok(rc)) {
                        operation = "ZdbPutBlobBlock";
                        break;
                    }
                }
            } else if (bytes != nullptr) {
                rc = ZdbPutBlobBlock(cursor.get(), byteCount, bytes);
                if (!Ok(rc)) operation = "ZdbPutBlobBlock";
            }
        } else if (operation == nullptr) {
            if (source.file != nullptr) {
                if (!source.ReadAll(content)) return fault("Failed to read file data", "fopen");
                rc = ZdbPutLine(cursor.get(), content.data(), static_cast<int32_t>(content.size()));
            } else if (bytes != nullptr) {
                rc = ZdbPutLine(cursor.get(), bytes, byteCount);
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
        cursor.reset();
        control.reset();
        if (operation != nullptr) {
            SetStatus(rc);
            ReportError(rc, kSetSource, operation);
            return false;
        }
    }

    if (hits > 0 && textField) IndexDatabase(table.c_str(), false, false);
    status.restore();
    if (record != nullptr) record->zdb_options = kOptionsAllocMemory;

    if (entryForm) {
        WriteSuccess("Object successfully stored.");
    } else {
        if (record != nullptr) record->message[0] = '\0';
        ZSQLWriteRowCountReply(*this, "UPDATE", table.c_str(), hits);
    }
    SetStatus(kStatusDone);
    return true;
}
