// The reply writer: Success and Fault, the XML declaration, the reply data and the status and message of
// the call's record. Every reply the engine writes begins with the declaration line written here.
#include "zsqlreply.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zdbsrtl64.h" // FilterData
#include "zsqlresultset.h"
#include "zsqlrowshapes.h"

namespace {

// Written as the Fault element's content, unescaped, when the fault text is empty; it is plain
// ASCII with nothing XML must escape.
constexpr const char kUnknownParseErrorText[] = "Unknown error parsing SQL statement.";

// Limits of the reply texts.
constexpr int kSuccessTextLimit = 8192; // work area of WriteSuccess, text at most 8191 characters
constexpr int kMessageLimit = 255;      // the record's message field holds 255 characters and a NUL

// The kind text written over the request text after a reply: "TEXT\n" and the encoding every reply
// document is written in and names.
constexpr char kKindText[] = "TEXT\nUTF-8";
// The static_assert keeps this count in step with the text: "TEXT" (4), the line feed (1) and
// "UTF-8" (5) make 10.
constexpr int kKindTextLength = 10;
static_assert(sizeof kKindText - 1 == kKindTextLength);
// Points past "TEXT\n" into the same array, so it reads "UTF-8" and shares kKindText's terminating
// NUL.
constexpr const char* kReplyEncoding = kKindText + 5;

} // namespace

void ZSQLCopyMessage(FilterData* record, const char* text, int n) {
    // The whole field is cleared first, so a text shorter than an earlier one leaves no old bytes
    // behind, and a cut text of 255 bytes still ends in a NUL.
    std::memset(record->message, 0, sizeof record->message);
    if (text != nullptr && n > 0) {
        if (n > kMessageLimit) n = kMessageLimit;
        std::memcpy(record->message, text, static_cast<size_t>(n));
    }
}

ZSQLReply::ZSQLReply(CFilterBase& call) : call(call) {}

ZSQLReply::~ZSQLReply() = default;

ZSQLRowShapes& ZSQLReply::RowShapes() {
    // Made on first use; after UseKeptDescription the pointer may be shared with a kept head.
    if (!rowShapes) rowShapes = std::make_shared<ZSQLRowShapes>();
    return *rowShapes;
}

void ZSQLReply::SetMetaData(ZSQLResultSetMetaData* md) {
    // Only a different pointer is handed to the owner: resetting to the one already held would
    // delete the description still in use. metaDataSets still counts every call, which
    // EndResultSet compares.
    if (md != metaData) metaDataOwner.reset(md);
    metaData = md;
    ++metaDataSets;
}

// ---------------------------------------------------------------------------------------------------------
// Status and reply data

int ZSQLReply::GetStatus() const {
    const FilterData* record = call.getContext();
    return record != nullptr ? record->status : 0;
}

void ZSQLReply::SetStatus(int status) {
    FilterData* record = call.getContext();
    if (record != nullptr) record->status = status;
}

void ZSQLReply::SetReplyData(const char* text, int length) {
    FilterData* record = call.getContext();
    if (record == nullptr) return;
    if (text == nullptr) text = "";
    // A negative length means the text runs to its NUL; the copy gets one more byte for the
    // terminator the caller relies on.
    if (length < 0) length = static_cast<int>(std::strlen(text));
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    // malloc rather than new, because the caller releases the block with free.
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, text, static_cast<size_t>(length));
    block[length] = '\0';
    TakeReply(block, length);
}

void ZSQLReply::SetReplyData(CStringBuffer& document) {
    FilterData* record = call.getContext();
    if (record == nullptr) return;
    // Read before detach, which leaves the buffer empty.
    int length = document.length();
    TakeReply(document.detach(), length);
}

bool ZSQLReply::HasReply() {
    const FilterData* record = call.getContext();
    // The record's data must still be this call's block; data the caller put there counts as no
    // reply.
    return record != nullptr && replyBlock != nullptr && record->data == replyBlock && record->dataLength > 0;
}

void ZSQLReply::DropReply() {
    FilterData* record = call.getContext();
    // Nothing is dropped, and the message is left alone, unless the record carries this call's own
    // reply.
    if (record == nullptr || !HasReply()) return;
    TakeReply(nullptr, 0);
    ZSQLCopyMessage(record, nullptr, 0);
}

void ZSQLReply::TakeReply(char* block, int length) {
    FilterData* record = call.getContext();
    if (record == nullptr) {
        // Without a record the block has no owner, so it is freed here rather than leaked.
        std::free(block);
        return;
    }
    // Only a reply of this call is replaced and freed; whatever the caller put into the data field (the
    // input of sqlsetobject, say) stays the caller's.
    if (record->data != nullptr && record->data == replyBlock) std::free(record->data);
    // With a NULL block (DropReply) the record ends up with no data and length 0, and nothing is
    // freed later.
    record->data = block;
    record->dataLength = length;
    replyBlock = block;
}

