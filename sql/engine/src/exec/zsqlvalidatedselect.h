// The validated statements a session keeps for the texts of their shape. A prepared statement comes as a
// new text each time (the driver writes its parameters' values into it), so that each execution was
// parsed and validated anew. The session keeps the validated statement of a simple SELECT, INSERT ...
// VALUES, UPDATE or DELETE with the places of the literals it holds, and a later text that differs from
// it in the values of those literals alone runs that statement with the new values put in: no parse, no
// validation but the checks that read the values (an INSERT's, ZSQLDmlValidation::ValidateInsertValues),
// which the caller runs again. A text that differs in anything else (a literal of another kind, a name, a
// blank), another session, or a change of any definition, right or user since the statement was
// validated (ZdbDefinitionsStamp) finds nothing kept and is validated anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZSQLFilter;
class ZSQLScalar;
struct ZSQLKeptHead;
class ZSQLStatement;
class ZSQLStmtSelect;
struct ZSQLLiteralScan;

// The place in a change (INSERT, UPDATE, DELETE) of one literal of its text.
struct ZSQLValueSlot {
    ZSQLScalar* node = nullptr; // the literal's node (NULL once kept for an INSERT)
    int index = -1;             // an INSERT's: the position among its values
    int sign = 0;               // the sign written before it
};

// The statement kept for the shape of the call's text (scan, taken before the text is parsed) with scan's
// values put in, lent to the call as its statement; NULL when none may be used. Also stamps scan with the
// definitions the session sees now, for ZSQLKeepValidatedSelect and ZSQLKeepValidatedChange.
ZSQLStatement* ZSQLReuseValidatedStatement(ZSQLFilter& context, ZSQLLiteralScan& scan);

// Keeps select, the call's statement just validated from the text scan was made of, for later texts of its
// shape, when it is one whose literals can be put in anew (see zsqlvalidatedselect.cpp). The statement
// stays the call's (lent to it from then on).
void ZSQLKeepValidatedSelect(ZSQLFilter& context, ZSQLStmtSelect* select, const ZSQLLiteralScan& scan);

// The places of scan's literals in statement, a change just parsed from the text scan was made of and not
// yet validated, into slots; false (slots empty) when it is not one that may be kept.
bool ZSQLFindValueSlots(ZSQLStatement* statement, const ZSQLLiteralScan& scan,
                        std::vector<ZSQLValueSlot>& slots);

// Keeps statement, the call's change just validated, for later texts of its shape, with slots
// (ZSQLFindValueSlots before it was validated). The statement stays the call's (lent to it from then on).
void ZSQLKeepValidatedChange(ZSQLFilter& context, ZSQLStatement* statement,
                             const std::vector<ZSQLValueSlot>& slots, const ZSQLLiteralScan& scan);

// What the session keeps of statement when it is a kept validated SELECT (shared with the caller), else
// empty.
std::shared_ptr<ZSQLStatement> ZSQLSharedValidatedSelect(const ZSQLStatement* statement);

// The result head kept with select, when select is a kept validated SELECT of the outermost call whose
// select items are all columns (or that selects every field); else NULL. A literal item would be named and
// described by its value, and at the debug log level every description is made and logged anew. What is
// kept ends with the kept statement: a definition, right or user changed, another session, another shape
// kept in its place.
ZSQLKeptHead* ZSQLKeptHeadOf(ZSQLFilter& context, const ZSQLStmtSelect* select);

// The search order of a kept SELECT around its WHERE, which alone holds the text's values: the order up to
// the WHERE and after it (its sort and grouping), made by the first run of the statement.
struct ZSQLKeptOrder {
    std::string before;
    std::string after;
    bool made = false;
};

// The search order kept with select, when select is a kept validated SELECT of the outermost call; else
// NULL. It ends with the kept statement, as ZSQLKeptHeadOf's head does.
ZSQLKeptOrder* ZSQLKeptOrderOf(const ZSQLStmtSelect* select);

// Counter of the process for tests and benchmarks: statements run from a statement validated before.
int64_t ZSQLReusedValidations();
