// The filter object of one export call: construction (log level, logger, keyword table, kernel version),
// the five entry methods, the statement dispatch of execsql and the two simplest replies, Success and
// Fault. Every reply the engine writes begins with the declaration line written here.
#include "zsqlfilter.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zsqlfaults.h"
#include "zsqlnodes.h"
#include "zsqlkeywords.h"
#include "zsqlparser.h"
#include "zsqlrowshapes.h"

// The request record is written by code built elsewhere (the server, the kernel's export call); the
// engine relies on exactly this layout.
static_assert(sizeof(FilterData) == 392);
static_assert(offsetof(FilterData, functionName) == 24 && sizeof(FilterData::functionName) == 64);
static_assert(offsetof(FilterData, data) == 88 && offsetof(FilterData, dataLength) == 96);
static_assert(offsetof(FilterData, text) == 104 && offsetof(FilterData, textLength) == 112);
static_assert(offsetof(FilterData, blockSize) == 116 && offsetof(FilterData, zdb_options) == 120);
static_assert(offsetof(FilterData, block) == 124 && offsetof(FilterData, status) == 128);
static_assert(offsetof(FilterData, message) == 132 && sizeof(FilterData::message) == 256);

namespace {

constexpr const char* kExecSource = zsqlfaults::kExecSql;

constexpr const char kBadMaskText[] = "Invalid filter invocation - bad zdb_options mask.";
constexpr const char kBadTextText[] = "Invalid filter invocation - bad request text.";
constexpr const char kNullRecordText[] = "NULL FilterData argument.";
constexpr const char kFaultMessageText[] = "Fault in SQL processing.";

// Limits of the texts of a call.
constexpr int kLoggedStatementChars = 1024;
constexpr int kTableDescLimit = 1024; // the nested SELECT of sqlgettabledesc, at most 1023 characters

// Refuses a malformed invocation: the text goes into the record's message and the log, and the status
// marks the call as malformed.
int RefuseInvocation(ZSQLFilter& filter, FilterData* record, const char* source, const char* text) {
    ZSQLCopyMessage(record, text, static_cast<int>(std::strlen(text)));
    record->status = ZSQLFilter::kStatusMalformed;
    filter.logError(source, ZSQLFilter::kStatusMalformed, "%s", text);
    return ZSQLFilter::kStatusMalformed;
}

// The request text of a record is usable when it is present and its length stays inside the text: either
// every counted byte is text, or the last counted byte is its terminating NUL. Nothing beyond the
// terminator or the counted length is ever read.
bool RequestTextIsSound(const FilterData* record) {
    if (record->text == nullptr || record->textLength < 0) return false;
    size_t n = strnlen(record->text, static_cast<size_t>(record->textLength));
    size_t counted = static_cast<size_t>(record->textLength);
    return n == counted || n + 1 == counted;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction and destruction

ZSQLFilter::ZSQLFilter(FilterData* record)
    : CFilterBase(record, false), reply(*this), kernel(*this, reply), parseMessages(4092) {
    reply.SetLocale();
    setLogVariable("ZARNSQL_LOG");
    setQuiet(true); // reads the level
    startLogging("sqlfilter", true, true, false);

    char version[64] = {};
    int32_t room = static_cast<int32_t>(sizeof version);
    int32_t rc = ZdbVersion(version, &room);
    version[sizeof version - 1] = '\0';
    kernel.SetExecuteCcl((rc & 1) != 0 && ParseKernelVersion(version) >= 340);
}

ZSQLFilter::~ZSQLFilter() {
    if (scanner != nullptr) zsqllex_destroy(scanner);
    delete statementTimestamp;
    delete statement;
    DestroyMetaData(metaData);
    if (objectInputOwned) std::free(objectInput);
}

int ZSQLFilter::RunEntry(FilterData* record, int (ZSQLFilter::*method)()) noexcept {
    try {
        ZSQLFilter filter(record);
        return (filter.*method)();
    } catch (const std::bad_alloc&) {
        // Out of memory somewhere in the call: the same answer as a parser that ran out of memory.
        if (record != nullptr) {
            record->status = 4;
            ZSQLCopyMessage(record, "memory exhausted", 16);
        }
        return 4;
    } catch (...) {
        if (record != nullptr) {
            record->status = 0;
            ZSQLCopyMessage(record, kFaultMessageText, static_cast<int>(std::strlen(kFaultMessageText)));
        }
        return 0;
    }
}

long ZSQLFilter::ParseKernelVersion(const char* text) {
    if (text == nullptr) return 0;
    const char* dot = std::strchr(text, '.');
    const char* dash = std::strchr(text, '-');
    const char* colon = std::strchr(text, ':');
    std::string digits;
    if (dot != nullptr) digits.append(text, static_cast<size_t>(dot - text));
    if (dot != nullptr && dash != nullptr && dash > dot)
        digits.append(dot + 1, static_cast<size_t>(dash - dot - 1));
    if (dash != nullptr) {
        const char* end = (colon != nullptr && colon > dash) ? colon : text + std::strlen(text);
        digits.append(dash + 1, static_cast<size_t>(end - dash - 1));
    }
    // Read as a decimal number the way the C library would: leading digits only, clamped.
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        if (value > 100000000L) return value; // far beyond any version the checks care about
        value = value * 10 + (c - '0');
    }
    return value;
}

bool ZSQLFilter::CheckOptions(unsigned mask, bool requireAll, int count, ...) {
    va_list args;
    va_start(args, count);
    bool any = false;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        unsigned bit = va_arg(args, unsigned);
        if ((mask & bit) != 0) {
            any = true;
        } else {
            all = false;
        }
    }
    va_end(args);
    return requireAll ? all : any;
}

