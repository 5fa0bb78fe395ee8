// zsqlfaults.h - the engine's faults that name a source line, one row each: the text (a printf format), the
// file and line that make the reply's faultSource ("file:line"), the faultContext, and the faultCode (the
// call's current status, 0, a fixed code, or one the caller gives). Every check that writes one of these
// faults names its row; nothing else in the engine knows these lines or texts. ZSQLWriteFault<row>(reply,
// args...) writes one and checks at compile time that the arguments fit the row's format. (Faults that
// name a function rather than a line stay with the code that writes them.)
#pragma once

#include <cstddef>
#include <type_traits>

class ZSQLReply;

enum class ZSQLFault : int {
    // SELECT checks
    MissingTable,
    DictionaryTable,
    ExpandColumn,
    ExpandDistinct,
    ArithmeticItem,
    UnknownColumn,
    IndexedLongColumn,
    DictionaryOrder,
    OrderExpression,
    OrderConstant,
    OrderColumn,
    OrderPartRecords,
    FunctionArgument,
    FunctionSubfield,
    FunctionColumn,
    AggregateColumn,
    GroupColumn,
    GroupDependency,
    GroupDependencyQualified,
    JoinLeftTable,
    JoinRightTable,
    SelfJoin,
    NaturalJoin,
    JoinRightColumn,
    JoinLeftColumn,
    JoinFilterScope,
    // Relocation of a comparison between two tables into the join list
    RelocateLeftTable,
    RelocateRightTable,
    RelocateLeftCopy,
    RelocateRightCopy,
    RelocateLeftValue,
    RelocateRightValue,
    RelocateApplyJoin,
    // Scalars, predicates and conditions
    NullScalar,
    ScalarColumn,
    ScalarTableColumn,
    AggregateType,
    NullTestSelect,
    NullTestOther,
    LikeSelect,
    LikeOther,
    LikeType,
    PredicateType,
    SubselectLeft,
    SubselectOuterTable,
    SubselectInnerItem,
    SubselectInnerTable,
    SubselectApplyJoin,
    ConditionPart,
    // SELECT execution
    JoinConditionsMissing,
    PartRecordJoin,
    CrossJoinMixed,
    CrossJoin,
    JoinType,
    // Translation of conditions into search orders
    LikeColumn,
    ConstantComparison,
    ComparisonConstant,
    BetweenColumn,
    BetweenRange,
    EmptyComposite,
    ConditionType,
    // Statements and the entry points
    OutOfMemory,
    ParseFailed,
    UnsupportedStatement,
    GetObjectKey,
    SetObjectMissingTable,
    SetObjectTable,
    SetObjectColumn,
    SetObjectColumnType,
    SetObjectRid,
    SetObjectPart,
    TableDescMissingName,
    TableDescName,
};

// Whose code a fault carries: the call's current status, 0 (the status set to 0 first), the row's fixed
// code, or the code the caller gives.
enum class ZSQLFaultCode { Status, Zero, Fixed, Given };

struct ZSQLFaultRow {
    ZSQLFault id;
    const char* file;
    int line;
    const char* context;
    ZSQLFaultCode code;
    int fixedCode;
    const char* text;
    // Validation texts are formatted whole; the others are cut at CStringBuffer::kFormatLimit - 1
    // characters, as the writers of those faults format them.
    bool whole;
};

