// The engine's thin layer over the kernel runtime: running one CCL order on either of the kernel's order
// paths, translating three-letter command codes into the words of the current CCL shell, turning a kernel
// code into a Fault reply, writing or removing one item of one field, listing the databases, naming kernel
// field types in SQL, and opening record controls on tables and on hits of search sets. Indexing lives in
// zsqlindex.cpp.
//
// Every function keeps the kernel's convention: odd codes are success. Functions that return a code leave
// the reply alone (callers decide); those that return bool have written their Fault when they say false.
// No kernel text is ever cut into a buffer too small for it: names that do not fit are refused instead.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zarnfieldinfo.h"
#include "zarnrecord.h"
#include "zarnhandles.h"
#include "zdbsrtl64.h"
#include "zsqlexpression.h"
#include "zsqlfaultcodes.h"
#include "zsqlfaults.h"
#include "zsqlkernel.h"
#include "zsqlreply.h"
#include "zsqltypes.h"
#include "zsqllimits.h"
#include "zfxutf8.h"

namespace {

constexpr const char kSetFieldSource[] = "ZSQLFilter::SetFieldValue";
constexpr const char kRemoveFieldSource[] = "ZSQLFilter::RemoveFieldValue";
constexpr const char kRecordSource[] = "ZSQLFilter::GetRecordInSearch";
constexpr const char kCclSource[] = "ZSQLFilter::ExecuteCCL";

// Room of a command word: sixteen characters and the terminator.
constexpr int kWordSize = 17;
constexpr int kWordChars = 16;
constexpr int kKeptSymbols = 32; // more than the kernel has
// Room of the kernel message text of a Fault.
constexpr int kMessageRoom = 1024;
// Longest values of short fields, by field type: the bytes of a number, date or time, and the characters
// of a character field created without a declared length (the length its columns are described with).
// Large values (TEXT and binary STRING fields) have no limit of the engine's own: they go whole to the
// kernel, whose own limits refuse what is too big.
constexpr int kMaxNumericItem = 30;
constexpr int kMaxShortCharacters = zsqlType(ZSQLTypeId::Varchar).maxLength;
// Room of the text of one control-record item (a database name or owner).
constexpr int kControlItemRoom = 256;
// The stack area an order is formatted in first.
constexpr size_t kOrderWorkArea = 1024;

// Whether fmt's only directives are %s.
bool PlainTextsOnly(const char* fmt) {
    for (const char* p = fmt; *p != '\0'; ++p)
        if (*p == '%' && *++p != 's') return false;
    return true;
}

// Formats fmt with args into out; false when the format itself fails.
bool FormatOrder(std::vector<char>& out, const char* fmt, va_list args) {
    // The engine's orders are nearly all words and texts put together with %s: joined here without the
    // formatter, which takes longer than the rest of a short order's way to the kernel.
    if (PlainTextsOnly(fmt)) {
        // Measured first, then written into a block of that size: no growing a character at a time.
        auto join = [fmt](va_list texts, char* to) {
            size_t n = 0;
            for (const char* p = fmt; *p != '\0'; ++p) {
                if (p[0] == '%' && p[1] == 's') {
                    const char* text = va_arg(texts, const char*);
                    if (text == nullptr) text = "(null)";
                    const size_t length = std::strlen(text);
                    if (to != nullptr) std::memcpy(to + n, text, length);
                    n += length;
                    ++p;
                } else {
                    if (to != nullptr) to[n] = *p;
                    ++n;
                }
            }
            return n;
        };
        va_list copy;
        va_copy(copy, args);
        const size_t n = join(copy, nullptr);
        va_end(copy);
        out.resize(n + 1);
        va_copy(copy, args);
        join(copy, out.data());
        va_end(copy);
        out[n] = '\0';
        return true;
    }
    // Most orders fit a small work area: formatted once there; a longer one is formatted again whole.
    char work[kOrderWorkArea];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(work, sizeof work, fmt, copy);
    va_end(copy);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof work) {
        out.assign(work, work + n + 1);
        return true;
    }
    out.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    return true;
}

