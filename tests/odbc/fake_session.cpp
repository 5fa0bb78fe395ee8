// The fake session layer: records the driver's session calls and answers them from canned replies.
#include "fake_session.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The live instance, set by the constructor and cleared by the destructor. The static callbacks
// dereference it without a check, so they must run only while a FakeSession exists.
FakeSession* gFake = nullptr;
// Only the address matters: it is the one handle the fake hands out and compares against.
int gSessionToken = 0;

// A heap copy the driver frees with free(), as it frees the session layer's blocks.
template <class T> T* heapCopy(const std::string& s) {
    // Allocates one extra byte and writes a NUL there, so text replies are also C strings.
    auto* p = static_cast<T*>(malloc(s.size() + 1));
    memcpy(p, s.data(), s.size());
    reinterpret_cast<char*>(p)[s.size()] = '\0';
    return p;
}

// Writes nothing for a null buffer or a size below 1. Otherwise it truncates to size-1 bytes plus
// a NUL; for example, size 4 turns "ZDBS 3.4-1" into "ZDB".
void copyText(char* buffer, int16_t size, const std::string& text) {
    if (buffer == nullptr || size < 1) return;
    snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
}

// Replaces &, <, > and " but leaves apostrophes alone. That suffices for element text and
// double-quoted attributes: "a<b" becomes "a&lt;b".
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

} // namespace

// Rejects a second live instance. gFake is set before the table is installed, so any callback
// routed through it finds the instance, and the previous table is kept for the destructor to
// restore.
FakeSession::FakeSession() {
    if (gFake != nullptr) throw std::logic_error("one FakeSession at a time");
    gFake = this;
    m_api = {StartZarn, StopZarn, Export_, XVersion, SessionInfo, Message, SetTimeout};
    m_previous = setSessionApi(&m_api);
}

// Restores the previous table before clearing gFake, so no call reaches the fake after its pointer
// is gone.
FakeSession::~FakeSession() {
    setSessionApi(m_previous);
    gFake = nullptr;
}

// Every instance returns the same value, and most callbacks answer 0 to any other handle.
HZDB FakeSession::handle() {
    return reinterpret_cast<HZDB>(&gSessionToken);
}

void FakeSession::queueReply(Reply r) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_queue.push_back(std::move(r));
}

// Leaves result at 1 and text unset, so only the reply data is filled in.
void FakeSession::queueReply(std::string xml, uint32_t status) {
    Reply r;
    r.status = status;
    r.data = std::move(xml);
    queueReply(std::move(r));
}

std::vector<FakeSession::Export> FakeSession::exports() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_exports;
}
std::vector<FakeSession::Start> FakeSession::starts() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_starts;
}
int FakeSession::stops() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_stops;
}
int FakeSession::versionCalls() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_versionCalls;
}

// Records the attempt before looking at startResult, so refused starts appear in starts() too.
// Null credentials are recorded as empty strings. For example, startResult 0 with startErrorText
// "denied" sets *session to null, pushes "denied" on the block's error stack and returns 0.
int32_t FakeSession::StartZarn(HZDB* session, CommsBlock* block, const char* user, const char* password,
                               uint32_t appCode, uint32_t flags) {
    FakeSession& f = *gFake;
    Start s;
    if (block != nullptr) {
        s.host = block->host;
        s.service = block->service;
        s.readTimeout = block->readTimeout;
        s.writeTimeout = block->writeTimeout;
    }
    s.user = user ? user : "";
    s.password = password ? password : "";
    s.appCode = appCode;
    s.flags = flags;
    std::lock_guard<std::mutex> hold(f.m_mutex);
    f.m_starts.push_back(s);
    if (session != nullptr) *session = (f.startResult & 1) ? handle() : nullptr;
    if ((f.startResult & 1) == 0 && block != nullptr && !f.startErrorText.empty())
        ErrStackPush(block->errorStack, "ZARNkernel", "", f.startErrorText.c_str());
    return f.startResult;
}

