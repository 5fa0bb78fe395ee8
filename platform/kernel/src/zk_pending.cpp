// Entry points whose implementation is not written yet: each answers ZDB_E_NOT_IMPLEMENTED, so that every
// caller links and gets a clear code until the real function replaces its stub here.
#include "zdbsrtl64.h"
#include "zk_errors.h"
#include "zk_testhooks.h"

// Every stub here leaves its parameters unnamed, so the compiler raises no unused-parameter
// warning, and passes its own name to zk::Fail as the failure's text, so the text tells which
// entry point was reached.
extern "C" ZDB_API int32_t ZdbOpenHome(const char* /*dir*/, uint32_t /*flags*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbOpenHome");
}

extern "C" ZDB_API int32_t ZdbCloseHome(void) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbCloseHome");
}

// Neither the user nor the password is read, so no sign-on is checked before the failure code
// comes back.
extern "C" ZDB_API int32_t ZdbStartZarn(const char* /*user*/, const char* /*password*/, uint32_t /*appCode*/, uint32_t /*flags*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbStartZarn");
}

extern "C" ZDB_API int32_t ZdbStopZarn(uint8_t /*logoff*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbStopZarn");
}

// In the buffer-and-length stubs (ZdbVersion, ZdbSessionInfo, ZdbCurrentDate, ZdbCurrentTime and
// the like), neither the buffer nor *length is written, so a caller must not read them after this
// code as if a value had come back.
extern "C" ZDB_API int32_t ZdbVersion(char* /*buffer*/, int32_t* /*length*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbVersion");
}

extern "C" ZDB_API int32_t ZdbSessionInfo(int32_t /*item*/, char* /*value*/, int32_t* /*number*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbSessionInfo");
}

// No status is saved, and ZdbLoadStatus below neither reads nor checks its mode.
extern "C" ZDB_API int32_t ZdbSaveStatus(void) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbSaveStatus");
}

extern "C" ZDB_API int32_t ZdbLoadStatus(int32_t /*mode*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbLoadStatus");
}

// The return type is a string pointer, so there is no room for a status code, and zk::Fail is not
// called; nullptr is the only answer, and a caller must test for it before reading.
extern "C" ZDB_API const char* QueryRCS(const char* /*name*/, int32_t /*scope*/) {
    return nullptr;
}

