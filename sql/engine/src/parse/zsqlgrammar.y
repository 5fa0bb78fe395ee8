/* The grammar of the SQL dialect: the single source of its syntax.
 *
 * An LALR(1) grammar for bison: a reentrant parser (zsqlparse) that reads its tokens from the reentrant
 * scanner of zsqlscanner.l and builds the statement tree with the node classes of zsqlnodes.h. The rules
 * come in three groups: the start rule, the query grammar (queries, UNION, SELECT clauses, subqueries,
 * FROM lists and joins, conditions, expressions, values, names), and the statement grammar (every other
 * statement form).
 *
 * Ownership: a node made by an action belongs to the value of the symbol it is reduced to and passes on
 * when an action puts it into another node; an action that only reads a node's text deletes the node.
 * Every typed value has a %destructor, so whatever a rejected statement has built so far is freed by the
 * parser's error path. An action that rejects its input frees the values of its own right-hand side
 * itself (the error path does not touch them), appends its one message, and aborts.
 *
 * Messages: one per failed parse. "syntax error" from the parser, followed by the token it could not take
 * and that token's 1-based character position ('syntax error at or near "LIMIT" (position 31)', or 'at
 * end of input'), "memory exhausted" when the parser
 * stacks would grow beyond 10000 entries, or the message of the action or scanner that refused the text
 * (the scanner refuses parentheses nested deeper than the parser's stacks are meant to take).
 */

%define api.pure full
%define api.prefix {zsql}
%define api.token.prefix {TK_}
%define parse.error simple
/* A token that cannot follow is reported before any reduction runs for it, so no action (and no check
   inside one) runs on the way to a syntax error: the first error is always the one reported. */
%define parse.lac full
/* A double-quoted name is a column where only a column can stand and a text (resolved later) where a value
   can; LALR's merged states would mix up the tokens that decide between the two, so the tables are IELR's,
   which read the same language as canonical LR. */
%define lr.type ielr
%parse-param {ZSQLStatement** result} {void* scanner}
%lex-param {void* scanner}
%expect 0

%code requires {
#include <cstdint>

#include "zsqlnodes.h"
#include "zsqltype.h"
}

%code {
#include <cstdlib>
#include <cstring>

/* The parser stacks start with room for 200 entries in the parser's own frame, which covers all but
   deeply nested statements, and double on demand up to 10000 entries; one more push than that ends the
   parse with "memory exhausted" (result 2). */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

#include "zsqlfaultcodes.h"
#include "zsqllimits.h"
#include "zsqlparser.h"
#include "zsqlstatementparser.h"

int zsqllex(ZSQLSTYPE* value, void* scanner);

static void zsqlerror(ZSQLStatement** result, void* scanner, const char* message);
static void dateRefused(void* scanner, const char* text);

// Deletes a list together with its elements.
template <class T> static void destroyList(ZSQLList<T*>* list);
static void destroyJoinRVal(ZSQLJoinRVal* clause);
static void destroyJoinSpec(ZSQLJoinSpec* spec);
static void applyAlias(ZSQLExpression* item, ZSQLChar* alias);
static bool checkQueryItems(void* scanner, ZSQLStmtSelect* query);
static bool linkUnion(void* scanner, ZSQLStmtSelect* first, ZSQLStmtSelect* next, int32_t kind);
static bool checkTablelessList(void* scanner, ZSQLList<ZSQLScalar*>* list);
static bool applyJoinSpec(void* scanner, ZSQLStmtSelect* select, ZSQLJoinSpec* spec);
static bool checkJoinClause(void* scanner, ZSQLJoinRVal* clause);
static ZSQLScalar* newCurrentDate(void* scanner);
static ZSQLScalar* newCurrentTime(void* scanner);
static ZSQLTableRef* newTableRef(ZSQLChar* table, const char* qualifier);
static bool checkInsertCounts(void* scanner, int columns, int values);
static ZSQLStatement* buildSetObject(void* scanner, ZSQLTableRef* table, ZSQLColumnRef* column,
                                     ZSQLChar* data, ZSQLCondition* where);
static ZSQLStatement* buildCreateTable(void* scanner, bool ifNotExists, ZSQLTableRef* table,
                                       ZSQLList<ZSQLColumnElement*>* columns,
                                       ZSQLList<ZSQLColumnConstraint*>* constraints, ZSQLWithOptions* options);
static bool checkSerialColumns(void* scanner, ZSQLList<ZSQLColumnElement*>* columns, ZSQLColumnElement* next);
static ZSQLColumnElement* newColumnElement(ZSQLChar* name, ZSQLType* type);
static ZSQLStmtAlterTable* newAlterTable(ZSQLTableRef* table, int32_t action, ZSQLColumnRef* column);
static ZSQLStatement* newPrivileges(bool grant, int32_t kind, ZSQLList<ZSQLColumnRef*>* columns,
                                    ZSQLTableRef* table, ZSQLChar* user);
}

%union {
    int32_t ival;
    double dval;
    char* text;
    ZSQLTime* time;
    ZSQLStatement* statement;
    ZSQLStmtSelect* select;
    ZSQLScalar* scalar;
    ZSQLChar* chr;
    ZSQLColumnRef* column;
    ZSQLFunctionRef* function;
    ZSQLCondition* condition;
    ZSQLTableRef* table;
    ZSQLJoinSpec* joinSpec;
    ZSQLJoinRVal* joinClause;
    ZSQLOrderByItem* orderItem;
    ZSQLAssignment* assignment;
    ZSQLColumnElement* element;
    ZSQLColumnConstraint* constraint;
    ZSQLType* type;
    ZSQLTypeSpec typeSpec;
    ZSQLWithOptions* options;
    ZSQLList<ZSQLScalar*>* scalarList;
    ZSQLList<ZSQLTableRef*>* tableList;
    ZSQLList<ZSQLColumnRef*>* columnList;
    ZSQLList<ZSQLOrderByItem*>* orderList;
    ZSQLList<ZSQLChar*>* charList;
    ZSQLList<ZSQLAssignment*>* assignmentList;
    ZSQLList<ZSQLColumnElement*>* elementList;
    ZSQLList<ZSQLColumnConstraint*>* constraintList;
}

/* The end of the input is part of the start rule, so the statement is handed to the caller only once the
   whole text has been read. */
%token END_OF_INPUT 0

/* Token codes of the language (the token list zsqltokenlist.h; checked at the end of this file). */
%token AND 258 OR 259 NOT 260 BETWEEN 261 IS 262 LIKE 263 NULL 264 IN 265
%token COUNT 266 AVG 267 MIN 268 MAX 269 SUM 270 COMMIT 271 ROLLBACK 272 WORK 273
%token SELECT 274 FROM 275 WHERE 276 AS 277 INSERT 278 INTO 279 VALUES 280 CREATE 281
%token DROP 282 TABLE 283 ALTER 284 ADD 285 COLUMN 286 DISTINCT 287 ALL 288 DOTSTAR 289
%token GROUP 290 BY 291 ORDER 292 WITH 293 LOCATION 294 GRANT 295 REVOKE 296 PRIVILEGES 297
%token READ 298 ON 299 TO 300 WRITE 301 SET 302 GET 303 UPDATE 304 DELETE 305 TRUE 306
%token FALSE 307 PROPERTY 308 OBJECT 309 VALUELIST 310 ASC 311 DESC 312 NOTLIKE 313
%token LE 314 GE 315 NE 316
%token <ival> INTNUM 317
%token <text> STRINGLIT 318 IDENT 319
%token <dval> FLOATNUM 320
%token RESERVED321 321
%token <time> TIMELIT 322
%token LONG 323 VARCHAR 324 NUMERIC 325 INTEGER 326 VARBINARY 327 DATE 328 TIME 329
%token LONGVARCHAR 330 LONGVARBINARY 331
%token SERIAL 332 DEFAULT 333 REFERENCES 334 CASCADE 335 NO 336 ACTION 337 RESTRICT 338
%token FOREIGN 339 PRIMARY 340 KEY 341 UNION 342 LEFT 343 RIGHT 344 INNER 345 NATURAL 346
%token CROSS 347 JOIN 348 USING 349 OUTER 350 IGNORE 351 CURRENT_TIMESTAMP 352 CURRENT_DATE 353
%token CURRENT_TIME 354 IF 355 EXISTS 356 CHARACTER 357 CHARSET 358 TYPE 359 DATA 360
%token <text> EXACTLIT 361
%token <text> QUOTEDNAME 362
%token <text> LONGINTNUM 363

