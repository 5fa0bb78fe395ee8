// zsqlfaultcodes.h - fault codes of the engine's own refusals that a client tells apart from the others by
// their code (the kernel's codes, zdbsrtl64.h, are the rest). Plain data, so that the engine and the ODBC
// driver share one number.
#pragma once

#include <cstdint>

// A subselect that stands for one value (x = (SELECT ...), x < (SELECT ...)) gave more than one row. The
// number is one the kernel gives no meaning; the driver reports it as SQLSTATE 21000, cardinality violation.
inline constexpr int32_t kZSQLFaultSubselectRows = 21000;