// Positions a new cursor on the field's item (or paragraph) at position, in part `part` when the field
// lives in part records. On failure the code is returned (the holder releases the cursor).
int32_t PositionCursor(ZSQLKernel* kernel, const char* source, ZarnCursor& cursor, ZdbHandle control,
                       const ZARNFieldInfo* field, int part, int position) {
    if ((field->getFlags() & ZARN_FLAG_PART) != 0 && part >= 1) {
        int32_t rc = ZdbSetRecordPart(cursor.ptr(), control, part);
        if (!Ok(rc)) return rc;
        kernel->Log().logDebug(source, "Using part #%d\n", part);
    }
    int32_t rc = field->getType() == ZARN_FIELD_TEXT
                     ? ZdbSetCursor(cursor.ptr(), control, field->getFieldNumber(), position, 0)
                     : ZdbSetCursor(cursor.ptr(), control, field->getFieldNumber(), 0, position);
    if (!Ok(rc)) return rc;
    kernel->Log().logDebug(source, "Cursor set to pos#%d of field #%d\n", position, field->getFieldNumber());
    return rc;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CCL orders

namespace {

// The block a thread writes its orders into, kept for its next order (a statement sends three); a call
// made while it is in use (a kernel call that comes back into the engine) writes into a block of its own,
// and a block grown past kKeptOrderRoom is given back after its order.
constexpr size_t kKeptOrderRoom = 16384;
struct KeptOrder {
    std::vector<char> block;
    bool inUse = false;
};
thread_local KeptOrder tOrder;

class OrderBlock {
public:
    OrderBlock() : thread(tOrder), kept(!thread.inUse) {
        if (kept) thread.inUse = true;
    }
    ~OrderBlock() {
        if (!kept) return;
        if (thread.block.capacity() > kKeptOrderRoom) std::vector<char>().swap(thread.block);
        thread.inUse = false;
    }
    OrderBlock(const OrderBlock&) = delete;
    OrderBlock& operator=(const OrderBlock&) = delete;
    std::vector<char>& get() { return kept ? thread.block : own; }

private:
    KeptOrder& thread; // looked up once: each use of a thread variable of a loaded module asks for it
    bool kept;
    std::vector<char> own;
};

} // namespace

int ZSQLKernel::ExecuteCCL(const char* fmt, ...) {
    OrderBlock block;
    std::vector<char>& order = block.get();
    va_list args;
    va_start(args, fmt);
    bool formatted = FormatOrder(order, fmt != nullptr ? fmt : "", args);
    va_end(args);
    if (!formatted) {
        ReportError(ZDB_E_CCL_SYNTAX, kCclSource, "format");
        return ZDB_E_CCL_SYNTAX;
    }
    int length = static_cast<int>(std::strlen(order.data()));

    // An order is never cut to fit a path: a shortened WHERE part could widen an UPDATE or a DELETE.
    int limit = hasExecuteCcl ? zsqllimits::kMaxOrder : zsqllimits::kMaxShellOrder;
    if (length > limit) {
        call.logError(kCclSource, ZDB_E_ORDER_LONG, "CCL order of %d characters exceeds the limit of %d.\n",
                      length, limit);
        ReportError(ZDB_E_ORDER_LONG, kCclSource, "ExecuteCCL");
        return ZDB_E_ORDER_LONG;
    }

    uint32_t value = 0;
    if (hasExecuteCcl) return ZdbExecuteCcl(order.data(), &value);

    // Kernels before version 340: the order travels through the shell's order record.
    ZdbShellOrder* record = nullptr;
    int32_t rc = ZdbShellDaoPtr(&record);
    if (!Ok(rc)) return rc;
    if (record == nullptr) return ZDB_E_NULL;
    record->room = zsqllimits::kShellOrderRoom;
    std::memset(record->order, 0, zsqllimits::kShellOrderRoom);
    std::memcpy(record->order, order.data(), static_cast<size_t>(length));
    rc = ZdbShellToDao(record);
    if (!Ok(rc)) return rc;
    return ZdbDaoOrder(&value);
}

int ZSQLKernel::ShellSymbol(char* word) {
    if (word == nullptr) return ZDB_E_NULL;
    // The kernel's words for its codes never change while it is loaded: each thread keeps those it was
    // given for the codes as the engine writes them (a statement asks for a dozen), and asks the kernel only
    // for a code it has not asked.
    struct KeptSymbol {
        char code[kWordSize];
        char word[kWordSize];
    };
    struct KeptSymbols {
        KeptSymbol kept[kKeptSymbols];
        int count = 0;
    };
    static thread_local KeptSymbols tSymbols;
    // The thread's copy looked up once (each use of a thread variable of a loaded module asks for it).
    KeptSymbols& symbols = tSymbols;
    KeptSymbol* const kept = symbols.kept;
    int& keptCount = symbols.count;
    char code[kWordSize] = {};
    for (int i = 0; i < kWordChars && word[i] != '\0'; i++)
        code[i] = word[i];
    // A code's last byte is always its NUL: the compare of the characters alone is a few instructions.
    for (int k = 0; k < keptCount; ++k) {
        if (std::memcmp(kept[k].code, code, kWordChars) == 0) {
            std::memcpy(word, kept[k].word, kWordSize);
            return ZDB_DONE;
        }
    }

    char buffer[kWordSize];
    std::memset(buffer, ' ', kWordChars);
    buffer[kWordChars] = '\0';
    for (int i = 0; i < kWordChars && word[i] != '\0'; i++)
        buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));

    int32_t length = kWordSize;
    int32_t rc = ZdbShellSymbol(buffer, &length);
    if (Ok(rc)) buffer[(length >= 0 && length <= kWordChars) ? length : kWordChars] = '\0';
    buffer[kWordChars] = '\0';
    std::memcpy(word, buffer, kWordSize);
    if (rc == ZDB_DONE && keptCount < kKeptSymbols) {
        std::memcpy(kept[keptCount].code, code, kWordSize);
        std::memcpy(kept[keptCount].word, buffer, kWordSize);
        ++keptCount;
    }
    return rc;
}

