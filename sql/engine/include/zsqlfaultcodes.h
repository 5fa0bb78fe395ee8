// zsqlfaultcodes.h - fault codes of the engine's own refusals that a client tells apart from the others by
// their code (the kernel's codes, zdbsrtl64.h, are the rest). Plain data, so that the engine and the ODBC
// driver share one number.
#pragma once

#include <cstdint>

// A subselect that stands for one value (x = (SELECT ...), x < (SELECT ...)) gave more than one row. The
// number is one the kernel gives no meaning; the driver reports it as SQLSTATE 21000, cardinality violation.
inline constexpr int32_t kZSQLFaultSubselectRows = 21000;
// Its text.
inline constexpr char kZSQLSubselectRowsText[] = "A subselect used as one value gives more than one row.";
// A number written in the statement, or stored into an INTEGER column, beyond what its type holds
// ("Integer constant 12345678901 is out of range."). The driver reports it as SQLSTATE 22003, numeric value
// out of range.
inline constexpr int32_t kZSQLFaultNumericRange = 22003;
// A date or time that is none (DATE('2024-02-30')) carries the kernel's code for a value that is no date,
// 722, as the kernel's own refusal of such a value does; the driver reports both as SQLSTATE 22007.
inline constexpr int32_t kZSQLFaultDate = 722;
