// zsqltypes.h - the SQL types of the engine, one row each: the name replies and the catalog give the type,
// the kernel field type a column of it is stored as (its code and its name in a definition record), and the
// length and precision a result column of the type reports. The engine reads it for result columns, column
// definitions, the catalog and large objects; the ODBC driver takes the engine's names and sizes from it
// for its own type table, which adds what only ODBC knows. Plain data with no dependency, so that both
// sides can include it; the engine checks the kernel codes against the kernel's header when it is built.
#pragma once

#include <cstdint>
#include <string_view>

enum class ZSQLTypeId : int { LongVarchar, Varchar, Integer, Numeric, Date, Time, LongVarbinary };

struct ZSQLTypeFacts {
    ZSQLTypeId id;
    const char* sqlName;    // the type's name in replies and in ZDBS.COLUMNS
    int32_t kernelType;     // the kernel's field type code (ZDB_TYPE_* of zdbsrtl64.h)
    const char* kernelName; // the kernel's name of that field type in a definition record
    int32_t maxLength;      // maxLength of a result column of the type
    int32_t precision;      // precision of a result column of the type
};

// The maxLength of the long types: no limit.
inline constexpr int32_t kZSQLLongLength = 0x7FFFFFFF;

// The rows, in the order of ZSQLTypeId. Any kernel field type without a row of its own (and any unknown
// type name) answers as VARCHAR.
inline constexpr ZSQLTypeFacts kZSQLTypes[] = {
    {ZSQLTypeId::LongVarchar, "LONG VARCHAR", 1, "TEXT", kZSQLLongLength, 0},
    {ZSQLTypeId::Varchar, "VARCHAR", 3, "PHRASE", 255, 0},
    {ZSQLTypeId::Integer, "INTEGER", 9, "INTEGER", 4, 0},
    {ZSQLTypeId::Numeric, "NUMERIC", 10, "NUMBER", 4, 2},
    {ZSQLTypeId::Date, "DATE", 11, "DATE", 12, 0},
    {ZSQLTypeId::Time, "TIME", 12, "TIME", 8, 0},
    {ZSQLTypeId::LongVarbinary, "LONG VARBINARY", 14, "STRING", kZSQLLongLength, 0},
};

constexpr const ZSQLTypeFacts& zsqlType(ZSQLTypeId id) {
    return kZSQLTypes[static_cast<int>(id)];
}

// The row of a kernel field type, nullptr for a type without one.
constexpr const ZSQLTypeFacts* zsqlTypeOfKernelType(int32_t kernelType) {
    for (const ZSQLTypeFacts& row : kZSQLTypes)
        if (row.kernelType == kernelType) return &row;
    return nullptr;
}

// The row of an SQL type name, compared ignoring ASCII case; nullptr for a name of no row.
constexpr const ZSQLTypeFacts* zsqlTypeNamed(std::string_view name) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (const ZSQLTypeFacts& row : kZSQLTypes) {
        std::string_view rowName(row.sqlName);
        if (rowName.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = upper(name[i]) == rowName[i];
        if (same) return &row;
    }
    return nullptr;
}

static_assert(
    [] {
        for (int i = 0; i < static_cast<int>(sizeof kZSQLTypes / sizeof kZSQLTypes[0]); ++i)
            if (static_cast<int>(kZSQLTypes[i].id) != i) return false;
        return true;
    }(),
    "the rows of kZSQLTypes stand in the order of ZSQLTypeId");