/* Statements. */
%type <statement> statement dml_statement ddl_statement property_statement
%type <statement> commit_statement rollback_statement insert_statement update_statement delete_statement
%type <statement> set_object get_object set_property get_property
%type <statement> create_table alter_table drop_table grant_statement revoke_statement

/* Query grammar. */
%type <select> query query_term select_statement select_head subquery subquery_select subquery_head
%type <ival> union_kind opt_quantifier join_kind inner_kind left_kind right_kind comparison_operator
%type <ival> sort_order opt_parens opt_subfield
%type <scalarList> select_list select_items
%type <scalar> select_item expression term factor literal_operand operand value like_pattern
%type <scalar> current_datetime integer_value float_value long_integer_value
%type <chr> opt_alias opt_correlation name table_name string_value exact_value object_value
%type <text> text_literal quoted_text
%type <tableList> table_list
%type <table> table_item table_ref
%type <joinSpec> join_chain
%type <joinClause> join_clause
%type <condition> where_clause condition and_condition not_condition condition_primary
%type <condition> predicate comparison between_predicate like_predicate null_predicate subquery_predicate
%type <columnList> group_by_clause column_list
%type <orderList> opt_order_by order_list
%type <orderItem> order_item
%type <function> function_call aggregate_name
%type <column> column_operand column_ref quoted_column quoted_name condition_column
%type <charList> qualifier_path

/* Statement grammar. */
%type <scalar> property_value
%type <scalarList> value_list
%type <ival> opt_ignore opt_if_exists opt_if_not_exists grant_right revoke_right
%type <ival> referential_actions referential_action add_word alter_word drop_word opt_set_data
%type <columnList> opt_column_list opt_privilege_columns
%type <table> update_target
%type <assignmentList> assignment_list
%type <assignment> assignment
%type <column> object_column alter_column
%type <elementList> column_definitions
%type <chr> column_name grantee
%type <element> column_definition
%type <typeSpec> data_type
%type <constraint> column_constraint opt_not_null opt_primary_key nullability references_clause
%type <constraint> table_constraint
%type <constraintList> opt_table_constraints table_constraints
%type <text> plain_name
%type <options> opt_with_options with_options with_option

%destructor { std::free($$); } <text>
%destructor { zsqlDelete($$); } <time> <statement> <select> <scalar> <chr> <column> <function>
%destructor { zsqlDelete($$); } <condition> <table> <orderItem> <assignment> <element> <constraint>
%destructor { zsqlDelete($$); } <options>
%destructor { destroyList($$); } <scalarList> <tableList> <columnList> <orderList> <charList>
%destructor { destroyList($$); } <assignmentList> <elementList> <constraintList>
%destructor { destroyJoinSpec($$); } <joinSpec>
%destructor { destroyJoinRVal($$); } <joinClause>
/* <ival>, <dval>, <type> and <typeSpec> (a shared type node and a length) own nothing. */

%%

/* ======================================================================================================
 * Start rule and statement classes
 * ====================================================================================================== */

start
    : statement END_OF_INPUT                    { *result = $1; }
    ;

statement
    : dml_statement
    | ddl_statement
    | property_statement
    | get_object
    | set_object
    ;

dml_statement
    : commit_statement
    | rollback_statement
    | query
        {
            if (!checkQueryItems(scanner, $1)) {
                zsqlDelete($1);
                YYABORT;
            }
            $$ = $1;
        }
    | insert_statement
    | update_statement
    | delete_statement
    ;

ddl_statement
    : create_table
    | alter_table
    | drop_table
    | grant_statement
    | revoke_statement
    ;

property_statement
    : get_property
    | set_property
    ;

/* ======================================================================================================
 * Query grammar
 * ====================================================================================================== */

/* ---- Queries and UNION ---- */

query
    : query_term
    | query union_kind query_term
        {
            if (!linkUnion(scanner, $1, $3, $2)) YYABORT;
            $$ = $1;
        }
    ;

query_term
    : '(' select_statement ')'                  { $$ = $2; }
    | select_statement
    ;

union_kind
    : UNION                                     { $$ = ZSQLUNION_DISTINCT; }
    | UNION DISTINCT                            { $$ = ZSQLUNION_DISTINCT; }
    | UNION ALL                                 { $$ = ZSQLUNION_ALL; }
    ;

subquery
    : subquery_select
    | subquery union_kind subquery_select
        {
            if (!linkUnion(scanner, $1, $3, $2)) YYABORT;
            $$ = $1;
        }
    ;

/* ---- Top-level SELECT ---- */

select_statement
    : select_head opt_order_by
        {
            $$ = $1;
            $$->SetOrderBy($2);
        }
    | select_head group_by_clause opt_order_by
        {
            $$ = $1;
            $$->SetGroupBy($2);
            $$->SetOrderBy($3);
        }
    | select_head where_clause opt_order_by
        {
            $$ = $1;
            $$->AddWhereCondition($2, false);
            $$->SetOrderBy($3);
        }
    | select_head where_clause group_by_clause opt_order_by
        {
            $$ = $1;
            $$->AddWhereCondition($2, false);
            $$->SetGroupBy($3);
            $$->SetOrderBy($4);
        }
    ;

select_head
    : SELECT opt_quantifier select_list
        {
            if (!checkTablelessList(scanner, $3)) {
                destroyList($3);
                YYABORT;
            }
            $$ = new ZSQLStmtSelect();
            $$->SetSelectList($3);
            delete $3;
        }
    | SELECT opt_quantifier select_list FROM table_list
        {
            $$ = new ZSQLStmtSelect();
            $$->SetSelectList($3);
            $$->SetTables($5);
            $$->SetDistinct($2 != 0);
            delete $3;
            delete $5;
        }
    | SELECT opt_quantifier select_list FROM join_chain
        {
            ZSQLStmtSelect* select = new ZSQLStmtSelect();
            select->SetSelectList($3);
            delete $3;
            if (!applyJoinSpec(scanner, select, $5)) YYABORT;
            select->SetDistinct($2 != 0);
            $$ = select;
        }
    ;

opt_quantifier
    : %empty                                    { $$ = 0; }
    | DISTINCT                                  { $$ = 1; }
    | ALL                                       { $$ = 0; }
    ;

where_clause
    : WHERE condition                           { $$ = $2; }
    ;

group_by_clause
    : GROUP BY column_list                      { $$ = $3; }
    ;

opt_order_by
    : %empty                                    { $$ = nullptr; }
    | ORDER BY order_list                       { $$ = $3; }
    ;

order_list
    : order_item
        {
            $$ = new ZSQLList<ZSQLOrderByItem*>();
            $$->append($1);
        }
    | order_list ',' order_item
        {
            $$ = $1;
            $$->append($3);
        }
    ;

order_item
    : column_ref sort_order                     { $$ = new ZSQLOrderByItem($1, $2); }
    | quoted_name sort_order                    { $$ = new ZSQLOrderByItem($1, $2); }
    | quoted_column sort_order                  { $$ = new ZSQLOrderByItem($1, $2); }
    | INTNUM sort_order                         { $$ = new ZSQLOrderByItem($1, $2); }
    ;

sort_order
    : %empty                                    { $$ = ZSQLSORT_ASC; }
    | ASC                                       { $$ = ZSQLSORT_ASC; }
    | DESC                                      { $$ = ZSQLSORT_DESC; }
    ;

/* ---- Subqueries: one select item, no *, GROUP BY only after WHERE ---- */

subquery_head
    : SELECT opt_quantifier select_item
        {
            $$ = new ZSQLStmtSelect();
            $$->SetDistinct($2 != 0);
            $$->AddSelectItem($3);
        }
    ;