// ---------------------------------------------------------------------------------------------------------
// Scanner and parser support

void ZSQLFilter::LoadSettings() {
    // The keywords are the same for every call and the table is only read once filled: one table, filled
    // once per process (thread-safe, as every static local), serves every call. Filling a table of its own
    // for each call was a noticeable part of a short statement's time.
    struct Keywords {
        ZSQLSymbolTable table{nullptr, nullptr};
        Keywords() {
            table.setCopyNames(0);
            table.setCaseSensitive(false);
            for (int i = 0; keywordTokens[i] != 0; ++i)
                table.insert(keywordNames[i], keywordTokens[i]);
        }
    };
    static const Keywords keywords;
    symbols = &keywords.table;
}

bool ZSQLFilter::SetupScanner(const char* text) {
    if (scanner != nullptr) {
        zsqllex_destroy(scanner);
        scanner = nullptr;
    }
    if (zsqllex_init_extra(this, &scanner) != 0) {
        scanner = nullptr;
        return false;
    }
    zsql_scan_string(text != nullptr ? text : "", scanner);
    delete statementTimestamp;
    statementTimestamp = newCurrentDateTime(3);
    return true;
}

void ZSQLFilter::AppendParseError(const char* fmt, va_list args) {
    CStringBuffer work(256);
    work.formatV(fmt != nullptr ? fmt : "", args);
    parseMessages.append(work);
}

ZSQLChar* ZSQLFilter::GetStatementTimestamp() {
    return statementTimestamp;
}

ZSQLSymbol* ZSQLFilter::LookupSymbol(const char* word) {
    if (symbols == nullptr || word == nullptr) return nullptr;
    return symbols->lookup(word);
}

ZSQLRowShapes& ZSQLFilter::RowShapes() {
    if (!rowShapes) rowShapes = std::make_unique<ZSQLRowShapes>();
    return *rowShapes;
}

void ZSQLFilter::SetMetaData(ZSQLResultSetMetaData* md) {
    if (md != metaData) DestroyMetaData(metaData);
    metaData = md;
    ++metaDataSets;
}

// ---------------------------------------------------------------------------------------------------------
// execsql

