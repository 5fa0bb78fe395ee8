// GET OBJECT: the value of one LONG VARCHAR or LONG VARBINARY field of one record, named by a fetch key
// (table-rid-part-field, the table as two hexadecimal digits per byte), as an Object document or as raw
// bytes. The statement GET OBJECT = 'key' and the entry point sqlgetobject both end here. The record control
// and the cursor are released on every way out.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zsqlfetchkey.h"
#include "zfxbase64.h"
#include "zfxruntime.h"
#include "zsqlobjects.h"
#include "zsqltypes.h"
#include "zsqlnodes.h"
#include "zsqllimits.h"
#include "zsqlvalidation.h"

namespace {

constexpr const char kGetSource[] = "ZSQLFilter::getObject";
constexpr const char kGetTypeSource[] = "SQLFilter::getObject";

// The kernel's answer to a paragraph count that stands for one paragraph.
constexpr int32_t kOneParagraph = 3170;

// The Fault of a key that names nothing: code 0, status 0.
bool Refuse(ZSQLFilter& f, const CStringBuffer& text) {
    f.SetStatus(0);
    f.Reply().WriteFault(0, text.c_str(), text.length(), kGetSource, "validation");
    return false;
}

// Reads the key; a key that names nothing gets its Fault.
bool ReadKey(ZSQLFilter& f, const CStringBuffer& key, ZSQLFetchKey& at) {
    ZSQLFetchKeyFault fault = ParseFetchKey(key.c_str(), static_cast<size_t>(key.length()), at);
    if (fault == ZSQLFetchKeyFault::Invalid) {
        CStringBuffer text(512);
        text.format("Invalid fetch key \"%s\"", key.c_str());
        return Refuse(f, text);
    }
    f.logDebug(kGetSource, "Database name is \"%s\"\n", at.table.c_str());
    f.logDebug(kGetSource, "Record ID is %d\n", at.rid);
    if (fault == ZSQLFetchKeyFault::RecordId) {
        CStringBuffer text(64);
        text.format("Invalid record id (%d)", at.rid);
        return Refuse(f, text);
    }
    f.logDebug(kGetSource, "Part record number is %d\n", at.part);
    f.logDebug(kGetSource, "Field number is %d\n", at.field);
    return true;
}

// The field an object is read from.
struct ObjectField {
    int32_t number = 0;
    int32_t type = 0;
    int32_t flags = 0;
};

// Opens the key's record, checks that its field holds an object and sets the cursor on it (in the key's
// part when the field lives in part records); a failure gets its Fault.
bool OpenObject(ZSQLFilter& f, const ZSQLFetchKey& at, ZarnControl& control, ZarnCursor& cursor,
                ObjectField& field) {
    if (!ZSQLValidation(f).TableExists(at.table.c_str())) {
        f.Kernel().ReportTableError(f.GetStatus(), at.table.c_str(), kGetSource, "ZdbSetBase");
        return false;
    }
    if (!f.Kernel().CreateControl(control.put(), at.table.c_str(), ZDB_MODE_READ)) return false;
    auto kernelFault = [&](int32_t rc, const char* operation) {
        f.Kernel().ReportError(rc, kGetSource, operation);
        return false;
    };
    int32_t rc = ZdbGetRecordInBase(control.get(), at.rid);
    if (!Ok(rc)) return kernelFault(rc, "ZdbGetRecordInBase");
    char name[ZDB_FIELD_NAME_BUFFER] = {};
    field.number = at.field;
    rc = ZdbCheckField(control.get(), name, &field.number, &field.type, &field.flags);
    if (!Ok(rc)) return kernelFault(rc, "ZdbCheckField");
    name[sizeof name - 1] = '\0';

    if (field.type != ZARN_FIELD_TEXT && field.type != ZARN_FIELD_STRING) {
        CStringBuffer text(512);
        text.format("Column #%d (%s, typeid=%d) does not contain an object. Valid column types are LONG "
                    "VARCHAR and LONG VARBINARY.",
                    field.number, name, field.type);
        f.SetStatus(0);
        f.Reply().WriteFault(0, text.c_str(), text.length(), kGetTypeSource, "validation");
        return false;
    }
    f.logDebug(kGetSource, "Column info: type=%d, flags=%d, fieldno=%d\n", field.type, field.flags,
               field.number);

    if ((field.flags & ZARN_FLAG_PART) != 0 && at.part >= 1) {
        rc = ZdbSetRecordPart(cursor.ptr(), control.get(), at.part);
        if (!Ok(rc)) return kernelFault(rc, "ZdbSetRecordPart");
    }
    rc = ZdbSetCursor(cursor.ptr(), control.get(), field.number, 0, 0);
    if (!Ok(rc)) return kernelFault(rc, "ZdbSetCursor");
    return true;
}

// Appends the base64 text of length bytes.
void AppendBase64(CStringBuffer& reply, const char* bytes, int length) {
    char* coded = nullptr;
    int n = base64Encode(bytes, length, &coded);
    if (coded != nullptr) {
        reply.append(coded, n);
        zfxFree(coded);
    }
}

// The value of a binary field: base64-coded inside the Object element, or the bytes themselves.
bool ReadBinaryObject(ZSQLFilter& f, ZdbHandle cursor, bool useXml, CStringBuffer& reply) {
    int32_t size = 0;
    int32_t rc = ZdbGetBlobSize(cursor, &size);
    if (!Ok(rc)) {
        f.Kernel().ReportError(rc, kGetSource, "ZdbGetBlobSize");
        return false;
    }
    f.logInfo(kGetSource, "Getting %d-byte binary object.\n", size);
    if (size < 1) {
        if (useXml) reply.append(" />\r\n", -1);
        return true;
    }
    if (useXml) reply.append(">", -1);
    std::vector<char> bytes(static_cast<size_t>(size) + 10);
    int32_t got = size;
    rc = ZdbGetBlobBlock(cursor, 1, size, bytes.data(), &got);
    if (Ok(rc) && got >= 0 && got <= size) {
        if (useXml)
            AppendBase64(reply, bytes.data(), got);
        else
            reply.append(bytes.data(), got);
    }
    if (useXml) reply.append("</Object>\r\n", -1);
    return true;
}

// The value of a text field, line by line: escaped in P elements, base64-coded UTF-8 (base64), or the
// lines in UTF-8.
bool ReadTextObject(ZSQLFilter& f, ZdbHandle cursor, int32_t flags, bool useXml, bool base64,
                    CStringBuffer& reply) {
    int32_t count = 0;
    if ((flags & (1 << 24)) != 0) {
        count = flags / 16777216;
    } else {
        int32_t rc = ZdbParaCount(cursor, &count);
        if (rc == kOneParagraph) {
            count = 1;
        } else if (!Ok(rc)) {
            f.Kernel().ReportError(rc, kGetSource, "ZdbParaCount");
            return false;
        }
    }
    f.logDebug(kGetSource, "Number of paragraphs in TEXT field: %d\n", count);
    if (count < 1) {
        if (useXml) {
            if (!base64) reply.append(" null=\"true\"", -1);
            reply.append(" />\r\n", -1);
        }
        return true;
    }
    if (useXml) {
        reply.append(">", -1);
        if (!base64) reply.append("<P>", -1);
    }
    CStringBuffer collected(8192);
    std::vector<char> line(zsqllimits::kTextLineRoom);
    for (;;) {
        int32_t length = zsqllimits::kTextLineRoom;
        if (!Ok(ZdbGetLine(cursor, line.data(), &length, zsqllimits::kTextLineRoom))) break;
        if (length < 0) length = 0;
        if (length > zsqllimits::kTextLineRoom - 1) length = zsqllimits::kTextLineRoom - 1;
        f.logDebug(kGetSource, "TEXT line length: %d\n", length);
        const bool lineEnd = length + 1 < zsqllimits::kTextLineRoom;
        if (base64) {
            collected.append(line.data(), length);
            if (lineEnd) collected.append("\r\n", -1);
        } else if (length > 0) {
            if (useXml) {
                f.Reply().AppendXmlEscaped(reply, line.data(), length);
            } else if (!f.Reply().ConvertToUtf8(reply, line.data(), length, true)) {
                reply.append(line.data(), length);
            }
            if (lineEnd) reply.append("\r\n", -1);
        } else {
            reply.append(useXml ? "</P><P>" : "\r\n", -1);
        }
    }
    if (base64) {
        CStringBuffer utf8(8192);
        if (!f.Reply().ConvertToUtf8(utf8, collected.c_str(), collected.length(), false))
            utf8.assign(collected);
        f.logDebug(kGetSource, "Base64-encoding %d-character TEXT value (got %d bytes)\n", collected.length(),
                   utf8.length());
        AppendBase64(reply, utf8.c_str(), utf8.length());
    }
    if (useXml) {
        if (!base64) reply.append("</P>", -1);
        reply.append("</Object>\r\n", -1);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// GET OBJECT

bool ZSQLObjects::ExecuteGetObject(ZSQLStmtGetObject* statement) {
    FilterData* record = context.getContext();
    const bool useXml = record == nullptr || (record->blockSize & 1) == 0;
    CStringBuffer key(256);
    statement->GetText(key);

    // 1. The key, 2. the record and its field.
    ZSQLFetchKey at;
    if (!ReadKey(context, key, at)) return false;
    ZarnControl control;
    ZarnCursor cursor;
    ObjectField field;
    if (!OpenObject(context, at, control, cursor, field)) return false;
    const bool binary = field.type == ZARN_FIELD_STRING;
    const bool base64 = useXml && (binary || (field.flags & ZARN_FLAG_UTF8) != 0);

    // 3. The reply: the Object element around the value, or the value alone.
    CStringBuffer document(8192);
    if (useXml) {
        reply.AppendXmlDeclaration(document);
        document.append("<Object fetchKey=\"", -1);
        reply.AppendXmlAttribute(document, key.c_str(), key.length());
        document.append("\" type=\"", -1);
        document.append(zsqlType(binary ? ZSQLTypeId::LongVarbinary : ZSQLTypeId::LongVarchar).sqlName, -1);
        document.append("\"", -1);
        if (base64) document.append(" encoding=\"base64\"", -1);
    }
    context.logDebug(kGetSource, "Processing info: usexml=%d base64=%d\n", useXml ? 1 : 0, base64 ? 1 : 0);
    if (binary ? !ReadBinaryObject(context, cursor.get(), useXml, document)
               : !ReadTextObject(context, cursor.get(), field.flags, useXml, base64, document))
        return false;

    // 4. The kind of the value for the caller: STRING, or TEXT with the reply's encoding.
    CStringBuffer kind(64);
    if (binary) {
        kind.set("STRING\n", -1);
    } else {
        CStringBuffer encoding(64);
        reply.GetReplyEncoding(encoding);
        kind.format("TEXT\n%s", encoding.c_str());
    }
    if (record != nullptr && record->text != nullptr && record->textLength > kind.length()) {
        std::memcpy(record->text, kind.c_str(), static_cast<size_t>(kind.length()) + 1);
        record->textLength = kind.length() + 1;
    }
    reply.SetReplyData(document);
    context.SetStatus(ZSQLFilter::kStatusDone);
    return true;
}