subquery_select
    : subquery_head opt_order_by
        {
            $$ = $1;
            $$->SetOrderBy($2);
        }
    | subquery_head FROM table_list opt_order_by
        {
            $$ = $1;
            $$->SetOrderBy($4);
            $$->SetTables($3);
            delete $3;
        }
    | subquery_head FROM join_chain opt_order_by
        {
            $$ = $1;
            $$->SetOrderBy($4);
            if (!applyJoinSpec(scanner, $$, $3)) YYABORT;
        }
    | subquery_head FROM table_list where_clause opt_order_by
        {
            $$ = $1;
            $$->SetTables($3);
            delete $3;
            $$->AddWhereCondition($4, false);
            $$->SetOrderBy($5);
        }
    | subquery_head FROM join_chain where_clause opt_order_by
        {
            $$ = $1;
            $$->SetOrderBy($5);
            if (!applyJoinSpec(scanner, $$, $3)) {
                zsqlDelete($4);
                YYABORT;
            }
            $$->AddWhereCondition($4, false);
        }
    | subquery_head FROM table_list where_clause group_by_clause opt_order_by
        {
            $$ = $1;
            $$->SetTables($3);
            delete $3;
            $$->AddWhereCondition($4, false);
            $$->SetGroupBy($5);
            $$->SetOrderBy($6);
        }
    | subquery_head FROM join_chain where_clause group_by_clause opt_order_by
        {
            $$ = $1;
            $$->AddWhereCondition($4, false);
            $$->SetGroupBy($5);
            $$->SetOrderBy($6);
            if (!applyJoinSpec(scanner, $$, $3)) YYABORT;
        }
    ;

/* ---- Select lists and items ---- */

/* `*` alone is the empty list, every column of every table; beside other items it stands as an item of
   its own, a `.*` item without a qualifier, which validation expands in place. */
select_list
    : '*'                                       { $$ = new ZSQLList<ZSQLScalar*>(); }
    | '*' ',' select_items
        {
            $$ = $3;
            $$->insertAt(0, new ZSQLAllColumns(""));
        }
    | select_items
    ;

select_items
    : select_item
        {
            $$ = new ZSQLList<ZSQLScalar*>();
            $$->append($1);
        }
    | select_items ',' select_item
        {
            $$ = $1;
            $$->append($3);
        }
    | select_items ',' '*'
        {
            $$ = $1;
            $$->append(new ZSQLAllColumns(""));
        }
    ;

select_item
    : table_name DOTSTAR
        {
            $$ = new ZSQLAllColumns($1->GetTextPtr());
            zsqlDelete($1);
        }
    | expression opt_alias
        {
            /* A string literal or CURRENT_TIMESTAMP in a select list names a column. NULL stays the
               null constant, so that its column answers SQL NULL rather than an empty text, and an exact
               text (a bound value) stays the value it is: it never names anything. */
            ZSQLScalar* item = $1;
            ZSQLChar* literal = dynamic_cast<ZSQLChar*>(item);
            if (literal != nullptr && !literal->IsNull() && !literal->IsExact()) {
                ZSQLColumnRef* column = newColumnRefFromName(literal->GetTextPtr());
                column->SetQuotedName(true);
                zsqlDelete(literal);
                item = column;
            }
            applyAlias(item, $2);
            $$ = item;
        }
    | '(' subquery_select ')' opt_alias
        {
            $$ = newLiteralSelect($2);
            applyAlias($$, $4);
        }
    /* An integer beyond 32 bits as a select item: a value INSERT ... SELECT (or a subselect's value)
       may store into a NUMERIC column, kept as written; a query of its own refuses it. */
    | long_integer_value opt_alias
        {
            $$ = $1;
            applyAlias($$, $2);
        }
    | '-' long_integer_value opt_alias
        {
            $$ = $2;
            $$->SetKind(ZSQLSIGN_MINUS);
            applyAlias($$, $3);
        }
    ;

opt_alias
    : %empty                                    { $$ = newEmptyCharLiteral(); }
    | AS name                                   { $$ = $2; }
    | AS quoted_text
        {
            $$ = newCharLiteral($2);
            std::free($2);
        }
    ;

/* ---- FROM lists and joins ---- */

table_list
    : table_item
        {
            $$ = new ZSQLList<ZSQLTableRef*>();
            $$->append($1);
        }
    | table_list ',' table_item
        {
            $$ = $1;
            $$->append($3);
        }
    ;

table_item
    : table_ref opt_correlation
        {
            $$ = $1;
            applyAlias($$, $2);
        }
    ;

/* A table's correlation name, with or without AS before it. */
opt_correlation
    : %empty                                    { $$ = newEmptyCharLiteral(); }
    | name
    | AS name                                   { $$ = $2; }
    | quoted_text
        {
            $$ = newCharLiteral($1);
            std::free($1);
        }
    | AS quoted_text
        {
            $$ = newCharLiteral($2);
            std::free($2);
        }
    ;

join_chain
    : table_item join_clause
        {
            if (!checkJoinClause(scanner, $2)) {
                zsqlDelete($1);
                YYABORT;
            }
            $$ = new ZSQLJoinSpec();
            $$->SetWritten(true);
            $$->AddTable($1);
            $$->AddJoin($1, $2);
            delete $2;
        }
    | join_chain join_clause
        {
            if (!checkJoinClause(scanner, $2)) {
                destroyJoinSpec($1);
                YYABORT;
            }
            $$ = $1;
            $$->AddJoin($$->GetLastTable(), $2);
            delete $2;
        }
    ;

join_clause
    : join_kind table_item                      { $$ = new ZSQLJoinRVal($1, $2); }
    | join_kind table_item ON condition         { $$ = new ZSQLJoinRVal($1, $2, $4); }
    | join_kind table_item USING column_list    { $$ = new ZSQLJoinRVal($1, $2, $4); }
    | join_kind table_item USING '(' column_list ')' { $$ = new ZSQLJoinRVal($1, $2, $5); }
    ;

join_kind
    : inner_kind
    | left_kind
    | right_kind
    | CROSS JOIN                                { $$ = ZSQLJOIN_CROSS; }
    ;

inner_kind
    : INNER JOIN                                { $$ = ZSQLJOIN_INNER; }
    | JOIN                                      { $$ = ZSQLJOIN_INNER; }
    | NATURAL INNER JOIN                        { $$ = ZSQLJOIN_NATURAL; }
    | NATURAL JOIN                              { $$ = ZSQLJOIN_NATURAL; }
    ;

left_kind
    : LEFT OUTER JOIN                           { $$ = ZSQLJOIN_LEFT; }
    | LEFT JOIN                                 { $$ = ZSQLJOIN_LEFT; }
    | NATURAL LEFT OUTER JOIN                   { $$ = ZSQLJOIN_NATURAL_LEFT; }
    | NATURAL LEFT JOIN                         { $$ = ZSQLJOIN_NATURAL_LEFT; }
    ;

right_kind
    : RIGHT OUTER JOIN                          { $$ = ZSQLJOIN_RIGHT; }
    | RIGHT JOIN                                { $$ = ZSQLJOIN_RIGHT; }
    | NATURAL RIGHT OUTER JOIN                  { $$ = ZSQLJOIN_NATURAL_RIGHT; }
    | NATURAL RIGHT JOIN                        { $$ = ZSQLJOIN_NATURAL_RIGHT; }
    ;

column_operand
    : column_ref
    | quoted_column
    | quoted_text
        {
            /* A quoted string names a column here. */
            $$ = newColumnRefFromName($1);
            std::free($1);
        }
    ;

/* ---- Conditions: OR binds weakest, then AND, then NOT; binary operators group to the left ---- */

condition
    : and_condition
    | condition OR and_condition                { $$ = new ZSQLCompositeCondition(ZSQLLOGIC_OR, $1, $3); }
    ;

and_condition
    : not_condition
    | and_condition AND not_condition           { $$ = new ZSQLCompositeCondition(ZSQLLOGIC_AND, $1, $3); }
    ;

not_condition
    : condition_primary
    | NOT condition_primary
        {
            $$ = $2;
            $$->SetNegated(!$$->IsNegated());
        }
    ;

condition_primary
    : predicate
    | '(' condition ')'
        {
            $$ = $2;
            $$->SetParenthesized(true);
        }
    ;

predicate
    : comparison
    | between_predicate
    | like_predicate
    | null_predicate
    | subquery_predicate
    ;

comparison
    : expression comparison_operator expression    { $$ = new ZSQLComparison($2, $1, $3); }
    ;

comparison_operator
    : '='                                       { $$ = ZSQLCMP_EQ; }
    | NE                                        { $$ = ZSQLCMP_NE; }
    | '<'                                       { $$ = ZSQLCMP_LT; }
    | '>'                                       { $$ = ZSQLCMP_GT; }
    | LE                                        { $$ = ZSQLCMP_LE; }
    | GE                                        { $$ = ZSQLCMP_GE; }
    ;

