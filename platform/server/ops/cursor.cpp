// cursor.cpp - handlers of the cursor, item and part operations: cursors on a field of a loaded record,
// reading and writing items and lines, counts, field checks, the part records and the parts a search hit.
// The kernel checks the user's rights field by field. Byte results honour the capacity the request
// names: an item longer than it is refused ("The output buffer is too small"), never cut; a line longer
// than it comes in pieces. The other operations of the family (hit words, cursor and item descriptions,
// symbol and data checks, named parts) answer "Operation not supported": the kernel has none of them.
#include "zdbshandlers.h"

#include "zdbsargs.h"
#include "zdbshandles.h"
#include "zdbsrtl64.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zdbs::HandleKind;
using zdbs::KernelHandle;
using zdbs::Signed;

const char kTxtNoNumbers[] = "No more cursors on this connection";

ZdbHandle Control(const ZdbsCall& call, size_t i) {
    return KernelHandle(call.Number(i), HandleKind::Control);
}
ZdbHandle Cursor(const ZdbsCall& call, size_t i) {
    return KernelHandle(call.Number(i), HandleKind::Cursor);
}

// The cursor a positioning call set (new or moved to the control) as its wire number.
int32_t PutCursor(ZdbsCall& call, int32_t rc, ZdbHandle cursor, ZdbHandle control, bool created) {
    if (!(rc & 1)) return rc;
    const uint32_t wire = zdbs::WireHandle(cursor, HandleKind::Cursor, control);
    if (!wire) {
        if (created) ZdbDeleteCursor(&cursor);
        call.SetText(kTxtNoNumbers);
        return ZDB_E_LIMIT;
    }
    call.PutU32(wire);
    return rc;
}

// SetCursor (711): u32 cursor (0: a new one), u32 control, u32 field, u32 paragraph, u32 item -> u32 cursor.
int32_t SetCursor(ZdbsCall& call) {
    ZdbHandle cursor = Cursor(call, 0);
    const bool created = cursor == 0;
    const ZdbHandle control = Control(call, 1);
    const int32_t rc = ZdbSetCursor(&cursor, control, Signed(call, 2), Signed(call, 3), Signed(call, 4));
    return PutCursor(call, rc, cursor, control, created);
}

// SetRecordPart (713): u32 cursor (0: a new one), u32 control, u32 part -> u32 cursor.
int32_t SetRecordPart(ZdbsCall& call) {
    ZdbHandle cursor = Cursor(call, 0);
    const bool created = cursor == 0;
    const ZdbHandle control = Control(call, 1);
    const int32_t rc = ZdbSetRecordPart(&cursor, control, Signed(call, 2));
    return PutCursor(call, rc, cursor, control, created);
}

// DeleteCursor (747): u32 cursor -> u32 cursor (0).
int32_t DeleteCursor(ZdbsCall& call) {
    const ZdbHandle handle = Cursor(call, 0);
    ZdbHandle cursor = handle;
    const int32_t rc = ZdbDeleteCursor(&cursor);
    if (rc & 1) {
        zdbs::DropHandle(handle);
        call.PutU32(0);
    }
    return rc;
}

// A reader of the value at a cursor into a buffer of room bytes (terminator included).
using Reader = int32_t (*)(ZdbHandle cursor, char* buffer, int32_t room, int32_t* length);

// u32 cursor, u16 capacity -> str value of at most capacity bytes.
int32_t ReadValue(ZdbsCall& call, Reader read) {
    const int32_t room = int32_t(call.Number(1)) + 1;
    std::vector<char> buffer(size_t(room), '\0');
    int32_t length = room;
    const int32_t rc = read(Cursor(call, 0), buffer.data(), room, &length);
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

int32_t Length(const ZdbsCall& call, size_t i) {
    return int32_t(call.Text(i).size());
}

// PutLine (716), InsertItem (718), ReplaceItem (719): u32 cursor, str data.
int32_t PutLine(ZdbsCall& call) {
    return ZdbPutLine(Cursor(call, 0), call.Text(1).data(), Length(call, 1));
}
int32_t InsertItem(ZdbsCall& call) {
    return ZdbInsertItem(Cursor(call, 0), call.Text(1).data(), Length(call, 1));
}
int32_t ReplaceItem(ZdbsCall& call) {
    return ZdbReplaceItem(Cursor(call, 0), call.Text(1).data(), Length(call, 1));
}

// DeleteItem (717): u32 cursor.
int32_t DeleteItem(ZdbsCall& call) {
    return ZdbDeleteItem(Cursor(call, 0));
}

// CheckField (726): u32 control, str name (empty: by number), u32 field -> str name, u32 field, u32 type,
// u32 flags.
int32_t CheckField(ZdbsCall& call) {
    int32_t rc = 0;
    if (!zdbs::CText(call, 1, rc)) return rc;
    char name[ZDB_FIELD_NAME_BUFFER] = "";
    const std::string& sent = call.Text(1);
    // A name too long to fit is too long to be a field's name; what fits is enough for the refusal.
    std::memcpy(name, sent.data(), std::min(sent.size(), sizeof name - 1));
    int32_t field = Signed(call, 2), type = 0, flags = 0;
    rc = ZdbCheckField(Control(call, 0), name, &field, &type, &flags);
    if (rc & 1) {
        call.PutStr(std::string(name, strnlen(name, sizeof name)));
        call.PutU32(uint32_t(field));
        call.PutU32(uint32_t(type));
        call.PutU32(uint32_t(flags));
    }
    return rc;
}

// PartCount (752): u32 control -> u32 count.
int32_t PartCount(ZdbsCall& call) {
    int32_t count = 0;
    const int32_t rc = ZdbPartCount(Control(call, 0), &count);
    if (rc & 1) call.PutU32(uint32_t(count));
    return rc;
}

// ParaCount (753), ItemCount (754): u32 cursor -> u32 count.
int32_t ParaCount(ZdbsCall& call) {
    int32_t count = 0;
    const int32_t rc = ZdbParaCount(Cursor(call, 0), &count);
    if (rc & 1) call.PutU32(uint32_t(count));
    return rc;
}
int32_t ItemCount(ZdbsCall& call) {
    int32_t count = 0;
    const int32_t rc = ZdbItemCount(Cursor(call, 0), &count);
    if (rc & 1) call.PutU32(uint32_t(count));
    return rc;
}

// HitParts (756): u32 control -> u32 hits, u32 parts, u32 last hit part.
int32_t HitParts(ZdbsCall& call) {
    int32_t hits = 0, parts = 0, last = 0;
    const int32_t rc = ZdbHitParts(Control(call, 0), &hits, &parts, &last);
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
    const int32_t rc = ZdbGetHitPart(Control(call, 0), Signed(call, 1), &part);
    if (rc & 1) call.PutU32(uint32_t(part));
    return rc;
}

const ZdbsHandlerEntry kHandlers[] = {
    {711, SetCursor},   {713, SetRecordPart}, {714, GetItem},      {715, GetLine},
    {716, PutLine},     {717, DeleteItem},    {718, InsertItem},   {719, ReplaceItem},
    {722, GetNextItem}, {726, CheckField},    {747, DeleteCursor}, {752, PartCount},
    {753, ParaCount},   {754, ItemCount},     {756, HitParts},     {757, GetHitPart},
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsCursorHandlers() {
    return kHandlers;
}
