// fake_session.h - a stand-in for the session layer behind the driver's session seam, for driver tests that
// call the static driver library directly. While a FakeSession lives, the driver's session calls come here:
// every start, stop and extension call (ExportBlock) is recorded, and extension calls are answered from a
// queue of canned replies (or by a responder function), with the reply data in a heap block the driver
// frees as it frees the session layer's. One FakeSession at a time.
//
//   FakeSession fake;
//   fake.queueReply(FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}}, {{"7"}}));
//   ... driver calls ...
//   EXPECT_EQ(fake.exports().at(0).text, "SELECT ID FROM T1");
#ifndef TESTS_ODBC_FAKE_SESSION_H
#define TESTS_ODBC_FAKE_SESSION_H

#include "odbc_session.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FakeSession {
public:
    // One recorded extension call: the request as the driver filled it.
    struct Export {
        std::string function;
        std::string text; // textLength bytes of the request text (the driver's count includes the NUL)
        int32_t textLength = 0;
        std::string data; // dataLength bytes of the request data
        uint32_t blockSize = 0;
        uint32_t options = 0;
        uint32_t block = 0;
    };
    // One canned answer to an extension call.
    struct Reply {
        int32_t result = 1;              // what ZdbExport returns
        uint32_t status = 1;             // the record's status (odd success, 3 more blocks)
        std::optional<std::string> data; // output data; none leaves the record's data empty
        std::optional<std::string> text; // output text ("TEXT\nUTF-8", "STRING\n"); none leaves it empty
        std::string message;             // the record's message
    };
    struct Start {
        std::string host, service, user, password;
        uint32_t appCode = 0, flags = 0;
        uint32_t readTimeout = 0, writeTimeout = 0;
    };

    FakeSession();  // puts itself behind the seam
    ~FakeSession(); // puts the session layer back
    FakeSession(const FakeSession&) = delete;
    FakeSession& operator=(const FakeSession&) = delete;

    // ---- Set-up ----
    // What ZdbStartZarn answers (odd: a session is handed out; odd with bit 1: with a login message).
    int32_t startResult = 1;
    // The text a refused start pushes on the start block's error stack, as the session layer pushes the
    // server's reason; and the text ZdbMessage gives for any code.
    std::string startErrorText;
    std::string messageText;
    // The version texts ZdbXVersion writes, and what it returns.
    std::string version1 = "ZDBS 3.4-1", version2 = "", clientVersion = "ZARNclient 1.0";
    int32_t versionResult = 1;
    // Session information items by number, (value text, number); the session information call answers 0
    // for others.
    std::vector<std::pair<uint32_t, std::pair<std::string, uint32_t>>> sessionItems;
    // Answers the next extension call with r (first queued, first used).
    void queueReply(Reply r);
    void queueReply(std::string xml, uint32_t status = 1);
    // When set, answers every extension call the queue does not (runs on the calling thread).
    std::function<Reply(const Export&)> responder;
    // Runs at the start of every extension call, before it is answered (to make a call wait, for example).
    std::function<void(const Export&)> onExport;

    // ---- What the driver did ----
    std::vector<Export> exports() const;
    std::vector<Start> starts() const;
    int stops() const;
    int versionCalls() const;
    // The exchange time-outs the driver put in force, in order.
    std::vector<uint32_t> timeouts() const;
    // The session handle the fake hands out.
    static HZDB handle();

    // ---- Canned XML ----
    struct Column {
        std::string name;
        std::string type; // the engine's type name: VARCHAR, INTEGER, LONG VARCHAR, ...
    };
    // A result set as the engine writes it: one Row per row, a null cell for std::nullopt.
    static std::string resultSetXml(const std::string& statementType, const std::vector<Column>& columns,
                                    const std::vector<std::vector<std::optional<std::string>>>& rows);
    // The reply of an INSERT, UPDATE or DELETE that changed count rows.
    static std::string rowCountXml(const std::string& statementType, int count);
    static std::string faultXml(int code, const std::string& text);
    static std::string successXml(const std::string& text = "");

private:
    static int32_t StartZarn(HZDB*, CommsBlock*, const char*, const char*, uint32_t, uint32_t);
    static int32_t StopZarn(HZDB, uint8_t);
    static int32_t Export_(HZDB, ExportBlock*);
    static int32_t XVersion(HZDB, char*, int16_t, char*, int16_t, char*, int16_t);
    static int32_t SessionInfo(HZDB, uint32_t, char*, int32_t, uint32_t*);
    static int32_t Message(HZDB, uint32_t, char*, int16_t);
    static int32_t SetTimeout(HZDB, uint32_t);

    mutable std::mutex m_mutex;
    std::vector<Export> m_exports;
    std::vector<Start> m_starts;
    std::vector<Reply> m_queue;
    int m_stops = 0;
    int m_versionCalls = 0;
    std::vector<uint32_t> m_timeouts;
    OdbcSessionApi m_api{};
    const OdbcSessionApi* m_previous = nullptr;
};

#endif // TESTS_ODBC_FAKE_SESSION_H