between_predicate
    : expression BETWEEN expression AND expression
        {
            $$ = new ZSQLBetweenTest($1, $3, $5);
        }
    | expression NOT BETWEEN expression AND expression
        {
            $$ = new ZSQLBetweenTest($1, $4, $6);
            $$->SetNegated(true);
        }
    ;

like_predicate
    : condition_column LIKE like_pattern
        {
            ZSQLLikePredicate* like = new ZSQLLikePredicate();
            like->SetLeft($1);
            if (!like->SetPattern($3)) zsqlDelete($3);
            $$ = like;
        }
    | condition_column NOTLIKE like_pattern
        {
            ZSQLLikePredicate* like = new ZSQLLikePredicate();
            like->SetLeft($1);
            if (!like->SetPattern($3)) zsqlDelete($3);
            like->SetNegated(true);
            $$ = like;
        }
    ;

like_pattern
    : value
    ;

condition_column
    : column_ref
    | quoted_name
    | quoted_column
    ;

null_predicate
    : condition_column IS NULL                       { $$ = new ZSQLNullTest($1); }
    | condition_column IS NOT NULL
        {
            $$ = new ZSQLNullTest($1);
            $$->SetNegated(true);
        }
    ;

subquery_predicate
    : expression IN '(' subquery ')'            { $$ = newSubselectPredicate($1, ZSQLCMP_IN, $4); }
    | expression comparison_operator '(' subquery ')'    { $$ = newSubselectPredicate($1, $2, $4); }
    ;

/* ---- Arithmetic expressions: a sign only directly before a literal ---- */

expression
    : term
    | expression '-' term
        {
            ZSQLOperation* operation = new ZSQLOperation();
            operation->SetOperator(ZSQLARITH_SUB);
            operation->SetLeft($1);
            operation->SetRight($3);
            $$ = operation;
        }
    | expression '+' term
        {
            ZSQLOperation* operation = new ZSQLOperation();
            operation->SetOperator(ZSQLARITH_ADD);
            operation->SetLeft($1);
            operation->SetRight($3);
            $$ = operation;
        }
    ;

term
    : factor
    | term '*' factor
        {
            ZSQLOperation* operation = new ZSQLOperation();
            operation->SetOperator(ZSQLARITH_MUL);
            operation->SetLeft($1);
            operation->SetRight($3);
            $$ = operation;
        }
    | term '/' factor
        {
            ZSQLOperation* operation = new ZSQLOperation();
            operation->SetOperator(ZSQLARITH_DIV);
            operation->SetLeft($1);
            operation->SetRight($3);
            $$ = operation;
        }
    ;

factor
    : literal_operand
        {
            /* 2147483648 after a minus that subtracts (a-2147483648) is not the smallest integer. */
            if (isUnsignedIntLimit($1)) {
                if (ZSQLStatementParser* parser = zsqlget_extra(scanner))
                    parser->SetFaultCode(kZSQLFaultNumericRange);
                parseError(scanner, "Integer constant 2147483648 is out of range.");
                zsqlDelete($1);
                YYABORT;
            }
            $$ = $1;
            $$->SetKind(ZSQLSIGN_NONE);
        }
    | '+' literal_operand
        {
            $$ = $2;
            $$->SetKind(ZSQLSIGN_PLUS);
        }
    | '-' literal_operand
        {
            /* A minus sign makes a negative number; before any other value it has no meaning. */
            if (!isNumberLiteral($2)) {
                parseError(scanner, "A minus sign can only stand before a number.");
                zsqlDelete($2);
                YYABORT;
            }
            $$ = $2;
            $$->SetKind(ZSQLSIGN_MINUS);
        }
    | operand
    ;

literal_operand
    : integer_value
    | float_value
    | string_value                              { $$ = $1; }
    | exact_value                               { $$ = $1; }
    | DATE '(' text_literal ')'
        {
            $$ = newDateLiteral($3);
            if (!$$) {
                dateRefused(scanner, $3);
                std::free($3);
                YYABORT;
            }
            std::free($3);
        }
    | DATE '(' NULL ')'                         { $$ = newDateLiteral(nullptr); }
    | TIMELIT                                   { $$ = $1; }
    | NULL                                      { $$ = newNullLiteral(); }
    | current_datetime
    ;

operand
    : column_ref                                { $$ = $1; }
    | quoted_column                             { $$ = $1; }
    | function_call                             { $$ = $1; }
    | '(' expression ')'                        { $$ = $2; }
    ;

/* ---- Functions ---- */

function_call
    : COUNT '(' '*' ')'                         { $$ = newCountRef(); }
    | COUNT '(' opt_quantifier expression ')'   { $$ = newCount($4, $3 != 0); }
    | aggregate_name '(' expression ')'         { $$ = setFunctionArgument($1, $3); }
    | VALUELIST '(' column_operand ',' text_literal ')'
        {
            $$ = newValueList($3, $5);
            std::free($5);
        }
    | VALUELIST '(' column_operand ',' text_literal ',' INTNUM ')'
        {
            $$ = newValueList($3, $5, $7);
            std::free($5);
        }
    | VALUELIST '(' column_operand ',' text_literal ',' INTNUM ',' INTNUM ')'
        {
            $$ = newValueList($3, $5, $7, $9);
            std::free($5);
        }
    ;

aggregate_name
    : AVG                                       { $$ = newAvgRef(); }
    | MIN                                       { $$ = newMinRef(); }
    | MAX                                       { $$ = newMaxRef(); }
    | SUM                                       { $$ = newSumRef(); }
    ;

/* ---- Values: no arithmetic, no column; a minus directly before a number belongs to the number ---- */

value
    : integer_value
    | float_value
    | '-' integer_value
        {
            $$ = $2;
            $$->SetKind(ZSQLSIGN_MINUS);
        }
    | '-' float_value
        {
            $$ = $2;
            $$->SetKind(ZSQLSIGN_MINUS);
        }
    | long_integer_value
    | '-' long_integer_value
        {
            $$ = $2;
            $$->SetKind(ZSQLSIGN_MINUS);
        }
    | string_value                              { $$ = $1; }
    | exact_value                               { $$ = $1; }
    | DATE '(' NULL ')'                         { $$ = newDateLiteral(nullptr); }
    | DATE '(' text_literal ')'
        {
            $$ = newDateLiteral($3);
            if (!$$) {
                dateRefused(scanner, $3);
                std::free($3);
                YYABORT;
            }
            std::free($3);
        }
    | TIMELIT                                   { $$ = $1; }
    | NULL                                      { $$ = newNullLiteral(); }
    | '(' subquery_select ')'                   { $$ = newLiteralSelect($2); }
    | current_datetime
    ;

current_datetime
    : CURRENT_TIMESTAMP opt_parens              { $$ = newCurrentTimestamp(scanner); }
    | CURRENT_DATE opt_parens                   { $$ = newCurrentDate(scanner); }
    | CURRENT_TIME opt_parens                   { $$ = newCurrentTime(scanner); }
    ;

opt_parens
    : %empty                                    { $$ = 0; }
    | '(' ')'                                   { $$ = 1; }
    ;

integer_value
    : INTNUM                                    { $$ = newIntLiteral($1); }
    ;

float_value
    : FLOATNUM                                  { $$ = newFloatLiteral($1); }
    ;

/* An integer beyond 32 bits, kept as written: a value of a NUMERIC column. */
long_integer_value
    : LONGINTNUM
        {
            $$ = newLongIntegerLiteral($1);
            std::free($1);
        }
    ;

string_value
    : STRINGLIT
        {
            $$ = newCharLiteral($1);
            std::free($1);
        }
    | QUOTEDNAME
        {
            /* A text in double quotes; where it stands as a value, validation makes it the column it
               names when the statement's tables have one of that name. */
            $$ = newCharLiteral($1);
            $$->SetQuotedName(true);
            std::free($1);
        }
    ;

/* Any quoted text where only its text is read. */
quoted_text
    : STRINGLIT
    | QUOTEDNAME
    ;

/* A text written #'...' (the driver writes every bound value so): compared exactly. */
exact_value
    : EXACTLIT
        {
            $$ = newCharLiteral($1);
            $$->SetExact(true);
            std::free($1);
        }
    ;

