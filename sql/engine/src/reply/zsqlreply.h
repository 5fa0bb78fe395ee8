// ZSQLReply: the reply writer of one export call. Every phase of a statement answers through it: the
// Success and Fault documents, the XML declaration every reply document begins with, the reply data handed
// to the caller, the record's status and message that go with a reply, the result documents of queries with
// their description (zsqlresultset.cpp), and the conversion of text from the session's character set into
// the reply's UTF-8 XML (zsqlcharset.cpp).
//
// It lives inside the call's filter object (which hands it out by reference) and writes into the call's
// request record and log, both of which it reaches through the filter's base; it knows nothing of
// statements or phases.
//
// Conventions:
//   - The reply document is written with SetReplyData, which hands the caller a malloc'd, NUL-terminated
//     block (the caller frees it with free) and replaces any earlier reply of the call.
//   - All reply text is well-formed UTF-8: text from the database or the request goes through
//     AppendXmlEscaped (element content) or AppendXmlAttribute (attribute values), which convert from the
//     session character set and replace what cannot be represented with U+FFFD.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CFilterBase.h" // the call's record and log
#include "CStringBuffer.h"

class ZSQLResultSetMetaData;
class ZSQLRowShapes;

struct FilterData;

// A result's description and the head written of it, kept by the caller for later results of the same
// statement: the head's text around its row count, and the description's count of changes when the head
// was last written of it. Empty: nothing kept.
struct ZSQLKeptHead {
    std::shared_ptr<ZSQLResultSetMetaData> described;
    std::string before; // the head up to the row count's digits
    std::string after;  // the head after them
    unsigned changes = 0;
    // What the rows' writer worked out of the statement's items and of this description.
    std::shared_ptr<ZSQLRowShapes> shapes;
};

// Counter of the process for tests and benchmarks: result heads written from a kept head.
int64_t ZSQLKeptHeadsWritten();

// Sets the record's message field to the first n bytes of text (at most 255; NULL or n < 1: empty), the
// rest of the field zero-filled.
void ZSQLCopyMessage(FilterData* record, const char* text, int n);

class ZSQLReply {
public:
    // Status values of the call (the record's status and the export's result).
    static constexpr int kStatusDone = 1;
    static constexpr int kStatusMoreRows = 3;
    // The record's message after a Fault whose text does not fit it (or is empty), and after a failure
    // that ended the call.
    static constexpr char kFaultMessageText[] = "Fault in SQL processing.";

    explicit ZSQLReply(CFilterBase& call);
    ~ZSQLReply();
    ZSQLReply(const ZSQLReply&) = delete;
    ZSQLReply& operator=(const ZSQLReply&) = delete;

    // The call's log.
    CFilterBase& Log() { return call; }

    // ---- Success and Fault. ----
    // Success document with a printf-style text (NULL = ""); status 1.
    void WriteSuccess(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Fault document; length < 0 means strlen(text). Status becomes code * 2.
    void WriteFault(int code, const char* text, int length, const char* source, const char* context);
    // WriteFault with faultSource "<file without directory>:<line>".
    void WriteFaultAt(int code, const char* text, int length, const char* file, int line,
                      const char* context);

    // ---- Reply data. ----
    // The reply encoding named in every declaration: "UTF-8".
    void GetReplyEncoding(CStringBuffer& text);
    // Appends the declaration line every reply document begins with.
    void AppendXmlDeclaration(CStringBuffer& out);
    // Makes text the call's reply data (a malloc'd NUL-terminated copy; an earlier reply is freed).
    void SetReplyData(const char* text, int length);
    // The same without a copy: the document's block is handed over and the buffer starts again empty.
    void SetReplyData(CStringBuffer& document);
    // Makes block (from malloc) the record's reply data, freeing an earlier reply of this call.
    void TakeReply(char* block, int length);
    // The record carries a reply of this call with at least one byte (a Fault written by a helper, say).
    bool HasReply();
    // Takes back the reply of this call (a Fault found out to be judged on a stale read, say): the record
    // carries none afterwards, and the message field is empty.
    void DropReply();
    // After a reply, the request text becomes the reply kind "TEXT\nUTF-8" when the caller's text is longer.
    void RewriteRequestText();

    // ---- The record's status and message. ----
    // The record's status (0 when there is no record).
    int GetStatus() const;
    void SetStatus(int status);

    // ---- Character sets and XML escaping (zsqlcharset.cpp). ----
    // Selects this thread's character tables from the session's character set.
    void SetLocale();
    // Converts length bytes from the session character set to UTF-8 into out (set or appended).
    // False, out unchanged, for a UTF-8 session or a failed conversion.
    bool ConvertToUtf8(CStringBuffer& out, const char* text, int length, bool append);
    // True when the session's character set is UTF-8.
    bool SessionIsUtf8();
    static bool IcuSuccess(int status);
    // Appends text as XML element content (length < 1: strlen; NULL = ""): converted to UTF-8, with
    // &, <, > escaped and anything XML or UTF-8 cannot carry replaced by U+FFFD.
    void AppendXmlEscaped(CStringBuffer& out, const char* text, int length);
    // The same for an attribute value: the double quote is written as &quot; too.
    void AppendXmlAttribute(CStringBuffer& out, const char* text, int length);

    // ---- Result documents (zsqlresultset.cpp). ----
    // Puts declaration, metadata and row container around the rows of one block.
    void WrapResultSet(CStringBuffer& rows);
    // The same for rows written after a head: out receives the head now and the rows are appended to it;
    // EndResultSet then closes the document (headLength: what BeginResultSet returned). A head the rows
    // changed (their count raised while they were read) is written anew, so the document is the one
    // WrapResultSet makes of the rows alone.
    int BeginResultSet(CStringBuffer& out);
    void EndResultSet(CStringBuffer& document, int headLength);
    // Makes kept's description the call's, when the call has none yet and kept holds a head written of it
    // that still holds (the description unchanged since), and kept's row shapes the call's; true then. The
    // caller sets the row count.
    bool UseKeptDescription(const ZSQLKeptHead& kept);
    // BeginResultSet that writes the head from kept when the call's description is kept's; else it writes
    // the head as BeginResultSet does and keeps it, with the description and the call's row shapes, in kept
    // when the head is plain ASCII (then no character set of the session changes its text; else kept is
    // emptied).
    int BeginResultSet(CStringBuffer& out, ZSQLKeptHead& kept);
    // What the select items and output columns of the call's SELECTs are, kept for all their rows.
    ZSQLRowShapes& RowShapes();
    // The call's result metadata (created by the first top-level SELECT or UNION; owned by the reply, or
    // shared with a kept head).
    ZSQLResultSetMetaData* GetMetaData() { return metaData; }
    // The call's result metadata, made (with the reply's encoding) when there is none yet.
    ZSQLResultSetMetaData& ResultMetaData();
    void SetMetaData(ZSQLResultSetMetaData* md); // takes ownership; deletes an earlier one

private:
    CFilterBase& call;
    char* replyBlock = nullptr; // the reply this call put into the record, if any
    ZSQLResultSetMetaData* metaData = nullptr;
    std::shared_ptr<ZSQLResultSetMetaData> metaDataOwner; // owns metaData
    unsigned metaDataSets = 0;                            // SetMetaData calls
    // The description BeginResultSet wrote the head of, and its state then.
    const ZSQLResultSetMetaData* headMetaData = nullptr;
    unsigned headMetaDataChanges = 0;
    unsigned headMetaDataSets = 0;
    std::shared_ptr<ZSQLRowShapes> rowShapes; // the call's, or shared with a kept head
};