std::vector<uint32_t> FakeSession::timeouts() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_timeouts;
}

// Records the time-out only for the fake's own handle.
int32_t FakeSession::SetTimeout(HZDB session, uint32_t seconds) {
    FakeSession& f = *gFake;
    if (session != handle()) return 0;
    std::lock_guard<std::mutex> hold(f.m_mutex);
    f.m_timeouts.push_back(seconds);
    return 1;
}

int32_t FakeSession::Message(HZDB session, uint32_t, char* buffer, int16_t size) {
    FakeSession& f = *gFake;
    if (session != handle()) return 0;
    std::lock_guard<std::mutex> hold(f.m_mutex);
    copyText(buffer, size, f.messageText);
    return 1;
}

// Counts every stop, including stops with a foreign handle, but returns 1 only for the fake's own
// handle.
int32_t FakeSession::StopZarn(HZDB session, uint8_t) {
    FakeSession& f = *gFake;
    std::lock_guard<std::mutex> hold(f.m_mutex);
    ++f.m_stops;
    return session == handle() ? 1 : 0;
}

int32_t FakeSession::Export_(HZDB session, ExportBlock* b) {
    FakeSession& f = *gFake;
    if (session != handle() || b == nullptr) return 0;
    Export e;
    // strnlen bounds the copy by the array size, since the function name need not end in a NUL.
    e.function = std::string(b->function, strnlen(b->function, sizeof b->function));
    // Text is copied only for a positive length, but textLength is kept as the driver gave it.
    if (b->text != nullptr && b->textLength > 0) e.text.assign(b->text, static_cast<size_t>(b->textLength));
    e.textLength = b->textLength;
    if (b->data != nullptr && b->dataLength > 0)
        e.data.assign(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->dataLength));
    e.blockSize = b->blockSize;
    e.options = b->zdb_options;
    e.block = b->block;
    {
        std::lock_guard<std::mutex> hold(f.m_mutex);
        f.m_exports.push_back(e);
    }
    // Runs outside the lock, so the hook may block or call exports() without deadlocking on the
    // non-recursive mutex.
    if (f.onExport) f.onExport(e);

    // Picks the reply in order: the oldest queued reply first, then the responder, otherwise
    // result 0 with status 0.
    Reply r;
    bool answered = false;
    {
        std::lock_guard<std::mutex> hold(f.m_mutex);
        if (!f.m_queue.empty()) {
            r = f.m_queue.front();
            f.m_queue.erase(f.m_queue.begin());
            answered = true;
        }
    }
    // The responder also runs without the lock held.
    if (!answered && f.responder) {
        r = f.responder(e);
        answered = true;
    }
    if (!answered) {
        r.result = 0;
        r.status = 0;
    }
    // Clears the request's pointers and lengths first, so a reply without data or text leaves them
    // null and 0. The driver's request buffers are not freed here.
    b->data = nullptr;
    b->dataLength = 0;
    b->text = nullptr;
    b->textLength = 0;
    if (r.data) {
        b->data = heapCopy<uint8_t>(*r.data);
        b->dataLength = static_cast<int32_t>(r.data->size());
    }
    if (r.text) {
        b->text = heapCopy<char>(*r.text);
        b->textLength = static_cast<int32_t>(r.text->size());
    }
    b->status = r.status;
    // The message is truncated to the block's field size.
    snprintf(b->message, sizeof b->message, "%s", r.message.c_str());
    return r.result;
}

// Counts the call and writes the client version before checking the handle. A foreign handle
// therefore still receives the client version, then gets 0 without the server texts.
int32_t FakeSession::XVersion(HZDB session, char* text1, int16_t size1, char* text2, int16_t size2,
                              char* clientVersion, int16_t size3) {
    FakeSession& f = *gFake;
    std::lock_guard<std::mutex> hold(f.m_mutex);
    ++f.m_versionCalls;
    copyText(clientVersion, size3, f.clientVersion);
    if (session != handle()) return 0;
    copyText(text1, size1, f.version1);
    copyText(text2, size2, f.version2);
    return f.versionResult;
}