void ZSQLReply::GetReplyEncoding(CStringBuffer& text) {
    text.set(kReplyEncoding, -1);
}

void ZSQLReply::AppendXmlDeclaration(CStringBuffer& out) {
    CStringBuffer encoding(64);
    GetReplyEncoding(encoding);
    out.append("<?xml version=\"1.0\" encoding=\"", -1);
    out.append(encoding);
    out.append("\" ?>\r\n", -1);
}

void ZSQLReply::RewriteRequestText() {
    FilterData* record = call.getContext();
    if (record == nullptr || record->text == nullptr) return;
    if (record->textLength > kKindTextLength) {
        // Copies 11 bytes including the NUL; the length test means the old text spans at least
        // that many.
        std::memcpy(record->text, kKindText, sizeof kKindText);
        record->textLength = kKindTextLength;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Success and Fault

void ZSQLReply::WriteSuccess(const char* fmt, ...) {
    // Zero-filled so a NULL fmt gives the empty text; vsnprintf cuts a longer text at 8191
    // characters.
    char text[kSuccessTextLimit] = {};
    if (fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
    }
    int n = static_cast<int>(std::strlen(text));

    CStringBuffer document(256);
    AppendXmlDeclaration(document);
    document.append("<Success", -1);
    // An empty text gives the self-closing element "<Success/>".
    if (n == 0) {
        document.append("/>\r\n", -1);
    } else {
        document.append(">", -1);
        AppendXmlEscaped(document, text, n);
        document.append("</Success>\r\n", -1);
    }
    SetReplyData(document);
    SetStatus(kStatusDone);
    FilterData* record = call.getContext();
    if (record != nullptr) {
        // A text too long for the field is not cut; the message is left empty instead.
        if (n <= kMessageLimit) {
            ZSQLCopyMessage(record, text, n);
        } else {
            ZSQLCopyMessage(record, nullptr, 0);
        }
    }
    if (n > 0) call.logInfo("", "%s\n", text);
}

void ZSQLReply::WriteFault(int code, const char* text, int length, const char* source, const char* context) {
    if (text == nullptr) text = "";
    int n = length < 0 ? static_cast<int>(std::strlen(text)) : length;
    if (source == nullptr) source = "";
    if (context == nullptr) context = "";

    CStringBuffer document(512);
    AppendXmlDeclaration(document);
    document.append("<Fault faultCode=\"", -1);
    document.appendInt(code);
    document.append("\"\r\n      faultSource=\"", -1);
    AppendXmlAttribute(document, source, static_cast<int>(std::strlen(source)));
    document.append("\"\r\n      faultContext=\"", -1);
    AppendXmlAttribute(document, context, static_cast<int>(std::strlen(context)));
    document.append("\">", -1);
    // Zero length (or a negative length on an empty string) falls back to the fixed parse-error
    // text.
    if (n < 1) {
        document.append(kUnknownParseErrorText, -1);
    } else {
        AppendXmlEscaped(document, text, n);
    }
    document.append("</Fault>", -1);
    SetReplyData(document);
    // Example: code 3 gives status 6.
    SetStatus(code * 2);

    FilterData* record = call.getContext();
    if (record != nullptr) {
        // An empty text, or one over 255 bytes, leaves the fixed fault text as the message.
        if (n < 1 || n > kMessageLimit) {
            ZSQLCopyMessage(record, kFaultMessageText, static_cast<int>(std::strlen(kFaultMessageText)));
        } else {
            ZSQLCopyMessage(record, text, n);
        }
    }
    if (n >= 1) {
        // %.*s because text need not end at n; the second line logs the message as stored,
        // possibly the fixed text.
        call.logError(source, code, "%.*s\n", n, text);
        if (record != nullptr) call.logError(source, code, "%s\n", record->message);
    }
}

void ZSQLReply::WriteFaultAt(int code, const char* text, int length, const char* file, int line,
                             const char* context) {
    const char* name = file != nullptr ? file : "";
    // The directory ends at whichever separator comes last; for "src\\a/b.cpp" the slash wins and
    // the name is "b.cpp".
    const char* slash = std::strrchr(name, '/');
    const char* backslash = std::strrchr(name, '\\');
    const char* cut = slash > backslash ? slash : backslash;
    if (cut != nullptr) name = cut + 1;
    char source[512];
    std::snprintf(source, sizeof source, "%s:%d", name, line);
    WriteFault(code, text, length, source, context);
}
