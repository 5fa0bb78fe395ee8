// GRANT and REVOKE: the rights of one user on one table, read from the kernel, changed for the whole table
// or for single fields, and stored back. The byte rules are in ZSQLApplyRights (zsqlrights.h).
//
// A rights change reads and writes through the change path (ZSQLChangePath, zsqlchange.cpp): the rights
// are read on the statement's snapshot, read again under the write lock when another writer changed the
// table's rights or definition meanwhile, and stored under that lock, so two rights changes of one table
// never lose one another's change.
#include <algorithm>
#include <cstring>
#include <vector>

#include "zsqlgrant.h"
#include "zarnhandles.h"
#include "zsqlchange.h"
#include "zsqlnodes.h"
#include "zsqlrights.h"

namespace {

constexpr const char kContext[] = "ZSQLFilter::ExecuteModifyAccess";

uint8_t& FieldByte(ZdbAccess& access, int field) {
    return access.fieldRights[field - kRightsFirstField];
}

} // namespace

void ZSQLApplyRights(ZdbAccess& access, bool grant, bool restricted, bool withColumns,
                     const std::vector<int>& fields) {
    uint8_t& table = access.tableRights;
    uint8_t& mask = access.fieldMask;
    const uint8_t tableAsRead = table;

    if (!withColumns) {
        if (grant && !restricted) { // GRANT ALL
            table |= kRightRead | kRightWrite;
            mask &= kRightRead;
        } else if (grant) { // GRANT READ
            table |= kRightRead;
            mask &= kRightWrite;
        } else if (!restricted) { // REVOKE ALL
            table = 0;
            mask = 0;
        } else { // REVOKE WRITE
            table &= kRightRead;
            mask &= kRightRead;
        }
        return;
    }

    if (grant && !restricted) { // GRANT ALL (columns)
        table &= kRightRead;
        mask |= kRightWrite;
        for (int f : fields)
            FieldByte(access, f) |= kRightRead | kRightWrite;
        return;
    }

    if (grant) { // GRANT READ (columns): read only the listed fields
        table &= kRightWrite;
        mask |= kRightRead;
        for (uint8_t& b : access.fieldRights)
            b = (b & kRightWrite) != 0 ? static_cast<uint8_t>(b | kRightRead) : 0;
        if ((tableAsRead & kRightWrite) != 0) {
            table = 0;
            mask |= kRightWrite;
            for (int f : fields)
                FieldByte(access, f) |= kRightWrite;
        }
        for (int f : fields)
            FieldByte(access, f) |= kRightRead;
        return;
    }

    // REVOKE ALL or WRITE (columns). A right held for the whole table would still reach the listed fields:
    // it becomes the same right on every field, after which the listed fields lose it.
    const uint8_t revoked = restricted ? kRightWrite : static_cast<uint8_t>(kRightRead | kRightWrite);
    for (uint8_t bit : {kRightRead, kRightWrite}) {
        if ((revoked & bit) == 0 || (table & bit) == 0) continue;
        table = static_cast<uint8_t>(table & ~bit);
        mask |= bit;
        for (uint8_t& b : access.fieldRights)
            b |= bit;
    }
    for (int f : fields)
        FieldByte(access, f) = static_cast<uint8_t>(FieldByte(access, f) & ~revoked);
}

bool ZSQLAccessRights::ExecuteModifyAccess(ZSQLStmtPrivileges* statement) {
    CStringBuffer table(128);
    CStringBuffer user(128);
    statement->GetTable(table);
    statement->GetUser(user);
    ZSQLList<ZSQLColumnRef*>* columns = statement->GetColumns();
    const int columnCount = columns != nullptr ? columns->count() : 0;

    ZdbAccess access;
    std::vector<int> fields;
    // The rights and the listed fields, read anew each time.
    auto read = [&](bool) -> int {
        fields.clear();
        int32_t rc = ZdbCheckBase(table.c_str(), ZDB_CHECK_ACCESS);
        if (!Ok(rc)) {
            context.SetStatus(rc);
            kernel.ReportError(rc, "ZdbCheckBase", kContext);
            return -1;
        }

        std::memset(&access, 0, sizeof access);
        rc = ZdbGetDbAccess(user.c_str(), &access);
        if (!Ok(rc)) {
            context.SetStatus(rc);
            kernel.ReportError(rc, "ZdbGetDbAccess", kContext);
            return -1;
        }

        // The listed fields are looked up before anything changes, so that a refused column leaves the
        // stored rights as they were.
        if (columnCount > 0) {
            ZarnControl control;
            rc = ZdbCreateRecordControl(control.put());
            if (!Ok(rc)) {
                context.SetStatus(rc);
                kernel.ReportError(rc, "ZdbCreateRecordControl", kContext);
                return -1;
            }
            rc = ZdbSetBase(control.get(), table.c_str(), ZDB_MODE_READ);
            if (!Ok(rc)) {
                context.SetStatus(rc);
                kernel.ReportError(rc, "ZdbSetBase", kContext);
                return -1;
            }
            for (int i = 0; i < columnCount; i++) {
                ZSQLColumnRef* column = columns->get(i);
                const char* name = column != nullptr ? column->GetColumnNamePtr() : "";
                // The kernel may write a field name of up to ZDB_FIELD_NAME_BUFFER bytes into the name.
                std::vector<char> nameBuffer(std::max<size_t>(ZDB_FIELD_NAME_BUFFER, std::strlen(name) + 1),
                                             '\0');
                std::memcpy(nameBuffer.data(), name, std::strlen(name));
                int32_t field = 0;
                int32_t type = 0;
                int32_t flags = 0;
                rc = ZdbCheckField(control.get(), nameBuffer.data(), &field, &type, &flags);
                if (!Ok(rc)) {
                    context.SetStatus(rc);
                    kernel.ReportError(rc, "ZdbCheckField", kContext);
                    return -1;
                }
                if (field < kRightsFirstField || field > kRightsLastField) {
                    // The access record has a byte for fields 1 to 1000 only.
                    CStringBuffer text(256);
                    text.format(
                        "Access privileges cannot be set on column \"%s\": its field number %d is outside "
                        "1 to %d.",
                        name, field, kRightsLastField);
                    context.SetStatus(0);
                    reply.WriteFault(0, text.c_str(), text.length(), kContext, "execution");
                    return -1;
                }
                fields.push_back(field);
            }
        }
        return 1;
    };
    auto change = [&](int) {
        ZSQLApplyRights(access, statement->IsGrant(), statement->IsRestricted(), columnCount > 0, fields);
        const int32_t rc = ZdbPutDbAccess(&access);
        if (Ok(rc)) return true;
        context.SetStatus(rc);
        kernel.ReportError(rc, "ZdbPutDbAccess", kContext);
        return false;
    };
    if (ZSQLChangePath(context).Run(kContext, read, change) < 0) return false;
    reply.WriteSuccess("Access privileges on %s have been modified.", table.c_str());
    return true;
}
