// Token codes of the SQL dialect and the small codes the grammar stores in the statement tree.
//
// The token codes are the parser's token numbers: the scanner returns them, the keyword table maps each
// reserved word to one, and the type nodes of column definitions keep the code of their type keyword
// (330 and 331 have no text of their own: they are the codes of LONG VARCHAR and LONG VARBINARY).
// Codes below 256 are single bytes; 0 and negative codes end the input. The grammar (zsqlgrammar.y)
// declares its tokens with exactly these numbers and checks them at compile time, so this header and the
// generated parser can never disagree.
//
// The second half names the codes that grammar actions store in tree nodes (operators, join kinds, sort
// directions, referential actions, ...); validation, translation and execution switch on them.
#pragma once

#include <cstdint>

enum ZSQLTokenCode : int32_t {
    ZSQLTOK_AND = 258,
    ZSQLTOK_OR = 259,
    ZSQLTOK_NOT = 260,
    ZSQLTOK_BETWEEN = 261,
    ZSQLTOK_IS = 262,
    ZSQLTOK_LIKE = 263,
    ZSQLTOK_NULL = 264,
    ZSQLTOK_IN = 265,
    ZSQLTOK_COUNT = 266,
    ZSQLTOK_AVG = 267,
    ZSQLTOK_MIN = 268,
    ZSQLTOK_MAX = 269,
    ZSQLTOK_SUM = 270,
    ZSQLTOK_COMMIT = 271,
    ZSQLTOK_ROLLBACK = 272,
    ZSQLTOK_WORK = 273,
    ZSQLTOK_SELECT = 274,
    ZSQLTOK_FROM = 275,
    ZSQLTOK_WHERE = 276,
    ZSQLTOK_AS = 277,
    ZSQLTOK_INSERT = 278,
    ZSQLTOK_INTO = 279,
    ZSQLTOK_VALUES = 280,
    ZSQLTOK_CREATE = 281,
    ZSQLTOK_DROP = 282,
    ZSQLTOK_TABLE = 283,
    ZSQLTOK_ALTER = 284,
    ZSQLTOK_ADD = 285,
    ZSQLTOK_COLUMN = 286,
    ZSQLTOK_DISTINCT = 287,
    ZSQLTOK_ALL = 288,
    ZSQLTOK_DOTSTAR = 289,  // ".*"
    ZSQLTOK_GROUP = 290,
    ZSQLTOK_BY = 291,
    ZSQLTOK_ORDER = 292,
    ZSQLTOK_WITH = 293,
    ZSQLTOK_LOCATION = 294,
    ZSQLTOK_GRANT = 295,
    ZSQLTOK_REVOKE = 296,
    ZSQLTOK_PRIVILEGES = 297,
    ZSQLTOK_READ = 298,
    ZSQLTOK_ON = 299,
    ZSQLTOK_TO = 300,
    ZSQLTOK_WRITE = 301,
    ZSQLTOK_SET = 302,
    ZSQLTOK_GET = 303,
    ZSQLTOK_UPDATE = 304,
    ZSQLTOK_DELETE = 305,
    ZSQLTOK_TRUE = 306,
    ZSQLTOK_FALSE = 307,
    ZSQLTOK_PROPERTY = 308,
    ZSQLTOK_OBJECT = 309,
    ZSQLTOK_VALUELIST = 310,
    ZSQLTOK_ASC = 311,
    ZSQLTOK_DESC = 312,
    ZSQLTOK_NOTLIKE = 313,    // NOT LIKE, with any blanks or line ends between the words
    ZSQLTOK_LE = 314,         // "<="
    ZSQLTOK_GE = 315,         // ">="
    ZSQLTOK_NE = 316,         // "<>", "!=", "~="
    ZSQLTOK_INTNUM = 317,     // unsigned decimal integer
    ZSQLTOK_STRINGLIT = 318,  // text in double quotes, single quotes or backquotes
    ZSQLTOK_IDENT = 319,      // a word that is no keyword
    ZSQLTOK_FLOATNUM = 320,   // decimal or exponent number
    ZSQLTOK_RESERVED321 = 321,  // never produced
    ZSQLTOK_TIMELIT = 322,    // h:m or h:m:s
    ZSQLTOK_LONG = 323,
    ZSQLTOK_VARCHAR = 324,    // also "char"
    ZSQLTOK_NUMERIC = 325,
    ZSQLTOK_INTEGER = 326,
    ZSQLTOK_VARBINARY = 327,
    ZSQLTOK_DATE = 328,
    ZSQLTOK_TIME = 329,
    ZSQLTOK_LONGVARCHAR = 330,    // no text: type code of LONG VARCHAR
    ZSQLTOK_LONGVARBINARY = 331,  // no text: type code of LONG VARBINARY
    ZSQLTOK_SERIAL = 332,
    ZSQLTOK_DEFAULT = 333,
    ZSQLTOK_REFERENCES = 334,
    ZSQLTOK_CASCADE = 335,
    ZSQLTOK_NO = 336,
    ZSQLTOK_ACTION = 337,
    ZSQLTOK_RESTRICT = 338,
    ZSQLTOK_FOREIGN = 339,
    ZSQLTOK_PRIMARY = 340,
    ZSQLTOK_KEY = 341,
    ZSQLTOK_UNION = 342,
    ZSQLTOK_LEFT = 343,
    ZSQLTOK_RIGHT = 344,
    ZSQLTOK_INNER = 345,
    ZSQLTOK_NATURAL = 346,
    ZSQLTOK_CROSS = 347,
    ZSQLTOK_JOIN = 348,
    ZSQLTOK_USING = 349,
    ZSQLTOK_OUTER = 350,
    ZSQLTOK_IGNORE = 351,
    ZSQLTOK_CURRENT_TIMESTAMP = 352,
    ZSQLTOK_CURRENT_DATE = 353,
    ZSQLTOK_CURRENT_TIME = 354,
    ZSQLTOK_IF = 355,
    ZSQLTOK_EXISTS = 356,
    ZSQLTOK_CHARACTER = 357,
    ZSQLTOK_CHARSET = 358,
    ZSQLTOK_TYPE = 359,
    ZSQLTOK_DATA = 360,
};

