// The one table of kernel result codes and their texts, and ZdbMessage. A failure's text is the table's
// text of its code followed by the detail the failing call recorded, such as the field and the value
// refused; the detail is kept per thread, so a caller can ask for it after the call (even without a
// session, as after a refused login).
#include <cstring>

#include "zk_errors.h"
#include "zk_guard.h"

namespace zk {
namespace {

// Holds the fixed text for each kernel result code and records, per thread, the code and full text
// of the latest failure. Fail builds that text from the table text plus a detail, and FailAs sets
// the text directly; both return the code so a caller can write `return Fail(...)`. LastCode,
// LastText and ClearLastError read and reset the record. ZdbMessage copies a message into a
// caller's buffer, preferring the recorded text when the asked code is the one last recorded.
const MessageEntry kMessages[] = {
    {ZDB_NO_MORE, "No further data."},
    {ZDB_DONE, ""},
    {ZDB_DONE_NEW, ""},
    {ZDB_E_NULL, "A required argument is missing."},
    {ZDB_E_LENGTH, "A length is negative or out of range."},
    {ZDB_E_NAME_LONG, "The name is too long."},
    {ZDB_E_NAME, "The name is empty or holds characters that are not allowed."},
    {ZDB_E_HANDLE, "Invalid handle."},
    {ZDB_E_BUFFER, "The output buffer is too small."},
    {ZDB_E_ARGUMENT, "Invalid argument."},
    {ZDB_E_NO_SESSION, "There is no kernel session on this thread."},
    {ZDB_E_SESSION_OPEN, "A kernel session is already open on this thread."},
    {ZDB_E_NOT_IMPLEMENTED, "The operation is not implemented."},
    {ZDB_E_NOMEM, "Out of memory."},
    {ZDB_E_INTERNAL, "Internal kernel error."},
    {ZDB_E_STATUS, "There is no saved search status to restore, or too many are saved."},
    {ZDB_E_SETTING, "The setting cannot be stored."},
    {ZDB_E_LOGIN, "Invalid user name or password."},
    {ZDB_E_ACCESS, "Access denied."},
    {ZDB_E_HOME, "The kernel home cannot be opened."},
    {ZDB_E_HOME_INIT, "The kernel home is not initialised; create it with zdbsd --init."},
    {ZDB_E_HOME_EXISTS, "The kernel home exists already."},
    {ZDB_E_ADMIN_SETTINGS,
     "A new kernel home needs the settings ZDBS_ADMIN_USER and ZDBS_ADMIN_PASSWORD for its administrator."},
    {ZDB_E_HOME_OPEN, "Another kernel home is open, or sessions are still open."},
    {ZDB_E_BUSY, "The database is busy; try again."},
    {ZDB_E_STORAGE, "The kernel storage failed."},
    {ZDB_E_CHARSET, "The setting ZDBS_CHARS does not name the kernel home's character set."},
    {ZDB_E_SETTING_VALUE, "A setting holds a value it does not take."},
    {ZDB_E_OUTCOME_UNKNOWN,
     "The statement's completion is unknown: the sync of its changes to the disk failed."},
    {ZDB_E_NO_BASE, "The database does not exist."},
    {ZDB_E_BASE_EXISTS, "The database exists already."},
    {ZDB_E_NO_DEFINITION, "There is no current database definition."},
    {ZDB_E_DEFINITION, "Invalid database definition."},
    {ZDB_E_BASE_UNAVAILABLE, "The database cannot be used by this session."},
    {ZDB_E_NO_FIELD, "The field does not exist."},
    {ZDB_E_FIELD_SPEC, "Invalid field definition record."},
    {ZDB_E_FIELD_TYPE, "Unknown field type."},
    {ZDB_E_TOO_MANY_FIELDS, "Too many fields."},
    {ZDB_E_NO_USER, "The user does not exist."},
    {ZDB_E_NO_ACCESS_BASE, "No database has been chosen for access rights."},
    {ZDB_E_FIELD_CHANGE, "The type of a field cannot change while the database holds records."},
    {ZDB_E_FOREIGN_KEY, "Invalid foreign key."},
    {ZDB_E_DEFAULT, "The default value does not fit the field's type."},
    {ZDB_E_BASE_REFERENCED, "The database is referred to by a foreign key of another database."},
    {ZDB_E_USER_EXISTS, "The user exists already."},
    {ZDB_E_NO_GROUP, "The group does not exist."},
    {ZDB_E_GROUP_EXISTS, "The group exists already."},
    {ZDB_E_NOT_MEMBER, "The user is not a member of the group."},
    {ZDB_E_LAST_ADMIN, "The last administrator cannot be removed or lose the administrator's right."},
    {ZDB_E_USER_OWNS, "The user owns databases or clusters."},
    {ZDB_E_NO_CLUSTER, "The cluster does not exist."},
    {ZDB_E_NO_BASE_SET, "The record control has no database."},
    {ZDB_E_NO_RECORD, "The record does not exist."},
    {ZDB_E_NOT_LOADED, "The record control holds no record."},
    {ZDB_E_READ_ONLY, "The record control is open for reading only."},
    {ZDB_E_NO_PART, "The part record does not exist."},
    {ZDB_E_POSITION, "There is no item at this position."},
    {ZDB_E_MANDATORY, "A mandatory field is empty."},
    {ZDB_E_UNIQUE, "The value exists already in a unique field."},
    {ZDB_E_INTEGER, "The value is not an integer."},
    {ZDB_E_NUMBER, "The value is not a number."},
    {ZDB_E_DATE, "The value is not a valid date."},
    {ZDB_E_TIME, "The value is not a valid time."},
    {ZDB_E_TOO_LONG, "The value is too long for the field."},
    {ZDB_E_NOT_BINARY, "The field is not a binary field."},
    {ZDB_E_FIELD_ACCESS, "No right on this field."},
    {ZDB_E_LIMIT, "Too many parts or items in one record."},
    {ZDB_E_NO_REFERENCED, "No record of the referenced database holds the value."},
    {ZDB_E_REFERENCED, "Other records refer to the value."},
    {ZDB_E_NO_MODULE, "No extension module provides this function."},
    {ZDB_E_MODULE_UNSAFE, "The extension module was refused: other users may change its file."},
    {ZDB_E_MODULE_LOAD, "The extension module cannot be loaded."},
    {ZDB_E_DELETED, "The record has been deleted."},
    {ZDB_E_TOO_MANY_SESSIONS, "Too many sessions, try again later."},
};

// Each thread has its own copy, so a failure on one thread never overwrites the record another
// thread is reading. The record starts as ZDB_DONE with an empty text.
thread_local int32_t tLastCode = ZDB_DONE;
thread_local std::string tLastText;

} // namespace

// Searches this table first, then kSearchMessages, and returns the first match. It returns nullptr
// only when neither table holds the code. A code listed with "" (ZDB_DONE, ZDB_DONE_NEW) yields an
// empty string, not nullptr.
const char* MessageText(int32_t code) {
    for (const auto& m : kMessages)
        if (m.code == code) return m.text;
    for (int i = 0; i < kSearchMessageCount; ++i)
        if (kSearchMessages[i].code == code) return kSearchMessages[i].text;
    return nullptr;
}

// Example: ZDB_E_NO_FIELD with detail "price" becomes "The field does not exist" + ": price" + "."
// = "The field does not exist: price.". A code in neither table starts from "Kernel error.". An
// empty detail leaves the table text unchanged.
int32_t Fail(int32_t code, const std::string& detail) {
    tLastCode = code;
    const char* text = MessageText(code);
    tLastText = text ? text : "Kernel error.";
    if (!detail.empty()) {
        // Drops the table text's final period so the detail follows a colon instead of ending a
        // sentence.
        if (!tLastText.empty() && tLastText.back() == '.') tLastText.pop_back();
        tLastText += ": ";
        tLastText += detail;
        // The text holds at least ": " by now, so back() always has a character to read. The
        // period is added only when the detail lacks one, so a detail ending in "." does not get a
        // second period.
        if (tLastText.back() != '.') tLastText += '.';
    }
    return code;
}

// Replaces the table text entirely, so the detail and colon formatting of Fail do not apply.
int32_t FailAs(int32_t code, const std::string& text) {
    tLastCode = code;
    tLastText = text;
    return code;
}

int32_t LastCode() {
    return tLastCode;
}
const std::string& LastText() {
    return tLastText;
}
// Restores the starting state, so a later ZdbMessage for ZDB_DONE falls back to the table's empty
// text.
void ClearLastError() {
    tLastCode = ZDB_DONE;
    tLastText.clear();
}

} // namespace zk

