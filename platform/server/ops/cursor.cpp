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

ZdbHandle Handle(const ZdbsCall& call, size_t i) {
    return ZdbsKernelHandle(call.Number(i));
}

int32_t PutCursor(ZdbsCall& call, int32_t rc, ZdbHandle cursor) {
    if (rc & 1) call.PutU32(ZdbsWireHandle(cursor));
    return rc;
}

// SetCursor (711): u32 cursor (0: a new one), u32 control, u32 field, u32 paragraph, u32 item -> u32 cursor.
int32_t SetCursor(ZdbsCall& call) {
    ZdbHandle cursor = Handle(call, 0);
    const int32_t rc = ZdbSetCursor(&cursor, Handle(call, 1), int32_t(call.Number(2)),
                                    int32_t(call.Number(3)), int32_t(call.Number(4)));
    return PutCursor(call, rc, cursor);
}

// SetRecordPart (713): u32 cursor (0: a new one), u32 control, u32 part -> u32 cursor.
int32_t SetRecordPart(ZdbsCall& call) {
    ZdbHandle cursor = Handle(call, 0);
    const int32_t rc = ZdbSetRecordPart(&cursor, Handle(call, 1), int32_t(call.Number(2)));
    return PutCursor(call, rc, cursor);
}

// DeleteCursor (747): u32 cursor -> u32 cursor (0).
int32_t DeleteCursor(ZdbsCall& call) {
    ZdbHandle cursor = Handle(call, 0);
    return PutCursor(call, ZdbDeleteCursor(&cursor), cursor);
}

// A reader of the value at a cursor into a buffer of room bytes (terminator included).
using Reader = int32_t (*)(ZdbHandle cursor, char* buffer, int32_t room, int32_t* length);

// u32 cursor, u16 capacity -> str value of at most capacity bytes.
int32_t ReadValue(ZdbsCall& call, Reader read) {
    const int32_t room = int32_t(call.Number(1)) + 1;
    std::vector<char> buffer(size_t(room), '\0');
    int32_t length = room;
    const int32_t rc = read(Handle(call, 0), buffer.data(), room, &length);
    if (rc & 1) call.PutStr(std::string(buffer.data(), size_t(length)));
    return rc;
}

// GetItem (714), GetNextItem (722): the whole item or nothing.
int32_t GetItem(ZdbsCall& call) {
    return ReadValue(call, [](ZdbHandle cursor, char* buffer, int32_t, int32_t* length) {
        return ZdbGetItem(cursor, buffer, length);
    });
}
int32_t GetNextItem(ZdbsCall& call) {
    return ReadValue(call, [](ZdbHandle cursor, char* buffer, int32_t, int32_t* length) {
        return ZdbGetNextItem(cursor, buffer, length);
    });
}

// GetLine (715): the next line, or the next piece of a line longer than the capacity.
int32_t GetLine(ZdbsCall& call) {
    return ReadValue(call, [](ZdbHandle cursor, char* buffer, int32_t room, int32_t* length) {
        return ZdbGetLine(cursor, buffer, length, room);
    });
}

// PutLine (716), InsertItem (718), ReplaceItem (719): u32 cursor, str data (any bytes).
using Writer = int32_t (*)(ZdbHandle cursor, const char* data, int32_t length);
template <Writer write> int32_t WriteValue(ZdbsCall& call) {
    const std::string& data = call.Text(1);
    return write(Handle(call, 0), data.data(), int32_t(data.size()));
}

// DeleteItem (717): u32 cursor.
int32_t DeleteItem(ZdbsCall& call) {
    return ZdbDeleteItem(Handle(call, 0));
}

// CheckField (726): u32 control, str name (empty: by number), u32 field -> str name, u32 field, u32 type,
// u32 flags.
int32_t CheckField(ZdbsCall& call) {
    char name[ZDB_FIELD_NAME_BUFFER] = "";
    ZdbsField(call, 1, name, ZDB_MAX_FIELD_NAME + 1, "field name", ZDB_E_NAME_LONG);
    int32_t field = int32_t(call.Number(2)), type = 0, flags = 0;
    const int32_t rc = ZdbCheckField(Handle(call, 0), name, &field, &type, &flags);
    if (rc & 1) {
        call.PutStr(ZdbsFieldText(name, sizeof name));
        call.PutU32(uint32_t(field));
        call.PutU32(uint32_t(type));
        call.PutU32(uint32_t(flags));
    }
    return rc;
}

// A count of a control or a cursor: u32 handle -> u32 count. PartCount (752), ParaCount (753), ItemCount
// (754).
using Counter = int32_t (*)(ZdbHandle handle, int32_t* count);
template <Counter count> int32_t Count(ZdbsCall& call) {
    int32_t n = 0;
    const int32_t rc = count(Handle(call, 0), &n);
    if (rc & 1) call.PutU32(uint32_t(n));
    return rc;
}

// HitParts (756): u32 control -> u32 hits, u32 parts, u32 last hit part.
int32_t HitParts(ZdbsCall& call) {
    int32_t hits = 0, parts = 0, last = 0;
    const int32_t rc = ZdbHitParts(Handle(call, 0), &hits, &parts, &last);
    if (rc & 1) {
        call.PutU32(uint32_t(hits));
        call.PutU32(uint32_t(parts));
        call.PutU32(uint32_t(last));
    }
    return rc;
}

// GetHitPart (757): u32 control, u32 index -> u32 part.
int32_t GetHitPart(ZdbsCall& call) {
    int32_t part = 0;
    const int32_t rc = ZdbGetHitPart(Handle(call, 0), int32_t(call.Number(1)), &part);
    if (rc & 1) call.PutU32(uint32_t(part));
    return rc;
}

const ZdbsHandlerEntry kHandlers[] = {
    {711, ZdbsGuarded<SetCursor>},
    {713, ZdbsGuarded<SetRecordPart>},
    {714, ZdbsGuarded<GetItem>},
    {715, ZdbsGuarded<GetLine>},
    {716, ZdbsGuarded<WriteValue<ZdbPutLine>>},
    {717, ZdbsGuarded<DeleteItem>},
    {718, ZdbsGuarded<WriteValue<ZdbInsertItem>>},
    {719, ZdbsGuarded<WriteValue<ZdbReplaceItem>>},
    {722, ZdbsGuarded<GetNextItem>},
    {726, ZdbsGuarded<CheckField>},
    {747, ZdbsGuarded<DeleteCursor>},
    {752, ZdbsGuarded<Count<ZdbPartCount>>},
    {753, ZdbsGuarded<Count<ZdbParaCount>>},
    {754, ZdbsGuarded<Count<ZdbItemCount>>},
    {756, ZdbsGuarded<HitParts>},
    {757, ZdbsGuarded<GetHitPart>},
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsCursorHandlers() {
    return kHandlers;
}
