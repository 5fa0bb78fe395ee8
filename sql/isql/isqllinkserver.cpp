// isqllinkserver.cpp: the server console's link: a session with the kernel runtime in the console's own
// process (zdbsrtl64.h). There is no host, no transport and no error stack: the session belongs to the
// console's thread, and a failed login is explained by the kernel's message for its result.
#include "isqllink.h"
#include "zdbsrtl64.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The application code the console logs in with.
constexpr uint32_t kIsqlAppCode = 9;
// Room for one message.
constexpr int32_t kMessageRoom = 256;

class ISQLServerLink : public ISQLLink {
public:
    ~ISQLServerLink() override { stop(); }

    int32_t start(const std::string&, const std::string& user, const std::string& password) override {
        stop();
        const int32_t result = ZdbStartZarn(user.c_str(), password.c_str(), kIsqlAppCode, 0);
        m_open = (result & 1) != 0;
        return result;
    }

    std::vector<std::string> loginErrors(int32_t result) override {
        const std::string text = message(result);
        char line[kMessageRoom + 32];
        snprintf(line, sizeof line, "Error #%d: %s\n", result, text.c_str());
        return {line};
    }

    int32_t loadEngine(uint32_t& id) override {
        id = 0;
        return ZdbLoadZud("execsql", &id);
    }

    int32_t call(ISQLCall& call) override {
        FilterData record;
        memset(&record, 0, sizeof record);
        if (call.function.size() >= sizeof record.functionName) return 0;
        memcpy(record.functionName, call.function.data(), call.function.size());
        // The engine may write the kind of its reply over the request text, so the text is a heap block of
        // the console's own with its terminator.
        char* const input = static_cast<char*>(malloc(call.text.size() + 1));
        if (input == nullptr) throw std::bad_alloc();
        memcpy(input, call.text.data(), call.text.size());
        input[call.text.size()] = '\0';
        record.text = input;
        record.textLength = static_cast<int32_t>(call.text.size());
        record.blockSize = static_cast<int32_t>(call.blockSize);
        record.zdb_options = kIsqlExportOptions;
        record.block = static_cast<int32_t>(call.block);

        const int32_t result = ZdbExport(&record);

        call.data.clear();
        if (record.data != nullptr && record.dataLength > 0)
            call.data.assign(record.data, static_cast<size_t>(record.dataLength));
        call.kind.clear();
        if (record.text != nullptr && record.textLength > 0)
            call.kind.assign(record.text, strnlen(record.text, static_cast<size_t>(record.textLength)));
        call.status = record.status;
        call.message.assign(record.message, strnlen(record.message, sizeof record.message));

        // The reply's text may be the request's own block, rewritten in place: each block is freed once.
        if (record.data != nullptr) free(record.data);
        if (record.text != input) free(record.text);
        free(input);
        return result;
    }

    int32_t sessionCharset(int32_t& code) override {
        char text[ZDB_INFO_SIZE + 1] = {0};
        int32_t number = 0;
        const int32_t result = ZdbSessionInfo(kSessionInfoCharset, text, &number);
        if (result & 1) code = number;
        return result;
    }

    std::string message(int32_t code) override {
        char text[kMessageRoom] = {0};
        int32_t length = kMessageRoom;
        ZdbMessage(code, text, &length);
        text[kMessageRoom - 1] = '\0';
        return text;
    }

    void stop() override {
        if (m_open) ZdbStopZarn(0);
        m_open = false;
    }

private:
    bool m_open = false;
};

} // namespace

std::unique_ptr<ISQLLink> createIsqlLink() {
    return std::make_unique<ISQLServerLink>();
}
