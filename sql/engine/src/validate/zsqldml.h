// What INSERT validation and INSERT execution share: the test of one VALUES item against the kernel type of
// the field that receives it.
#pragma once

#include "CStringBuffer.h"

class ZSQLStmtInsert;
class ZARNFieldInfo;

// True when value index of insert may be stored into field. With replaceDateTime a character constant for a
// DATE or TIME field is first replaced in the statement by a date or time value made from its text. False
// with the message (naming column index + 1 and the field) in message, and the fault's code in *code when
// given (zsqlfaultcodes.h: a number out of range; else 0).
bool ZSQLCheckInsertValue(ZSQLStmtInsert* insert, int index, ZARNFieldInfo* field, bool replaceDateTime,
                          CStringBuffer& message, int* code = nullptr);
