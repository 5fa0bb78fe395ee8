// The tokens of the SQL dialect: the one list the token codes (zsqltokens.h), the keyword table the
// scanner looks words up in (zsqlkeywords.cpp), the grammar's check of its token declarations
// (zsqlgrammar.y) and the tests are built from. Adding a keyword means adding it here and declaring it in
// the grammar with the same code; the build fails while the two disagree.
//
// ZSQL_TOKEN(name, code, word): a token and its code, in ascending code without gaps from 258 (codes below
// 256 are single bytes). word is the keyword's text in lower case, "" for a token without one (an
// operator, a literal, or a code only the grammar gives). ZSQL_KEYWORD(word, name): one more keyword that
// stands for the token name.
//
// The including file defines both macros; this file has no include guard on purpose.

// clang-format off
ZSQL_TOKEN(AND, 258, "and")
ZSQL_TOKEN(OR, 259, "or")
ZSQL_TOKEN(NOT, 260, "not")
ZSQL_TOKEN(BETWEEN, 261, "between")
ZSQL_TOKEN(IS, 262, "is")
ZSQL_TOKEN(LIKE, 263, "like")
ZSQL_TOKEN(NULL, 264, "null")
ZSQL_TOKEN(IN, 265, "in")
ZSQL_TOKEN(COUNT, 266, "count")
ZSQL_TOKEN(AVG, 267, "avg")
ZSQL_TOKEN(MIN, 268, "min")
ZSQL_TOKEN(MAX, 269, "max")
ZSQL_TOKEN(SUM, 270, "sum")
ZSQL_TOKEN(COMMIT, 271, "commit")
ZSQL_TOKEN(ROLLBACK, 272, "rollback")
ZSQL_TOKEN(WORK, 273, "work")
ZSQL_TOKEN(SELECT, 274, "select")
ZSQL_TOKEN(FROM, 275, "from")
ZSQL_TOKEN(WHERE, 276, "where")
ZSQL_TOKEN(AS, 277, "as")
ZSQL_TOKEN(INSERT, 278, "insert")
ZSQL_TOKEN(INTO, 279, "into")
ZSQL_TOKEN(VALUES, 280, "values")
ZSQL_TOKEN(CREATE, 281, "create")
ZSQL_TOKEN(DROP, 282, "drop")
ZSQL_TOKEN(TABLE, 283, "table")
ZSQL_TOKEN(ALTER, 284, "alter")
ZSQL_TOKEN(ADD, 285, "add")
ZSQL_TOKEN(COLUMN, 286, "column")
ZSQL_TOKEN(DISTINCT, 287, "distinct")
ZSQL_TOKEN(ALL, 288, "all")
ZSQL_TOKEN(DOTSTAR, 289, "")                // ".*"
ZSQL_TOKEN(GROUP, 290, "group")
ZSQL_TOKEN(BY, 291, "by")
ZSQL_TOKEN(ORDER, 292, "order")
ZSQL_TOKEN(WITH, 293, "with")
ZSQL_TOKEN(LOCATION, 294, "location")
ZSQL_TOKEN(GRANT, 295, "grant")
ZSQL_TOKEN(REVOKE, 296, "revoke")
ZSQL_TOKEN(PRIVILEGES, 297, "privileges")
ZSQL_TOKEN(READ, 298, "read")
ZSQL_TOKEN(ON, 299, "on")
ZSQL_TOKEN(TO, 300, "to")
ZSQL_TOKEN(WRITE, 301, "write")
ZSQL_TOKEN(SET, 302, "set")
ZSQL_TOKEN(GET, 303, "get")
ZSQL_TOKEN(UPDATE, 304, "update")
ZSQL_TOKEN(DELETE, 305, "delete")
ZSQL_TOKEN(TRUE, 306, "true")
ZSQL_TOKEN(FALSE, 307, "false")
ZSQL_TOKEN(PROPERTY, 308, "property")
ZSQL_TOKEN(OBJECT, 309, "object")
ZSQL_TOKEN(VALUELIST, 310, "valuelist")
ZSQL_TOKEN(ASC, 311, "asc")
ZSQL_TOKEN(DESC, 312, "desc")
ZSQL_TOKEN(NOTLIKE, 313, "")                // NOT LIKE, with any blanks or line ends between the words
ZSQL_TOKEN(LE, 314, "")                     // "<="
ZSQL_TOKEN(GE, 315, "")                     // ">="
ZSQL_TOKEN(NE, 316, "")                     // "<>", "!=", "~="
ZSQL_TOKEN(INTNUM, 317, "")                 // unsigned decimal integer
ZSQL_TOKEN(STRINGLIT, 318, "")              // text in single quotes or backquotes
ZSQL_TOKEN(IDENT, 319, "")                  // a word that is no keyword
ZSQL_TOKEN(FLOATNUM, 320, "")               // decimal or exponent number
ZSQL_TOKEN(RESERVED321, 321, "")            // never produced
ZSQL_TOKEN(TIMELIT, 322, "")                // h:m or h:m:s
ZSQL_TOKEN(LONG, 323, "long")
ZSQL_TOKEN(VARCHAR, 324, "varchar")         // also "char"
ZSQL_KEYWORD("char", VARCHAR)
ZSQL_TOKEN(NUMERIC, 325, "numeric")
ZSQL_TOKEN(INTEGER, 326, "integer")
ZSQL_TOKEN(VARBINARY, 327, "varbinary")
ZSQL_TOKEN(DATE, 328, "date")
ZSQL_TOKEN(TIME, 329, "time")
ZSQL_TOKEN(LONGVARCHAR, 330, "")            // no text: type code of LONG VARCHAR
ZSQL_TOKEN(LONGVARBINARY, 331, "")          // no text: type code of LONG VARBINARY
ZSQL_TOKEN(SERIAL, 332, "serial")
ZSQL_TOKEN(DEFAULT, 333, "default")
ZSQL_TOKEN(REFERENCES, 334, "references")
ZSQL_TOKEN(CASCADE, 335, "cascade")
ZSQL_TOKEN(NO, 336, "no")
ZSQL_TOKEN(ACTION, 337, "action")
ZSQL_TOKEN(RESTRICT, 338, "restrict")
ZSQL_TOKEN(FOREIGN, 339, "foreign")
ZSQL_TOKEN(PRIMARY, 340, "primary")
ZSQL_TOKEN(KEY, 341, "key")
ZSQL_TOKEN(UNION, 342, "union")
ZSQL_TOKEN(LEFT, 343, "left")
ZSQL_TOKEN(RIGHT, 344, "right")
ZSQL_TOKEN(INNER, 345, "inner")
ZSQL_TOKEN(NATURAL, 346, "natural")
ZSQL_TOKEN(CROSS, 347, "cross")
ZSQL_TOKEN(JOIN, 348, "join")
ZSQL_TOKEN(USING, 349, "using")
ZSQL_TOKEN(OUTER, 350, "outer")
ZSQL_TOKEN(IGNORE, 351, "ignore")
ZSQL_TOKEN(CURRENT_TIMESTAMP, 352, "current_timestamp")
ZSQL_TOKEN(CURRENT_DATE, 353, "current_date")
ZSQL_TOKEN(CURRENT_TIME, 354, "current_time")
ZSQL_TOKEN(IF, 355, "if")
ZSQL_TOKEN(EXISTS, 356, "exists")
ZSQL_TOKEN(CHARACTER, 357, "character")
ZSQL_TOKEN(CHARSET, 358, "charset")
ZSQL_TOKEN(TYPE, 359, "type")
ZSQL_TOKEN(DATA, 360, "data")
ZSQL_TOKEN(EXACTLIT, 361, "")               // #'text': a text compared exactly
ZSQL_TOKEN(QUOTEDNAME, 362, "")             // text in double quotes: a column's name where one names a column
ZSQL_TOKEN(LONGINTNUM, 363, "")             // an integer beyond 32 bits: a NUMERIC value, refused elsewhere
// clang-format on
