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
    // The text of the search of an UPDATE, DELETE or SET OBJECT into out, its columns named by their
    // tables, without running it; the searches of its subselects run on the way, each leaving its set.
    // False after a Fault.
    bool TranslateSearchText(ZSQLCondition* condition, CStringBuffer& out);
};
