// A search condition on its way to the kernel (zsqlcondition.cpp): execution runs the condition's
// subselects and reads what they give, the translation writes the text from that, and a search over one
// table runs the text.
#pragma once

#include <cstdint>

#include "zsqlphase.h"

class CStringBuffer;
class ZSQLCondition;
class ZSQLConditionValues;
class ZSQLSubselect;
struct ZSQLSubselectValues;

class ZSQLConditionRun : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    // The text of condition for a search order: its subselects run first, each a search of its own over
    // its own tables, in the order the translation writes them, and the translation then writes the text
    // from what they gave. aliases as ZSQLTranslation::TranslateCondition. False after a Fault.
    bool Write(ZSQLCondition* condition, bool aliases, CStringBuffer& text);

    // Runs condition as the search of table, which the caller has opened for searching (UPDATE, DELETE,
    // SET OBJECT); its result is the current search set, and its columns are named by their tables. A
    // subselect of the condition runs its own search over its own table first, as in a SELECT, and the
    // table to search is then opened again, so that the condition's search runs in table, reading the
    // subselect's set by its number. False with rc 0 after a Fault, or with the kernel's even code in rc,
    // which the caller reports. A null or inactive condition runs nothing and leaves rc as it is.
    bool SearchTable(ZSQLCondition* condition, const char* table, int32_t* rc);

    // Runs the subselects of condition in the order the translation meets them and keeps what each gave
    // (values, rows, set numbers) in values: each one's rows are read right after its search, while that
    // search is the session's current one. False when one failed: its Fault is written, values marks it
    // failed, and those after it do not run. A subselect the translation refuses before it could run
    // (one with no column before its operator, which validation never lets through) is not run.
    bool RunSubselects(ZSQLCondition* condition, ZSQLConditionValues& values);

private:
    bool RunSubselect(ZSQLSubselect* subselect, ZSQLSubselectValues& found);
};
