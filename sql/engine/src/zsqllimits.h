// zsqllimits.h - the engine's limits that are the kernel's, each derived from the kernel's header so that
// the two can never disagree. A name longer than its limit is refused with the kernel's "name too long"
// code (or as no name at all where it is parsed from a key or reference), never cut to a prefix that may
// name another table or field.
#pragma once

#include "zdbsrtl64.h"

namespace zsqllimits {

// Characters of a table name: the kernel's base-name limit.
inline constexpr int kMaxTableName = ZDB_MAX_BASE_NAME;
// Room of a table name handed to the kernel, terminator included.
inline constexpr int kTableNameRoom = kMaxTableName + 1;
// Characters of a column name: the kernel's field-name limit.
inline constexpr int kMaxColumnName = ZDB_MAX_FIELD_NAME;
// Fields of one table.
inline constexpr int kMaxColumns = ZDB_MAX_FIELDS;
// Room of one text line read from the kernel: its longest paragraph, the terminator and one byte more, so
// that every line arrives whole and a line that fills the room can only be a piece of a longer one.
inline constexpr int kTextLineRoom = ZDB_MAX_ITEM + 2;
// Characters of one search order through the kernel's order call, and through the shell's order record.
inline constexpr int kMaxOrder = ZDB_MAX_ORDER;
inline constexpr int kMaxShellOrder = ZDB_MAX_DAO_ORDER;
// Room of an order in the shell's order record, terminator included.
inline constexpr int kShellOrderRoom = kMaxShellOrder + 1;
// Depth of parentheses the kernel reads in one order.
inline constexpr int kMaxCclNesting = ZDB_MAX_CCL_NESTING;
// Characters of a declared VARCHAR length: a short character item of the kernel holds at most this many
// bytes, and a character takes one byte at least.
inline constexpr int kMaxVarcharLength = ZDB_MAX_PHRASE;

} // namespace zsqllimits