int ZSQLKernel::Find(const char* text) {
    char find[kWordSize] = "FIN";
    ShellSymbol(find);
    return ExecuteCCL("%s %s", find, text != nullptr ? text : "");
}

int ZSQLKernel::FindAllRecords() {
    char find[kWordSize] = "FIN";
    char row[kWordSize] = "RXX";
    char from[kWordSize] = "FRL";
    ShellSymbol(find);
    ShellSymbol(row);
    ShellSymbol(from);
    return ExecuteCCL("%s %s=%s 1", find, row, from);
}

bool ZSQLKernel::SearchOpenDB(const char* name) {
    if (name == nullptr) name = "";
    IndexDatabase(name, true, false);
    // The kernel's word, kept by the thread once it was given (see UseZeroSearchSets).
    static thread_local char kept[kWordSize] = "";
    char base[kWordSize] = "BAS";
    if (kept[0] != '\0')
        std::memcpy(base, kept, kWordSize);
    else if (ShellSymbol(base) == ZDB_DONE)
        std::memcpy(kept, base, kWordSize);
    int rc = ExecuteCCL("%s %s", base, name);
    if (Ok(rc)) return true;
    ReportError(rc, "ZSQLFilter::SearchOpenDB", "ExecuteCCL");
    return false;
}

bool ZSQLKernel::RunSearch(const char* order, const char* source, int32_t& set, int32_t& hits) {
    int rc = ExecuteCCL("%s", order);
    if (!Ok(rc)) {
        ReportError(rc, source, "ExecuteCCL");
        return false;
    }
    rc = ZdbSearchResult(&set, &hits, nullptr, nullptr, nullptr);
    if (!Ok(rc)) {
        ReportError(rc, source, "ZdbSearchResult");
        return false;
    }
    return true;
}