int ZSQLFilter::execSql() {
    logInfo(kExecSource, "ZARNsql v2. SQL processing filter entered.\n");
    LoadSettings();
    logDebug(kExecSource, "Settings and parser symbols loaded.\n");

    FilterData* record = getContext();
    if (record == nullptr) {
        logError(kExecSource, 0, "%s", kNullRecordText);
        return kStatusMalformed;
    }
    record->status = kStatusDone;
    record->message[0] = '\0';

    if (!CheckOptions(record->zdb_options, false, 3, 4u, 1u, 2u))
        return RefuseInvocation(*this, record, kExecSource, kBadMaskText);
    if (!RequestTextIsSound(record)) return RefuseInvocation(*this, record, kExecSource, kBadTextText);
    logDebug(kExecSource, "Execution style arguments verified.\n");

    // A private, NUL-terminated copy: the caller may or may not have counted a NUL.
    size_t textLength = static_cast<size_t>(record->textLength);
    std::string copy(record->text, strnlen(record->text, textLength));

    logDebug(kExecSource, "Setting up SQL parser.\n");
    if (!SetupScanner(copy.c_str())) {
        ZSQLWriteFault<ZSQLFault::OutOfMemory>(reply);
        return record->status;
    }
    logInfo(kExecSource, "Parsing SQL statement \"%.*s\"\n", kLoggedStatementChars, copy.c_str());

    int parsed = zsqlparse(&statement, scanner);
    if (parsed != 0) {
        int code = (parsed % 2 == 0) ? parsed : 0;
        record->status = code;
        ZSQLWriteFaultCode<ZSQLFault::ParseFailed>(reply, code, parseMessages.c_str());
        return record->status;
    }

    ZarnSavedStatus status;
    logInfo(kExecSource, "Executing SQL statement.\n");
    DispatchStatement();

    if (reply.HasReply()) reply.RewriteRequestText();
    status.restore();
    logInfo(kExecSource, "SQL processing complete.\n");
    return record->status;
}

int ZSQLFilter::DispatchStatement() {
    ZSQLStatement* s = statement;
    if (auto* select = dynamic_cast<ZSQLStmtSelect*>(s)) {
        if (ValidateSelect(select)) {
            if (select->GetUnionKind() == -1) {
                ExecuteSelect(select, 0, nullptr, nullptr, false);
            } else {
                ExecuteUnion(select);
            }
        }
    } else if (dynamic_cast<ZSQLStmtCommit*>(s) != nullptr) {
        reply.WriteSuccess(nullptr);
    } else if (dynamic_cast<ZSQLStmtRollback*>(s) != nullptr) {
        reply.WriteSuccess(nullptr);
    } else if (auto* insert = dynamic_cast<ZSQLStmtInsert*>(s)) {
        if (ValidateInsert(insert)) ExecuteInsert(insert);
    } else if (auto* create = dynamic_cast<ZSQLStmtCreateTable*>(s)) {
        ExecuteCreateTable(create);
    } else if (auto* drop = dynamic_cast<ZSQLStmtDropTable*>(s)) {
        ExecuteDropTable(drop);
    } else if (auto* privileges = dynamic_cast<ZSQLStmtPrivileges*>(s)) {
        ExecuteModifyAccess(privileges);
    } else if (auto* update = dynamic_cast<ZSQLStmtUpdate*>(s)) {
        if (ValidateUpdate(update)) ExecuteUpdate(update);
    } else if (auto* del = dynamic_cast<ZSQLStmtDelete*>(s)) {
        if (ValidateDelete(del)) ExecuteDelete(del);
    } else if (auto* property = dynamic_cast<ZSQLStmtProperty*>(s)) {
        ExecuteProperty(property);
    } else if (auto* getObject = dynamic_cast<ZSQLStmtGetObject*>(s)) {
        ExecuteGetObject(getObject);
    } else if (auto* setObject = dynamic_cast<ZSQLStmtSetObject*>(s)) {
        ExecuteSetObject(setObject);
    } else {
        ZSQLWriteFault<ZSQLFault::UnsupportedStatement>(reply);
    }
    return GetStatus();
}