namespace zsqlfaults {

inline constexpr char kSelect[] = "ZSQLFilter::ValidateSelect";
inline constexpr char kRelocate[] = "ZSQLFilter::RelocateJoinComparison";
inline constexpr char kScalar[] = "ZSQLFilter::ValidateScalar";
inline constexpr char kPredicate[] = "ZSQLFilter::ValidatePredicate";
inline constexpr char kCondition[] = "ZSQLFilter::ValidateCondition";
inline constexpr char kColumnAny[] = "Could not find column \"%s\" in any specified table.";
inline constexpr char kTableMissing[] = "Table \"%s\" does not exist.";
inline constexpr char kColumnNotInTable[] = "Column \"%s\" does not exist in table \"%s\".";
inline constexpr char kNoTableOfColumn[] = "Could not determine table for column \"%s\".";
inline constexpr char kValidationFile[] = "ZSQLValidation";
inline constexpr char kExecSelectFile[] = "ZSQLExecSelect";
inline constexpr char kFilterFile[] = "ZSQLFilter";
inline constexpr char kExecSelect[] = "ZSQLFilter::ExecuteSelect";
inline constexpr char kTranslate[] = "ZSQLFilter::TranslateCondition";
inline constexpr char kExecSql[] = "ZSQLFilter::execSql";
inline constexpr char kParse[] = "SQLFilter::execSql";
inline constexpr char kGetObject[] = "ZSQLFilter::getObject";
inline constexpr char kSetObject[] = "ZSQLFilter::setObject";
inline constexpr char kTableDesc[] = "ZSQLFilter::getTableDesc";
constexpr ZSQLFaultCode S = ZSQLFaultCode::Status;
constexpr ZSQLFaultCode Z = ZSQLFaultCode::Zero;
using F = ZSQLFault;

// A row of the validation: formatted whole.
constexpr ZSQLFaultRow V(ZSQLFault id, int line, const char* context, ZSQLFaultCode code, const char* text) {
    return {id, kValidationFile, line, context, code, 0, text, true};
}
// A row of another file; fixedCode counts for ZSQLFaultCode::Fixed only.
constexpr ZSQLFaultRow R(ZSQLFault id, const char* file, int line, const char* context, ZSQLFaultCode code,
                         int fixedCode, const char* text) {
    return {id, file, line, context, code, fixedCode, text, false};
}
constexpr ZSQLFaultCode X = ZSQLFaultCode::Fixed;
constexpr ZSQLFaultCode G = ZSQLFaultCode::Given;

// The rows, in the order of ZSQLFault.
inline constexpr ZSQLFaultRow kRows[] = {
    V(F::MissingTable, 1341, kSelect, S, kTableMissing),
    V(F::DictionaryTable, 1333, kSelect, S, "Table \"ZDBS.%s\" does not exist."),
    V(F::ExpandColumn, 1364, kSelect, Z, "Failed to expand column #%d."),
    V(F::ExpandDistinct, 1378, kSelect, Z, "Failed to expand column projection for DISTINCT operation."),
    V(F::ArithmeticItem, 1444, kSelect, Z,
      "Arithmetic expressions are not supported in a select list: item #%d."),
    V(F::UnknownColumn, 1450, kSelect, S, kColumnAny),
    V(F::IndexedLongColumn, 1460, kSelect, S,
      "Invalid column reference \"%s\": Can not refer to LONG VARCHAR/VARBINARY columns with an index."),
    V(F::DictionaryOrder, 1495, kSelect, S, "Cannot use ORDER BY with dictionary selection."),
    V(F::OrderExpression, 1507, kSelect, S, "Invalid order-by expression."),
    V(F::OrderConstant, 1532, kSelect, S, "String constants not valid in order-by expression."),
    V(F::OrderColumn, 1543, kSelect, S, "Order-by column \"%s\" does not exist."),
    V(F::OrderPartRecords, 1563, kSelect, Z,
      "The part record structure of \"%s\" disallows usage of ORDER BY."),
    V(F::FunctionArgument, 1592, kSelect, S, "Column reference is required for function %s\n."),
    V(F::FunctionSubfield, 1602, kSelect, S,
      "ZARN subfield index is not permitted in aggregate function %s\n."),
    V(F::FunctionColumn, 1612, kSelect, S, kColumnAny),
    V(F::AggregateColumn, 1639, kSelect, S,
      "Aggregate function %s argument \"%s.%s\" cannot be specified in non-aggregate column."),
    V(F::GroupColumn, 1665, kSelect, S, "Could not find group-by column \"%s\" in any specified table."),
    V(F::GroupDependency, 1702, kSelect, S, "Column \"%s\" must be in group-by list."),
    V(F::GroupDependencyQualified, 1702, kSelect, S, "Column \"%s.%s\" must be in group-by list."),
    V(F::JoinLeftTable, 1748, kSelect, S, kTableMissing),
    V(F::JoinRightTable, 1757, kSelect, S, kTableMissing),
    V(F::SelfJoin, 1796, kSelect, S, "Cannot do a self join on %s - no primary key column."),
    V(F::NaturalJoin, 1862, kSelect, Z, "NATURAL join between %s and %s is not possible."),
    V(F::JoinRightColumn, 1873, kSelect, S, kColumnNotInTable),
    V(F::JoinLeftColumn, 1881, kSelect, S, kColumnNotInTable),
    V(F::JoinFilterScope, 1886, kSelect, Z,
      "Column \"%s\" in the ON condition of a JOIN names a table joined after it."),
    V(F::RelocateLeftTable, 601, kRelocate, S, kNoTableOfColumn),
    V(F::RelocateRightTable, 613, kRelocate, S, kNoTableOfColumn),
    V(F::RelocateLeftCopy, 628, kRelocate, S, "INTERNAL ERROR: Left table of join condition without name."),
    V(F::RelocateRightCopy, 638, kRelocate, S, "INTERNAL ERROR: Right table of join condition without name."),
    V(F::RelocateLeftValue, 650, kRelocate, S,
      "Cannot find LValue of join specification in any specified table."),
    V(F::RelocateRightValue, 657, kRelocate, S,
      "Cannot find RValue of join specification in any specified table."),
    V(F::RelocateApplyJoin, 663, kRelocate, S, "%s"),
    V(F::NullScalar, 212, kScalar, S, "NULL scalar expression in condition."),
    V(F::ScalarColumn, 234, kScalar, S, kColumnAny),
    V(F::ScalarTableColumn, 248, kScalar, S, "Could not find column \"%s\" in table %s."),
    V(F::AggregateType, 268, kScalar, S, "Type of aggregate function argument must be numeric or date/time."),
    V(F::NullTestSelect, 332, kPredicate, S, kColumnAny),
    V(F::NullTestOther, 349, kPredicate, S, kColumnAny),
    V(F::LikeSelect, 387, kPredicate, S, kColumnAny),
    V(F::LikeOther, 404, kPredicate, S, kColumnAny),
    V(F::LikeType, 414, kPredicate, S,
      "Column type for \"%s\" must be TEXT or PHRASE for use with the LIKE operator."),
    V(F::PredicateType, 571, kPredicate, S, "Invalid predicate type in condition."),
    V(F::SubselectLeft, 443, kPredicate, S,
      "The L-value of a subselect predicate must be a column reference."),
    V(F::SubselectOuterTable, 483, kPredicate, S,
      "Unable to find table \"%s\" while performing subselect->join conversion."),
    V(F::SubselectInnerItem, 493, kPredicate, S,
      "Unable to perform subselect->join conversion on column #1 of subselect - not a column reference."),
    V(F::SubselectInnerTable, 507, kPredicate, S,
      "Unable to find table \"%s\" in subselect while performing subselect->join conversion."),
    V(F::SubselectApplyJoin, 542, kPredicate, S, "%s"),
    V(F::ConditionPart, 803, kCondition, S, "Invalid part in condition in statement."),
    R(F::JoinConditionsMissing, kExecSelectFile, 730, kExecSelect, Z, 0,
      "JOIN conditions must be specified for multi-table selects."),
    R(F::PartRecordJoin, kExecSelectFile, 792, kExecSelect, X, -4,
      "Joins not supported between ZARN databases with part records."),
    R(F::CrossJoinMixed, kExecSelectFile, 899, kExecSelect, X, -4,
      "CROSS JOIN is not supported when mixed with other JOIN types."),
    R(F::CrossJoin, kExecSelectFile, 924, kExecSelect, X, -4, "CROSS JOIN not yet implemented."),
    R(F::JoinType, kExecSelectFile, 1018, kExecSelect, X, -4, "Invalid JOIN type."),
    R(F::LikeColumn, kExecSelectFile, 71, kTranslate, Z, 0,
      "The LIKE predicate requires a column reference as an LVALUE."),
    R(F::ConstantComparison, kExecSelectFile, 151, kTranslate, Z, 0,
      "A constant comparison must be between constant values."),
    R(F::ComparisonConstant, kExecSelectFile, 268, kTranslate, Z, 0,
      "A comparison must include an expression that evaulates to a constant value."),
    R(F::BetweenColumn, kExecSelectFile, 353, kTranslate, Z, 0,
      "Scalar type in BETWEEN predicate must be a column reference."),
    R(F::BetweenRange, kExecSelectFile, 359, kTranslate, Z, 0,
      "Range specification in BETWEEN predicate must be simple expressions."),
    R(F::EmptyComposite, kExecSelectFile, 452, kTranslate, Z, 0,
      "INTERNAL ERROR: Empty translation for composite condition."),
    R(F::ConditionType, kExecSelectFile, 645, kTranslate, Z, 0, "Condition type not yet supported"),
    R(F::OutOfMemory, kFilterFile, 585, kParse, X, 2, "memory exhausted"),
    R(F::ParseFailed, kFilterFile, 585, kParse, G, 0, "%s"),
    R(F::UnsupportedStatement, kFilterFile, 656, kExecSql, X, 0, "Statement not currently supported."),
    R(F::GetObjectKey, kFilterFile, 855, kGetObject, Z, 0, "Missing filter argument: \"FETCHKEY\"."),
    R(F::SetObjectMissingTable, kFilterFile, 918, kSetObject, S, 0, "Table \"%s\" does not exist."),
    R(F::SetObjectTable, kFilterFile, 925, kSetObject, Z, 0,
      "Missing or invalid filter argument: \"TABLE\"."),
    R(F::SetObjectColumn, kFilterFile, 933, kSetObject, Z, 0,
      "Missing filter argument: \"COLUMNNAME\" or \"COLUMNID\"."),
    R(F::SetObjectColumnType, kFilterFile, 962, kSetObject, Z, 0,
      "Column \"%s\" in table \"%s\" is of an incompatible type. Must be LONG VARCHAR or LONG VARBINARY."),
    R(F::SetObjectRid, kFilterFile, 975, kSetObject, Z, 0, "Missing or invalid filter argument: \"RID\"."),
    R(F::SetObjectPart, kFilterFile, 984, kSetObject, Z, 0, "Missing or invalid filter argument: \"PART\"."),
    R(F::TableDescMissingName, kFilterFile, 713, kTableDesc, Z, 0, "Missing filter argument: \"TABLENAME\"."),
    R(F::TableDescName, kFilterFile, 713, kTableDesc, Z, 0, "Invalid filter argument: \"TABLENAME\"."),
};

static_assert(
    [] {
        for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i)
            if (static_cast<size_t>(kRows[i].id) != i) return false;
        return true;
    }(),
    "the rows of kRows stand in the order of ZSQLFault");