bool ZSQLKernel::UseZeroSearchSets() {
    // The order is made of the kernel's words alone, which never change while it is loaded: a thread puts
    // it together once, from words the kernel gave (a word it refused is asked again next time).
    static thread_local char kept[3 * kWordSize + 4] = "";
    char order[sizeof kept];
    if (kept[0] != '\0') {
        std::memcpy(order, kept, sizeof order);
    } else {
        char define[kWordSize] = "DEF             ";
        char find[kWordSize] = "FIN             ";
        char minHits[kWordSize] = "MIN             ";
        const bool defineGiven = ShellSymbol(define) == ZDB_DONE;
        const bool findGiven = ShellSymbol(find) == ZDB_DONE;
        const bool given = ShellSymbol(minHits) == ZDB_DONE && defineGiven && findGiven;
        std::snprintf(order, sizeof order, "%s %s %s=0", define, find, minHits);
        if (given) std::memcpy(kept, order, sizeof kept);
    }
    int rc = ExecuteCCL("%s", order);
    if ((rc & 1) == 0) {
        reply.SetStatus(rc);
        ReportError(rc, "ZSQLFilter", "UseZeroSearchSets");
        return false;
    }
    call.logInfo("ZSQLFilter::UseZeroSearchSets", "Enabled empty search results feature.\n");
    return true;
}

int ZSQLKernel::GetSearchSetNumber() {
    int32_t set = 0;
    int32_t records = 0;
    int32_t value = 0;
    const char* text = nullptr;
    int32_t length = 0;
    int32_t rc = ZdbSearchResult(&set, &records, &value, &text, &length);
    return Ok(rc) ? set : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Kernel errors

int ZSQLKernel::GetKernelMessage(int code, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return ZDB_E_NULL;
    std::memset(buffer, 0, static_cast<size_t>(size));
    int32_t length = size;
    int32_t rc = ZdbMessage(code, buffer, &length);
    buffer[size - 1] = '\0';
    return rc;
}

void ZSQLKernel::ReportError(int code, const char* source, const char* context) {
    if (source == nullptr) source = "";
    if (context == nullptr) context = "";
    char text[kMessageRoom];
    if (!Ok(GetKernelMessage(code, text, sizeof text)) || text[0] == '\0')
        std::snprintf(text, sizeof text, "Unknown ZARN error #%d (source=\"%s\", context=\"%s\").", code,
                      source, context);
    reply.WriteFault(code, text, -1, source, context);
    // The caller sees the kernel's code itself, not the doubled fault status.
    reply.SetStatus(code);
}

void ZSQLKernel::ReportTableError(int code, const char* table, const char* source, const char* context) {
    if (code != ZDB_E_NO_BASE) {
        ReportError(code, source, context);
        return;
    }
    CStringBuffer text(256);
    text.format(zsqlfaults::kTableMissing, table != nullptr ? table : "");
    reply.WriteFault(code, text.c_str(), text.length(), source != nullptr ? source : "",
                     context != nullptr ? context : "");
    reply.SetStatus(code);
}

// ---------------------------------------------------------------------------------------------------------
// Field items

int ZSQLKernel::SetFieldValue(ZSQLControl control, ZARNFieldInfo* field, int part, const char* data,
                              int length, int position) {
    if (field == nullptr) return ZDB_E_NULL;
    if (data == nullptr) {
        data = "";
        length = 0;
    }
    if (length < 0) length = static_cast<int>(std::strlen(data));
    call.logDebug(kSetFieldSource, "Data length is %d\n", length);

    ZarnCursor cursor;
    int32_t rc = PositionCursor(this, kSetFieldSource, cursor, control, field, part, position);
    if (!Ok(rc)) return rc;

    // The value is stored whole: a cut copy would be lost data reported as success. Callers refuse what
    // is too long for the column first (ValueFits); what the kernel cannot hold, the kernel refuses.
    rc = ZdbReplaceItem(cursor.get(), data, length);
    cursor.reset();
    call.logDebug(kSetFieldSource, "Completed (rc=%d).\n", rc);
    return rc;
}

int ZSQLKernel::CharacterCount(const char* text, int length) {
    if (text == nullptr || length <= 0) return 0;
    CStringBuffer converted;
    if (reply.ConvertToUtf8(converted, text, length, false)) {
        text = converted.c_str();
        length = converted.length();
    }
    // Now UTF-8 (or bytes that do not convert, counted as they come): every byte that does not continue
    // a sequence starts a character.
    int count = 0;
    for (int i = 0; i < length; i++)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) count++;
    return count;
}

