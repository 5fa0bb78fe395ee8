// fake_backend.h - a kernel stand-in for the server's decoder: records what each request asked of the
// kernel and answers from fixed values. Free of the kernel's header, so a test can include the client's.
#ifndef TESTS_CLIENT_FAKE_BACKEND_H
#define TESTS_CLIENT_FAKE_BACKEND_H

#include "zdbsproto.h"

#include <string>

constexpr int32_t kFakeNoModule = 1002;
// Questions the stand-in's search (ExecuteCcl) asks its connection before it ends.
constexpr uint32_t kFakeQuestions = 3;

struct FakeBackend : ZdbsBackend {
    // What the requests asked for.
    std::string user, password, function, text, inputData;
    uint32_t appCode = 0, flags = 0, options = 0;
    int32_t textLength = -1, blockSize = 0, block = 0;
    const void* textAt = nullptr; // where the request text and data were handed over
    const void* dataAt = nullptr;
    int logins = 0, logoffs = 0, exports = 0;
    // What the kernel answers.
    std::string goodPassword = "pw";
    std::string replyData = "<Success/>";
    int32_t exportStatus = 1;
    std::string exportMessage; // empty: "msg <status>"

    int32_t Login(const char* u, const char* p, uint32_t a, uint32_t f) override;
    int32_t Logoff(uint8_t) override;
    int32_t Message(int32_t code, std::string& t) override;
    int32_t LoadZud(const char* name, uint32_t* id) override;
    int32_t Export(FilterData* fd) override;
    int32_t Version(std::string& t) override;
    // Serves SessionInfo: item 10 answers the character set "UTF" (16), item 2 the date form 4 with "--";
    // others are refused. Serves ExecuteCcl with kFakeQuestions break queries (none when the interval,
    // set with SetComforterInterval, is 0).
    ZdbsHandler Handler(uint16_t opcode) const override;
};

#endif
