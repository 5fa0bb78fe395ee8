// The result of a SELECT kept for the session's next call. The first block of a top-level SELECT leaves its
// validated statement and its search set with the kernel session (ZdbKeepResult); a later block of the same
// text is written from them (ZSQLResumeSelect) while nothing the statement read has changed, with no
// validation, translation or search. A change to a table it read (by any session), a change of the session's
// settings or a new statement ends it, and the statement then runs again as a new one.
#pragma once

#include <cstdint>
#include <string>

class ZSQLFilter;
class ZSQLStmtSelect;

// Keeps select, the call's statement, with its search set (set, hits rows) once its first block is written,
// when it is one a later block can be written from (see zsqlkeptresult.cpp). The statement then belongs to
// what is kept.
void ZSQLKeepSelect(ZSQLFilter& context, ZSQLStmtSelect* select, int set, int hits);

// Writes the block the call asks for of the kept result when the call is a later block (2 and on) of the
// same statement text and nothing it read has changed: true when the reply is written. Otherwise what is
// kept is dropped (the call is a new statement) and the call runs the statement as usual.
bool ZSQLResumeSelect(ZSQLFilter& context, const std::string& text);

// Whether a statement text names the statement's moment (CURRENT_DATE and the like, case ignored): the
// answer of such a text is not the same from one call to the next, so nothing of it is kept.
bool ZSQLNamesCurrentMoment(const std::string& text);

// Counters of the process for tests and benchmarks: SELECTs validated, blocks written from kept results.
int64_t ZSQLSelectValidations();
void ZSQLCountSelectValidation();
int64_t ZSQLKeptBlocks();