// First and last token code of the language.
constexpr int32_t ZSQLTOK_FIRST = ZSQLTOK_AND;
constexpr int32_t ZSQLTOK_LAST = ZSQLTOK_DATA;

// Comparison operators of ZSQLComparison, ZSQLSubselect and resolved joins; IN only in ZSQLSubselect.
enum ZSQLCompareOp : int32_t {
    ZSQLCMP_EQ = 0,  // =
    ZSQLCMP_NE = 1,  // <>, !=, ~=
    ZSQLCMP_LT = 2,  // <
    ZSQLCMP_GT = 3,  // >
    ZSQLCMP_LE = 4,  // <=
    ZSQLCMP_GE = 5,  // >=
    ZSQLCMP_IN = 6,  // IN (subquery)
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
    ZSQLJOIN_INNER = 0,          // JOIN, INNER JOIN
    ZSQLJOIN_NATURAL = 1,        // NATURAL [INNER] JOIN
    ZSQLJOIN_LEFT = 2,           // LEFT [OUTER] JOIN
    ZSQLJOIN_NATURAL_LEFT = 3,   // NATURAL LEFT [OUTER] JOIN
    ZSQLJOIN_RIGHT = 4,          // RIGHT [OUTER] JOIN
    ZSQLJOIN_NATURAL_RIGHT = 5,  // NATURAL RIGHT [OUTER] JOIN
    ZSQLJOIN_CROSS = 6,          // CROSS JOIN
};

// The kind written between two terms of a UNION chain (ZSQLStmtSelect unionKind).
enum ZSQLUnionKind : int32_t {
    ZSQLUNION_NONE = -1,  // no term follows
    ZSQLUNION_DISTINCT = 0,  // UNION, UNION DISTINCT
    ZSQLUNION_ALL = 1,       // UNION ALL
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
    ZSQLPRIV_RESTRICTED = 0,  // READ (GRANT) or WRITE (REVOKE)
    ZSQLPRIV_ALL = 1,
};

// ALTER TABLE actions.
enum ZSQLAlterAction : int32_t {
    ZSQLALTER_ADD_COLUMN = 1,
    ZSQLALTER_ALTER_COLUMN = 2,
    ZSQLALTER_DROP_COLUMN = 3,
    ZSQLALTER_DROP_DEFAULT = 4,
};
