// isqlconsole.h: the console program between the command line and the session object: options, the
// login prompts, banner and welcome, the command loop with the console's own commands, and the exit codes.
// Both consoles run it; they differ only in the side they name (banner, usage, the host option and
// prompt) and in the link they are built with.
#ifndef ISQLCONSOLE_H
#define ISQLCONSOLE_H

#include "isql.h"

#include <cstdio>

class ISQLLink;
class ISQLTextConverter;

enum class ISQLSide {
    Client, // zarnisqlc: a session with a server over the network
    Server, // zarnisqls: a session with the kernel in the console's own process
};

// The notice line of the banner, also handed to the client session layer's error stack.
extern const char* const kIsqlNotice;

// Exit codes.
constexpr int kIsqlExitOk = 0;     // BYE, STOP, end of input; at the keyboard also after failed statements
constexpr int kIsqlExitUsage = 1;  // unknown option, user name or password cancelled or not to be asked
constexpr int kIsqlExitScript = 2; // the script named with -i cannot be read
constexpr int kIsqlExitMemory = 3; // out of memory
constexpr int kIsqlExitNoSession =
    4;                           // the login failed: refused, server not reached, host unknown, no engine
constexpr int kIsqlExitLost = 5; // the connection to the server was lost during the run
// A statement of the script run with -i failed, and the script stopped there: callers that chain commands
// (set -e, &&) must not go on as if all of it ran.
constexpr int kIsqlExitStatementFailed = 6;

// Runs the console over link and returns the exit code. A password given with -p is overwritten in argv
// once it has been read, so it no longer shows among the process's arguments.
int isqlRun(int argc, char** argv, ISQLSide side, ISQLLink& link, const ISQLStreams& streams,
            const ISQLTextConverter& conv);

void printUsage(FILE* out, ISQLSide side);
void printHelp(FILE* out);

#endif // ISQLCONSOLE_H
