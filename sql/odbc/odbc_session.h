// odbc_session.h - the seam between the driver and the client session layer. The driver reaches the server
// only through this small table of functions; the real table holds the session layer's C functions of
// libzarnzdb, and driver-level tests put a fake in its place that records every request and answers
// canned XML (tests/odbc/fake_session.h). Nothing else in the driver names a Zdb function.
#ifndef ODBC_SESSION_H
#define ODBC_SESSION_H

#include "zarnzdb.h"

#include <cstdint>

struct OdbcSessionApi {
    int32_t (*startZarn)(HZDB* session, CommsBlock* block, const char* user, const char* password,
                         uint32_t appCode, uint32_t flags);
    int32_t (*stopZarn)(HZDB session, uint8_t logoff);
    int32_t (*exportCall)(HZDB session, ExportBlock* block);
    int32_t (*xVersion)(HZDB session, char* text1, int16_t size1, char* text2, int16_t size2,
                        char* clientVersion, int16_t size3);
    // A session information item (10: the session's character-set code and name, 2: its date form): the
    // value text cut to size - 1 characters and a NUL, the number through the last pointer; odd on success.
    int32_t (*sessionInfo)(HZDB session, uint32_t item, char* value, int32_t size, uint32_t* number);
    // The text of a return code of the session (the login message of a start), cut to size - 1 characters
    // and a NUL.
    int32_t (*message)(HZDB session, uint32_t code, char* buffer, int16_t size);
    // The seconds each later exchange of the session may take, its whole reply included. May be null (a
    // fake session without deadlines).
    int32_t (*setTimeout)(HZDB session, uint32_t seconds);
};

// One kind of the kernel's information on a base (6: the server's definition stamp): the value text cut to
// size - 1 characters and a NUL, the number through the last pointer; odd on success.
using OdbcBaseInfo = int32_t (*)(HZDB session, const char* base, uint32_t item, char* value, int32_t size,
                                 uint32_t* number);
// The session layer's, while its table is in force; null while a test's table is (a fake session tells
// nothing of bases).
OdbcBaseInfo baseInfoApi();

// The table in force: the session layer's, unless a test replaced it.
const OdbcSessionApi& sessionApi();
// Puts api in force (null: the session layer's again) and returns the table that was in force. For tests:
// call it while no driver call runs.
const OdbcSessionApi* setSessionApi(const OdbcSessionApi* api);

#endif // ODBC_SESSION_H
