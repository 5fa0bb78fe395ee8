// record.cpp - handlers of the record operations: record controls (the deferred release included), binding
// a control to a base, loading records by number and through a search, storing and deleting them, and
// the listing of control records. The kernel checks the session user's rights and the bases' integrity on
// every call, as it does for the engine. The other record operations (thesaurus records, record names,
// links, time stamps, variables, sorting, record information, record locks, data entry) answer
// "Operation not supported": the kernel has none of them.
#include "zdbshandlers.h"

#include "zdbsargs.h"
#include "zdbsrtl64.h"

#include <cstring>

namespace {

ZdbHandle Handle(const ZdbsCall& call, size_t i) {
    return ZdbsKernelHandle(call.Number(i));
}

// Loads a hit of a search set into a control: u32 control, u32 search (0: the current set), u32 hit ->
// u32 search (the set's number), u32 record (its number in its base), str base. GetRecordInSearch (701)
// and GetRecordInSearchRis (707) alike.
int32_t LoadHit(ZdbsCall& call) {
    int32_t set = int32_t(call.Number(1));
    int32_t rid = 0;
    char base[ZDB_BASE_BUFFER] = "";
    const int32_t rc = ZdbGetRecordInSearchRis(Handle(call, 0), &set, int32_t(call.Number(2)), &rid, base);
    if (rc & 1) {
        call.PutU32(uint32_t(set));
        call.PutU32(uint32_t(rid));
        call.PutStr(ZdbsFieldText(base, sizeof base));
    }
    return rc;
}

// DeleteRecordControl (702): u32 control. Sent deferred; the client drops its reply.
int32_t DeleteRecordControl(ZdbsCall& call) {
    ZdbHandle control = Handle(call, 0);
    return ZdbDeleteRecordControl(&control);
}

// CreateRecordControl (703): -> u32 control.
int32_t CreateRecordControl(ZdbsCall& call) {
    ZdbHandle control = 0;
    const int32_t rc = ZdbCreateRecordControl(&control);
    if (rc & 1) call.PutU32(ZdbsWireHandle(control));
    return rc;
}

// EraseRecordControl (704): u32 control.
int32_t EraseRecordControl(ZdbsCall& call) {
    return ZdbEraseRecordControl(Handle(call, 0));
}

// GetRecordInBase (705): u32 control, u32 record.
int32_t GetRecordInBase(ZdbsCall& call) {
    return ZdbGetRecordInBase(Handle(call, 0), int32_t(call.Number(1)));
}

// PutRecord (706): u32 control -> u32 record.
int32_t PutRecord(ZdbsCall& call) {
    int32_t rid = 0;
    const int32_t rc = ZdbPutRecord(Handle(call, 0), &rid);
    if (rc & 1) call.PutU32(uint32_t(rid));
    return rc;
}

// DeleteRecordInBase (710): u32 control.
int32_t DeleteRecordInBase(ZdbsCall& call) {
    return ZdbDeleteRecordInBase(Handle(call, 0));
}

// SetBase (720): u32 control, str base, u32 access.
int32_t SetBase(ZdbsCall& call) {
    const std::string base = ZdbsText(call, 1, ZDB_MAX_BASE_NAME, "database name", ZDB_E_NAME_LONG);
    return ZdbSetBase(Handle(call, 0), base.c_str(), int32_t(call.Number(2)));
}

// ShowControl (733): u32 kind, u32 value, str text, str text2 (the kernel's listing takes neither text).
int32_t ShowControl(ZdbsCall& call) {
    const std::string text = ZdbsText(call, 2, ZC_STR_ITEM_MAX, "first text");
    const std::string text2 = ZdbsText(call, 3, ZC_STR_ITEM_MAX, "second text");
    return ZdbShowControl(int32_t(call.Number(0)), int32_t(call.Number(1)), text.c_str(), text2.c_str());
}

// NextControl (735): -> u32 control, the control the kernel keeps for its listing (the same each time).
int32_t NextControl(ZdbsCall& call) {
    ZdbHandle control = 0;
    const int32_t rc = ZdbNextControl(&control);
    if (rc & 1) call.PutU32(ZdbsWireHandle(control));
    return rc;
}

const ZdbsHandlerEntry kHandlers[] = {
    {701, ZdbsGuarded<LoadHit>},
    {702, ZdbsGuarded<DeleteRecordControl>},
    {703, ZdbsGuarded<CreateRecordControl>},
    {704, ZdbsGuarded<EraseRecordControl>},
    {705, ZdbsGuarded<GetRecordInBase>},
    {706, ZdbsGuarded<PutRecord>},
    {707, ZdbsGuarded<LoadHit>},
    {710, ZdbsGuarded<DeleteRecordInBase>},
    {720, ZdbsGuarded<SetBase>},
    {733, ZdbsGuarded<ShowControl>},
    {735, ZdbsGuarded<NextControl>},
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsRecordHandlers() {
    return kHandlers;
}
