// The link of a connection to the server: exchange deadlines, failed exchanges, and what they answer.
#include "odbc_link.h"

#include "odbc_prefetch.h"
#include "odbc_session.h"
#include "Wsa11com.h"

#include <cstring>

namespace {

constexpr size_t kEntryRoom = 1024;
constexpr int kMaxEntries = 16;
// The session layer's own texts of a failed exchange, below which the socket layer's reason lies.
constexpr const char* kSessionTexts[] = {"Communication Error", "Unable to read from communication port",
                                         "Unable to write to communication port"};
constexpr char kClosedByServer[] = "the server closed the connection";
constexpr char kUnreadableReply[] = "the server's reply could not be read";

bool isSessionText(const std::string& text) {
    for (const char* t : kSessionTexts)
        if (text == t) return true;
    return false;
}

} // namespace

uint32_t exchangeSeconds(const OdbcConnection& c, SQLULEN callTimeout) {
    uint32_t seconds = c.commTimeout;
    if (callTimeout > 0 && callTimeout < seconds) seconds = static_cast<uint32_t>(callTimeout);
    return seconds;
}

void armSession(OdbcConnection& c, SQLULEN callTimeout) {
    // The one way to the session: an exchange still running in the background ends first.
    settleSession(c);
    if (c.session != nullptr && sessionApi().setTimeout != nullptr)
        sessionApi().setTimeout(c.session, exchangeSeconds(c, callTimeout));
}

void stopSession(OdbcConnection& c) {
    settleSession(c);
    endAhead(c.ahead);
    if (c.session == nullptr) return;
    if (c.linkDead && sessionApi().setTimeout != nullptr) sessionApi().setTimeout(c.session, 0);
    sessionApi().stopZarn(c.session, 0);
    c.session = nullptr;
    c.linkDead = false;
    c.linkTimedOut = false;
    c.linkFailure.clear();
}

std::string takeSessionCause(OdbcConnection& c, bool& timedOut) {
    timedOut = false;
    // Entries come newest first; the oldest of them is where the failure began (the socket layer's).
    std::string cause;
    char entry[kEntryRoom];
    for (int i = 0; i < kMaxEntries && c.errorStack; ++i) {
        if (ErrStackPop(c.errorStack.get(), entry, sizeof entry) == 0) break;
        std::string text(entry);
        std::string operation;
        const size_t tab = text.find('\t');
        if (tab != std::string::npos) {
            const size_t next = text.find('\t', tab + 1);
            operation = text.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1);
            text.resize(tab);
        }
        if (text == NetConErrorText(NETCON_ETIMEDOUT) && operation == "select") timedOut = true;
        if (text.empty() || isSessionText(text)) continue;
        cause = text == NetConErrorText(NETCON_EOF) ? kClosedByServer : text;
    }
    if (c.errorStack) ErrStackClear(c.errorStack.get());
    return cause;
}

bool noteSessionResult(OdbcConnection& c, int32_t result) {
    if (c.linkDead) return true;
    // Any negative result leaves the session broken for good (it refuses all further traffic).
    if (result >= 0) return false;
    bool timedOut = false;
    std::string cause = takeSessionCause(c, timedOut);
    if (cause.empty()) cause = kUnreadableReply;
    c.linkDead = true;
    c.linkTimedOut = timedOut;
    c.linkFailure = std::move(cause);
    odbcLog("noteSessionResult", "The link is dead (%d): %s", result, c.linkFailure.c_str());
    return true;
}

SQLRETURN failDeadLink(OdbcConnection& c, OdbcDiagArea& area, uint32_t odbcVersion, DiagId timeoutId) {
    if (c.linkTimedOut) {
        // Only the call whose deadline passed says so; later calls find a link that is simply gone.
        c.linkTimedOut = false;
        const DiagText& t = diagText(timeoutId);
        addOdbcError(odbcVersion, area, t.sqlState, t.text);
        return SQL_ERROR;
    }
    const DiagText& t = diagText(DiagId::CommunicationLinkFailure);
    addOdbcError(odbcVersion, area, t.sqlState, std::string(t.text) + ": " + c.linkFailure);
    return SQL_ERROR;
}
