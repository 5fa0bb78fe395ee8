// Translation of a validated search condition into the text of a CCL search (zsqltranslate.cpp).
#pragma once

#include "zsqlphase.h"

class CStringBuffer;
class ZSQLCondition;

class ZSQLTranslation : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    // level 0 runs the search (Find); rc and out may be NULL.
    bool TranslateCondition(ZSQLCondition* condition, int level, int* rc, CStringBuffer* out);
    // Runs condition as the search of table, which the caller has opened for searching (UPDATE, DELETE,
    // SET OBJECT), as TranslateCondition at level 0 does; its result is the current search set. A
    // subselect of the condition runs its own search over its own table first, as in a SELECT, and the
    // condition's search then runs in table again, reading the subselect's set by its number. False with
    // rc 0 after a Fault, or with the kernel's even code in rc, which the caller reports.
    bool SearchTable(ZSQLCondition* condition, const char* table, int* rc);
};

// Whether text is the translation of a condition every record meets. It names no table: in a search over
// several tables the kernel reads it as the first, which an outer join can leave empty, so a SELECT's
// order leaves it out.
bool ZSQLHoldsForEveryRecord(const CStringBuffer& text);
