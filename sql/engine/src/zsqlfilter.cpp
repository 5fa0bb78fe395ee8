// The filter object of one export call, the call's context: construction (log level, logger, kernel
// version), the statement it owns, the session settings and the value sqlsetobject was handed in memory.
#include "zsqlfilter.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zfxruntime.h"
#include "zsqlexpression.h"

// The request record is written by code built elsewhere (the server, the kernel's export call); the
// engine relies on exactly this layout.
static_assert(sizeof(FilterData) == 392);
static_assert(offsetof(FilterData, functionName) == 24 && sizeof(FilterData::functionName) == 64);
static_assert(offsetof(FilterData, data) == 88 && offsetof(FilterData, dataLength) == 96);
static_assert(offsetof(FilterData, text) == 104 && offsetof(FilterData, textLength) == 112);
static_assert(offsetof(FilterData, blockSize) == 116 && offsetof(FilterData, zdb_options) == 120);
static_assert(offsetof(FilterData, block) == 124 && offsetof(FilterData, status) == 128);
static_assert(offsetof(FilterData, message) == 132 && sizeof(FilterData::message) == 256);

// ---------------------------------------------------------------------------------------------------------
// Construction and destruction

ZSQLFilter::ZSQLFilter(FilterData* record) : CFilterBase(record, false), reply(*this), kernel(*this, reply) {
    reply.SetLocale();
    setLogVariable("ZARNSQL_LOG");
    setQuiet(true); // reads the level
    startLogging("sqlfilter", true, true, false);

    char version[64] = {};
    int32_t room = static_cast<int32_t>(sizeof version);
    int32_t rc = ZdbVersion(version, &room);
    version[sizeof version - 1] = '\0';
    kernel.SetExecuteCcl((rc & 1) != 0 && ParseKernelVersion(version) >= 340);
}

ZSQLFilter::~ZSQLFilter() {
    if (!statementLent) delete statement;
    if (objectInputOwned) std::free(objectInput);
}

void ZSQLFilter::SetStatement(ZSQLStatement* parsed) {
    if (parsed != statement && !statementLent) delete statement;
    statement = parsed;
    statementLent = false;
}

long ZSQLFilter::ParseKernelVersion(const char* text) {
    if (text == nullptr) return 0;
    const char* dot = std::strchr(text, '.');
    const char* dash = std::strchr(text, '-');
    const char* colon = std::strchr(text, ':');
    std::string digits;
    if (dot != nullptr) digits.append(text, static_cast<size_t>(dot - text));
    if (dot != nullptr && dash != nullptr && dash > dot)
        digits.append(dot + 1, static_cast<size_t>(dash - dot - 1));
    if (dash != nullptr) {
        const char* end = (colon != nullptr && colon > dash) ? colon : text + std::strlen(text);
        digits.append(dash + 1, static_cast<size_t>(end - dash - 1));
    }
    // Read as a decimal number the way the C library would: leading digits only, clamped.
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        if (value > 100000000L) return value; // far beyond any version the checks care about
        value = value * 10 + (c - '0');
    }
    return value;
}

bool ZSQLFilter::CheckOptions(unsigned mask, bool requireAll, int count, ...) {
    va_list args;
    va_start(args, count);
    bool any = false;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        unsigned bit = va_arg(args, unsigned);
        if ((mask & bit) != 0) {
            any = true;
        } else {
            all = false;
        }
    }
    va_end(args);
    return requireAll ? all : any;
}

// ---------------------------------------------------------------------------------------------------------
// Session settings

bool ZSQLFilter::SettingIsOn(const char* setting, const char* unsetValue) {
    const char* value = QueryRCS(setting, 7);
    if (value == nullptr) value = unsetValue;
    return zfxStrCaseCompare(value, "1") == 0;
}

void ZSQLFilter::SetSelectBlob(bool on) {
    UpdateRCS("SQL_SELECTBLOB", on ? "1" : "0");
}

void ZSQLFilter::SetSelectText(bool on) {
    UpdateRCS("SQL_SELECTTEXT", on ? "1" : "0");
}

bool ZSQLFilter::GetSelectBlob() {
    return SettingIsOn("SQL_SELECTBLOB", "");
}

bool ZSQLFilter::GetSelectText() {
    return SettingIsOn("SQL_SELECTTEXT", "");
}

// ---------------------------------------------------------------------------------------------------------
// The value sqlsetobject receives in memory: taken out of the request record once, at the start of the
// call, so that no reply written into the record's data field can overwrite the only pointer to it; with
// IEOPT_MEMORY it belongs to the engine from then on and is freed with the filter, whatever the outcome.

void ZSQLFilter::TakeObjectInput() {
    FilterData* record = getContext();
    if (objectInputTaken || record == nullptr) return;
    objectInputTaken = true;
    if ((record->zdb_options & (IEOPT_STREAM | IEOPT_FILE)) != 0) return; // not a value in memory
    objectInput = record->data;
    objectInputLength = record->data != nullptr && record->dataLength > 0 ? record->dataLength : 0;
    objectInputOwned = objectInput != nullptr && (record->zdb_options & IEOPT_MEMORY) != 0;
    record->data = nullptr;
    record->dataLength = 0;
}
