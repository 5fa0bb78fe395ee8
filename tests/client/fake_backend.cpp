// fake_backend.cpp - the kernel stand-in's answers.
#include "fake_backend.h"

#include "zdbsrtl64.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Records every argument and counts the call before checking, so a test can inspect a refused
// login too; only a password equal to goodPassword answers 1.
int32_t FakeBackend::Login(const char* u, const char* p, uint32_t a, uint32_t f) {
    user = u;
    password = p;
    appCode = a;
    flags = f;
    ++logins;
    return password == goodPassword ? 1 : ZDB_E_LOGIN;
}

int32_t FakeBackend::Logoff(uint8_t) {
    ++logoffs;
    return 1;
}

// Only code 7 has a text: it answers 1 with "seven", while any other code answers 0 and empties t.
int32_t FakeBackend::Message(int32_t code, std::string& t) {
    t = code == 7 ? "seven" : "";
    return code == 7 ? 1 : 0;
}

int32_t FakeBackend::LoadZud(const char* name, uint32_t* id) {
    // Only "execsql" loads, with id 77; for any other name *id is left untouched.
    if (std::string(name) != "execsql") return ZDB_E_NO_MODULE;
    *id = 77;
    return 1;
}

int32_t FakeBackend::Export(FilterData* fd) {
    ++exports;
    function = fd->functionName;
    // Copies exactly textLength bytes (none when it is zero or negative), so embedded nulls
    // survive; textAt and dataAt keep the handed-over addresses.
    text.assign(fd->text ? fd->text : "", fd->textLength > 0 ? size_t(fd->textLength) : 0);
    textLength = fd->textLength;
    textAt = fd->text;
    dataAt = fd->data;
    options = fd->zdb_options;
    blockSize = fd->blockSize;
    block = fd->block;
    inputData.assign(fd->data ? fd->data : "", fd->data ? size_t(fd->dataLength) : 0);
    if (fd->data) {
        // Takes the input over, as the export that reads data does.
        free(fd->data);
        fd->data = nullptr;
    }
    // calloc with one extra byte keeps the reply null-terminated while dataLength excludes it:
    // "<Success/>" allocates 11 bytes and sets dataLength 10.
    fd->data = static_cast<char*>(calloc(1, replyData.size() + 1));
    std::memcpy(fd->data, replyData.data(), replyData.size());
    fd->dataLength = int32_t(replyData.size());
    // Only a text buffer longer than 10 bytes is overwritten, with the 10 characters and their
    // terminator (11 bytes); shorter ones keep text and length.
    if (fd->textLength > 10) {
        std::memcpy(fd->text, "TEXT\nUTF-8", 11);
        fd->textLength = 10;
    }
    fd->block = fd->block + 1;
    fd->status = exportStatus;
    // With no exportMessage the message reads "msg <status>", e.g. "msg 1"; snprintf cuts either
    // to the buffer.
    if (exportMessage.empty())
        snprintf(fd->message, sizeof fd->message, "msg %d", exportStatus);
    else
        snprintf(fd->message, sizeof fd->message, "%s", exportMessage.c_str());
    return exportStatus;
}

int32_t FakeBackend::Version(std::string& t) {
    t = "3.4-0";
    return 1;
}

namespace {

int32_t FakeSessionInfo(ZdbsCall& call) {
    if (call.Number(0) == 10) {
        call.PutStr("UTF");
        call.PutU32(16);
        return 1;
    }
    if (call.Number(0) == 2) {
        call.PutStr("--");
        call.PutU32(4);
        return 1;
    }
    return ZDB_E_ARGUMENT;
}

// ExecuteCcl (233): a search that asks its connection whether to go on three times (when it has a
// connection and an interval), then answers 1 with the number of questions asked.
int32_t FakeSearch(ZdbsCall& call) {
    const ZdbsBreaks* breaks = call.Breaks();
    uint32_t asked = 0;
    // Runs only with a break table holding an asker and a nonzero interval, so interval 0 answers
    // 0 questions; each question carries its 1-based number, and any answer other than the three
    // checked goes on.
    while (breaks && breaks->asker && breaks->interval && asked < kFakeQuestions) {
        const ZdbsBreakAnswer answer = breaks->asker->Ask(zop::code::ExecuteCcl, uint16_t(++asked));
        if (answer.kind == ZdbsBreakAnswer::Break) return ZDB_E_BROKEN;
        if (answer.kind == ZdbsBreakAnswer::Refused) {
            // A refusal hands the asker's text and code back as the call's result.
            call.SetText(answer.text);
            return answer.code;
        }
        if (answer.kind == ZdbsBreakAnswer::Lost) return ZDB_E_BROKEN;
    }
    call.PutU32(asked);
    return 1;
}

// SetComforterInterval (908): the interval of the connection's break queries.
int32_t FakeInterval(ZdbsCall& call) {
    // Without a break table the interval is dropped, yet the call still answers 1.
    if (call.Breaks()) call.Breaks()->interval = call.Number(0);
    return 1;
}

} // namespace

ZdbsHandler FakeBackend::Handler(uint16_t opcode) const {
    if (opcode == zop::code::ExecuteCcl) return FakeSearch;
    if (opcode == zop::code::SetComforterInterval) return FakeInterval;
    // Any other opcode gets no handler (nullptr).
    return opcode == zop::code::SessionInfo ? FakeSessionInfo : nullptr;
}
