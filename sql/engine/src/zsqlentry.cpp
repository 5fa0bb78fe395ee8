// The five entry methods of libzqlcore's exports, each over the filter object of its call, and the statement
// dispatch of execsql, which hands the parsed statement by its kind to the phases that validate and run it.
#include "zsqlentry.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zsqlddl.h"
#include "zsqlexecdml.h"
#include "zsqlexecselect.h"
#include "zsqlfaults.h"
#include "zsqlgrant.h"
#include "zsqlkeptresult.h"
#include "zsqlnodes.h"
#include "zsqlobjects.h"
#include "zsqlproperty.h"
#include "zsqlvalidatedml.h"
#include "zsqlvalidatedselect.h"
#include "zsqlvalidation.h"

namespace {

constexpr const char* kExecSource = zsqlfaults::kExecSql;

constexpr const char kBadMaskText[] = "Invalid filter invocation - bad zdb_options mask.";
constexpr const char kBadTextText[] = "Invalid filter invocation - bad request text.";
constexpr const char kNullRecordText[] = "NULL FilterData argument.";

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

// Whether text begins with the word (of six letters: SELECT, INSERT, UPDATE, DELETE), blanks before it
// skipped, case ignored.
bool StartsWithWord(const std::string& text, const char* word) {
    size_t at = text.find_first_not_of(" \t\r\n");
    return at != std::string::npos && text.size() - at > 6 && strncasecmp(text.c_str() + at, word, 6) == 0 &&
           (text[at + 6] == ' ' || text[at + 6] == '\t' || text[at + 6] == '\r' || text[at + 6] == '\n');
}

// Whether text begins with a statement the session may keep validated for the texts of its shape.
bool MayBeKept(const std::string& text) {
    return StartsWithWord(text, "SELECT") || StartsWithWord(text, "INSERT") ||
           StartsWithWord(text, "UPDATE") || StartsWithWord(text, "DELETE");
}

} // namespace

ZSQLEntry::ZSQLEntry(ZSQLFilter& context)
    : context(context), reply(context.Reply()), parser(context.Parser()) {}

namespace {
// The calls running on this thread (a call may run another); the outermost gives the replies' budget back.
thread_local int tEntryDepth = 0;
struct EntryDepth {
    EntryDepth() { ++tEntryDepth; }
    ~EntryDepth() {
        if (--tEntryDepth == 0) ZSQLGiveReplyBudget();
    }
    EntryDepth(const EntryDepth&) = delete;
    EntryDepth& operator=(const EntryDepth&) = delete;
};

// An INSERT, UPDATE or DELETE validated and run; kept for later texts of its shape when the places of its
// values were found before validation and validation left them where they were.
template <class Statement>
void RunChange(ZSQLFilter& context, Statement* statement, const ZSQLLiteralScan& literals,
               bool (ZSQLDmlValidation::*validate)(Statement*),
               bool (ZSQLDmlExecution::*execute)(Statement*)) {
    std::vector<ZSQLValueSlot> slots;
    const bool keep = ZSQLFindValueSlots(statement, literals, slots);
    if (!(ZSQLDmlValidation(context).*validate)(statement)) return;
    if (keep) ZSQLKeepValidatedChange(context, statement, slots, literals);
    (ZSQLDmlExecution(context).*execute)(statement);
}
} // namespace

int ZSQLEntryDepth() {
    return tEntryDepth;
}

