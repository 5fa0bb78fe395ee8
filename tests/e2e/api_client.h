// api_client.h - a client session of the remote kernel API for the end-to-end tests and benchmarks that
// drive the real server zdbsd: its error stack, its connection settings and its handle, logged off at the
// end; and one call of an extension function (ZdbExport) with its whole reply copied out and freed.
#ifndef TESTS_E2E_API_CLIENT_H
#define TESTS_E2E_API_CLIENT_H

#include "zarnzdb.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace e2e {

// How a client reaches the server: empty texts are left unset in the comms block.
struct ClientSettings {
    const char* stackName = "e2e";
    const char* transport = "";
    const char* host = "127.0.0.1";
    uint32_t readTimeout = 30;
    uint32_t writeTimeout = 30;
};

class ApiClient {
public:
    ApiClient(const std::string& service, const ClientSettings& settings)
        : stack(ErrStackCreate(settings.stackName, "", "", "")) {
        block.errorStack = stack;
        if (*settings.transport)
            snprintf(block.transportName, sizeof block.transportName, "%s", settings.transport);
        snprintf(block.host, sizeof block.host, "%s", settings.host);
        snprintf(block.service, sizeof block.service, "%s", service.c_str());
        block.readTimeout = settings.readTimeout;
        block.writeTimeout = settings.writeTimeout;
    }
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;
    ~ApiClient() {
        if (h) ZdbStopZarn(h, 0);
        ErrStackDestroy(stack);
    }
    int32_t Login(const char* user, const char* password) {
        return ZdbStartZarn(&h, &block, user, password, 9, 0);
    }
    // The newest entry of the error stack, taken off it.
    std::string Top() {
        char buf[256] = "";
        ErrStackPop(stack, buf, sizeof buf);
        return buf;
    }

    CERRSTACK* stack;
    CommsBlock block{};
    HZDB h = nullptr;
};

// What one ZdbExport call answered.
struct ExportReply {
    int32_t rc = 0;
    uint32_t status = 0;
    std::string data, text, message;
};

// Calls the extension function with text and, when it is not empty, input as the request's data; asks for
// rows rows of block block. The reply's data and text are copied out and the client library's copies freed.
inline ExportReply Export(HZDB h, const char* function, const std::string& text, uint32_t block,
                          uint32_t rows, const std::string& input = "") {
    ExportBlock b{};
    snprintf(b.function, sizeof b.function, "%s", function);
    std::string copy = text;
    b.text = copy.empty() ? nullptr : copy.data();
    b.textLength = int32_t(copy.size());
    std::string in = input;
    if (!in.empty()) {
        b.data = reinterpret_cast<uint8_t*>(in.data());
        b.dataLength = int32_t(in.size());
    }
    b.zdb_options = ZDB_EXPORT_OPTIONS;
    b.block = block;
    b.blockSize = rows;
    ExportReply r;
    r.rc = ZdbExport(h, &b);
    r.status = b.status;
    r.message = b.message;
    if (b.dataLength > 0 && b.data != reinterpret_cast<uint8_t*>(in.data())) {
        r.data.assign(reinterpret_cast<char*>(b.data), size_t(b.dataLength));
        free(b.data);
    }
    if (b.textLength > 0 && b.text != copy.data()) {
        r.text.assign(b.text, size_t(b.textLength));
        free(b.text);
    }
    return r;
}

} // namespace e2e

#endif