bool ZSQLKernel::ValueFits(ZARNFieldInfo* field, const char* data, int length, const char* source) {
    if (field == nullptr) return true;
    const int type = field->getType();
    // Large fields have no declared length.
    const bool shortCharacter = (type < ZARN_FIELD_INTEGER || type > ZARN_FIELD_TIME) &&
                                type != ZARN_FIELD_TEXT && type != ZARN_FIELD_STRING;
    return ValueFitsColumn(field->getFieldName(), type, shortCharacter ? field->getDeclaredLength() : 0, data,
                           length, source);
}

namespace {

// The position from 1 of the first byte of length bytes of text that starts no well-formed UTF-8
// character; 0 when there is none.
int FirstNonUtf8Byte(const char* text, int length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length;) {
        char32_t cp = 0;
        const size_t n = ZfxDecodeUtf8(p + i, static_cast<size_t>(length - i), &cp);
        if (n == 0) return i + 1;
        i += static_cast<int>(n);
    }
    return 0;
}

// False when length bytes of text are an integer (blanks around it, a sign, digits, as the kernel reads
// an INTEGER item) beyond 32 bits; true for any other text, which the kernel judges itself.
bool IntegerInRange(const char* text, int length) {
    int i = 0, end = length;
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == end) return true;
    long long value = 0;
    for (int k = i; k < end; ++k) {
        if (text[k] < '0' || text[k] > '9') return true;
        value = value * 10 + (text[k] - '0');
        if (value > 2147483648LL) return false;
    }
    return negative ? value <= 2147483648LL : value <= 2147483647LL;
}

} // namespace

bool ZSQLKernel::ValueFitsColumn(const char* column, int kernelType, int declaredLength, const char* data,
                                 int length, const char* source) {
    if (data == nullptr) return true;
    if (length < 0) length = static_cast<int>(std::strlen(data));
    if (column == nullptr) column = "";
    if (kernelType == ZARN_FIELD_STRING) return true;
    const bool character = kernelType < ZARN_FIELD_INTEGER || kernelType > ZARN_FIELD_TIME;
    if (character && reply.SessionIsUtf8()) {
        // Bytes that are no UTF-8 text would be stored as they are and read back as replacement
        // characters: never the value given.
        if (const int at = FirstNonUtf8Byte(data, length)) {
            CStringBuffer text(256);
            text.format("Value for column \"%s\" is not text of the home's character set, UTF-8: byte %d "
                        "(0x%02X) starts no character.",
                        column, at, static_cast<unsigned char>(data[at - 1]));
            reply.SetStatus(0);
            reply.WriteFault(0, text.c_str(), text.length(), source, "execution");
            return false;
        }
    }
    if (kernelType == ZARN_FIELD_TEXT) return true;
    int size = length;
    int limit = kMaxNumericItem; // number, date and time texts are ASCII: bytes are characters
    if (kernelType < ZARN_FIELD_INTEGER || kernelType > ZARN_FIELD_TIME) {
        // Characters of the session's character set, up to the declared length of the column.
        limit = declaredLength > 0 ? declaredLength : kMaxShortCharacters;
        if (length <= limit) return true; // never more characters than bytes
        size = CharacterCount(data, length);
    }
    if (size <= limit) {
        if (kernelType != ZARN_FIELD_INTEGER || IntegerInRange(data, length)) return true;
        CStringBuffer text(256);
        text.format("Value %.*s for column \"%s\" is out of range: an INTEGER holds -2147483648 to "
                    "2147483647.",
                    length, data, column);
        reply.SetStatus(0);
        reply.WriteFault(kZSQLFaultNumericRange, text.c_str(), text.length(), source, "execution");
        return false;
    }
    CStringBuffer text(256);
    text.format("Value too long for column \"%s\": %d characters, at most %d allowed.", column, size, limit);
    reply.WriteFault(ZDB_E_TOO_LONG, text.c_str(), text.length(), source, "execution");
    reply.SetStatus(ZDB_E_TOO_LONG);
    return false;
}

