// zsqlfaults.h - the faults of statement validation, one row each: the text (a printf format), the line
// that together with the file name "ZSQLValidation" makes the reply's faultSource, the faultContext, and
// whether the faultCode is the call's current status or 0. Every validation check names its row; nothing
// else in the engine knows these lines or texts. zsqlvalidation::Fault<row>(filter, args...) writes one and
// checks at compile time that the arguments fit the row's format.
#pragma once

#include <cstddef>
#include <type_traits>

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
};

// Whose code a fault carries.
enum class ZSQLFaultCode : bool { Status, Zero };

struct ZSQLFaultRow {
    ZSQLFault id;
    int line;
    const char* context;
    ZSQLFaultCode code;
    const char* text;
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
constexpr ZSQLFaultCode S = ZSQLFaultCode::Status;
constexpr ZSQLFaultCode Z = ZSQLFaultCode::Zero;
using F = ZSQLFault;

// The rows, in the order of ZSQLFault.
inline constexpr ZSQLFaultRow kRows[] = {
    {F::MissingTable, 1341, kSelect, S, kTableMissing},
    {F::DictionaryTable, 1333, kSelect, S, "Table \"ZDBS.%s\" does not exist."},
    {F::ExpandColumn, 1364, kSelect, Z, "Failed to expand column #%d."},
    {F::ExpandDistinct, 1378, kSelect, Z, "Failed to expand column projection for DISTINCT operation."},
    {F::ArithmeticItem, 1444, kSelect, Z,
     "Arithmetic expressions are not supported in a select list: item #%d."},
    {F::UnknownColumn, 1450, kSelect, S, kColumnAny},
    {F::IndexedLongColumn, 1460, kSelect, S,
     "Invalid column reference \"%s\": Can not refer to LONG VARCHAR/VARBINARY columns with an index."},
    {F::DictionaryOrder, 1495, kSelect, S, "Cannot use ORDER BY with dictionary selection."},
    {F::OrderExpression, 1507, kSelect, S, "Invalid order-by expression."},
    {F::OrderConstant, 1532, kSelect, S, "String constants not valid in order-by expression."},
    {F::OrderColumn, 1543, kSelect, S, "Order-by column \"%s\" does not exist."},
    {F::OrderPartRecords, 1563, kSelect, Z,
     "The part record structure of \"%s\" disallows usage of ORDER BY."},
    {F::FunctionArgument, 1592, kSelect, S, "Column reference is required for function %s\n."},
    {F::FunctionSubfield, 1602, kSelect, S,
     "ZARN subfield index is not permitted in aggregate function %s\n."},
    {F::FunctionColumn, 1612, kSelect, S, kColumnAny},
    {F::AggregateColumn, 1639, kSelect, S,
     "Aggregate function %s argument \"%s.%s\" cannot be specified in non-aggregate column."},
    {F::GroupColumn, 1665, kSelect, S, "Could not find group-by column \"%s\" in any specified table."},
    {F::GroupDependency, 1702, kSelect, S, "Column \"%s\" must be in group-by list."},
    {F::GroupDependencyQualified, 1702, kSelect, S, "Column \"%s.%s\" must be in group-by list."},
    {F::JoinLeftTable, 1748, kSelect, S, kTableMissing},
    {F::JoinRightTable, 1757, kSelect, S, kTableMissing},
    {F::SelfJoin, 1796, kSelect, S, "Cannot do a self join on %s - no primary key column."},
    {F::NaturalJoin, 1862, kSelect, Z, "NATURAL join between %s and %s is not possible."},
    {F::JoinRightColumn, 1873, kSelect, S, kColumnNotInTable},
    {F::JoinLeftColumn, 1881, kSelect, S, kColumnNotInTable},
    {F::RelocateLeftTable, 601, kRelocate, S, kNoTableOfColumn},
    {F::RelocateRightTable, 613, kRelocate, S, kNoTableOfColumn},
    {F::RelocateLeftCopy, 628, kRelocate, S, "INTERNAL ERROR: Left table of join condition without name."},
    {F::RelocateRightCopy, 638, kRelocate, S, "INTERNAL ERROR: Right table of join condition without name."},
    {F::RelocateLeftValue, 650, kRelocate, S,
     "Cannot find LValue of join specification in any specified table."},
    {F::RelocateRightValue, 657, kRelocate, S,
     "Cannot find RValue of join specification in any specified table."},
    {F::RelocateApplyJoin, 663, kRelocate, S, "%s"},
    {F::NullScalar, 212, kScalar, S, "NULL scalar expression in condition."},
    {F::ScalarColumn, 234, kScalar, S, kColumnAny},
    {F::ScalarTableColumn, 248, kScalar, S, "Could not find column \"%s\" in table %s."},
    {F::AggregateType, 268, kScalar, S, "Type of aggregate function argument must be numeric or date/time."},
    {F::NullTestSelect, 332, kPredicate, S, kColumnAny},
    {F::NullTestOther, 349, kPredicate, S, kColumnAny},
    {F::LikeSelect, 387, kPredicate, S, kColumnAny},
    {F::LikeOther, 404, kPredicate, S, kColumnAny},
    {F::LikeType, 414, kPredicate, S,
     "Column type for \"%s\" must be TEXT or PHRASE for use with the LIKE operator."},
    {F::PredicateType, 571, kPredicate, S, "Invalid predicate type in condition."},
    {F::SubselectLeft, 443, kPredicate, S,
     "The L-value of a subselect predicate must be a column reference."},
    {F::SubselectOuterTable, 483, kPredicate, S,
     "Unable to find table \"%s\" while performing subselect->join conversion."},
    {F::SubselectInnerItem, 493, kPredicate, S,
     "Unable to perform subselect->join conversion on column #1 of subselect - not a column reference."},
    {F::SubselectInnerTable, 507, kPredicate, S,
     "Unable to find table \"%s\" in subselect while performing subselect->join conversion."},
    {F::SubselectApplyJoin, 542, kPredicate, S, "%s"},
    {F::ConditionPart, 803, kCondition, S, "Invalid part in condition in statement."},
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