// On entry, *length is the buffer's capacity including the terminator. On return, it is the number
// of characters written, not counting the terminator. Text that does not fit is truncated, and the
// call still returns ZDB_DONE.
extern "C" ZDB_API int32_t ZdbMessage(int32_t code, char* buffer, int32_t* length) {
    return zk::Guarded([&]() -> int32_t {
        if (!buffer || !length) return ZDB_E_NULL; // no Fail(): keep the failure being asked about
        // A capacity below 1 leaves no room even for the terminator.
        if (*length < 1) return ZDB_E_LENGTH;
        const char* fixed = zk::MessageText(code);
        const std::string* text = nullptr;
        // Copies the fixed text so both sources can be handled through one std::string pointer.
        std::string own;
        // The recorded text is used only when the asked code matches the last recorded code and
        // that text is non-empty. For any other code, the plain table text is returned without any
        // detail.
        if (code == zk::LastCode() && !zk::LastText().empty()) {
            text = &zk::LastText();
        } else if (fixed) {
            own = fixed;
            text = &own;
        }
        // For a code in neither table with no matching record, the call writes an empty string and
        // reports ZDB_E_ARGUMENT. Like the checks above, it does not call Fail.
        if (!text) {
            buffer[0] = '\0';
            *length = 0;
            return ZDB_E_ARGUMENT;
        }
        size_t n = text->size();
        // Example: with *length 10 and a 31-character text, n becomes 9, so 9 characters and a
        // terminator are written and *length is set to 9.
        if (n > static_cast<size_t>(*length - 1)) n = static_cast<size_t>(*length - 1);
        std::memcpy(buffer, text->data(), n);
        buffer[n] = '\0';
        *length = static_cast<int32_t>(n);
        return ZDB_DONE;
    });
}
