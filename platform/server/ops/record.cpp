// record.cpp - handlers of the record operations: record controls (the deferred release included), binding
// a control to a base, loading records by number and through a search, storing and deleting them, and
// the listing of control records. The kernel checks the session user's rights and the bases' integrity on
// every call, as it does for the engine. The other record operations (thesaurus records, record names,
// links, time stamps, variables, sorting, record information, record locks, data entry) answer
// "Operation not supported": the kernel has none of them.
#include "zdbshandlers.h"

#include "zdbsargs.h"
#include "zdbshandles.h"
#include "zdbsrtl64.h"

#include <cstring>

namespace {

using zdbs::HandleKind;
using zdbs::KernelHandle;
using zdbs::Signed;

ZdbHandle Control(const ZdbsCall& call, size_t i) {
    return KernelHandle(call.Number(i), HandleKind::Control);
}

const char kTxtNoNumbers[] = "No more record controls on this connection";

// Answers a control the kernel gave out with its wire number; a connection out of numbers refuses it
// (releasing it again when it was new).
int32_t PutControl(ZdbsCall& call, int32_t rc, ZdbHandle control, bool created) {
    if (!(rc & 1)) return rc;
    const uint32_t wire = zdbs::WireHandle(control, HandleKind::Control);
    if (!wire) {
        if (created) ZdbDeleteRecordControl(&control);
        call.SetText(kTxtNoNumbers);
        return ZDB_E_LIMIT;
    }
    call.PutU32(wire);
    return rc;
}

// Loads a hit of a search set into a control: u32 control, u32 search, u32 hit -> u32 search (the set's
// number), u32 record (its number in its base), str base.
int32_t LoadHit(ZdbsCall& call) {
    int32_t set = Signed(call, 1);
    int32_t rid = 0;
    char base[ZDB_BASE_BUFFER] = "";
    const int32_t rc = ZdbGetRecordInSearchRis(Control(call, 0), &set, Signed(call, 2), &rid, base);
    if (rc & 1) {
        call.PutU32(uint32_t(set));
        call.PutU32(uint32_t(rid));
        call.PutStr(std::string(base, strnlen(base, sizeof base)));
    }
    return rc;
}

// DeleteRecordControl (702): u32 control. Sent deferred; its reply is dropped by the client.
int32_t DeleteRecordControl(ZdbsCall& call) {
    const ZdbHandle handle = Control(call, 0);
    ZdbHandle control = handle;
    const int32_t rc = ZdbDeleteRecordControl(&control);
    if (rc & 1) zdbs::DropHandle(handle);
    return rc;
}

// CreateRecordControl (703): -> u32 control.
int32_t CreateRecordControl(ZdbsCall& call) {
    ZdbHandle control = 0;
    const int32_t rc = ZdbCreateRecordControl(&control);
    return PutControl(call, rc, control, true);
}

// EraseRecordControl (704): u32 control.
int32_t EraseRecordControl(ZdbsCall& call) {
    return ZdbEraseRecordControl(Control(call, 0));
}

// GetRecordInBase (705): u32 control, u32 record.
int32_t GetRecordInBase(ZdbsCall& call) {
    return ZdbGetRecordInBase(Control(call, 0), Signed(call, 1));
}

// PutRecord (706): u32 control -> u32 record.
int32_t PutRecord(ZdbsCall& call) {
    int32_t rid = 0;
    const int32_t rc = ZdbPutRecord(Control(call, 0), &rid);
    if (rc & 1) call.PutU32(uint32_t(rid));
    return rc;
}

// DeleteRecordInBase (710): u32 control.
int32_t DeleteRecordInBase(ZdbsCall& call) {
    return ZdbDeleteRecordInBase(Control(call, 0));
}

// SetBase (720): u32 control, str base, u32 access.
int32_t SetBase(ZdbsCall& call) {
    int32_t rc = 0;
    if (!zdbs::CText(call, 1, rc)) return rc;
    return ZdbSetBase(Control(call, 0), call.Text(1).c_str(), Signed(call, 2));
}

// ShowControl (733): u32 kind, u32 value, str text, str text2.
int32_t ShowControl(ZdbsCall& call) {
    int32_t rc = 0;
    if (!zdbs::CText(call, 2, rc) || !zdbs::CText(call, 3, rc)) return rc;
    return ZdbShowControl(Signed(call, 0), Signed(call, 1), call.Text(2).c_str(), call.Text(3).c_str());
}

// NextControl (735): -> u32 control, the control the kernel keeps for its listing (the same each time).
int32_t NextControl(ZdbsCall& call) {
    ZdbHandle control = 0;
    const int32_t rc = ZdbNextControl(&control);
    return PutControl(call, rc, control, false);
}

const ZdbsHandlerEntry kHandlers[] = {
    // GetRecordInSearch and GetRecordInSearchRis (701, 707) both take the hit's number and give back
    // the record's number in its base.
    {701, LoadHit},
    {702, DeleteRecordControl},
    {703, CreateRecordControl},
    {704, EraseRecordControl},
    {705, GetRecordInBase},
    {706, PutRecord},
    {707, LoadHit},
    {710, DeleteRecordInBase},
    {720, SetBase},
    {733, ShowControl},
    {735, NextControl},
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsRecordHandlers() {
    return kHandlers;
}