constexpr const ZSQLFaultRow& Row(ZSQLFault id) {
    return kRows[static_cast<int>(id)];
}

// The conversion letter an argument of type T stands for: 's' for a C string, 'd' for an int.
template <typename T> constexpr char ConversionOf() {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
        return 's';
    else if constexpr (std::is_same_v<U, int>)
        return 'd';
    else
        return '?';
}

// Whether the format's conversions (%s and %d only; %% is a percent sign) are exactly the letters given.
constexpr bool FormatFits(const char* format, const char* letters, size_t count) {
    size_t n = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        if ((*p != 's' && *p != 'd') || n >= count || letters[n] != *p) return false;
        ++n;
    }
    return n == count;
}

} // namespace zsqlfaults

namespace zsqlfaults {

// Writes row: its text formatted from the arguments that follow code, with the row's code (code itself for a
// Given row). Returns false for the caller to return.
bool WriteRow(ZSQLReply& reply, const ZSQLFaultRow* row, int code, ...);

template <typename... A> constexpr bool Fits(const ZSQLFaultRow& row) {
    constexpr char letters[] = {ConversionOf<A>()..., '\0'};
    return FormatFits(row.text, letters, sizeof...(A));
}

} // namespace zsqlfaults

// Writes fault Id with the arguments its text takes (checked against its format when compiled). Returns
// false for the caller to return.
template <ZSQLFault Id, typename... A> bool ZSQLWriteFault(ZSQLReply& reply, A... args) {
    constexpr const ZSQLFaultRow& row = zsqlfaults::Row(Id);
    static_assert(row.code != ZSQLFaultCode::Given, "the fault's code is given: ZSQLWriteFaultCode");
    static_assert(zsqlfaults::Fits<A...>(row), "the arguments fit the fault's text");
    return zsqlfaults::WriteRow(reply, &row, 0, args...);
}

// The same for a fault whose code the caller gives.
template <ZSQLFault Id, typename... A> bool ZSQLWriteFaultCode(ZSQLReply& reply, int code, A... args) {
    constexpr const ZSQLFaultRow& row = zsqlfaults::Row(Id);
    static_assert(row.code == ZSQLFaultCode::Given, "the fault has a code of its own: ZSQLWriteFault");
    static_assert(zsqlfaults::Fits<A...>(row), "the arguments fit the fault's text");
    return zsqlfaults::WriteRow(reply, &row, code, args...);
}
