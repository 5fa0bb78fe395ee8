// CREATE TABLE and DROP TABLE: a table is a database of the kernel. CREATE TABLE fills a base definition
// (three base files in the directory a kernel setting names, a description, a language code), defines one
// kernel field per column, stores the definition and then adds the foreign keys. DROP TABLE deletes every
// record of the table and then its definition. Both answer Success or a Fault.
//
// Names are never cut to fit the kernel's records: a table name, column name, location or reference that
// does not fit is refused, because a cut name could stand for another table or field.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zsqlddl.h"
#include "zfxruntime.h"
#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zsqlnodes.h"
#include "zsqltype.h"
#include "zsqllimits.h"
#include "zsqlfaults.h"
#include "zsqlvalidation.h"
#include "zfxruntime.h"

namespace {

constexpr const char kCreateSource[] = "ZSQLFilter::ExecuteCreateTable";
constexpr const char kFieldSource[] = "ZSQLFilter::CreateField";
constexpr const char kReferencesSource[] = "ZSQLFilter::ApplyReferences";
constexpr const char kDropSource[] = "ZSQLFilter::ExecuteDropTable";

constexpr const char kDescription[] = "Database created via the CREATE TABLE command in ZARNsql.";
constexpr const char kDefaultLanguage[] = "MUL";
constexpr const char kSerialDescription[] = "SQL: SERIAL";

// Copies text into a fixed field of a kernel record; false (nothing written) when it does not fit with
// its terminator.
template <size_t N> bool CopyField(char (&field)[N], const char* text) {
    size_t n = std::strlen(text);
    if (n >= N) return false;
    std::memset(field, 0, N);
    std::memcpy(field, text, n);
    return true;
}

// The kernel's field type name of an SQL column type; NULL for no type.
const char* KernelTypeName(const ZSQLType* type) {
    return type != nullptr ? type->GetFacts().kernelName : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CREATE TABLE

namespace {

// The table location of CREATE TABLE: a setting that names an existing directory. A location that is
// none gets its Fault.
bool CheckTableLocation(ZSQLFilter& f, const CStringBuffer& locationName) {
    const char* location = QueryRCS(locationName.c_str(), 7);
    struct stat where;
    const char* locationFault = nullptr;
    if (location == nullptr || location[0] == '\0') {
        locationFault = "Table location \"%s\" does not exist.";
    } else if (stat(location, &where) != 0) {
        locationFault = "The symbol \"%s\" is not a table location.";
    } else if (!S_ISDIR(where.st_mode)) {
        locationFault = "Table location \"%s\" does not refer to a directory.";
    }
    if (locationFault == nullptr) return true;
    CStringBuffer text(256);
    text.format(locationFault, locationName.c_str());
    f.SetStatus(0);
    f.Reply().WriteFault(0, text.c_str(), text.length(), kCreateSource, "execution");
    return false;
}

// The definition of the new table: its files in the location, description, audit, and the language
// (the statement's character set, when it names one). Files whose names do not fit get a Fault.
bool FillBaseDef(ZSQLFilter& f, ZSQLStmtCreateTable* statement, const CStringBuffer& name,
                 const CStringBuffer& locationName, ZdbBaseDef& def) {
    // The kernel names the location in base file names by the setting's name with its first "_" as "$".
    std::string fileLocation(locationName.c_str());
    size_t underscore = fileLocation.find('_');
    if (underscore != std::string::npos) fileLocation[underscore] = '$';

    CStringBuffer baseFile(256), indexFile(256), vocabularyFile(256);
    baseFile.format("%s:%s.BAF", fileLocation.c_str(), name.c_str());
    indexFile.format("%s:%s.BIF", fileLocation.c_str(), name.c_str());
    vocabularyFile.format("%s:%s.VIF", fileLocation.c_str(), name.c_str());
    if (!CopyField(def.baseFile, baseFile.c_str()) || !CopyField(def.indexFile, indexFile.c_str()) ||
        !CopyField(def.vocabularyFile, vocabularyFile.c_str())) {
        CStringBuffer text(512);
        text.format("Table location \"%s\" is too long for the files of table \"%s\".", locationName.c_str(),
                    name.c_str());
        f.SetStatus(0);
        f.Reply().WriteFault(0, text.c_str(), text.length(), kCreateSource, "execution");
        return false;
    }
    CopyField(def.description, kDescription);
    def.audit = 1;
    def.autoReorg = 0;
    CopyField(def.language, kDefaultLanguage);
    if (statement->HasCharset()) {
        CStringBuffer charset(64);
        statement->GetCharset(charset);
        std::memset(def.language, 0, sizeof def.language);
        std::memcpy(def.language, charset.c_str(),
                    static_cast<size_t>(charset.length() < 3 ? charset.length() : 3));
    }
    return true;
}

// Every table the columns refer to, other than the new table itself, is one the user may read; otherwise
// the Fault of a table that does not exist, the same for a table that is there but may not be read, so
// that the answer does not tell which.
bool CheckReferencedTables(ZSQLFilter& f, ZSQLStmtCreateTable* statement, const CStringBuffer& name) {
    ZSQLList<ZSQLColumnElement*>* columns = statement->GetColumns();
    for (int i = 0; columns != nullptr && i < columns->count(); i++) {
        ZSQLColumnElement* column = columns->get(i);
        ZSQLColumnConstraint* constraint = column != nullptr ? column->GetConstraint() : nullptr;
        if (constraint == nullptr || !constraint->HasReference()) continue;
        CStringBuffer refTable(64);
        constraint->GetRefTable(refTable);
        if (zfxStrCaseCompare(refTable.c_str(), name.c_str()) == 0) continue;
        if (ZSQLValidation(f).TableExists(refTable.c_str())) continue;
        CStringBuffer text(256);
        text.format(zsqlfaults::kTableMissing, refTable.c_str());
        f.SetStatus(0);
        f.Reply().WriteFault(0, text.c_str(), text.length(), kCreateSource, "execution");
        return false;
    }
    return true;
}

} // namespace

bool ZSQLTableDefinition::ExecuteCreateTable(ZSQLStmtCreateTable* statement) {
    CStringBuffer name(128);
    statement->GetTableName(name);

    if (name.length() > zsqllimits::kMaxTableName) {
        CStringBuffer text(256);
        text.format("Table name is too long: \"%s\".", name.c_str());
        context.SetStatus(0);
        reply.WriteFault(0, text.c_str(), text.length(), kCreateSource, "execution");
        return false;
    }

    char info[ZDB_BASE_BUFFER] = {};
    int32_t number = 0;
    if (Ok(ZdbBaseInfo(name.c_str(), ZDB_INFO_EXISTS, info, &number))) {
        if (statement->IfNotExists()) {
            reply.WriteSuccess("The table \"%s\" already exists.", name.c_str());
            return true;
        }
        CStringBuffer text(256);
        text.format("The table \"%s\" already exists.", name.c_str());
        context.SetStatus(610);
        reply.WriteFault(610, text.c_str(), text.length(), kCreateSource, "ZdbBaseInfo");
        return false;
    }

    CStringBuffer locationName(128);
    statement->GetLocation(locationName);
    if (!CheckTableLocation(context, locationName)) return false;

    ZdbBaseDef def;
    std::memset(&def, 0, sizeof def);
    int32_t rc = ZdbGetBaseDef(name.c_str(), &def);
    if (!Ok(rc)) {
        context.SetStatus(rc);
        kernel.ReportError(rc, "ZdbGetBaseDef", kCreateSource);
        return false;
    }
    context.logInfo(kCreateSource, "Attempting to create ZARN database \"%s\".\n", name.c_str());
    context.logDebug(kCreateSource, "Table check rc = %d\n", rc);

    if (!FillBaseDef(context, statement, name, locationName, def)) return false;

    ZSQLList<ZSQLColumnElement*>* columns = statement->GetColumns();
    for (int i = 0; columns != nullptr && i < columns->count(); i++) {
        if (!CreateField(columns->get(i))) return false;
    }
    if (!CheckReferencedTables(context, statement, name)) return false;

    if (statement->HasPrimaryKeyColumn()) {
        CStringBuffer key(64);
        statement->GetPrimaryKeyColumn(key);
        // A key column is one of the table's columns, whose names fit; the field takes 16 bytes without a
        // terminator when it must.
        std::memset(def.keyField, 0, sizeof def.keyField);
        std::memcpy(def.keyField, key.c_str(),
                    static_cast<size_t>(key.length() < static_cast<int>(sizeof def.keyField)
                                            ? key.length()
                                            : static_cast<int>(sizeof def.keyField)));
    }

    // A column marked as referring to another table is stored only with its rule: a table whose reference
    // leads nowhere (a table or column dropped since it was checked) is refused, not made.
    rc = ZdbPutBaseDefEx(&def, ZDB_DEF_KEEP_REFERENCES);
    if (!Ok(rc)) {
        context.SetStatus(rc);
        kernel.ReportError(rc, "ZdbPutBaseDef", kCreateSource);
        return false;
    }
    ApplyReferences(statement);
    reply.WriteSuccess("The table \"%s\" was successfully created.", name.c_str());
    return true;
}

bool ZSQLTableDefinition::CreateField(ZSQLColumnElement* column) {
    CStringBuffer name(64);
    column->GetColumnName(name);
    ZSQLColumnConstraint* constraint = column->GetConstraint();
    ZSQLScalar* defaultValue = constraint != nullptr ? constraint->defaultValue.get() : nullptr;

    if (name.length() > zsqllimits::kMaxColumnName) {
        CStringBuffer text(256);
        text.format("Column name is too long: \"%s\".", name.c_str());
        context.SetStatus(0);
        reply.WriteFault(0, text.c_str(), text.length(), kFieldSource, "execution");
        return false;
    }

    // Every search reads R as the record number, so a field of that name could be stored but never be
    // selected or searched: it is refused before anything is made.
    if (zfxStrCaseCompare(name.c_str(), "R") == 0) {
        CStringBuffer text(256);
        text.format("A column cannot be named \"%s\": R is the record number in every search.", name.c_str());
        context.SetStatus(0);
        reply.WriteFault(0, text.c_str(), text.length(), kFieldSource, "execution");
        return false;
    }

    ZdbFieldSpec spec;
    std::memset(&spec, 0, sizeof spec);
    CopyField(spec.name, name.c_str());
    int32_t rc = ZdbGetFieldSpec(&spec);
    if (rc != 0 && rc != 1) {
        context.SetStatus(rc);
        kernel.ReportError(rc, "ZdbGetFieldSpec", kFieldSource);
        return false;
    }

    const ZSQLType* type = column->GetType();
    const char* typeName = KernelTypeName(type);
    if (typeName == nullptr) {
        CStringBuffer text(256);
        text.format("Unknown data type for column \"%s\".", name.c_str());
        context.SetStatus(0);
        reply.WriteFault(0, text.c_str(), text.length(), kFieldSource, "execution");
        return false;
    }
    const int code = type->GetCode();
    const bool serial = code == ZSQLTOK_SERIAL;
    CopyField(spec.typeName, typeName);
    if (code != ZSQLTOK_LONGVARBINARY) spec.indexed = 1;
    if (code == ZSQLTOK_LONGVARCHAR) spec.paragraphs = 1;
    if (serial || (code != ZSQLTOK_LONGVARBINARY && code != ZSQLTOK_LONGVARCHAR)) spec.sortable = 1;
    if (serial) {
        spec.serial = 1;
        spec.mandatory = 1;
        CopyField(spec.description, kSerialDescription);
    }
    // The kernel knows no field length: the declared length of a VARCHAR(n) is kept in the description,
    // from which the data changes read it.
    if (code == ZSQLTOK_VARCHAR && column->GetDeclaredLength() > 0)
        std::snprintf(spec.description, sizeof spec.description, kZarnVarcharDescription,
                      column->GetDeclaredLength());

    if (!column->IsNullable()) spec.mandatory = 1;
    if (defaultValue != nullptr) spec.hasDefault = 1;
    if (constraint != nullptr && constraint->HasReference()) {
        CStringBuffer refTable(64), refColumn(64), reference(256);
        constraint->GetRefTable(refTable);
        constraint->GetRefColumn(refColumn);
        reference.format("%s.%s", refTable.c_str(), refColumn.c_str());
        if (!CopyField(spec.reference, reference.c_str())) {
            CStringBuffer text(512);
            text.format("The reference of column \"%s\" is too long: \"%s\".", name.c_str(),
                        reference.c_str());
            context.SetStatus(0);
            reply.WriteFault(0, text.c_str(), text.length(), kFieldSource, "execution");
            return false;
        }
        spec.foreignKey = 1;
    }
    if (constraint != nullptr && constraint->IsPrimaryKey()) spec.primaryKey = 1;

    context.logDebug(kFieldSource, "Attempting to create ZARN database field \"%s\" of type \"%s\".\n",
                     name.c_str(), typeName);
    rc = ZdbPutFieldSpec(&spec);
    if (!Ok(rc)) {
        context.SetStatus(rc);
        kernel.ReportError(rc, "ZdbPutFieldSpec", kFieldSource);
        return false;
    }
    if (defaultValue != nullptr) {
        CStringBuffer value(64);
        defaultValue->GetText(value);
        // The kernel fills the default into records stored without a value: it must fit the column too.
        if (!kernel.ValueFitsColumn(name.c_str(), type->GetFacts().kernelType, column->GetDeclaredLength(),
                                    value.c_str(), value.length(), kFieldSource))
            return false;
        rc = ZdbPutDefaultValue(&spec, value.c_str());
        if (!Ok(rc)) {
            context.SetStatus(rc);
            kernel.ReportError(rc, "ZdbPutDefaultValue", kFieldSource);
            return false;
        }
    }
    return true;
}

void ZSQLTableDefinition::ApplyReferences(ZSQLStmtCreateTable* statement) {
    CStringBuffer name(128);
    statement->GetTableName(name);
    ZdbBaseDef def;
    std::memset(&def, 0, sizeof def);
    int32_t rc = ZdbGetBaseDef(name.c_str(), &def);
    if (!Ok(rc)) {
        context.reportKernelError(rc, "ZdbGetBaseDef");
        context.logWarning(kReferencesSource, rc, "Could apply foreign key constraints for %s\n",
                           name.c_str());
        return;
    }
    int applied = 0;
    ZSQLList<ZSQLColumnElement*>* columns = statement->GetColumns();
    for (int i = 0; columns != nullptr && i < columns->count(); i++) {
        ZSQLColumnElement* column = columns->get(i);
        ZSQLColumnConstraint* constraint = column != nullptr ? column->GetConstraint() : nullptr;
        if (constraint == nullptr || !constraint->HasReference()) continue;
        CStringBuffer columnName(64), refTable(64), refColumn(64);
        column->GetColumnName(columnName);
        constraint->GetRefTable(refTable);
        constraint->GetRefColumn(refColumn);
        rc = ZdbSetForeignKey(columnName.c_str(), refTable.c_str(), refColumn.c_str(),
                              constraint->GetUpdateRule(), constraint->GetDeleteRule());
        if (!Ok(rc)) {
            context.reportKernelError(rc, "ZdbSetForeignKey");
            context.logWarning(kReferencesSource, rc, "Could not apply foreign key constraint for %s.%s\n",
                               name.c_str(), columnName.c_str());
            continue;
        }
        applied++;
    }
    if (applied > 0) {
        rc = ZdbPutBaseDef(&def);
        if (!Ok(rc)) {
            context.reportKernelError(rc, "ZdbPutBaseDef");
            context.logWarning(kReferencesSource, rc, "Could commit foreign key constraints for %s\n",
                               name.c_str());
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// DROP TABLE

bool ZSQLTableDefinition::ExecuteDropTable(ZSQLStmtDropTable* statement) {
    CStringBuffer name(128);
    statement->GetTableName(name);
    context.logInfo(kDropSource, "Attempting to delete ZARN database \"%s\".\n", name.c_str());

    // The whole name is asked for: a name cut to the kernel's length could name another table. A name
    // too long for the kernel is one no table has.
    char info[ZDB_BASE_BUFFER] = {};
    int32_t number = 0;
    int32_t rc = ZdbBaseInfo(name.c_str(), ZDB_INFO_EXISTS, info, &number);
    // A table the user may not read is answered as one that does not exist: before anything else is
    // asked of it, so that no other answer (a table referring to it, a refused deletion) tells it is there.
    ZSQLValidation validation(context);
    if (Ok(rc) && !validation.TableExists(name.c_str())) rc = context.GetStatus();
    if (!Ok(rc)) {
        if (statement->IfExists()) {
            reply.WriteSuccess("The table \"%s\" does not exist.", name.c_str());
            return true;
        }
        CStringBuffer text(256);
        text.format("The table \"%s\" does not exist.", name.c_str());
        context.SetStatus(rc);
        reply.WriteFault(rc, text.c_str(), text.length(), kDropSource, "ZdbBaseInfo");
        return false;
    }

    // A table that another table's foreign key refers to is not dropped. The kernel is asked before any
    // row is deleted, so that a refused DROP leaves the table as it was.
    rc = ZdbBaseInfo(name.c_str(), ZDB_INFO_REFERENCED, info, &number);
    if (!Ok(rc)) {
        context.SetStatus(rc);
        kernel.ReportError(rc, "ZdbBaseInfo", kDropSource);
        return false;
    }

    ZarnSavedStatus status;
    kernel.UseZeroSearchSets();
    // The all-records search runs on the open search base: when this table could not be opened, another
    // table may still be open, whose records must not be touched.
    if (kernel.SearchOpenDB(name.c_str()) && Ok(kernel.FindAllRecords())) {
        int32_t setNo = 0;
        int32_t records = 0;
        int32_t other = 0;
        ZdbGetSearch(&setNo, &records, &other);
        context.logInfo(kDropSource, "Dropping %d rows.", records);
        for (int n = 1; n <= records; n++) {
            ZarnControl control;
            int32_t rid = 0;
            if (!kernel.GetRecordInSearch(control.put(), setNo, n, ZDB_MODE_DELETE, &rid)) continue;
            ZdbDeleteRecordInBase(control.get());
        }
    }
    status.restore();

    ZdbBaseDef def;
    std::memset(&def, 0, sizeof def);
    ZdbGetBaseDef(name.c_str(), &def);
    rc = ZdbDeleteBaseDef();
    if (!Ok(rc)) {
        context.SetStatus(rc);
        kernel.ReportError(rc, "ZdbGetBaseDef", kDropSource);
        return false;
    }
    reply.WriteSuccess("The table \"%s\" was successfully dropped.", name.c_str());
    return true;
}
