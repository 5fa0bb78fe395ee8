// The reply model's life cycle. The XML parser of execsql replies joins this file.
#include "odbc_reply.h"

#include "odbc_log.h"

void freeResultSet(std::unique_ptr<ReplyResultSet>& result) {
    if (!result) return;
    odbcLog("freeResultSet", "Enter");
    result.reset();
    odbcLog("freeResultSet", "Exit");
}
