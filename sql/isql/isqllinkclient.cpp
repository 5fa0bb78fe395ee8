// isqllinkclient.cpp: the client console's link: a session with the database server over the client
// session layer (zarnzdb.h). The session layer reports why a login or a call failed on the caller's error
// stack; the link keeps one stack for the life of the session and reads the failures back from it. A call
// that fails with the session layer's communication code leaves the session broken for good.
#include "isqlconsole.h"
#include "isqllink.h"
#include "Zdbstartfailure.h"
#include "zarnzdb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The start block as the console fills it.
const char* const kTransportName = "wsa11.dll";
const char* const kServiceName = "pczdbs";
constexpr uint32_t kReadTimeoutSeconds = 30;
constexpr uint32_t kWriteTimeoutSeconds = 300;
// The application code the console logs in with.
constexpr uint32_t kIsqlAppCode = 9;
// Room for one message or error-stack entry.
constexpr int kMessageRoom = 256;
// The most entries one failed call lists; older ones are dropped.
constexpr size_t kMaxCallErrors = 8;
// The session layer's code for a failed communication or a broken session.
constexpr int32_t kCommunicationFailure = -2;
// Room for a session information text.
constexpr int32_t kInfoRoom = 64;

// What a start that failed on the connection is said to be (the ODBC driver says it with the same words).
const char* const kUnableToConnect = "Unable to establish connection";
const char* const kNoAnswer = "Connection timeout expired";

class ISQLClientLink : public ISQLLink {
public:
    ~ISQLClientLink() override {
        stop();
        destroyStack();
    }

    int32_t start(const std::string& host, const std::string& user, const std::string& password) override {
        stop();
        destroyStack();
        m_stack = ErrStackCreate("ZARNsql ISQL", kIsqlNotice, "", "");

        CommsBlock block;
        memset(&block, 0, sizeof block);
        if (host.size() >= sizeof block.host) {
            // The start block holds a host name of limited length; a longer one is refused, not cut.
            ErrStackPush(m_stack, "isql", "StartZarn", "The host name is too long.");
            return 0;
        }
        block.errorStack = m_stack;
        snprintf(block.transportName, sizeof block.transportName, "%s", kTransportName);
        snprintf(block.host, sizeof block.host, "%s", host.c_str());
        snprintf(block.service, sizeof block.service, "%s", kServiceName);
        block.readTimeout = kReadTimeoutSeconds;
        block.writeTimeout = kWriteTimeoutSeconds;
        block.traceFlags = 0;

        m_broken = false;
        m_host = host;
        HZDB session = nullptr;
        const int32_t result =
            ZdbStartZarn(&session, &block, user.c_str(), password.c_str(), kIsqlAppCode, 0);
        if (result & 1) m_session = session;
        return result;
    }

    std::vector<std::string> loginErrors(int32_t result) override {
        // The server's refusal as it gave it; a failed connection as what was tried (the host and the
        // port) and what to check.
        const ZdbStartFailure f = ZdbReadStartFailure(m_stack);
        destroyStack();
        const std::string code = "Error #" + std::to_string(result) + ": ";
        if (!f.refusal.empty()) return {code + f.refusal + "\n"};
        if (f.timedOut)
            return {code + ZdbStartTimeoutText(kNoAnswer, m_host, kServiceName, kReadTimeoutSeconds) + "\n"};
        if (f.resolver.empty() && f.connect.empty() && f.cause.empty())
            return {"Unknown error during login.\n"};
        return {code + ZdbStartFailureText(f, kUnableToConnect, m_host, kServiceName) + "\n"};
    }

    int32_t loadEngine(uint32_t& id) override {
        id = 0;
        return ZdbLoadZud(m_session, "execsql", &id);
    }

    int32_t call(ISQLCall& call) override {
        ExportBlock block;
        memset(&block, 0, sizeof block);
        if (call.function.size() >= sizeof block.function) return 0;
        memcpy(block.function, call.function.data(), call.function.size());
        // The request text is the caller's own block until a reply replaces it.
        std::string request = call.text;
        char* const input = request.data();
        block.text = input;
        block.textLength = static_cast<int32_t>(request.size());
        block.blockSize = call.blockSize;
        block.zdb_options = ZDB_EXPORT_OPTIONS;
        block.block = call.block;

        // The stack then holds only what this call records.
        ErrStackClear(m_stack);
        const int32_t result = ZdbExport(m_session, &block);
        if (result == kCommunicationFailure) m_broken = true;

        call.data.clear();
        if (block.data != nullptr && block.dataLength > 0)
            call.data.assign(reinterpret_cast<const char*>(block.data),
                             static_cast<size_t>(block.dataLength));
        call.kind.clear();
        if (block.text != input && block.text != nullptr && block.textLength > 0)
            call.kind.assign(block.text, strnlen(block.text, static_cast<size_t>(block.textLength)));
        call.status = static_cast<int32_t>(block.status);
        call.message.assign(block.message, strnlen(block.message, sizeof block.message));

        // A reply without data or text leaves the request's own pointers in place: only blocks the
        // session layer handed out are freed, each once.
        if (block.data != nullptr) free(block.data);
        if (block.text != input) free(block.text);

        // A completed exchange carries the engine's own outcome in the status.
        if (result & 1) return call.status;
        return result;
    }

    std::vector<std::string> callErrors(int32_t result) override {
        std::vector<std::string> lines;
        char entry[kMessageRoom];
        while (ErrStackPop(m_stack, entry, sizeof entry) > 0) {
            if (lines.size() == kMaxCallErrors) continue;
            if (char* tab = strchr(entry, '\t')) *tab = '\0';
            char line[kMessageRoom + 32];
            snprintf(line, sizeof line, "Error #%d: %s\n", result, entry);
            lines.push_back(line);
        }
        return lines;
    }

    bool isBroken() const override { return m_broken; }

    int32_t sessionCharset(int32_t& code) override {
        char text[kInfoRoom] = {0};
        uint32_t number = 0;
        const int32_t result = ZdbSessionInfoN(m_session, kSessionInfoCharset, text, kInfoRoom, &number);
        if (result & 1) code = static_cast<int32_t>(number);
        return result;
    }

    std::string message(int32_t code) override {
        char text[kMessageRoom] = {0};
        ZdbMessage(m_session, static_cast<uint32_t>(code), text, static_cast<int16_t>(sizeof text));
        text[sizeof text - 1] = '\0';
        return text;
    }

    void stop() override {
        if (m_session != nullptr) ZdbStopZarn(m_session, 0);
        m_session = nullptr;
    }

private:
    void destroyStack() {
        if (m_stack != nullptr) ErrStackDestroy(m_stack);
        m_stack = nullptr;
    }

    HZDB m_session = nullptr;
    CERRSTACK* m_stack = nullptr;
    std::string m_host; // the server of the last start
    bool m_broken = false;
};

} // namespace

std::unique_ptr<ISQLLink> createIsqlLink() {
    return std::make_unique<ISQLClientLink>();
}