// Unlike QueryRCS, this one goes through zk::Fail, so it leaves the failure text behind.
extern "C" ZDB_API int32_t UpdateRCS(const char* /*name*/, const char* /*value*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "UpdateRCS");
}

extern "C" ZDB_API int32_t ZdbShellSymbol(char* /*symbol*/, int32_t* /*length*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbShellSymbol");
}

extern "C" ZDB_API int32_t ZdbShellDefDateform(int32_t /*kind*/, const char* /*separators*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbShellDefDateform");
}

extern "C" ZDB_API int32_t ZdbCurrentDate(char* /*date*/, int32_t* /*length*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbCurrentDate");
}

extern "C" ZDB_API int32_t ZdbCurrentTime(char* /*time*/, int32_t* /*length*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbCurrentTime");
}

// The text is left unchanged in place and *length keeps its value.
extern "C" ZDB_API int32_t ZdbStrNormalize(char* /*text*/, int32_t* /*length*/, int32_t /*mode*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbStrNormalize");
}

extern "C" ZDB_API int32_t ZdbBaseInfo(const char* /*base*/, int32_t /*kind*/, char* /*text*/, int32_t* /*number*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbBaseInfo");
}

// No base name is looked up, so an unknown name gets this same code rather than a missing-base
// error.
extern "C" ZDB_API int32_t ZdbCheckBase(const char* /*base*/, int32_t /*mode*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbCheckBase");
}

extern "C" ZDB_API int32_t ZdbBaseStatus(const char* /*base*/, char* /*modified*/, char* /*indexed*/, int32_t* /*value*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbBaseStatus");
}

extern "C" ZDB_API int32_t ZdbBatchLoadIndex(int32_t /*mode*/, const char* /*base*/, const char* /*text*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbBatchLoadIndex");
}

extern "C" ZDB_API int32_t ZdbShowControl(int32_t /*kind*/, int32_t /*value*/, const char* /*text*/, const char* /*text2*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbShowControl");
}

// *control is left as it was, so a loop that walks controls until a failure code stops at its
// first call.
extern "C" ZDB_API int32_t ZdbNextControl(ZdbHandle* /*control*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbNextControl");
}

extern "C" ZDB_API int32_t ZdbGetBaseDef(const char* /*base*/, ZdbBaseDef* /*def*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetBaseDef");
}

extern "C" ZDB_API int32_t ZdbPutBaseDef(const ZdbBaseDef* /*def*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbPutBaseDef");
}

extern "C" ZDB_API int32_t ZdbDeleteBaseDef(void) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbDeleteBaseDef");
}

extern "C" ZDB_API int32_t ZdbGetFieldSpec(ZdbFieldSpec* /*spec*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetFieldSpec");
}

extern "C" ZDB_API int32_t ZdbPutFieldSpec(const ZdbFieldSpec* /*spec*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbPutFieldSpec");
}

extern "C" ZDB_API int32_t ZdbPutDefaultValue(const ZdbFieldSpec* /*spec*/, const char* /*value*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbPutDefaultValue");
}

extern "C" ZDB_API int32_t ZdbSetForeignKey(const char* /*field*/, const char* /*refBase*/, const char* /*refField*/, int32_t /*updateAction*/, int32_t /*deleteAction*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbSetForeignKey");
}

// *rules is not written: a caller that set it to nullptr still holds nullptr afterwards.
extern "C" ZDB_API int32_t ZdbGetIntegrityRules(ZdbIntegrityRules** /*rules*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetIntegrityRules");
}

// The pointer given is neither read nor released here.
extern "C" ZDB_API int32_t ZdbFreeIntegrityRules(ZdbIntegrityRules* /*rules*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbFreeIntegrityRules");
}

extern "C" ZDB_API int32_t ZdbGetDbAccess(const char* /*user*/, ZdbAccess* /*access*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetDbAccess");
}

extern "C" ZDB_API int32_t ZdbPutDbAccess(const ZdbAccess* /*access*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbPutDbAccess");
}

// No handle is made and *control keeps its value, so nothing needs ZdbDeleteRecordControl
// afterwards.
extern "C" ZDB_API int32_t ZdbCreateRecordControl(ZdbHandle* /*control*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbCreateRecordControl");
}

extern "C" ZDB_API int32_t ZdbDeleteRecordControl(ZdbHandle* /*control*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbDeleteRecordControl");
}

extern "C" ZDB_API int32_t ZdbSetBase(ZdbHandle /*control*/, const char* /*base*/, int32_t /*mode*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbSetBase");
}

extern "C" ZDB_API int32_t ZdbCheckField(ZdbHandle /*control*/, char* /*name*/, int32_t* /*field*/, int32_t* /*type*/, int32_t* /*flags*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbCheckField");
}

// rid is not checked, so even 0 or a negative number gets this code rather than a record error.
extern "C" ZDB_API int32_t ZdbGetRecordInBase(ZdbHandle /*control*/, int32_t /*rid*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetRecordInBase");
}

extern "C" ZDB_API int32_t ZdbPutRecord(ZdbHandle /*control*/, int32_t* /*rid*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbPutRecord");
}

extern "C" ZDB_API int32_t ZdbDeleteRecordInBase(ZdbHandle /*control*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbDeleteRecordInBase");
}

extern "C" ZDB_API int32_t ZdbPartCount(ZdbHandle /*control*/, int32_t* /*count*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbPartCount");
}

// *cursor is neither created nor changed, whether it came in as 0 or as an existing handle.
extern "C" ZDB_API int32_t ZdbSetRecordPart(ZdbHandle* /*cursor*/, ZdbHandle /*control*/, int32_t /*part*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbSetRecordPart");
}

extern "C" ZDB_API int32_t ZdbSetCursor(ZdbHandle* /*cursor*/, ZdbHandle /*control*/, int32_t /*field*/, int32_t /*paragraph*/, int32_t /*item*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbSetCursor");
}

extern "C" ZDB_API int32_t ZdbDeleteCursor(ZdbHandle* /*cursor*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbDeleteCursor");
}

extern "C" ZDB_API int32_t ZdbParaCount(ZdbHandle /*cursor*/, int32_t* /*count*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbParaCount");
}

extern "C" ZDB_API int32_t ZdbItemCount(ZdbHandle /*cursor*/, int32_t* /*count*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbItemCount");
}

// Item, line and blob reads below leave their buffers and lengths as given.
extern "C" ZDB_API int32_t ZdbGetItem(ZdbHandle /*cursor*/, char* /*buffer*/, int32_t* /*length*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetItem");
}

extern "C" ZDB_API int32_t ZdbGetLine(ZdbHandle /*cursor*/, char* /*buffer*/, int32_t* /*length*/, int32_t /*max*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetLine");
}

// Nothing is written to any record, so no later ZdbPutRecord has a change to store.
extern "C" ZDB_API int32_t ZdbPutLine(ZdbHandle /*cursor*/, const char* /*data*/, int32_t /*length*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbPutLine");
}

extern "C" ZDB_API int32_t ZdbReplaceItem(ZdbHandle /*cursor*/, const char* /*data*/, int32_t /*length*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbReplaceItem");
}

extern "C" ZDB_API int32_t ZdbDeleteItem(ZdbHandle /*cursor*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbDeleteItem");
}

extern "C" ZDB_API int32_t ZdbGetBlobSize(ZdbHandle /*cursor*/, int32_t* /*size*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetBlobSize");
}

extern "C" ZDB_API int32_t ZdbGetBlobBlock(ZdbHandle /*cursor*/, int32_t /*start*/, int32_t /*count*/, void* /*buffer*/, int32_t* /*size*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetBlobBlock");
}

extern "C" ZDB_API int32_t ZdbPutBlobBlock(ZdbHandle /*cursor*/, int32_t /*length*/, const void* /*data*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbPutBlobBlock");
}

// No module is looked up or loaded, and *id is not set.
extern "C" ZDB_API int32_t ZdbLoadZud(const char* /*name*/, uint32_t* /*id*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbLoadZud");
}

extern "C" ZDB_API int32_t ZdbCallZud(uint32_t /*id*/, void* /*request*/, int32_t* /*reply*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbCallZud");
}

// fd is neither read nor written, so its status and message keep whatever the caller put there.
extern "C" ZDB_API int32_t ZdbExport(FilterData* /*fd*/) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbExport");
}

