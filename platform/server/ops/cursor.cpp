// cursor.cpp - handlers of the cursor, item and part operations: cursors on a field of a loaded record,
// reading and writing items and lines, counts, field checks, the part records and the parts a search hit.
// The kernel checks the user's rights field by field. Byte results honour the capacity the request
// names: an item longer than it is refused ("The output buffer is too small."), never cut; a line longer
// than it comes in pieces. The other operations of the family (hit words, cursor and item descriptions,
// symbol and data checks, named parts) answer "Operation not supported": the kernel has none of them.
#include "zdbshandlers.h"

#include "zdbsargs.h"
#include "zdbsrtl64.h"

#include <string>
#include <vector>

namespace {

int32_t PutCursor(ZdbsCall& call, int32_t rc, ZdbHandle cursor) {
    if (rc & 1) call.PutU32(ZdbsWireHandle(cursor));
    return rc;
}

// SetCursor: a cursor (0: a new one) on an item of a field's paragraph of a control's record.
int32_t SetCursor(ZdbsCall& call) {
    const ZdbsIn<zop::row::SetCursor> in(call);
    ZdbHandle cursor = ZdbsKernelHandle(in.Number<"cursor">());
    const int32_t rc =
        ZdbSetCursor(&cursor, ZdbsKernelHandle(in.Number<"control">()), int32_t(in.Number<"field">()),
                     int32_t(in.Number<"paragraph">()), int32_t(in.Number<"item">()));
    return PutCursor(call, rc, cursor);
}

// SetRecordPart: a cursor (0: a new one) on a part of a control's record.
int32_t SetRecordPart(ZdbsCall& call) {
    const ZdbsIn<zop::row::SetRecordPart> in(call);
    ZdbHandle cursor = ZdbsKernelHandle(in.Number<"cursor">());
    const int32_t rc =
        ZdbSetRecordPart(&cursor, ZdbsKernelHandle(in.Number<"control">()), int32_t(in.Number<"part">()));
    return PutCursor(call, rc, cursor);
}

// DeleteCursor: answers the cursor's number cleared (0).
int32_t DeleteCursor(ZdbsCall& call) {
    const ZdbsIn<zop::row::DeleteCursor> in(call);
    ZdbHandle cursor = ZdbsKernelHandle(in.Number<"cursor">());
    return PutCursor(call, ZdbDeleteCursor(&cursor), cursor);
}

// A reader of the value at a cursor into a buffer of room bytes (terminator included).
using Reader = int32_t (*)(ZdbHandle cursor, char* buffer, int32_t room, int32_t* length);

// Answers the value at a cursor in at most capacity bytes.
int32_t ReadValue(ZdbsCall& call, ZdbHandle cursor, uint32_t capacity, Reader read) {
    const int32_t room = int32_t(capacity) + 1;
    std::vector<char> buffer(size_t(room), '\0');
    int32_t length = room;
    const int32_t rc = read(cursor, buffer.data(), room, &length);
    if (rc & 1) call.PutStr(std::string(buffer.data(), size_t(length)));
    return rc;
}

// GetItem, GetNextItem: the whole item or nothing.
int32_t GetItem(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetItem> in(call);
    return ReadValue(call, ZdbsKernelHandle(in.Number<"cursor">()), in.Number<"size">(),
                     [](ZdbHandle cursor, char* buffer, int32_t, int32_t* length) {
                         return ZdbGetItem(cursor, buffer, length);
                     });
}
int32_t GetNextItem(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetNextItem> in(call);
    return ReadValue(call, ZdbsKernelHandle(in.Number<"cursor">()), in.Number<"size">(),
                     [](ZdbHandle cursor, char* buffer, int32_t, int32_t* length) {
                         return ZdbGetNextItem(cursor, buffer, length);
                     });
}

// GetLine: the next line, or the next piece of a line longer than the capacity.
int32_t GetLine(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetLine> in(call);
    return ReadValue(call, ZdbsKernelHandle(in.Number<"cursor">()), in.Number<"size">(),
                     [](ZdbHandle cursor, char* buffer, int32_t room, int32_t* length) {
                         return ZdbGetLine(cursor, buffer, length, room);
                     });
}

// PutLine, InsertItem, ReplaceItem: data of any bytes at a cursor.
using Writer = int32_t (*)(ZdbHandle cursor, const char* data, int32_t length);
template <class Row, Writer write> int32_t WriteValue(ZdbsCall& call) {
    const ZdbsIn<Row> in(call);
    const std::string& data = in.template Text<"data">();
    return write(ZdbsKernelHandle(in.template Number<"cursor">()), data.data(), int32_t(data.size()));
}

int32_t DeleteItem(ZdbsCall& call) {
    const ZdbsIn<zop::row::DeleteItem> in(call);
    return ZdbDeleteItem(ZdbsKernelHandle(in.Number<"cursor">()));
}

// CheckField: a field of a control's record by name (empty: by number): its name, number, type and flags.
int32_t CheckField(ZdbsCall& call) {
    const ZdbsIn<zop::row::CheckField> in(call);
    char name[ZDB_FIELD_NAME_BUFFER] = "";
    ZdbsField(call, in.Index<"name">(), name, ZDB_MAX_FIELD_NAME + 1, "field name", ZDB_E_NAME_LONG);
    int32_t field = int32_t(in.Number<"field">()), type = 0, flags = 0;
    const int32_t rc = ZdbCheckField(ZdbsKernelHandle(in.Number<"control">()), name, &field, &type, &flags);
    if (rc & 1) {
        call.PutStr(ZdbsFieldText(name, sizeof name));
        call.PutU32(uint32_t(field));
        call.PutU32(uint32_t(type));
        call.PutU32(uint32_t(flags));
    }
    return rc;
}

// A count of a control or a cursor, answered when the kernel gave one.
using Counter = int32_t (*)(ZdbHandle handle, int32_t* count);
int32_t AnswerCount(ZdbsCall& call, ZdbHandle handle, Counter count) {
    int32_t n = 0;
    const int32_t rc = count(handle, &n);
    if (rc & 1) call.PutU32(uint32_t(n));
    return rc;
}

int32_t PartCount(ZdbsCall& call) {
    const ZdbsIn<zop::row::PartCount> in(call);
    return AnswerCount(call, ZdbsKernelHandle(in.Number<"control">()), ZdbPartCount);
}
int32_t ParaCount(ZdbsCall& call) {
    const ZdbsIn<zop::row::ParaCount> in(call);
    return AnswerCount(call, ZdbsKernelHandle(in.Number<"cursor">()), ZdbParaCount);
}
int32_t ItemCount(ZdbsCall& call) {
    const ZdbsIn<zop::row::ItemCount> in(call);
    return AnswerCount(call, ZdbsKernelHandle(in.Number<"cursor">()), ZdbItemCount);
}

// HitParts: a control's search hits, its parts and its last hit part.
int32_t HitParts(ZdbsCall& call) {
    const ZdbsIn<zop::row::HitParts> in(call);
    int32_t hits = 0, parts = 0, last = 0;
    const int32_t rc = ZdbHitParts(ZdbsKernelHandle(in.Number<"control">()), &hits, &parts, &last);
    if (rc & 1) {
        call.PutU32(uint32_t(hits));
        call.PutU32(uint32_t(parts));
        call.PutU32(uint32_t(last));
    }
    return rc;
}

// GetHitPart: the part of a control's hit of an index.
int32_t GetHitPart(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetHitPart> in(call);
    int32_t part = 0;
    const int32_t rc =
        ZdbGetHitPart(ZdbsKernelHandle(in.Number<"control">()), int32_t(in.Number<"index">()), &part);
    if (rc & 1) call.PutU32(uint32_t(part));
    return rc;
}

const ZdbsHandlerEntry kHandlers[] = {
    ZDBS_SERVE(SetCursor),
    ZDBS_SERVE(SetRecordPart),
    ZDBS_SERVE(GetItem),
    ZDBS_SERVE(GetLine),
    ZDBS_SERVE_AS(PutLine, WriteValue<zop::row::PutLine, ZdbPutLine>),
    ZDBS_SERVE(DeleteItem),
    ZDBS_SERVE_AS(InsertItem, WriteValue<zop::row::InsertItem, ZdbInsertItem>),
    ZDBS_SERVE_AS(ReplaceItem, WriteValue<zop::row::ReplaceItem, ZdbReplaceItem>),
    ZDBS_SERVE(GetNextItem),
    ZDBS_SERVE(CheckField),
    ZDBS_SERVE(DeleteCursor),
    ZDBS_SERVE(PartCount),
    ZDBS_SERVE(ParaCount),
    ZDBS_SERVE(ItemCount),
    ZDBS_SERVE(HitParts),
    ZDBS_SERVE(GetHitPart),
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsCursorHandlers() {
    return kHandlers;
}