/* The text of a quoted string where only its text is read (a date, an object's name, a separator). */
text_literal
    : quoted_text
    | EXACTLIT
    ;

/* ---- Names, tables and column references ---- */

name
    : IDENT
        {
            $$ = newCharLiteral($1);
            std::free($1);
        }
    ;

table_name
    : name
    | string_value
    ;

qualifier_path
    : name                                      { $$ = newCharList($1); }
    | qualifier_path '.' name
        {
            $$ = $1;
            $$->append($3);
        }
    ;

table_ref
    : table_name                                { $$ = newTableRef($1, "USER"); }
    | qualifier_path '.' table_name
        {
            /* a.b.t: the table t with the qualifier b; earlier names are dropped. */
            ZSQLChar* last = $1->get($1->count() - 1);
            $$ = newTableRef($3, last ? last->GetTextPtr() : "");
            destroyList($1);
        }
    ;

column_list
    : column_ref
        {
            $$ = new ZSQLList<ZSQLColumnRef*>();
            $$->append($1);
        }
    | quoted_column
        {
            $$ = new ZSQLList<ZSQLColumnRef*>();
            $$->append($1);
        }
    | column_list ',' quoted_column
        {
            $$ = $1;
            $$->append($3);
        }
    | string_value
        {
            $$ = new ZSQLList<ZSQLColumnRef*>();
            $$->append(newColumnRefFromName($1->GetTextPtr()));
            zsqlDelete($1);
        }
    | column_list ',' column_ref
        {
            $$ = $1;
            $$->append($3);
        }
    | column_list ',' string_value
        {
            $$ = $1;
            $$->append(newColumnRefFromName($3->GetTextPtr()));
            zsqlDelete($3);
        }
    ;

column_ref
    : name opt_subfield                         { $$ = newColumnRef1($1, $2); }
    | name '.' name opt_subfield                { $$ = newColumnRef2($1, $3, $4); }
    | name '.' name '.' name opt_subfield       { $$ = newColumnRef3($1, $3, $5, $6); }
    ;

/* A name in double quotes where only a column can stand (IS NULL, LIKE, ORDER BY, SET): that column. */
quoted_name
    : QUOTEDNAME
        {
            $$ = newColumnRefFromName($1);
            $$->SetQuotedName(true);
            std::free($1);
        }
    ;

quoted_column
    : name '.' string_value                     { $$ = newColumnRef2($1, $3, 0); }
    | string_value '.' string_value             { $$ = newColumnRef2($1, $3, 0); }
    | string_value '.' string_value '.' string_value { $$ = newColumnRef3($1, $3, $5, 0); }
    ;

opt_subfield
    : %empty                                    { $$ = 0; }
    | '[' INTNUM ']'                            { $$ = $2; }
    ;

/* ======================================================================================================
 * Statement grammar
 * ====================================================================================================== */

/* ---- Transactions and properties ---- */

commit_statement
    : COMMIT                                    { $$ = new ZSQLStmtCommit(); }
    | COMMIT WORK                               { $$ = new ZSQLStmtCommit(); }
    ;

rollback_statement
    : ROLLBACK                                  { $$ = new ZSQLStmtRollback(); }
    | ROLLBACK WORK                             { $$ = new ZSQLStmtRollback(); }
    ;

set_property
    : SET PROPERTY name '=' property_value
        {
            ZSQLStmtSet* set = new ZSQLStmtSet(CStringBuffer($3->GetTextPtr()));
            set->SetText($5->GetTextPtr());
            zsqlDelete($3);
            zsqlDelete($5);
            $$ = set;
        }
    ;

property_value
    : value
    | FALSE                                     { $$ = newBoolLiteral(false); }
    | TRUE                                      { $$ = newBoolLiteral(true); }
    ;

get_property
    : GET PROPERTY name
        {
            $$ = new ZSQLStmtGet(CStringBuffer($3->GetTextPtr()));
            zsqlDelete($3);
        }
    ;

get_object
    : GET OBJECT '=' text_literal
        {
            ZSQLStmtGetObject* get = new ZSQLStmtGetObject();
            get->SetText($4);
            std::free($4);
            $$ = get;
        }
    ;

/* ---- INSERT ---- */

insert_statement
    : INSERT opt_ignore INTO table_ref opt_column_list VALUES '(' value_list ')'
        {
            if (!checkInsertCounts(scanner, $5->count(), $8->count())) {
                zsqlDelete($4);
                destroyList($5);
                destroyList($8);
                YYABORT;
            }
            ZSQLStmtInsert* insert = new ZSQLStmtInsert();
            insert->SetTable($4);
            insert->SetColumns($5);
            insert->SetValues($8);
            insert->SetIgnore($2 != 0);
            $$ = insert;
        }
    | INSERT opt_ignore INTO table_ref opt_column_list select_statement
        {
            if (!checkInsertCounts(scanner, $5->count(), $6->GetSelectItemCount())) {
                zsqlDelete($4);
                destroyList($5);
                zsqlDelete($6);
                YYABORT;
            }
            ZSQLStmtInsert* insert = new ZSQLStmtInsert();
            insert->SetTable($4);
            insert->SetColumns($5);
            insert->SetIgnore($2 != 0);
            insert->SetSubselect($6);
            $$ = insert;
        }
    ;

opt_ignore
    : %empty                                    { $$ = 0; }
    | IGNORE                                    { $$ = 1; }
    ;

opt_column_list
    : %empty                                    { $$ = new ZSQLList<ZSQLColumnRef*>(); }
    | '(' column_list ')'                       { $$ = $2; }
    ;

value_list
    : value
        {
            $$ = new ZSQLList<ZSQLScalar*>();
            $$->append($1);
        }
    | value_list ',' value
        {
            $$ = $1;
            $$->append($3);
        }
    ;

/* ---- UPDATE and DELETE ---- */

update_statement
    : update_target SET assignment_list         { $$ = new ZSQLStmtUpdate($1, $3, nullptr); }
    | update_target SET assignment_list where_clause { $$ = new ZSQLStmtUpdate($1, $3, $4); }
    ;

update_target
    : UPDATE table_ref opt_correlation
        {
            $$ = $2;
            applyAlias($$, $3);
        }
    ;

assignment_list
    : assignment
        {
            $$ = new ZSQLList<ZSQLAssignment*>();
            $$->append($1);
        }
    | assignment_list ',' assignment
        {
            $$ = $1;
            $$->append($3);
        }
    ;

assignment
    : quoted_column '=' value                   { $$ = new ZSQLAssignment($1, $3); }
    | quoted_name '=' value                     { $$ = new ZSQLAssignment($1, $3); }
    | column_ref '=' value                      { $$ = new ZSQLAssignment($1, $3); }
    ;

delete_statement
    : DELETE FROM table_ref opt_correlation
        {
            ZSQLStmtDelete* del = new ZSQLStmtDelete($3, nullptr);
            applyAlias(del, $4);
            $$ = del;
        }
    | DELETE FROM table_ref opt_correlation where_clause
        {
            ZSQLStmtDelete* del = new ZSQLStmtDelete($3, $5);
            applyAlias(del, $4);
            $$ = del;
        }
    ;

/* ---- UPDATE ... SET OBJECT: stores one large value ---- */

set_object
    : update_target SET OBJECT '(' object_column ',' object_value ')' where_clause
        {
            $$ = buildSetObject(scanner, $1, $5, $7, $9);
            if (!$$) YYABORT;
        }
    ;

object_value
    : string_value
    | exact_value
    ;

object_column
    : string_value
        {
            $$ = newColumnRefFromName($1->GetTextPtr());
            zsqlDelete($1);
        }
    | column_ref
    | quoted_column
    ;

/* ---- CREATE TABLE ---- */

create_table
    : CREATE TABLE opt_if_not_exists table_ref '(' column_definitions opt_table_constraints ')' opt_with_options
        {
            $$ = buildCreateTable(scanner, $3 != 0, $4, $6, $7, $9);
            if (!$$) YYABORT;
        }
    ;

opt_if_not_exists
    : %empty                                    { $$ = 0; }
    | IF NOT EXISTS                             { $$ = 1; }
    ;

column_definitions
    : column_definition
        {
            $$ = new ZSQLList<ZSQLColumnElement*>();
            $$->append($1);
        }
    | column_definitions ',' column_definition
        {
            if (!checkSerialColumns(scanner, $1, $3)) {
                destroyList($1);
                zsqlDelete($3);
                YYABORT;
            }
            $$ = $1;
            $$->append($3);
        }
    ;