int ZSQLKernel::RemoveFieldValue(ZSQLControl control, ZARNFieldInfo* field, int part, int position) {
    if (field == nullptr) return ZDB_E_NULL;
    ZarnCursor cursor;
    int32_t rc = PositionCursor(this, kRemoveFieldSource, cursor, control, field, part, position);
    if (!Ok(rc)) return rc;
    rc = ZdbDeleteItem(cursor.get());
    cursor.reset();
    call.logDebug(kRemoveFieldSource, "Completed (rc=%d).\n", rc);
    return rc;
}

// ---------------------------------------------------------------------------------------------------------
// Databases and types

int ZSQLKernel::GetDatabaseList(ZSQLList<ZARNDatabaseInfo*>** list) {
    if (list == nullptr) return ZDB_E_NULL;
    ZarnSavedStatus status;
    *list = nullptr;
    int32_t shown = ZdbShowControl(1, 0, "", "");
    if (!Ok(shown)) return shown;

    auto* databases = new ZSQLList<ZARNDatabaseInfo*>();
    *list = databases;
    bool any = false;
    ZdbHandle control = 0;
    while (Ok(ZdbNextControl(&control))) {
        any = true;
        ZarnCursor cursor;
        int32_t rc = ZdbSetCursor(cursor.ptr(), control, 44, 0, 1);
        if (!Ok(rc)) {
            cursor.reset();
            databases->deleteAll();
            delete databases;
            *list = nullptr;
            return rc;
        }
        char item[kControlItemRoom + 1] = {};
        int32_t length = kControlItemRoom - 1;
        ZARNDatabaseInfo* info = nullptr;
        if (Ok(ZdbGetItem(cursor.get(), item, &length))) {
            if (length < 0 || length > kControlItemRoom - 1) length = kControlItemRoom - 1;
            item[length] = '\0';
            info = new ZARNDatabaseInfo(item);
        }
        if (info != nullptr) {
            std::memset(item, 0, sizeof item);
            length = kControlItemRoom - 1;
            if (Ok(ZdbSetCursor(cursor.ptr(), control, 4, 0, 1)) &&
                Ok(ZdbGetItem(cursor.get(), item, &length))) {
                if (length < 0 || length > kControlItemRoom - 1) length = kControlItemRoom - 1;
                info->owner.set(item, length);
            }
            databases->append(info);
        }
    }
    return any ? ZDB_DONE : shown;
}

void ZSQLKernel::SqlTypeName(CStringBuffer& out, int kernelType) {
    const ZSQLTypeFacts* type = zsqlTypeOfKernelType(kernelType);
    out.set(type != nullptr ? type->sqlName : "", -1);
}

// ---------------------------------------------------------------------------------------------------------
// Record controls

bool ZSQLKernel::CreateControl(ZSQLControl* control, const char* tableName, int mode) {
    if (control == nullptr) return false;
    *control = 0;
    ZarnControl made;
    int32_t rc = ZdbCreateRecordControl(made.put());
    if (!Ok(rc)) {
        reply.SetStatus(rc);
        ReportError(rc, "ZSQLFilter::CreateControl", "ZdbCreateRecordControl");
        return false;
    }
    if (tableName == nullptr) tableName = "";
    // A name that does not fit the kernel's table-name room is refused rather than cut to a prefix that
    // may name another table.
    rc = std::strlen(tableName) > static_cast<size_t>(zsqllimits::kMaxTableName)
             ? ZDB_E_NAME_LONG
             : ZdbSetBase(made.get(), tableName, mode);
    if (!Ok(rc)) {
        reply.SetStatus(rc);
        ReportError(rc, "ZSQLFilter::CreateControl", "ZdbSetBase");
        return false;
    }
    *control = made.release();
    return true;
}