// ---------------------------------------------------------------------------------------------------------
// sqlgetencoding

int ZSQLFilter::getEncoding() {
    FilterData* record = getContext();
    if (record == nullptr) return kStatusMalformed;
    record->status = kStatusDone;
    record->message[0] = '\0';
    if (record->zdb_options != kOptionsAllocMemory) {
        static const char text[] =
            "Filter invocation error: zdb_options must be set to EXPORT_ALLOC|IEOPT_MEMORY.";
        ZSQLCopyMessage(record, text, static_cast<int>(std::strlen(text)));
        record->status = 0;
        return 0;
    }
    CStringBuffer encoding(64);
    reply.GetReplyEncoding(encoding);
    reply.SetReplyData(encoding.c_str(), encoding.length());
    record->status = kStatusDone;
    return kStatusDone;
}

// ---------------------------------------------------------------------------------------------------------
// sqlgetobject

int ZSQLFilter::getObject() {
    const char* source = zsqlfaults::kGetObject;
    FilterData* record = getContext();
    if (record == nullptr) {
        logError(source, kStatusMalformed, "%s", kNullRecordText);
        return kStatusMalformed;
    }
    logInfo(source, "ZARNsql v2.1 object retrieval filter entered.\n");
    record->status = kStatusDone;
    if (!RequestTextIsSound(record)) return RefuseInvocation(*this, record, source, kBadTextText);
    parseParams('=', '\n');
    if (!CheckOptions(record->zdb_options, false, 1, 4u))
        return RefuseInvocation(*this, record, source, kBadMaskText);
    logDebug(source, "Execution style arguments verified.\n");

    CStringBuffer key(256);
    if (!getParam("FETCHKEY", key)) {
        ZSQLWriteFault<ZSQLFault::GetObjectKey>(reply);
        return 0;
    }
    logDebug(source, "Fetch key is \"%s\"\n", key.c_str());
    ZSQLStmtGetObject object;
    object.SetText(key);
    logDebug(source, "Executing object extraction routine.\n");
    ExecuteGetObject(&object);
    logDebug(source, "ZARNsql v2.1 object retrieval filter done.\n");
    return record->status;
}

// ---------------------------------------------------------------------------------------------------------
// sqlsetobject

int ZSQLFilter::setObject() {
    const char* source = zsqlfaults::kSetObject;
    FilterData* record = getContext();
    if (record == nullptr) {
        logError(source, kStatusMalformed, "%s", kNullRecordText);
        return kStatusMalformed;
    }
    // The value travels in the record; taken out at once, it can never be lost to a reply written over it.
    TakeObjectInput();
    logInfo(source, "ZARNsql v2.1 object assignment filter entered.\n");
    record->status = kStatusDone;
    if (!RequestTextIsSound(record)) return RefuseInvocation(*this, record, source, kBadTextText);
    parseParams('=', '\n');

    CStringBuffer table(64);
    bool haveTable = getParam("TABLE", table) && table.length() > 0;
    if (haveTable && !TableExists(table.c_str())) {
        ZSQLWriteFault<ZSQLFault::SetObjectMissingTable>(reply, table.c_str());
        return record->status;
    }
    if (!haveTable) {
        ZSQLWriteFault<ZSQLFault::SetObjectTable>(reply);
        return 0;
    }

    CStringBuffer columnName(256);
    CStringBuffer columnId(64);
    ZSQLColumnRef* column = nullptr;
    if (getParam("COLUMNNAME", columnName)) {
        column = new ZSQLColumnRef(columnName.c_str());
    } else if (getParam("COLUMNID", columnId)) {
        column = new ZSQLColumnRef();
        column->SetFieldNumber(std::atoi(columnId.c_str()));
        columnName.clear();
    } else {
        ZSQLWriteFault<ZSQLFault::SetObjectColumn>(reply);
        return 0;
    }
    column->SetTableName(table.c_str());
    // The statement owns the column from here on.
    ZSQLStmtSetObject object;
    object.SetColumn(column);

    if (!DBColumnExists(column, table.c_str())) {
        kernel.ReportError(record->status, source, "validation");
        return record->status;
    }
    if (column->GetType() != ZARN_FIELD_TEXT && column->GetType() != ZARN_FIELD_STRING) {
        ZSQLWriteFault<ZSQLFault::SetObjectColumnType>(reply, columnName.c_str(), table.c_str());
        return 0;
    }

    CStringBuffer value(64);
    int rid = getParam("RID", value) ? std::atoi(value.c_str()) : 0;
    if (rid < 1) {
        ZSQLWriteFault<ZSQLFault::SetObjectRid>(reply);
        return 0;
    }
    int part = getParam("PART", value) ? std::atoi(value.c_str()) : 0;
    if ((column->GetFlags() & 4) != 0 && part < 1) {
        ZSQLWriteFault<ZSQLFault::SetObjectPart>(reply);
        return 0;
    }

    if (column->GetFieldNumber() < 1) {
        logDebug(source, "Large object assignment key is \"%s\".\"%s\".%d.%d\n", table.c_str(),
                 columnName.c_str(), rid, part);
    } else {
        logDebug(source, "Large object assignment key is \"%s\".%d.%d.%d\n", table.c_str(),
                 column->GetFieldNumber(), rid, part);
    }
    object.SetTarget(table, column, rid, part);
    logInfo(source, "Executing object assigment routine.\n");
    ExecuteSetObject(&object);
    logInfo(source, "ZARNsql v2.1 object assignment filter done.\n");
    return record->status;
}

