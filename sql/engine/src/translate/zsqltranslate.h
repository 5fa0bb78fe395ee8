// Translation of a validated search condition into the text of a CCL search (zsqltranslate.cpp).
#pragma once

#include <vector>

#include "zsqlphase.h"

class CStringBuffer;
class ZSQLCondition;
class ZSQLConditionValues;
class ZSQLSubselect;

class ZSQLTranslation : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    // Writes condition as the text of a CCL search into out; a null or inactive condition leaves out as it
    // is. aliases: columns are qualified with the correlation name the statement wrote, else the table
    // name (a SELECT's order); otherwise with the table name (a search of its own over one table). The
    // subselects of the condition are written from values, what execution found when it ran them before
    // (ZSQLConditionRun): the translation runs no search and reads no row. False after a Fault, or at a
    // subselect whose run failed (its Fault is the reply).
    bool TranslateCondition(ZSQLCondition* condition, const ZSQLConditionValues& values, bool aliases,
                            CStringBuffer& out);
};

// The active subselect predicates of condition in the order the translation meets them, which is the
// order execution runs them in. Carries the condition's NOTs down to its predicates first, as the
// translation does: a subselect's NOT decides what its run must read.
std::vector<ZSQLSubselect*> ZSQLConditionSubselects(ZSQLCondition* condition);

// Whether text is the translation of a condition every record meets. It names no table: in a search over
// several tables the kernel reads it as the first, which an outer join can leave empty, so a SELECT's
// order leaves it out.
bool ZSQLHoldsForEveryRecord(const CStringBuffer& text);
