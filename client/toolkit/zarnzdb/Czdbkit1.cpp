// Czdbkit1.cpp - the extension call and the import: ExportBlock, its mirror ExportData (the operations
// Export and Import come from their rows) and the local filter path.
//
// ZdbExport sends the request record to the server, which runs the named extension function (the SQL
// engine's execsql, sqlgetencoding, sqlgetobject ...) and answers with its data, text, block, status and
// message; ZdbImport sends the same record and gets back only the words, block, status and message. With
// the option value 8 either call runs a local filter library named in the registry instead.
#include "Zop.h"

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

// A copy of n bytes in a new heap block of n + 2 bytes, the last two zero, or null.
void* HeapCopy(const void* bytes, size_t n) {
    auto* block = static_cast<char*>(malloc(n + 2));
    if (!block) return nullptr;
    if (n) std::memcpy(block, bytes, n);
    block[n] = block[n + 1] = 0;
    return block;
}

// The request record as the session holds it: data and text taken within their stated lengths.
void Mirror(const ExportBlock& block, ExportData& call) {
    call.word1 = block.word1;
    call.word2 = block.word2;
    call.word3 = block.word3;
    call.function = CSTRING(block.function, sizeof block.function);
    call.secondName = CSTRING(block.secondName, sizeof block.secondName);
    if (block.data && block.dataLength > 0) call.data.Assign(block.data, uint32_t(block.dataLength));
    if (block.text && block.textLength > 0) call.text = CSTRING(block.text, size_t(block.textLength));
    call.blockSize = block.blockSize;
    call.zdb_options = block.zdb_options;
    call.block = block.block;
}

// The reply's words, block, status and message back into the record (what both calls return).
void CopyBack(const ExportData& call, ExportBlock& block) {
    block.word1 = call.word1;
    block.word2 = call.word2;
    block.word3 = call.word3;
    block.block = call.block;
    block.status = call.status;
    std::memset(block.message, 0, sizeof block.message);
    call.message.CopyTo(block.message, sizeof block.message);
}

using ExportCall = int32_t (CZDB::*)(ExportData&);

int32_t Call(HZDB session, ExportBlock* block, ExportCall operation, bool withData) {
    return zop::CallEntry(session, [&](CZDB& s) -> int32_t {
        if (!block) return 0;
        if (block->zdb_options & ZDB_EXPORT_LOCAL) return LocalFilter(session, block);
        ExportData call;
        Mirror(*block, call);
        const int32_t rc = (s.*operation)(call);
        CopyBack(call, *block);
        if (!withData) return rc;
        block->dataLength = int32_t(call.data.Length());
        // The reply's data block is the caller's as it was read (with its two closing zeros), not a copy.
        if (block->dataLength > 0) block->data = static_cast<uint8_t*>(call.data.TakeBlock());
        block->textLength = int32_t(call.text.Length());
        if (block->textLength > 0) {
            void* text = HeapCopy(call.text.Data(), call.text.Length());
            if (text)
                block->text = static_cast<char*>(text);
            else
                block->textLength = 0;
        }
        return rc;
    });
}

} // namespace

extern "C" int32_t ZdbExport(HZDB session, ExportBlock* block) {
    return Call(session, block, &CZDB::Export, true);
}

extern "C" int32_t ZdbImport(HZDB session, ExportBlock* block) {
    return Call(session, block, &CZDB::Import, false);
}
