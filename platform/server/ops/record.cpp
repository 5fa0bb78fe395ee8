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

// Loads a hit of a search set (0: the current set) into a control and answers the set's number, the
// record's number in its base and the base. GetRecordInSearch and GetRecordInSearchRis alike.
template <class Row> int32_t LoadHit(ZdbsCall& call) {
    const ZdbsIn<Row> in(call);
    int32_t set = int32_t(in.template Number<"search">());
    int32_t rid = 0;
    char base[ZDB_BASE_BUFFER] = "";
    const int32_t rc = ZdbGetRecordInSearchRis(ZdbsKernelHandle(in.template Number<"control">()), &set,
                                               int32_t(in.template Number<"record">()), &rid, base);
    if (rc & 1) {
        call.PutU32(uint32_t(set));
        call.PutU32(uint32_t(rid));
        call.PutStr(ZdbsFieldText(base, sizeof base));
    }
    return rc;
}

// DeleteRecordControl: sent deferred; the client drops its reply.
int32_t DeleteRecordControl(ZdbsCall& call) {
    const ZdbsIn<zop::row::DeleteRecordControl> in(call);
    ZdbHandle control = ZdbsKernelHandle(in.Number<"control">());
    return ZdbDeleteRecordControl(&control);
}

int32_t CreateRecordControl(ZdbsCall& call) {
    ZdbHandle control = 0;
    const int32_t rc = ZdbCreateRecordControl(&control);
    if (rc & 1) call.PutU32(ZdbsWireHandle(control));
    return rc;
}

int32_t EraseRecordControl(ZdbsCall& call) {
    const ZdbsIn<zop::row::EraseRecordControl> in(call);
    return ZdbEraseRecordControl(ZdbsKernelHandle(in.Number<"control">()));
}

int32_t GetRecordInBase(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetRecordInBase> in(call);
    return ZdbGetRecordInBase(ZdbsKernelHandle(in.Number<"control">()), int32_t(in.Number<"record">()));
}

int32_t PutRecord(ZdbsCall& call) {
    const ZdbsIn<zop::row::PutRecord> in(call);
    int32_t rid = 0;
    const int32_t rc = ZdbPutRecord(ZdbsKernelHandle(in.Number<"control">()), &rid);
    if (rc & 1) call.PutU32(uint32_t(rid));
    return rc;
}

int32_t DeleteRecordInBase(ZdbsCall& call) {
    const ZdbsIn<zop::row::DeleteRecordInBase> in(call);
    return ZdbDeleteRecordInBase(ZdbsKernelHandle(in.Number<"control">()));
}

// SetBase: binds a control to a base for reading (access 1) or writing.
int32_t SetBase(ZdbsCall& call) {
    const ZdbsIn<zop::row::SetBase> in(call);
    const std::string base =
        ZdbsText(call, in.Index<"base">(), ZDB_MAX_BASE_NAME, "database name", ZDB_E_NAME_LONG);
    return ZdbSetBase(ZdbsKernelHandle(in.Number<"control">()), base.c_str(), int32_t(in.Number<"access">()));
}

// ShowControl: starts the kernel's listing of controls (which takes neither text).
int32_t ShowControl(ZdbsCall& call) {
    const ZdbsIn<zop::row::ShowControl> in(call);
    const std::string text = ZdbsText(call, in.Index<"text">(), ZC_STR_ITEM_MAX, "first text");
    const std::string text2 = ZdbsText(call, in.Index<"text2">(), ZC_STR_ITEM_MAX, "second text");
    return ZdbShowControl(int32_t(in.Number<"kind">()), int32_t(in.Number<"value">()), text.c_str(),
                          text2.c_str());
}

// NextControl: the control the kernel keeps for its listing (the same each time).
int32_t NextControl(ZdbsCall& call) {
    ZdbHandle control = 0;
    const int32_t rc = ZdbNextControl(&control);
    if (rc & 1) call.PutU32(ZdbsWireHandle(control));
    return rc;
}

const ZdbsHandlerEntry kHandlers[] = {
    ZDBS_SERVE_AS(GetRecordInSearch, LoadHit<zop::row::GetRecordInSearch>),
    ZDBS_SERVE(DeleteRecordControl),
    ZDBS_SERVE(CreateRecordControl),
    ZDBS_SERVE(EraseRecordControl),
    ZDBS_SERVE(GetRecordInBase),
    ZDBS_SERVE(PutRecord),
    ZDBS_SERVE_AS(GetRecordInSearchRis, LoadHit<zop::row::GetRecordInSearchRis>),
    ZDBS_SERVE(DeleteRecordInBase),
    ZDBS_SERVE(SetBase),
    ZDBS_SERVE(ShowControl),
    ZDBS_SERVE(NextControl),
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsRecordHandlers() {
    return kHandlers;
}
