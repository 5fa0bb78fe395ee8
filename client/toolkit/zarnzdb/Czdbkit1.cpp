// Czdbkit1.cpp - the extension call: ExportBlock, its wire form (operation 1007) and the local filter path.
//
// ZdbExport sends the request record to the server, which runs the named extension function (the SQL
// engine's execsql, sqlgetencoding, sqlgetobject ...) and answers with its data, text, block, status and
// message. With the option value 8 the call runs a local filter library named in the registry instead.
#include "Czdb.h"

#include "Zctrace.h"
#include "zos.h"
#include "zprotocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

const char kClientKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmorvex\\ZARNclient";
const char kClientKeyAlt[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmorvex\\ZARN@client";
const char kFilterListValue[] = "USRSHR";

using FilterEntry = int (*)(ExportBlock*, HZDB);

// Reads the list of local filter libraries; false when neither key holds the value.
bool ReadFilterList(std::string& out) {
    for (const char* key : {kClientKey, kClientKeyAlt}) {
        size_t length = 0;
        int rc = zosRegistryRead(key, kFilterListValue, nullptr, 0, &length);
        if (rc != ZOS_REG_OK && rc != ZOS_REG_TOO_SMALL) continue;
        std::string value(length + 1, '\0');
        if (zosRegistryRead(key, kFilterListValue, value.data(), value.size(), &length) != ZOS_REG_OK)
            continue;
        value.resize(length);
        out = value;
        return true;
    }
    return false;
}

void SetMessage(ExportBlock* block, const char* text) {
    std::memset(block->message, 0, sizeof block->message);
    snprintf(block->message, sizeof block->message, "%s", text);
}

int32_t LocalFilter(HZDB session, ExportBlock* block) {
    std::string list;
    if (!ReadFilterList(list)) {
        char text[256];
        const char* reason = strerror_r(ENOENT, text, sizeof text);
        SetMessage(block, reason);
        block->status = ENOENT;
        return 2;
    }
    char function[sizeof block->function + 1];
    std::memcpy(function, block->function, sizeof block->function);
    function[sizeof block->function] = 0;
    int32_t code = 6;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            code = 4;
            continue;
        }
        void* entry = dlsym(library, function);
        if (!entry) {
            char decorated[64];
            snprintf(decorated, sizeof decorated, "_%s@8", function);
            entry = dlsym(library, decorated);
        }
        if (!entry) {
            dlclose(library);
            code = 6;
            continue;
        }
        int rc = reinterpret_cast<FilterEntry>(entry)(block, session);
        dlclose(library);
        return rc;
    }
    SetMessage(block, "Filter routine not found.");
    block->status = uint32_t(code);
    return code;
}

// A copy of n bytes in a new heap block of n + 2 zero-filled bytes, or null.
void* HeapCopy(const void* bytes, size_t n) {
    void* block = calloc(1, n + 2);
    if (block && n) std::memcpy(block, bytes, n);
    return block;
}

} // namespace

int32_t CZDB::Export(ExportData& call) {
    CPACKET msg;
    // The text travels with one terminating NUL whatever length the caller counted.
    CLSTRING text(call.text);
    msg << call.word1 << call.word2 << call.word3 << call.function << call.secondName << call.data << text
        << call.blockSize << call.zdb_options << call.block;
    const int32_t rc = Exchange(zproto::kExport, msg);
    // Without a reply the out-values are those of an empty reply.
    if (rc == -2 || rc == ZDB_RC_BUSY || rc == ZDB_RC_ITEM_TOO_LONG) msg.Clear();
    CLSTRING replyText;
    msg >> call.word1 >> call.word2 >> call.word3 >> call.data >> replyText >> call.block >> call.status >>
        call.message;
    call.text = CSTRING(replyText.Data(), replyText.Length());
    if (IsFatal(rc)) PushError(CSTRING(ZC_SRC_KIT1), CSTRING("Export"), CSTRING(ZC_TXT_COMM_ERROR));
    return rc;
}

extern "C" int32_t ZdbExport(HZDB session, ExportBlock* block) {
    const bool valid = ZcSessionIsLive(session);
    TraceHandleCheck(session, valid);
    if (!valid || !block) return 0;
    try {
        if (block->zdb_options & ZDB_EXPORT_LOCAL) return LocalFilter(session, block);

        ExportData call;
        call.word1 = block->word1;
        call.word2 = block->word2;
        call.word3 = block->word3;
        call.function = CSTRING(block->function, sizeof block->function);
        call.secondName = CSTRING(block->secondName, sizeof block->secondName);
        if (block->data && block->dataLength > 0) call.data.Assign(block->data, uint32_t(block->dataLength));
        if (block->text && block->textLength > 0) call.text = CSTRING(block->text, size_t(block->textLength));
        call.blockSize = block->blockSize;
        call.zdb_options = block->zdb_options;
        call.block = block->block;

        const int32_t rc = session->Export(call);

        block->word1 = call.word1;
        block->word2 = call.word2;
        block->word3 = call.word3;
        block->dataLength = int32_t(call.data.Length());
        if (block->dataLength > 0) {
            void* data = HeapCopy(call.data.Data(), call.data.Length());
            if (data)
                block->data = static_cast<uint8_t*>(data);
            else
                block->dataLength = 0;
        }
        block->textLength = int32_t(call.text.Length());
        if (block->textLength > 0) {
            void* text = HeapCopy(call.text.Data(), call.text.Length());
            if (text)
                block->text = static_cast<char*>(text);
            else
                block->textLength = 0;
        }
        block->block = call.block;
        block->status = call.status;
        std::memset(block->message, 0, sizeof block->message);
        call.message.CopyTo(block->message, sizeof block->message);
        return rc;
    } catch (...) {
        return -2;
    }
}