// ---------------------------------------------------------------------------------------------------------
// sqlgettabledesc

int ZSQLFilter::getTableDesc() {
    const char* source = zsqlfaults::kTableDesc;
    FilterData* record = getContext();
    if (record == nullptr) return kStatusMalformed;
    record->status = kStatusDone;
    record->message[0] = '\0';
    if (!RequestTextIsSound(record)) return RefuseInvocation(*this, record, source, kBadTextText);
    parseParams('=', '\n');
    CStringBuffer table(64);
    if (!getParam("TABLENAME", table)) {
        ZSQLWriteFault<ZSQLFault::TableDescMissingName>(reply);
        return 0;
    }
    record->zdb_options = kOptionsAllocMemory;

    // The table name becomes a string literal of the nested statement. A literal ends at the first quote
    // of its kind, so the name is enclosed in a quote character it does not contain; a name that holds
    // all three, or that would make the statement too long, is refused instead of being cut or escaped
    // into something else.
    char quote = 0;
    for (char q : {'"', '\'', '`'}) {
        if (std::memchr(table.c_str(), q, static_cast<size_t>(table.length())) == nullptr) {
            quote = q;
            break;
        }
    }
    char statementText[kTableDescLimit];
    int n = -1;
    if (quote != 0) {
        n = std::snprintf(statementText, sizeof statementText,
                          "SELECT * FROM ZDBS.COLUMNS WHERE TABLENAME=%c%s%c", quote, table.c_str(), quote);
    }
    if (quote == 0 || n < 0 || n >= static_cast<int>(sizeof statementText)) {
        ZSQLWriteFault<ZSQLFault::TableDescName>(reply);
        return 0;
    }

    FilterData* nested = static_cast<FilterData*>(std::calloc(1, sizeof(FilterData)));
    if (nested == nullptr) throw std::bad_alloc();
    nested->text = statementText;
    nested->textLength = n + 1;
    nested->zdb_options = kOptionsAllocMemory;
    std::snprintf(nested->functionName, sizeof nested->functionName, "%s", "execsql");

    int status = RunEntry(nested, &ZSQLFilter::execSql);
    record->status = status;
    if ((status & 1) != 0 && nested->data != nullptr && nested->dataLength > 0) {
        reply.TakeReply(nested->data, nested->dataLength);
    } else {
        std::free(nested->data);
    }
    std::free(nested);

    if (reply.HasReply()) reply.RewriteRequestText();
    return record->status;
}