column_name
    : name
    | string_value
    ;

column_definition
    : column_name data_type
        {
            $$ = newColumnElement($1, $2.type);
            $$->SetDeclaredLength($2.length);
        }
    | column_name data_type DEFAULT value
        {
            ZSQLColumnConstraint* constraint = new ZSQLColumnConstraint();
            constraint->defaultValue.set($4);
            $$ = newColumnElement($1, $2.type);
            $$->SetDeclaredLength($2.length);
            $$->SetConstraint(constraint);
        }
    | column_name data_type column_constraint
        {
            $$ = newColumnElement($1, $2.type);
            $$->SetDeclaredLength($2.length);
            $$->SetConstraint($3);
        }
    | column_name data_type DEFAULT value column_constraint
        {
            $5->defaultValue.set($4);
            $$ = newColumnElement($1, $2.type);
            $$->SetDeclaredLength($2.length);
            $$->SetConstraint($5);
        }
    ;

data_type
    : VARCHAR '(' INTNUM ')'
        {
            /* A length the kernel cannot hold is refused here, before any table is made: a short
               character item holds at most kMaxVarcharLength bytes. */
            if ($3 < 1 || $3 > zsqllimits::kMaxVarcharLength) {
                parseError(scanner, "The length of VARCHAR(%d) is out of range: from 1 to %d characters.", $3,
                           zsqllimits::kMaxVarcharLength);
                YYABORT;
            }
            $$ = {&zsqlTypeVarchar, $3};
        }
    | VARCHAR                                   { $$ = {&zsqlTypeVarchar, 0}; }
    | LONG VARCHAR                              { $$ = {&zsqlTypeLongVarchar, 0}; }
    | LONG VARBINARY                            { $$ = {&zsqlTypeLongVarbinary, 0}; }
    | INTEGER                                   { $$ = {&zsqlTypeInteger, 0}; }
    | NUMERIC '(' INTNUM ',' INTNUM ')'         { $$ = {&zsqlTypeNumeric, 0}; }
    | NUMERIC '(' INTNUM ')'                    { $$ = {&zsqlTypeNumeric, 0}; }
    | NUMERIC                                   { $$ = {&zsqlTypeNumeric, 0}; }
    | DATE                                      { $$ = {&zsqlTypeDate, 0}; }
    | TIME                                      { $$ = {&zsqlTypeTime, 0}; }
    | SERIAL                                    { $$ = {&zsqlTypeSerial, 0}; }
    ;

column_constraint
    : nullability opt_primary_key
        {
            $$ = $1;
            if ($2->primaryKey.isSet()) $$->primaryKey.set($2->primaryKey.get());
            zsqlDelete($2);
        }
    | references_clause
    | nullability references_clause
        {
            $$ = $2;
            $$->nullable.set($1->nullable.get());
            zsqlDelete($1);
        }
    | PRIMARY KEY opt_not_null
        {
            $$ = $3;
            $$->primaryKey.set(true);
        }
    ;

opt_not_null
    : %empty                                    { $$ = new ZSQLColumnConstraint(); }
    | NOT NULL
        {
            $$ = new ZSQLColumnConstraint();
            $$->nullable.set(false);
        }
    ;

opt_primary_key
    : %empty                                    { $$ = new ZSQLColumnConstraint(); }
    | PRIMARY KEY
        {
            $$ = new ZSQLColumnConstraint();
            $$->primaryKey.set(true);
        }
    ;

nullability
    : NOT NULL
        {
            $$ = new ZSQLColumnConstraint();
            $$->nullable.set(false);
        }
    | NULL
        {
            $$ = new ZSQLColumnConstraint();
            $$->nullable.set(true);
        }
    ;

references_clause
    : REFERENCES plain_name '(' plain_name ')'
        {
            $$ = new ZSQLColumnConstraint();
            $$->SetReference($2, $4, 0);
            std::free($2);
            std::free($4);
        }
    | REFERENCES plain_name '(' plain_name ')' referential_actions
        {
            $$ = new ZSQLColumnConstraint();
            $$->SetReference($2, $4, $6);
            std::free($2);
            std::free($4);
        }
    ;

opt_table_constraints
    : %empty                                    { $$ = new ZSQLList<ZSQLColumnConstraint*>(); }
    | ',' table_constraints                     { $$ = $2; }
    ;

table_constraints
    : table_constraint
        {
            $$ = new ZSQLList<ZSQLColumnConstraint*>();
            $$->append($1);
        }
    | table_constraints ',' table_constraint
        {
            $$ = $1;
            $$->append($3);
        }
    ;

table_constraint
    : PRIMARY KEY '(' plain_name ')'
        {
            $$ = new ZSQLColumnConstraint();
            $$->primaryKey.set(true);
            $$->SetColumn($4);
            std::free($4);
        }
    | FOREIGN KEY '(' plain_name ')' REFERENCES plain_name '(' plain_name ')'
        {
            $$ = new ZSQLColumnConstraint();
            $$->SetReference($7, $9, 0);
            $$->SetColumn($4);
            std::free($4);
            std::free($7);
            std::free($9);
        }
    | FOREIGN KEY '(' plain_name ')' REFERENCES plain_name '(' plain_name ')' referential_actions
        {
            $$ = new ZSQLColumnConstraint();
            $$->SetReference($7, $9, $11);
            $$->SetColumn($4);
            std::free($4);
            std::free($7);
            std::free($9);
        }
    ;

plain_name
    : quoted_text
    | IDENT
    ;

/* Packed rules: ON UPDATE in the high byte, ON DELETE in the low byte; an action not given counts as
   RESTRICT. */
referential_actions
    : ON DELETE referential_action              { $$ = ZSQLREF_RESTRICT * 256 + $3; }
    | ON UPDATE referential_action              { $$ = $3 * 256 + ZSQLREF_RESTRICT; }
    | ON UPDATE referential_action ON DELETE referential_action { $$ = $3 * 256 + $6; }
    | ON DELETE referential_action ON UPDATE referential_action { $$ = $6 * 256 + $3; }
    ;

referential_action
    : RESTRICT                                  { $$ = ZSQLREF_RESTRICT; }
    | CASCADE                                   { $$ = ZSQLREF_CASCADE; }
    | NO ACTION                                 { $$ = ZSQLREF_NO_ACTION; }
    | SET NULL                                  { $$ = ZSQLREF_SET_NULL; }
    | SET DEFAULT                               { $$ = ZSQLREF_SET_DEFAULT; }
    ;

opt_with_options
    : %empty                                    { $$ = new ZSQLWithOptions(); }
    | WITH with_options                         { $$ = $2; }
    ;

with_options
    : with_option
    | with_options ',' with_option
        {
            $$ = $1;
            $$->Merge($3);
            zsqlDelete($3);
        }
    ;

with_option
    : LOCATION '=' name
        {
            $$ = new ZSQLWithOptions();
            $$->SetLocation($3->GetTextPtr());
            zsqlDelete($3);
        }
    | LOCATION '=' quoted_text
        {
            $$ = new ZSQLWithOptions();
            $$->SetLocation($3);
            std::free($3);
        }
    | CHARACTER SET '=' quoted_text
        {
            $$ = new ZSQLWithOptions();
            $$->SetCharset($4);
            std::free($4);
        }
    | CHARSET '=' quoted_text
        {
            $$ = new ZSQLWithOptions();
            $$->SetCharset($3);
            std::free($3);
        }
    ;

/* ---- ALTER TABLE: parsed; the filter refuses to run it ---- */

