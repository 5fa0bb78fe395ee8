// The rights bytes of one user on one table, as GRANT and REVOKE change them.
//
// The kernel's access record holds table rights (byte 0: bit 1 read, bit 2 write, for every field), a
// per-field mask (byte 1: a bit set there makes that right also granted field by field) and one rights
// byte for each field number from 1 to 1000. A user may use a right on a field when the table byte has it,
// or when the mask has it and the field's byte has it.
#pragma once

#include <cstdint>
#include <vector>

#include "zdbsrtl64.h"

// The field numbers the access record has a byte for.
constexpr int kRightsFirstField = 1;
constexpr int kRightsLastField = 1000;

// Rights bits.
constexpr uint8_t kRightRead = 1;
constexpr uint8_t kRightWrite = 2;

// Applies one GRANT or REVOKE to access. restricted: READ was written in a GRANT, WRITE in a REVOKE
// (instead of ALL). fields: the field numbers of the column list, each within kRightsFirstField ..
// kRightsLastField (the caller refuses any other); withColumns tells a column list from none.
//
// Without a column list and for GRANT with one, the bytes change as this system has always changed them.
// REVOKE with a column list takes the named rights away from exactly the listed fields: a right the user
// holds for the whole table is first turned into the same right on every field, so the other fields keep
// it. It never gives the user a right on any field that the user did not have before.
void ZSQLApplyRights(ZdbAccess& access, bool grant, bool restricted, bool withColumns,
                     const std::vector<int>& fields);
