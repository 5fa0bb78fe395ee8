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
#include "zfxbase64.h"
#include "zfxruntime.h"
#include "zsqlfilter.h"
#include "zsqltypes.h"
#include "zsqlnodes.h"
#include "zsqllimits.h"

namespace {

constexpr const char kGetSource[] = "ZSQLFilter::getObject";
constexpr const char kGetTypeSource[] = "SQLFilter::getObject";

// The kernel's answer to a paragraph count that stands for one paragraph.
constexpr int32_t kOneParagraph = 3170;

// Gives 0 to 15 for one hexadecimal digit of either case and -1 for any other character; the
// caller uses -2 on its own to mark a missing low digit, so the two cases stay apart.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal number read as the C library reads "%d": leading blanks, a sign, digits; 0 when there are no
// digits. Out-of-range values saturate.
int DecimalValue(const std::string& text) {
    // strtoll stops at the first character that is not part of the number, so "12abc" gives 12 and
    // "" or "x" gives 0; "99999999999" saturates to 2147483647.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (value < -0x7FFFFFFFLL - 1) return -0x7FFFFFFF - 1;
    return static_cast<int>(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// GET OBJECT

bool ZSQLFilter::ExecuteGetObject(ZSQLStmtGetObject* statement) {
    FilterData* record = getContext();
    // Bit 0 of blockSize set asks for the raw value with no Object document; a call with no record
    // always gets the document.
    const bool useXml = record == nullptr || (record->blockSize & 1) == 0;
    CStringBuffer key(256);
    statement->GetText(key);

    // The refusals of a key that names nothing: Fault code 0, status 0.
    auto refuse = [&](const CStringBuffer& text) {
        SetStatus(0);
        WriteFault(0, text.c_str(), text.length(), kGetSource, "validation");
        return false;
    };
    auto invalidKey = [&]() {
        CStringBuffer text(512);
        text.format("Invalid fetch key \"%s\"", key.c_str());
        return refuse(text);
    };

    // table-rid-part-field, the table as two hexadecimal digits per byte.
    const std::string k(key.c_str(), static_cast<size_t>(key.length()));
    size_t dash1 = k.find('-');
    if (dash1 == std::string::npos) return invalidKey();
    std::string table;
    // Two digits make one byte, so "4142" gives "AB"; an odd count leaves a last lone digit that
    // becomes a byte of its own value ("414" gives "A" and byte 4). A key that starts with "-"
    // gives an empty table name here.
    for (size_t i = 0; i < dash1; i += 2) {
        int hi = HexDigit(k[i]);
        int lo = i + 1 < dash1 ? HexDigit(k[i + 1]) : -2;
        if (hi < 0 || lo == -1) return invalidKey();
        table.push_back(static_cast<char>(lo == -2 ? hi : hi * 16 + lo));
    }
    // A decoded zero byte ("00") is refused because the kernel gets the name as a C string and
    // would see it cut short there.
    if (static_cast<int>(table.size()) > zsqllimits::kMaxTableName || table.find('\0') != std::string::npos)
        return invalidKey();
    logDebug(kGetSource, "Database name is \"%s\"\n", table.c_str());

    size_t dash2 = k.find('-', dash1 + 1);
    if (dash2 == std::string::npos) return invalidKey();
    // "4142-12-0-3" gives rid 12, part 0 and field 3; a rid that is not a number reads as 0 and is
    // refused as "Invalid record id (0)".
    int rid = DecimalValue(k.substr(dash1 + 1, dash2 - dash1 - 1));
    logDebug(kGetSource, "Record ID is %d\n", rid);
    if (rid < 1) {
        CStringBuffer text(64);
        text.format("Invalid record id (%d)", rid);
        return refuse(text);
    }

    size_t dash3 = k.find('-', dash2 + 1);
    if (dash3 == std::string::npos) return invalidKey();
    int part = DecimalValue(k.substr(dash2 + 1, dash3 - dash2 - 1));
    // field is passed by address to ZdbCheckField, so the later messages print whatever value it
    // holds after that call.
    int32_t field = DecimalValue(k.substr(dash3 + 1));
    logDebug(kGetSource, "Part record number is %d\n", part);
    logDebug(kGetSource, "Field number is %d\n", field);

    if (!TableExists(table.c_str())) {
        ReportError(GetStatus(), kGetSource, "ZdbSetBase");
        return false;
    }
    ZarnControl control;
    if (!CreateControl(control.put(), table.c_str(), ZDB_MODE_READ)) return false;
    ZarnCursor cursor;
    auto kernelFault = [&](int32_t rc, const char* operation) {
        ReportError(rc, kGetSource, operation);
        return false;
    };

    int32_t rc = ZdbGetRecordInBase(control.get(), rid);
    if (!Ok(rc)) return kernelFault(rc, "ZdbGetRecordInBase");
    char name[ZDB_FIELD_NAME_BUFFER] = {};
    int32_t type = 0;
    int32_t flags = 0;
    rc = ZdbCheckField(control.get(), name, &field, &type, &flags);
    if (!Ok(rc)) return kernelFault(rc, "ZdbCheckField");
    // The name buffer is terminated again in case the kernel filled it to the last byte.
    name[sizeof name - 1] = '\0';

    // Only STRING fields (reported as LONG VARBINARY) and TEXT fields (reported as LONG VARCHAR)
    // are read; any other type is refused under kGetTypeSource with status 0.
    if (type != ZARN_FIELD_TEXT && type != ZARN_FIELD_STRING) {
        CStringBuffer text(512);
        text.format("Column #%d (%s, typeid=%d) does not contain an object. Valid column types are LONG "
                    "VARCHAR and LONG VARBINARY.",
                    field, name, type);
        SetStatus(0);
        WriteFault(0, text.c_str(), text.length(), kGetTypeSource, "validation");
        return false;
    }
    logDebug(kGetSource, "Column info: type=%d, flags=%d, fieldno=%d\n", type, flags, field);
    // In the document a binary value is always base64; a text value is base64 only when its field
    // carries the UTF-8 flag; the raw reply is never encoded.
    const bool base64 =
        useXml && (type == ZARN_FIELD_STRING || (type == ZARN_FIELD_TEXT && (flags & ZARN_FLAG_UTF8) != 0));

    // The part number counts only for a field flagged as having parts and only from 1 up; part 0
    // or any other field reads without choosing a part.
    if ((flags & ZARN_FLAG_PART) != 0 && part >= 1) {
        rc = ZdbSetRecordPart(cursor.ptr(), control.get(), part);
        if (!Ok(rc)) return kernelFault(rc, "ZdbSetRecordPart");
    }
    rc = ZdbSetCursor(cursor.ptr(), control.get(), field, 0, 0);
    if (!Ok(rc)) return kernelFault(rc, "ZdbSetCursor");

    CStringBuffer reply(8192);
    if (useXml) {
        AppendXmlDeclaration(reply);
        reply.append("<Object fetchKey=\"", -1);
        AppendXmlAttribute(reply, key.c_str(), key.length());
        reply.append("\" type=\"", -1);
        reply.append(
            zsqlType(type == ZARN_FIELD_STRING ? ZSQLTypeId::LongVarbinary : ZSQLTypeId::LongVarchar).sqlName,
            -1);
        reply.append("\"", -1);
        if (base64) reply.append(" encoding=\"base64\"", -1);
    }
    logDebug(kGetSource, "Processing info: usexml=%d base64=%d\n", useXml ? 1 : 0, base64 ? 1 : 0);

    // kind is the short description copied into the record's text field at the end: "STRING\n", or
    // "TEXT\n" followed by the reply encoding.
    const char* kind;
    CStringBuffer textKind(64);
    if (type == ZARN_FIELD_STRING) {
        int32_t size = 0;
        rc = ZdbGetBlobSize(cursor.get(), &size);
        if (!Ok(rc)) return kernelFault(rc, "ZdbGetBlobSize");
        logInfo(kGetSource, "Getting %d-byte binary object.\n", size);
        // An empty binary value closes the element as " />"; in raw mode the reply stays empty.
        if (size < 1) {
            if (useXml) reply.append(" />\r\n", -1);
        } else {
            if (useXml) reply.append(">", -1);
            std::vector<char> bytes(static_cast<size_t>(size) + 10);
            int32_t got = size;
            rc = ZdbGetBlobBlock(cursor.get(), 1, size, bytes.data(), &got);
            // When the block read fails or reports a count outside 0..size, nothing is appended,
            // yet the element is still closed and the call still ends with kStatusDone.
            if (Ok(rc) && got >= 0 && got <= size) {
                if (useXml) {
                    char* coded = nullptr;
                    // base64Encode hands back a buffer that must be freed with zfxFree; when it
                    // returns none, nothing is appended.
                    int n = base64Encode(bytes.data(), got, &coded);
                    if (coded != nullptr) {
                        reply.append(coded, n);
                        zfxFree(coded);
                    }
                } else {
                    reply.append(bytes.data(), got);
                }
            }
            if (useXml) reply.append("</Object>\r\n", -1);
        }
        kind = "STRING\n";
    } else {
        int32_t count = 0;
        // With bit 24 set the paragraph count is taken from the flags themselves, the bits from 24
        // up: flags 0x03000000 gives 3 with no kernel call.
        if ((flags & (1 << 24)) != 0) {
            count = flags / 16777216;
        } else {
            rc = ZdbParaCount(cursor.get(), &count);
            if (rc == kOneParagraph) {
                count = 1;
            } else if (!Ok(rc)) {
                return kernelFault(rc, "ZdbParaCount");
            }
        }
        logDebug(kGetSource, "Number of paragraphs in TEXT field: %d\n", count);
        // An empty text value: a plain document marks it null="true", a base64 one only closes the
        // element, and raw mode writes nothing.
        if (count < 1) {
            if (useXml) {
                if (!base64) reply.append(" null=\"true\"", -1);
                reply.append(" />\r\n", -1);
            }
        } else {
            if (useXml) {
                reply.append(">", -1);
                if (!base64) reply.append("<P>", -1);
            }
            CStringBuffer collected(8192);
            std::vector<char> line(zsqllimits::kTextLineRoom);
            // The loop ends only when ZdbGetLine returns a result that is not Ok.
            for (;;) {
                int32_t length = zsqllimits::kTextLineRoom;
                rc = ZdbGetLine(cursor.get(), line.data(), &length, zsqllimits::kTextLineRoom);
                if (!Ok(rc)) break;
                if (length < 0) length = 0;
                if (length > zsqllimits::kTextLineRoom - 1) length = zsqllimits::kTextLineRoom - 1;
                logDebug(kGetSource, "TEXT line length: %d\n", length);
                // A line that fills the room (length equal to kTextLineRoom - 1) is a piece of a
                // longer paragraph, so no line break follows it and the next piece joins on.
                const bool lineEnd = length + 1 < zsqllimits::kTextLineRoom;
                // Base64 text is gathered whole first so that it is converted to UTF-8 and encoded
                // in one piece.
                if (base64) {
                    collected.append(line.data(), length);
                    if (lineEnd) collected.append("\r\n", -1);
                } else if (length > 0) {
                    if (useXml) {
                        AppendXmlEscaped(reply, line.data(), length);
                    } else if (!ConvertToUtf8(reply, line.data(), length, true)) {
                        reply.append(line.data(), length);
                    }
                    if (lineEnd) reply.append("\r\n", -1);
                } else {
                    // An empty line ends a paragraph: the document closes the <P> and opens the
                    // next one, and raw mode writes a line break.
                    reply.append(useXml ? "</P><P>" : "\r\n", -1);
                }
            }
            if (base64) {
                CStringBuffer utf8(8192);
                // When the conversion fails, the gathered bytes are encoded as they are.
                if (!ConvertToUtf8(utf8, collected.c_str(), collected.length(), false))
                    utf8.assign(collected);
                logDebug(kGetSource, "Base64-encoding %d-character TEXT value (got %d bytes)\n",
                         collected.length(), utf8.length());
                char* coded = nullptr;
                int n = base64Encode(utf8.c_str(), utf8.length(), &coded);
                if (coded != nullptr) {
                    reply.append(coded, n);
                    zfxFree(coded);
                }
            }
            if (useXml) {
                if (!base64) reply.append("</P>", -1);
                reply.append("</Object>\r\n", -1);
            }
        }
        CStringBuffer encoding(64);
        GetReplyEncoding(encoding);
        textKind.format("TEXT\n%s", encoding.c_str());
        kind = textKind.c_str();
    }

    const int kindLength = static_cast<int>(std::strlen(kind));
    // The kind is copied only when the text field holds it and its terminator: "STRING\n" is 7
    // characters, so textLength must be at least 8, and it becomes 8.
    if (record != nullptr && record->text != nullptr && record->textLength > kindLength) {
        std::memcpy(record->text, kind, static_cast<size_t>(kindLength) + 1);
        record->textLength = kindLength + 1;
    }
    SetReplyData(reply);
    SetStatus(kStatusDone);
    return true;
}