alter_table
    : ALTER TABLE table_ref add_word column_definition
        {
            ZSQLStmtAlterTable* alter = newAlterTable($3, ZSQLALTER_ADD_COLUMN, nullptr);
            alter->SetDefinition($5);
            $$ = alter;
        }
    | ALTER TABLE table_ref drop_word opt_if_exists alter_column
        {
            ZSQLStmtAlterTable* alter = newAlterTable($3, ZSQLALTER_DROP_COLUMN, $6);
            alter->ifExists.set($5 != 0);
            $$ = alter;
        }
    | ALTER TABLE table_ref alter_word alter_column opt_set_data TYPE data_type
        {
            ZSQLStmtAlterTable* alter = newAlterTable($3, ZSQLALTER_ALTER_COLUMN, $5);
            alter->type.set($8.type);
            $$ = alter;
        }
    | ALTER TABLE table_ref alter_word alter_column SET DEFAULT value
        {
            ZSQLStmtAlterTable* alter = newAlterTable($3, ZSQLALTER_ALTER_COLUMN, $5);
            alter->defaultValue.set($8);
            $$ = alter;
        }
    | ALTER TABLE table_ref alter_word alter_column DROP DEFAULT
        {
            $$ = newAlterTable($3, ZSQLALTER_DROP_DEFAULT, $5);
        }
    | ALTER TABLE table_ref alter_word alter_column SET NOT NULL
        {
            ZSQLStmtAlterTable* alter = newAlterTable($3, ZSQLALTER_ALTER_COLUMN, $5);
            alter->nullable.set(false);
            $$ = alter;
        }
    | ALTER TABLE table_ref alter_word alter_column DROP NOT NULL
        {
            ZSQLStmtAlterTable* alter = newAlterTable($3, ZSQLALTER_ALTER_COLUMN, $5);
            alter->nullable.set(true);
            $$ = alter;
        }
    ;

add_word
    : ADD COLUMN                                { $$ = ZSQLALTER_ADD_COLUMN; }
    | ADD                                       { $$ = ZSQLALTER_ADD_COLUMN; }
    ;

alter_word
    : ALTER COLUMN                              { $$ = ZSQLALTER_ALTER_COLUMN; }
    | ALTER                                     { $$ = ZSQLALTER_ALTER_COLUMN; }
    ;

drop_word
    : DROP COLUMN                               { $$ = ZSQLALTER_DROP_COLUMN; }
    | DROP                                      { $$ = ZSQLALTER_DROP_COLUMN; }
    ;

opt_set_data
    : %empty                                    { $$ = 0; }
    | SET DATA                                  { $$ = 0; }
    ;

alter_column
    : string_value
        {
            $$ = newColumnRefFromName($1->GetTextPtr());
            zsqlDelete($1);
        }
    | column_ref
    | quoted_column
    ;

/* ---- DROP TABLE, GRANT and REVOKE ---- */

drop_table
    : DROP TABLE opt_if_exists table_ref
        {
            /* The table's qualifier is dropped. */
            ZSQLStmtDropTable* drop = new ZSQLStmtDropTable();
            CStringBuffer name;
            $4->GetName(name);
            drop->SetTableName(name);
            drop->SetIfExists($3 != 0);
            zsqlDelete($4);
            $$ = drop;
        }
    ;

opt_if_exists
    : %empty                                    { $$ = 0; }
    | IF EXISTS                                 { $$ = 1; }
    ;

grant_statement
    : GRANT grant_right PRIVILEGES opt_privilege_columns ON table_ref TO grantee
        {
            $$ = newPrivileges(true, $2, $4, $6, $8);
        }
    ;

revoke_statement
    : REVOKE revoke_right PRIVILEGES opt_privilege_columns ON table_ref FROM grantee
        {
            $$ = newPrivileges(false, $2, $4, $6, $8);
        }
    ;

grant_right
    : ALL                                       { $$ = ZSQLPRIV_ALL; }
    | READ                                      { $$ = ZSQLPRIV_RESTRICTED; }
    ;

revoke_right
    : ALL                                       { $$ = ZSQLPRIV_ALL; }
    | WRITE                                     { $$ = ZSQLPRIV_RESTRICTED; }
    ;

opt_privilege_columns
    : %empty                                    { $$ = new ZSQLList<ZSQLColumnRef*>(); }
    | '(' column_list ')'                       { $$ = $2; }
    ;

grantee
    : name
    | string_value
    ;

%%

/* The grammar's tokens are those of the token list, with the same codes: every token of the list is
   declared above with its code, and no other token is declared, for the list's codes run without gaps from
   the parser's first free number and any further token would get a code beyond its last one. */
#define ZSQL_TOKEN(name, code, word) static_assert(static_cast<int>(TK_##name) == (code), #name);
#define ZSQL_KEYWORD(word, name)
#include "zsqltokenlist.h"
#undef ZSQL_TOKEN
#undef ZSQL_KEYWORD
static_assert(YYMAXUTOK <= ZSQLTOK_LAST + 1, "the grammar declares a token the token list does not hold");
#undef ZSQL_SAME_CODE

static void zsqlerror(ZSQLStatement**, void* scanner, const char* message) {
    /* A long integer where the grammar has no place for one is an integer out of range, not a syntax
       error. */
    ZSQLStatementParser* parser = scanner ? zsqlget_extra(scanner) : nullptr;
    if (parser != nullptr && parser->LastLongInteger()[0] != '\0') {
        parser->SetFaultCode(kZSQLFaultNumericRange);
        parseError(scanner, "Integer constant %s is out of range.", parser->LastLongInteger());
        return;
    }
    /* A syntax error says where it is: the token the parser could not take and its place. */
    if (parser != nullptr && strcmp(message, "syntax error") == 0) {
        parseError(scanner, "syntax error %s", parser->SyntaxErrorPlace().c_str());
        return;
    }
    parseError(scanner, "%s", message);
}

/* DATE('...') of a text that is no date: one text wherever it stands, with the code of a value that is no
   date. */
static void dateRefused(void* scanner, const char* text) {
    ZSQLStatementParser* parser = scanner ? zsqlget_extra(scanner) : nullptr;
    if (parser != nullptr) parser->SetFaultCode(kZSQLFaultDate);
    parseError(scanner, "Date constant \"%s\" not recognizable as a date.", text);
}

template <class T> static void destroyList(ZSQLList<T*>* list) {
    if (!list) return;
    list->deleteAll();
    delete list;
}

/* A JOIN clause not yet added to its join list (ZSQLJoinSpec) still owns its table and its ON or USING clause;
   a join list not yet applied to a SELECT still owns its tables and pairs. Their destructors free
   what they still hold. */
static void destroyJoinRVal(ZSQLJoinRVal* clause) { zsqlDelete(clause); }

static void destroyJoinSpec(ZSQLJoinSpec* spec) { zsqlDelete(spec); }

/* An integer beyond 32 bits stands as a select item only where INSERT ... SELECT stores it: a query of its
   own refuses it, as a condition does. */
static bool checkQueryItems(void* scanner, ZSQLStmtSelect* query) {
    for (ZSQLStmtSelect* m = query; m != nullptr; m = m->GetUnionNext())
        for (int i = 0; i < m->GetSelectItemCount(); i++) {
            ZSQLScalar* item = m->GetSelectItem(i);
            if (dynamic_cast<ZSQLNumeric*>(item) != nullptr && dynamic_cast<ZSQLInt*>(item) == nullptr &&
                dynamic_cast<ZSQLFloat*>(item) == nullptr) {
                if (ZSQLStatementParser* parser = zsqlget_extra(scanner)) parser->SetFaultCode(kZSQLFaultNumericRange);
                parseError(scanner, "Integer constant %s is out of range.", item->GetTextPtr());
                return false;
            }
        }
    return true;
}

/* Gives item the alias text when it is not empty and deletes the alias node. */
static void applyAlias(ZSQLExpression* item, ZSQLChar* alias) {
    if (alias->GetTextPtr()[0] != '\0') item->SetAlias(alias->GetTextPtr());
    zsqlDelete(alias);
}

/* The UNION check: only the first SELECT of a chain may not carry ORDER BY (an ORDER BY after the last
   SELECT belongs to that SELECT), and all terms need the same number of select items. On refusal both
   operands are deleted. */
static bool linkUnion(void* scanner, ZSQLStmtSelect* first, ZSQLStmtSelect* next, int32_t kind) {
    if (first->HasOrderBy()) {
        parseError(scanner, "Invalid ORDER BY placement in in UNION statement.");
        zsqlDelete(first);
        zsqlDelete(next);
        return false;
    }
    CStringBuffer message;
    if (!first->AddUnion(next, kind, &message)) {
        parseError(scanner, "Error in UNION statement: %s", message.c_str());
        zsqlDelete(first);
        zsqlDelete(next);
        return false;
    }
    return true;
}

/* A SELECT without FROM may only list literals and quoted names; a quoted name becomes the character
   constant it was written as. */