int ZSQLEntry::RunEntry(FilterData* record, int (ZSQLEntry::*method)()) noexcept {
    const EntryDepth depth;
    try {
        ZSQLFilter filter(record);
        ZSQLEntry entry(filter);
        return (entry.*method)();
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
            ZSQLCopyMessage(record, ZSQLReply::kFaultMessageText,
                            static_cast<int>(std::strlen(ZSQLReply::kFaultMessageText)));
        }
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------------------
// execsql

int ZSQLEntry::execSql() {
    context.logInfo(kExecSource, "ZARNsql v2. SQL processing filter entered.\n");
    parser.LoadSettings();
    context.logDebug(kExecSource, "Settings and parser symbols loaded.\n");

    FilterData* record = context.getContext();
    if (record == nullptr) {
        context.logError(kExecSource, 0, "%s", kNullRecordText);
        return ZSQLFilter::kStatusMalformed;
    }
    record->status = ZSQLFilter::kStatusDone;
    record->message[0] = '\0';

    if (!context.CheckOptions(record->zdb_options, false, 3, 4u, 1u, 2u))
        return RefuseInvocation(context, record, kExecSource, kBadMaskText);
    if (!RequestTextIsSound(record)) return RefuseInvocation(context, record, kExecSource, kBadTextText);
    context.logDebug(kExecSource, "Execution style arguments verified.\n");

    // A private, NUL-terminated copy: the caller may or may not have counted a NUL.
    size_t textLength = static_cast<size_t>(record->textLength);
    std::string copy(record->text, strnlen(record->text, textLength));

    // A later block of the statement whose result the session keeps is written from it.
    if (ZSQLResumeSelect(context, copy)) {
        if (reply.HasReply()) reply.RewriteRequestText();
        return record->status;
    }

    // A statement of the shape of one validated before runs that statement with this text's values.
    if (MayBeKept(copy) && ZSQLEntryDepth() == 1 && parser.ScanLiterals(copy.c_str(), literals)) {
        if (ZSQLStatement* kept = ZSQLReuseValidatedStatement(context, literals)) {
            ZarnSavedStatus status;
            RunKeptStatement(kept);
            if (reply.HasReply()) reply.RewriteRequestText();
            status.restore();
            return record->status;
        }
    }

    context.logDebug(kExecSource, "Setting up SQL parser.\n");
    if (!parser.SetupScanner(copy.c_str())) {
        ZSQLWriteFault<ZSQLFault::OutOfMemory>(reply);
        return record->status;
    }
    context.logInfo(kExecSource, "Parsing SQL statement \"%.*s\"\n", kLoggedStatementChars, copy.c_str());

    ZSQLStatement* statement = nullptr;
    int parsed = parser.Parse(&statement);
    context.SetStatement(statement);
    if (parsed != 0) {
        // A refusal of a kind a client tells apart (a number out of range, a date that is none) carries
        // its code; any other parse failure code 0.
        int code = (parsed % 2 == 0) ? parsed : parser.FaultCode();
        record->status = code;
        ZSQLWriteFaultCode<ZSQLFault::ParseFailed>(reply, code, parser.GetParseMessages().c_str());
        return record->status;
    }

    ZarnSavedStatus status;
    context.logInfo(kExecSource, "Executing SQL statement.\n");
    DispatchStatement();

    if (reply.HasReply()) reply.RewriteRequestText();
    status.restore();
    context.logInfo(kExecSource, "SQL processing complete.\n");
    return record->status;
}

int ZSQLEntry::DispatchStatement() {
    ZSQLStatement* s = context.GetStatement();
    switch (s->Kind()) {
    case ZSQLStatementKind::Select: {
        auto* select = dynamic_cast<ZSQLStmtSelect*>(s);
        ZSQLCountSelectValidation();
        if (ZSQLValidation(context).ValidateSelect(select)) {
            ZSQLKeepValidatedSelect(context, select, literals);
            if (select->GetUnionKind() == -1) {
                ZSQLSelectExecution(context).ExecuteSelect(select, 0, nullptr, nullptr, false);
            } else {
                ZSQLSelectExecution(context).ExecuteUnion(select);
            }
        }
        break;
    }
    case ZSQLStatementKind::Commit:
    case ZSQLStatementKind::Rollback:
        reply.WriteSuccess(nullptr);
        break;
    case ZSQLStatementKind::Insert:
        RunChange(context, dynamic_cast<ZSQLStmtInsert*>(s), literals, &ZSQLDmlValidation::ValidateInsert,
                  &ZSQLDmlExecution::ExecuteInsert);
        break;
    case ZSQLStatementKind::CreateTable:
        ZSQLTableDefinition(context).ExecuteCreateTable(dynamic_cast<ZSQLStmtCreateTable*>(s));
        break;
    case ZSQLStatementKind::DropTable:
        ZSQLTableDefinition(context).ExecuteDropTable(dynamic_cast<ZSQLStmtDropTable*>(s));
        break;
    case ZSQLStatementKind::Privileges:
        ZSQLAccessRights(context).ExecuteModifyAccess(dynamic_cast<ZSQLStmtPrivileges*>(s));
        break;
    case ZSQLStatementKind::Update:
        RunChange(context, dynamic_cast<ZSQLStmtUpdate*>(s), literals, &ZSQLDmlValidation::ValidateUpdate,
                  &ZSQLDmlExecution::ExecuteUpdate);
        break;
    case ZSQLStatementKind::Delete:
        RunChange(context, dynamic_cast<ZSQLStmtDelete*>(s), literals, &ZSQLDmlValidation::ValidateDelete,
                  &ZSQLDmlExecution::ExecuteDelete);
        break;
    case ZSQLStatementKind::Property:
        ZSQLProperties(context).ExecuteProperty(dynamic_cast<ZSQLStmtProperty*>(s));
        break;
    case ZSQLStatementKind::GetObject:
        ZSQLObjects(context).ExecuteGetObject(dynamic_cast<ZSQLStmtGetObject*>(s));
        break;
    case ZSQLStatementKind::SetObject:
        ZSQLObjects(context).ExecuteSetObject(dynamic_cast<ZSQLStmtSetObject*>(s));
        break;
    case ZSQLStatementKind::Other:
        ZSQLWriteFault<ZSQLFault::UnsupportedStatement>(reply);
        break;
    }
    return context.GetStatus();
}

void ZSQLEntry::RunKeptStatement(ZSQLStatement* kept) {
    switch (kept->Kind()) {
    case ZSQLStatementKind::Select:
        ZSQLSelectExecution(context).ExecuteSelect(kept->AsSelect(), 0, nullptr, nullptr, false);
        break;
    case ZSQLStatementKind::Insert: {
        // The checks that read the values run again on the new ones, as a new validation runs them.
        auto* insert = dynamic_cast<ZSQLStmtInsert*>(kept);
        if (ZSQLDmlValidation(context).ValidateInsertValues(insert))
            ZSQLDmlExecution(context).ExecuteInsert(insert);
        break;
    }
    case ZSQLStatementKind::Update:
        ZSQLDmlExecution(context).ExecuteUpdate(dynamic_cast<ZSQLStmtUpdate*>(kept));
        break;
    case ZSQLStatementKind::Delete:
        ZSQLDmlExecution(context).ExecuteDelete(dynamic_cast<ZSQLStmtDelete*>(kept));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// sqlgetencoding

int ZSQLEntry::getEncoding() {
    FilterData* record = context.getContext();
    if (record == nullptr) return ZSQLFilter::kStatusMalformed;
    record->status = ZSQLFilter::kStatusDone;
    record->message[0] = '\0';
    if (record->zdb_options != ZSQLFilter::kOptionsAllocMemory) {
        static const char text[] =
            "Filter invocation error: zdb_options must be set to EXPORT_ALLOC|IEOPT_MEMORY.";
        ZSQLCopyMessage(record, text, static_cast<int>(std::strlen(text)));
        record->status = 0;
        return 0;
    }
    CStringBuffer encoding(64);
    reply.GetReplyEncoding(encoding);
    reply.SetReplyData(encoding.c_str(), encoding.length());
    record->status = ZSQLFilter::kStatusDone;
    return ZSQLFilter::kStatusDone;
}

// ---------------------------------------------------------------------------------------------------------
// sqlgetobject

int ZSQLEntry::getObject() {
    const char* source = zsqlfaults::kGetObject;
    FilterData* record = context.getContext();
    if (record == nullptr) {
        context.logError(source, ZSQLFilter::kStatusMalformed, "%s", kNullRecordText);
        return ZSQLFilter::kStatusMalformed;
    }
    context.logInfo(source, "ZARNsql v2.1 object retrieval filter entered.\n");
    record->status = ZSQLFilter::kStatusDone;
    if (!RequestTextIsSound(record)) return RefuseInvocation(context, record, source, kBadTextText);
    context.parseParams('=', '\n');
    if (!context.CheckOptions(record->zdb_options, false, 1, 4u))
        return RefuseInvocation(context, record, source, kBadMaskText);
    context.logDebug(source, "Execution style arguments verified.\n");

    CStringBuffer key(256);
    if (!context.getParam("FETCHKEY", key)) {
        ZSQLWriteFault<ZSQLFault::GetObjectKey>(reply);
        return 0;
    }
    context.logDebug(source, "Fetch key is \"%s\"\n", key.c_str());
    ZSQLStmtGetObject object;
    object.SetText(key);
    context.logDebug(source, "Executing object extraction routine.\n");
    ZSQLObjects(context).ExecuteGetObject(&object);
    context.logDebug(source, "ZARNsql v2.1 object retrieval filter done.\n");
    return record->status;
}

// ---------------------------------------------------------------------------------------------------------
// sqlsetobject

int ZSQLEntry::setObject() {
    const char* source = zsqlfaults::kSetObject;
    FilterData* record = context.getContext();
    if (record == nullptr) {
        context.logError(source, ZSQLFilter::kStatusMalformed, "%s", kNullRecordText);
        return ZSQLFilter::kStatusMalformed;
    }
    // The value travels in the record; taken out at once, it can never be lost to a reply written over it.
    context.TakeObjectInput();
    context.logInfo(source, "ZARNsql v2.1 object assignment filter entered.\n");
    record->status = ZSQLFilter::kStatusDone;
    if (!RequestTextIsSound(record)) return RefuseInvocation(context, record, source, kBadTextText);
    context.parseParams('=', '\n');

    CStringBuffer table(64);
    bool haveTable = context.getParam("TABLE", table) && table.length() > 0;
    if (haveTable && !ZSQLValidation(context).TableExists(table.c_str())) {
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
    if (context.getParam("COLUMNNAME", columnName)) {
        column = new ZSQLColumnRef(columnName.c_str());
    } else if (context.getParam("COLUMNID", columnId)) {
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

    if (!ZSQLValidation(context).DBColumnExists(column, table.c_str())) {
        context.Kernel().ReportError(record->status, source, "validation");
        return record->status;
    }
    if (column->GetType() != ZARN_FIELD_TEXT && column->GetType() != ZARN_FIELD_STRING) {
        ZSQLWriteFault<ZSQLFault::SetObjectColumnType>(reply, columnName.c_str(), table.c_str());
        return 0;
    }

    CStringBuffer value(64);
    int rid = context.getParam("RID", value) ? std::atoi(value.c_str()) : 0;
    if (rid < 1) {
        ZSQLWriteFault<ZSQLFault::SetObjectRid>(reply);
        return 0;
    }
    int part = context.getParam("PART", value) ? std::atoi(value.c_str()) : 0;
    if ((column->GetFlags() & 4) != 0 && part < 1) {
        ZSQLWriteFault<ZSQLFault::SetObjectPart>(reply);
        return 0;
    }

    if (column->GetFieldNumber() < 1) {
        context.logDebug(source, "Large object assignment key is \"%s\".\"%s\".%d.%d\n", table.c_str(),
                         columnName.c_str(), rid, part);
    } else {
        context.logDebug(source, "Large object assignment key is \"%s\".%d.%d.%d\n", table.c_str(),
                         column->GetFieldNumber(), rid, part);
    }
    object.SetTarget(table, column, rid, part);
    context.logInfo(source, "Executing object assigment routine.\n");
    ZSQLObjects(context).ExecuteSetObject(&object);
    context.logInfo(source, "ZARNsql v2.1 object assignment filter done.\n");
    return record->status;
}

// ---------------------------------------------------------------------------------------------------------
// sqlgettabledesc

int ZSQLEntry::getTableDesc() {
    const char* source = zsqlfaults::kTableDesc;
    FilterData* record = context.getContext();
    if (record == nullptr) return ZSQLFilter::kStatusMalformed;
    record->status = ZSQLFilter::kStatusDone;
    record->message[0] = '\0';
    if (!RequestTextIsSound(record)) return RefuseInvocation(context, record, source, kBadTextText);
    context.parseParams('=', '\n');
    CStringBuffer table(64);
    if (!context.getParam("TABLENAME", table)) {
        ZSQLWriteFault<ZSQLFault::TableDescMissingName>(reply);
        return 0;
    }
    record->zdb_options = ZSQLFilter::kOptionsAllocMemory;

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
    nested->zdb_options = ZSQLFilter::kOptionsAllocMemory;
    std::snprintf(nested->functionName, sizeof nested->functionName, "%s", "execsql");

    int status = RunEntry(nested, &ZSQLEntry::execSql);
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
