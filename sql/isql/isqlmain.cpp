// isqlmain.cpp: the program of both consoles. This one source is built twice: with ZARN_ISQL_SERVER 0 it
// is zarnisqlc, linked with the client session layer's link; with ZARN_ISQL_SERVER 1 it is zarnisqls,
// linked with the in-process kernel runtime's link.
#include "isqlcharset.h"
#include "isqlconsole.h"
#include "isqllink.h"

#include <clocale>
#include <cstdio>
#include <new>

#ifndef ZARN_ISQL_SERVER
#error "ZARN_ISQL_SERVER must be 0 (client console) or 1 (server console)"
#endif

int main(int argc, char** argv) {
    // The terminal's character set comes from the environment's locale; nothing else of the console
    // depends on the locale.
    setlocale(LC_CTYPE, "");
    try {
        const ISQLTextConverter conv(ISQLTextConverter::terminalCharset());
        const auto link = createIsqlLink();
        return isqlRun(argc, argv, ZARN_ISQL_SERVER ? ISQLSide::Server : ISQLSide::Client, *link,
                       ISQLStreams{}, conv);
    } catch (const std::bad_alloc&) {
        fflush(stdout);
        fputs("Out of memory.\n", stderr);
        return kIsqlExitMemory;
    }
}