static bool checkTablelessList(void* scanner, ZSQLList<ZSQLScalar*>* list) {
    for (int i = 0; i < list->count(); i++) {
        ZSQLScalar* item = list->get(i);
        if (item->IsLiteral()) continue;
        ZSQLColumnRef* column = dynamic_cast<ZSQLColumnRef*>(item);
        if (column && column->IsQuotedName()) {
            ZSQLChar* literal = newCharLiteral(column->GetColumnNamePtr());
            literal->SetAlias(column->GetAliasPtr());
            list->replaceAt(i, literal);
            zsqlDelete(column);
            continue;
        }
        parseError(scanner, "Unknown column #%d in field list.", i + 1);
        return false;
    }
    return true;
}

/* Turns a FROM clause with JOINs into the SELECT's tables and resolved joins (the SELECT takes over what
   it uses), then frees the join list. On refusal the SELECT is deleted too. */
static bool applyJoinSpec(void* scanner, ZSQLStmtSelect* select, ZSQLJoinSpec* spec) {
    CStringBuffer message;
    bool applied = select->ApplyJoinSpec(spec, &message, true);
    zsqlDelete(spec);
    if (!applied) {
        parseError(scanner, "%s", message.c_str());
        zsqlDelete(select);
        return false;
    }
    return true;
}

/* NATURAL and CROSS joins take no ON or USING clause. On refusal the clause is freed. */
static bool checkJoinClause(void* scanner, ZSQLJoinRVal* clause) {
    CStringBuffer message;
    if (clause->CheckClause(message)) return true;
    parseError(scanner, "%s", message.c_str());
    destroyJoinRVal(clause);
    return false;
}

/* CURRENT_DATE: the date part (before the first blank) of the statement timestamp. */
static ZSQLScalar* newCurrentDate(void* scanner) {
    ZSQLChar* now = newCurrentTimestamp(scanner);
    const char* text = now->GetTextPtr();
    const char* blank = std::strchr(text, ' ');
    ZSQLChar datePart;
    datePart.SetText(text, blank ? static_cast<int>(blank - text) : -1);
    zsqlDelete(now);
    /* The date is rewritten into the session's date form; a text that form does not read stays as the
       kernel wrote it. */
    return new ZSQLDate(&datePart);
}

/* CURRENT_TIME: the time part (after the first blank) of the statement timestamp, or all of it. */
static ZSQLScalar* newCurrentTime(void* scanner) {
    ZSQLChar* now = newCurrentTimestamp(scanner);
    const char* text = now->GetTextPtr();
    const char* blank = std::strchr(text, ' ');
    ZSQLTime* time = new ZSQLTime();
    time->SetText(blank ? blank + 1 : text);
    zsqlDelete(now);
    return time;
}

/* A table reference named by the text of the name node, which is deleted. */
static ZSQLTableRef* newTableRef(ZSQLChar* table, const char* qualifier) {
    ZSQLTableRef* ref = new ZSQLTableRef();
    ref->SetQualifier(qualifier);
    ref->SetName(table->GetTextPtr());
    zsqlDelete(table);
    return ref;
}

/* INSERT: with a column list, the numbers of columns and values must match. */
static bool checkInsertCounts(void* scanner, int columns, int values) {
    if (columns >= 1 && columns < values) {
        parseError(scanner, "Value list is %d element(s) too large.", values - columns);
        return false;
    }
    if (columns >= 1 && columns > values) {
        parseError(scanner, "Column list is %d element(s) too large.", columns - values);
        return false;
    }
    return true;
}

static bool hasPrefixNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++prefix, ++text) {
        unsigned char a = static_cast<unsigned char>(*text);
        unsigned char b = static_cast<unsigned char>(*prefix);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

/* UPDATE t SET OBJECT (column, 'file=path' | 'data=text' | 'data[base64]=text') WHERE ...
   Every argument is taken over; NULL (everything freed) after the statement was refused. */
static ZSQLStatement* buildSetObject(void* scanner, ZSQLTableRef* table, ZSQLColumnRef* column,
                                     ZSQLChar* data, ZSQLCondition* where) {
    ZSQLStmtSetObject* statement = new ZSQLStmtSetObject();
    statement->SetTable(table);
    statement->SetColumn(column);
    statement->SetWhere(where);

    CStringBuffer text;
    data->GetText(text);
    zsqlDelete(data);
    const char* t = text.c_str();

    static const char kFile[] = "file=";
    static const char kData[] = "data=";
    static const char kData64[] = "data[base64]=";
    if (hasPrefixNoCase(t, kFile)) {
        ZSQLChar* file = newFileLiteral(t + sizeof(kFile) - 1);
        if (!file) {
            parseError(scanner, "File \"%s\" does not exist.", t);
            zsqlDelete(statement);
            return nullptr;
        }
        CStringBuffer path;
        file->GetText(path);
        statement->SetFileName(path);
        zsqlDelete(file);
    } else if (hasPrefixNoCase(t, kData)) {
        statement->SetData(t + sizeof(kData) - 1, nullptr);
    } else if (hasPrefixNoCase(t, kData64)) {
        statement->SetData(t + sizeof(kData64) - 1, "base64");
    } else {
        parseError(scanner,
                   "Data part of object clause must be prefixed by \"file=\", \"data=\" or \"data[base64]=\". "
                   "Currently: \"%.*s\".",
                   5, t);
        zsqlDelete(statement);
        return nullptr;
    }
    return statement;
}

/* CREATE TABLE [IF NOT EXISTS] name (definitions [, table constraints]) [WITH options].
   Every argument is taken over; NULL (everything freed) after the statement was refused. */
static ZSQLStatement* buildCreateTable(void* scanner, bool ifNotExists, ZSQLTableRef* table,
                                       ZSQLList<ZSQLColumnElement*>* columns,
                                       ZSQLList<ZSQLColumnConstraint*>* constraints, ZSQLWithOptions* options) {
    ZSQLStmtCreateTable* statement = new ZSQLStmtCreateTable();
    statement->SetIfNotExists(ifNotExists);
    CStringBuffer name;
    table->GetName(name);  // the qualifier is dropped
    statement->SetTableName(name);
    zsqlDelete(table);
    statement->SetColumns(columns);

    CStringBuffer message;
    bool applied = statement->ApplyConstraints(constraints, message);
    destroyList(constraints);
    if (!applied) {
        parseError(scanner, "%s", message.c_str());
        zsqlDelete(options);
        zsqlDelete(statement);
        return nullptr;
    }
    statement->SetOptions(options);
    zsqlDelete(options);
    if (!statement->CheckKeys(message)) {
        parseError(scanner, "%s", message.c_str());
        zsqlDelete(statement);
        return nullptr;
    }
    return statement;
}

/* A table has at most one SERIAL column. */
static bool checkSerialColumns(void* scanner, ZSQLList<ZSQLColumnElement*>* columns, ZSQLColumnElement* next) {
    if (!(*next->GetType() == zsqlTypeSerial)) return true;
    for (int i = 0; i < columns->count(); i++) {
        if (*columns->get(i)->GetType() == zsqlTypeSerial) {
            parseError(scanner, "Only one column of type SERIAL is allowed per table.");
            return false;
        }
    }
    return true;
}

/* A column definition named by the text of the name node, which is deleted. */
static ZSQLColumnElement* newColumnElement(ZSQLChar* name, ZSQLType* type) {
    ZSQLColumnElement* element = new ZSQLColumnElement(type, CStringBuffer(name->GetTextPtr()));
    zsqlDelete(name);
    return element;
}

static ZSQLStmtAlterTable* newAlterTable(ZSQLTableRef* table, int32_t action, ZSQLColumnRef* column) {
    ZSQLStmtAlterTable* alter = new ZSQLStmtAlterTable();
    alter->SetTable(table);
    alter->SetObjectKind(1);
    alter->SetAction(action);
    if (column) alter->SetColumn(column);
    return alter;
}

/* GRANT and REVOKE keep copies of the table's and the user's names; the name nodes are deleted. */
static ZSQLStatement* newPrivileges(bool grant, int32_t kind, ZSQLList<ZSQLColumnRef*>* columns,
                                    ZSQLTableRef* table, ZSQLChar* user) {
    ZSQLStmtPrivileges* statement = new ZSQLStmtPrivileges(grant, kind, columns, table, user);
    zsqlDelete(table);
    zsqlDelete(user);
    return statement;
}