// The first entry with a matching item number wins, so later duplicates are ignored. Returns 0
// when no entry matches.
int32_t FakeSession::SessionInfo(HZDB session, uint32_t item, char* value, int32_t size, uint32_t* number) {
    FakeSession& f = *gFake;
    if (session != handle()) return 0;
    std::lock_guard<std::mutex> hold(f.m_mutex);
    for (const auto& entry : f.sessionItems) {
        if (entry.first != item) continue;
        if (value != nullptr && size > 0)
            snprintf(value, static_cast<size_t>(size), "%s", entry.second.first.c_str());
        if (number != nullptr) *number = entry.second.second;
        return 1;
    }
    return 0;
}

// Row and column IDs count from 1. columnCount comes from columns, while each row writes as many
// cells as it holds. For example, row {"7", nullopt} yields Column ID="1" with <P>7</P> and Column
// ID="2" null="true". Names and cells are escaped; the statement and column types are not.
std::string FakeSession::resultSetXml(const std::string& statementType, const std::vector<Column>& columns,
                                      const std::vector<std::vector<std::optional<std::string>>>& rows) {
    std::string x = kDeclaration;
    x += "<ResultSet>\r\n<ResultSetMetaData statementType=\"" + statementType + "\" columnCount=\"" +
         std::to_string(columns.size()) + "\" rowCount=\"" + std::to_string(rows.size()) + "\">\r\n";
    for (size_t i = 0; i < columns.size(); ++i)
        x += "<ColumnMetaData ID=\"" + std::to_string(i + 1) + "\" tableName=\"T\" columnName=\"" +
             escape(columns[i].name) + "\" columnType=\"" + columns[i].type + "\" isNullable=\"true\"/>\r\n";
    x += "</ResultSetMetaData>\r\n<ResultSetData>\r\n";
    for (size_t r = 0; r < rows.size(); ++r) {
        x += "<Row rowNumber=\"" + std::to_string(r + 1) + "\" recordNumber=\"0\" partNumber=\"0\">\r\n";
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const std::string id = std::to_string(c + 1);
            if (rows[r][c])
                x += "<Column ID=\"" + id + "\"><P>" + escape(*rows[r][c]) + "</P></Column>\r\n";
            else
                x += "<Column ID=\"" + id + "\" null=\"true\" />\r\n";
        }
        x += "</Row>\r\n";
    }
    return x + "</ResultSetData>\r\n</ResultSet>\r\n";
}

// Builds a fixed one-column, one-row result whose single INTEGER cell is count written in decimal.
std::string FakeSession::rowCountXml(const std::string& statementType, int count) {
    std::string x = kDeclaration;
    x += "<ResultSet>\r\n<ResultSetMetaData statementType=\"" + statementType +
         "\" columnCount=\"1\" rowCount=\"1\">\r\n<ColumnMetaData ID=\"1\" columnLabel=\"Row Count\" "
         "tableName=\"T\" columnType=\"INTEGER\" maxLength=\"4\" isNullable=\"false\"/>\r\n"
         "</ResultSetMetaData>\r\n<ResultSetData>\r\n<Row rowNumber=\"1\">\r\n<Column ID=\"1\"><P>" +
         std::to_string(count) + "</P></Column>\r\n</Row>\r\n</ResultSetData>\r\n</ResultSet>\r\n";
    return x;
}

// The code is written in decimal and the text is escaped.
std::string FakeSession::faultXml(int code, const std::string& text) {
    return std::string(kDeclaration) + "<Fault faultCode=\"" + std::to_string(code) +
           "\" faultSource=\"ZSQL\" faultContext=\"\">" + escape(text) + "</Fault>\r\n";
}

// Empty text gives the self-closing <Success/> element.
std::string FakeSession::successXml(const std::string& text) {
    return std::string(kDeclaration) +
           (text.empty() ? "<Success/>\r\n" : "<Success>" + escape(text) + "</Success>\r\n");
}