// The test hooks of zk_testhooks.h follow; those that set up homes, fixtures or users fail the
// same way as the entry points above.
extern "C" ZDB_API int32_t zk_reset(void) { return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "zk_reset"); }
extern "C" ZDB_API int32_t zk_open_memory_home(const char*, const char*) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "zk_open_memory_home");
}
extern "C" ZDB_API int32_t zk_open_file_home(const char*, const char*, const char*) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "zk_open_file_home");
}
extern "C" ZDB_API int32_t zk_load_fixture(const char*) { return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "zk_load_fixture"); }
extern "C" ZDB_API int32_t zk_load_fixture_text(const char*) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "zk_load_fixture_text");
}
extern "C" ZDB_API int32_t zk_add_user(const char*, const char*, int32_t) {
    return zk::Fail(ZDB_E_NOT_IMPLEMENTED, "zk_add_user");
}
// The clock hooks return nothing and do nothing, so a caller gets no sign that the clock was
// neither frozen nor advanced.
extern "C" ZDB_API void zk_freeze_clock(int64_t) {}
extern "C" ZDB_API void zk_advance_clock(int64_t) {}
// -1 is no possible count of handles, so a caller can tell this answer from a session that holds
// none.
extern "C" ZDB_API int32_t zk_live_handles(void) { return -1; }
// Zero sessions here, and zero traced orders below.
extern "C" ZDB_API int32_t zk_session_count(void) { return 0; }
extern "C" ZDB_API void zk_trace_orders(int32_t) {}
// With the count at 0, a loop over the trace never calls zk_trace_order, which answers nullptr for
// any index.
extern "C" ZDB_API int32_t zk_trace_count(void) { return 0; }
extern "C" ZDB_API const char* zk_trace_order(int32_t) { return nullptr; }
extern "C" ZDB_API void zk_trace_clear(void) {}
// The one hook here with a working body: it hands out the characters of the text that LastText
// returns, so a caller can read what the last failure recorded.
extern "C" ZDB_API const char* zk_last_error(void) { return zk::LastText().c_str(); }
