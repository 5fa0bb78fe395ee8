// Token codes of the SQL dialect and the small codes the grammar stores in the statement tree.
//
// The token codes are the parser's token numbers: the scanner returns them, the keyword table maps each
// reserved word to one, and the type nodes of column definitions keep the code of their type keyword
// (330 and 331 have no text of their own: they are the codes of LONG VARCHAR and LONG VARBINARY).
// Codes below 256 are single bytes; 0 and negative codes end the input. The codes come from the token
// list (zsqltokenlist.h); the grammar (zsqlgrammar.y) declares its tokens with exactly these numbers and
// checks them against the list at compile time, so the list and the generated parser can never disagree.
//
// The second half names the codes that grammar actions store in tree nodes (operators, join kinds, sort
// directions, referential actions, ...); validation, translation and execution switch on them.
#pragma once

#include <cstdint>

enum ZSQLTokenCode : int32_t {
#define ZSQL_TOKEN(name, code, word) ZSQLTOK_##name = code,
#define ZSQL_KEYWORD(word, name)
#include "zsqltokenlist.h"
#undef ZSQL_TOKEN
#undef ZSQL_KEYWORD
};

namespace zsqltokens {
// The codes of the list in list order.
inline constexpr int32_t kListCodes[] = {
#define ZSQL_TOKEN(name, code, word) code,
#define ZSQL_KEYWORD(word, name)
#include "zsqltokenlist.h"
#undef ZSQL_TOKEN
#undef ZSQL_KEYWORD
};
inline constexpr int kListLength = static_cast<int>(sizeof kListCodes / sizeof kListCodes[0]);
} // namespace zsqltokens

// First and last token code of the language. The first is the parser's first free number (256 and 257 are
// its own error and undefined tokens).
constexpr int32_t ZSQLTOK_FIRST = 258;
constexpr int32_t ZSQLTOK_LAST = zsqltokens::kListCodes[zsqltokens::kListLength - 1];

namespace zsqltokens {
constexpr bool CodesAscendWithoutGaps() {
    int32_t expected = ZSQLTOK_FIRST;
    for (int32_t code : kListCodes)
        if (code != expected++) return false;
    return true;
}
} // namespace zsqltokens
// Each code is the first one's plus its place in the list: no two tokens share a code and none is
// skipped, which the grammar's check of its own declarations relies on.
static_assert(zsqltokens::CodesAscendWithoutGaps(), "token codes must ascend from 258 without gaps");

// Comparison operators of ZSQLComparison, ZSQLSubselect and resolved joins; IN only in ZSQLSubselect.
enum ZSQLCompareOp : int32_t {
    ZSQLCMP_EQ = 0, // =
    ZSQLCMP_NE = 1, // <>, !=, ~=
    ZSQLCMP_LT = 2, // <
    ZSQLCMP_GT = 3, // >
    ZSQLCMP_LE = 4, // <=
    ZSQLCMP_GE = 5, // >=
    ZSQLCMP_IN = 6, // IN (subquery)
};

// Operators of ZSQLCompositeCondition.
enum ZSQLLogicOp : int32_t {
    ZSQLLOGIC_AND = 0,
    ZSQLLOGIC_OR = 1,
};

// Operators of ZSQLOperation.
enum ZSQLArithOp : int32_t {
    ZSQLARITH_ADD = 1,
    ZSQLARITH_SUB = 2,
    ZSQLARITH_DIV = 3,
    ZSQLARITH_MUL = 4,
};

// Sign written in front of a literal (ZSQLScalar kind).
enum ZSQLSignKind : int32_t {
    ZSQLSIGN_NONE = 0,
    ZSQLSIGN_PLUS = 1,
    ZSQLSIGN_MINUS = 2,
};

// Join kinds of JOIN clauses, join pairs and resolved joins.
enum ZSQLJoinKind : int32_t {
    ZSQLJOIN_INNER = 0,         // JOIN, INNER JOIN
    ZSQLJOIN_NATURAL = 1,       // NATURAL [INNER] JOIN
    ZSQLJOIN_LEFT = 2,          // LEFT [OUTER] JOIN
    ZSQLJOIN_NATURAL_LEFT = 3,  // NATURAL LEFT [OUTER] JOIN
    ZSQLJOIN_RIGHT = 4,         // RIGHT [OUTER] JOIN
    ZSQLJOIN_NATURAL_RIGHT = 5, // NATURAL RIGHT [OUTER] JOIN
    ZSQLJOIN_CROSS = 6,         // CROSS JOIN
};

// The kind written between two terms of a UNION chain (ZSQLStmtSelect unionKind).
enum ZSQLUnionKind : int32_t {
    ZSQLUNION_NONE = -1,    // no term follows
    ZSQLUNION_DISTINCT = 0, // UNION, UNION DISTINCT
    ZSQLUNION_ALL = 1,      // UNION ALL
};

// Direction of an ORDER BY item.
enum ZSQLSortOrder : int32_t {
    ZSQLSORT_ASC = 0,
    ZSQLSORT_DESC = 1,
};

// Referential actions of REFERENCES clauses (ON DELETE / ON UPDATE).
enum ZSQLRefAction : int32_t {
    ZSQLREF_RESTRICT = 1,
    ZSQLREF_CASCADE = 2,
    ZSQLREF_NO_ACTION = 3,
    ZSQLREF_SET_NULL = 4,
    ZSQLREF_SET_DEFAULT = 5,
};

// The privilege word of GRANT and REVOKE as the grammar passes it to ZSQLStmtPrivileges.
enum ZSQLPrivilegeKind : int32_t {
    ZSQLPRIV_RESTRICTED = 0, // READ (GRANT) or WRITE (REVOKE)
    ZSQLPRIV_ALL = 1,
};

// ALTER TABLE actions.
enum ZSQLAlterAction : int32_t {
    ZSQLALTER_ADD_COLUMN = 1,
    ZSQLALTER_ALTER_COLUMN = 2,
    ZSQLALTER_DROP_COLUMN = 3,
    ZSQLALTER_DROP_DEFAULT = 4,
};