namespace {
int32_t ChangesMode(bool hold, bool records) {
    return (hold ? ZDB_CHANGES_HOLD : ZDB_CHANGES_YIELD) | (records ? ZDB_CHANGES_RECORDS : 0);
}
} // namespace

bool ZSQLKernel::BeginChanges(bool hold, bool records, int& changed) {
    int32_t found = 0;
    int32_t rc = ZdbBeginChanges(ChangesMode(hold, records), &found);
    changed = found;
    if (Ok(rc)) return true;
    reply.SetStatus(rc);
    ReportError(rc, "ZSQLFilter::BeginChanges", "ZdbBeginChanges");
    return false;
}

bool ZSQLKernel::RecordChanges(bool skipRefused) {
    int32_t recording = 0;
    const int32_t rc =
        ZdbRecordChanges(ZDB_RECORD_ON | (skipRefused ? ZDB_RECORD_SKIP_REFUSED : 0), &recording);
    return Ok(rc) && recording != 0;
}

void ZSQLKernel::EndRecording(bool drop) {
    ZdbRecordChanges(drop ? -1 : 0, nullptr);
}

bool ZSQLKernel::ApplyChanges(bool hold, bool records, bool newRecords, int& changed, int& refused,
                              const char* faultSource) {
    int32_t found = 0;
    int32_t left = 0;
    int32_t failed = 0;
    const int32_t mode = ChangesMode(hold, records) | (newRecords ? ZDB_CHANGES_NEW_RECORDS : 0);
    int32_t rc = ZdbApplyChanges(mode, &found, &left, &failed);
    changed = found;
    refused = left;
    if (Ok(rc)) return true;
    reply.SetStatus(rc);
    // A store or deletion of the list is refused as the statement's own would have been.
    if (failed > 0)
        ReportError(rc, faultSource, "execution");
    else
        ReportError(rc, "ZSQLFilter::ApplyChanges", "ZdbApplyChanges");
    return false;
}

bool ZSQLKernel::GetRecordInSearch(ZSQLControl* control, int setNo, int hit, int mode, int* rid) {
    if (control == nullptr) return false;
    call.logDebug(kRecordSource, "Fetching record #%d from search %d in %s mode.\n", hit, setNo,
                  mode == 1 ? "read" : "write");
    *control = 0;
    ZarnControl made;
    int32_t rc = ZdbCreateRecordControl(made.put());
    if (!Ok(rc)) {
        ReportError(rc, "ZSQLFilter::CreateControl", "ZdbCreateRecordControl");
        reply.SetStatus(rc);
        return false;
    }
    call.logDebug(kRecordSource, "Record control created.\n");

    int32_t set = setNo;
    int32_t recordId = 0;
    char base[ZDB_BASE_BUFFER + 1] = {};
    rc = ZdbGetRecordInSearchRis(made.get(), &set, hit, &recordId, base);
    base[ZDB_BASE_BUFFER] = '\0';
    if (!Ok(rc)) {
        // Code 0 is no fault: the search set has no such hit.
        if (rc != 0) ReportError(rc, "ZSQLFilter::CreateControl", "ZdbGetRecordInSearchRis");
        return false;
    }
    call.logDebug(kRecordSource, "Record control initalized to RID #%d\n", recordId);

    if (mode != 1) {
        rc = ZdbSetBase(made.get(), base, mode);
        if (!Ok(rc)) {
            ReportError(rc, "ZSQLFilter::CreateControl", "ZdbSetBase");
            made.reset();
            reply.SetStatus(rc);
            return false;
        }
        call.logDebug(kRecordSource, "Write access set for database \"%s\"\n", base);
    }
    if (rid != nullptr) *rid = recordId;
    *control = made.release();
    call.logDebug(kRecordSource, "Record fetched.\n");
    return true;
}

ZarnRecord* ZSQLKernel::GetRecord(int setNo, int hit, int mode) {
    ZSQLControl control = 0;
    int rid = 0;
    if (!GetRecordInSearch(&control, setNo, hit, mode, &rid)) return nullptr;
    return new ZarnRecord(control, setNo, hit, rid);
}
