// isqlconsole.cpp: options, prompts, banner and the command loop of both consoles (isqlconsole.h).
#include "isqlconsole.h"

#include "isqllink.h"
#include "isqlprompt.h"

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <strings.h>
#include <unistd.h>

const char* const kIsqlNotice = "Copyright (C) Pelmor. All rights reserved.";

namespace {

bool is(const char* arg, const char* option) {
    return strcasecmp(arg, option) == 0;
}

bool is(const std::string& text, const char* word) {
    return strcasecmp(text.c_str(), word) == 0;
}

// Overwrites a secret in place, so that it no longer shows among the process's arguments.
void wipeArgument(char* arg) {
    volatile char* p = arg;
    while (*p != '\0')
        *p++ = '\0';
}

void wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = '\0';
    secret.clear();
}

struct Options {
    std::string host;
    bool hostGiven = false;
    std::string user;
    bool userGiven = false;
    std::string password;
    bool passwordGiven = false;
    bool quiet = false;
    bool echo = false;
    bool showXml = false;
    bool showSubs = false;
    bool banner = true;
    bool batch = false;
    std::string script;
};

// Where the login prompts read keys and show themselves. Keys come from the console's input, or from the
// terminal when the input holds the statements and is no terminal (a piped script): a script's lines are
// statements, never a host, user name or password. A prompt is shown only to a user at a terminal, and
// never on standard output, which holds the results alone: on the terminal it reads, or on standard error
// when the keys come from the input at a terminal. Keys piped in (a password fed to a -i run) answer
// prompts that are not shown.
class PromptChannel {
public:
    PromptChannel(const ISQLStreams& streams, bool statementsOnInput) : m_fd(fileno(streams.in)) {
        const bool keyboard = streams.keyboardAtIn();
        if (!statementsOnInput || streams.terminal == nullptr || keyboard) {
            m_out = keyboard ? streams.err : nullptr;
            m_available = true;
            return;
        }
        m_fd = -1;
        const int fd = open(streams.terminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        m_terminal = fdopen(fd, "w");
        if (m_terminal == nullptr) {
            close(fd);
            return;
        }
        m_fd = fd;
        m_out = m_terminal;
        m_available = true;
    }
    ~PromptChannel() {
        if (m_terminal != nullptr) fclose(m_terminal);
    }
    PromptChannel(const PromptChannel&) = delete;
    PromptChannel& operator=(const PromptChannel&) = delete;

    // False when there is nowhere to ask: the statements come from the input and no terminal can be opened.
    bool available() const { return m_available; }
    int fd() const { return m_fd; }
    // Where the prompts show; null: nowhere (the keys are piped in).
    FILE* out() const { return m_out; }

private:
    int m_fd;
    FILE* m_out = nullptr;
    FILE* m_terminal = nullptr;
    bool m_available = false;
};

// The prompt for a field that cannot be asked for; returns the exit code.
int cannotAsk(FILE* err, const char* field, const char* option) {
    fprintf(err,
            "Cannot ask for the %s: the statements come from standard input and there is no terminal to ask "
            "on. Give it with %s.\n",
            field, option);
    fflush(err);
    return kIsqlExitUsage;
}

// A prompt that met the end of its input: says what it was asking for; returns the exit code.
int inputEnded(FILE* err, const char* field, const char* option) {
    fprintf(err, "The input ended while the %s was asked for. Give it with %s.\n", field, option);
    fflush(err);
    return kIsqlExitUsage;
}

// Parses the options; returns -1 to go on, or the exit code to end with.
int parseOptions(int argc, char** argv, ISQLSide side, FILE* out, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is(arg, "-?") || is(arg, "--help")) {
            printUsage(out, side);
            return kIsqlExitOk;
        } else if (is(arg, "--version")) {
            fprintf(out, "zarnisql%c %s\n", side == ISQLSide::Client ? 'c' : 's', ZARN_VERSION);
            fflush(out);
            return kIsqlExitOk;
        } else if (is(arg, "-h")) {
            if (i + 1 < argc) {
                o.host = argv[++i];
                o.hostGiven = true;
            }
        } else if (is(arg, "-u")) {
            if (i + 1 < argc) {
                o.user = argv[++i];
                o.userGiven = true;
            }
        } else if (is(arg, "-p")) {
            if (i + 1 < argc) {
                o.password = argv[++i];
                o.passwordGiven = true;
                wipeArgument(argv[i]);
            }
        } else if (is(arg, "-i")) {
            o.batch = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') o.script = argv[++i];
        } else if (is(arg, "-q")) {
            o.quiet = true;
        } else if (is(arg, "-e")) {
            o.echo = true;
        } else if (is(arg, "-showxml")) {
            o.showXml = true;
        } else if (is(arg, "-showsubs")) {
            o.showSubs = true;
        } else if (is(arg, "-nologo")) {
            o.banner = false;
        } else {
            printUsage(out, side);
            return kIsqlExitUsage;
        }
    }
    return -1;
}

// The command loop: one complete statement at a time until BYE, STOP or the end of the input. True when
// a statement of the batch script failed and ended it.
bool commandLoop(isql& session, const Options& o, FILE* out) {
    bool inputRunning = false; // a script opened by INPUT is the input
    std::string inputName;     // its name as typed
    std::string statement;
    while (session.readStatement(statement)) {
        if (inputRunning && !session.isReadingFile()) inputRunning = false;
        std::string command = statement;
        trimString(command);

        if (command.compare(0, 7, "OBJECT ") == 0) {
            session.fetchObject(command.substr(7));
        } else if (is(command, "STOP") || is(command, "BYE")) {
            break;
        } else if (command.size() >= 5 && strncasecmp(command.c_str(), "INPUT", 5) == 0) {
            std::string name = command.size() > 6 ? command.substr(6) : std::string();
            trimString(name);
            if (name.empty()) {
                fputs("Required parameter missing: name of SQL script file.\n", out);
            } else if (session.openInput(true, name, true)) {
                inputRunning = true;
                inputName = name;
            } else {
                // The keyboard is the input again, with its prompts, until it ends.
                session.openInput(false, std::string(), false);
                inputRunning = false;
            }
        } else if (is(command, "MORE") || is(command, "NEXT")) {
            if (session.isAtEnd())
                fputs("Last block is displayed - cannot show next.\n", out);
            else
                session.nextBlock();
        } else if (is(command, "PREV") || is(command, "PREVIOUS")) {
            if (session.getBlock() < 2)
                fputs("First block is displayed - cannot show previous.\n", out);
            else
                session.previousBlock();
        } else if (is(command, "HELP")) {
            printHelp(out);
        } else {
            session.setBlock(1);
            if (!session.executeTyped(command, o.showXml)) {
                if (o.batch) return true;
                if (inputRunning) {
                    fprintf(out, "Script error at line #%u of %s\n", session.getLineNumber(),
                            inputName.c_str());
                    session.closeInput();
                    inputRunning = false;
                }
            }
        }
        fflush(out);
    }
    return false;
}

} // namespace

void printUsage(FILE* out, ISQLSide side) {
    fprintf(out, "USAGE: zarnisql%c <options>\n\n", side == ISQLSide::Client ? 'c' : 's');
    fputs("Options:\n", out);
    if (side == ISQLSide::Client) fputs("   -h <hostname>    Name of ZARN host to connect to\n", out);
    fputs("   -u <username>    Name of user to access database as\n", out);
    fputs("   -p <password>    Password for user\n", out);
    fputs("   -q               Quiet mode (no prompts or other messages\n", out);
    fputs("   -i [<script>]    Execute script (from file or stdin) in batch mode\n", out);
    fputs("   -e               Echo input script statements to stdout.\n", out);
    fputs("   -showsubs        Show values from ZARN subfield 2-n.\n", out);
    fputs("   -showxml         Show each reply document as it arrives.\n", out);
    fputs("   -nologo          No banner (none either with -q or when output is no terminal).\n", out);
    fputs("   --version        Show the version\n", out);
    fputs("   -?               Show usage information\n\n", out);
    fputs("Exit status:\n", out);
    fputs("   0  done (at the keyboard also when a statement failed)\n", out);
    fputs("   1  unknown option, or no user name or password\n", out);
    fputs("   2  the script cannot be read\n", out);
    fputs("   3  out of memory\n", out);
    if (side == ISQLSide::Client) {
        fputs("   4  no session (login refused, server not reached, host unknown)\n", out);
        fputs("   5  connection to the server lost\n", out);
    } else {
        fputs("   4  no session (login refused)\n", out);
    }
    fputs("   6  a statement of the script failed; the script stopped there\n\n", out);
    fflush(out);
}

void printHelp(FILE* out) {
    fputs("Available ISQL-specific commands:\n", out);
    fputs("  BYE                     - Exit ISQL\n", out);
    fputs("  NEXT                    - Retrieve next block of rows.\n", out);
    fputs("  PREV                    - Retrieve previous block of rows.\n", out);
    fputs("  OBJECT fetchkey [file]  - Fetch the specified object, optionally to a file.\n", out);
    fputs("  GO                      - Execute statement - an alternative to ';'.\n", out);
    fputs("  HELP                    - Show ISQL help.\n", out);
    fputs("  INPUT script.sql        - Load and execute an SQL script.\n", out);
    fputs("\n", out);
    fflush(out);
}

int isqlRun(int argc, char** argv, ISQLSide side, ISQLLink& link, const ISQLStreams& streams,
            const ISQLTextConverter& conv) {
    FILE* out = streams.out;
    Options o;
    // The banner is for a user at a terminal: not in quiet mode, and not into a file or a pipe.
    o.banner = streams.terminalAtOut();
    for (int i = 1; i < argc; ++i)
        if (is(argv[i], "-nologo") || is(argv[i], "-q") || is(argv[i], "--version")) o.banner = false;
    if (o.banner) {
        fprintf(out, "ZARNsql Interactive SQL [%s]\n%s\n\n",
                side == ISQLSide::Client ? "client-side" : "server-side", kIsqlNotice);
        fflush(out);
    }

    const int parsed = parseOptions(argc, argv, side, out, o);
    if (parsed >= 0) return parsed;

    if (side == ISQLSide::Server && o.hostGiven && !o.quiet) {
        fputs("Hostname argument ignored - only usable with client-side version.\n", out);
        fflush(out);
    }

    // A script that cannot be read is said before anything is asked for. It is opened once: a pipe
    // (-i <(...)) or a FIFO must not lose what it holds to a check.
    std::unique_ptr<FILE, decltype(&fclose)> script(nullptr, &fclose);
    if (o.batch && !o.script.empty()) {
        script.reset(openScriptFile(o.script));
        if (script == nullptr) {
            fflush(out);
            fprintf(streams.err, "Cannot read input file \"%s\"\n", o.script.c_str());
            fflush(streams.err);
            return kIsqlExitScript;
        }
    }

    {
        // The statements come from standard input unless -i names a script file.
        const PromptChannel prompts(streams, !o.batch || o.script.empty());
        const int fd = prompts.fd();
        // The host has a default: it is asked for only of a user who sees the prompt, so that keys piped
        // in (a password) answer the user name and password prompts they are meant for.
        if (side == ISQLSide::Client && !o.hostGiven) {
            if (!prompts.available() || prompts.out() == nullptr ||
                !promptField("Hostname", "localhost", false, true, fd, prompts.out(), o.host))
                o.host = "localhost";
        }
        if (side == ISQLSide::Server && !o.hostGiven) o.host = "localhost";
        bool ended = false;
        if (!o.userGiven) {
            if (!prompts.available()) return cannotAsk(streams.err, "user name", "-u");
            if (!promptField("Username", "", false, true, fd, prompts.out(), o.user, &ended)) {
                if (ended) return inputEnded(streams.err, "user name", "-u");
                printUsage(streams.err, side);
                return kIsqlExitUsage;
            }
        }
        if (!o.passwordGiven) {
            if (!prompts.available()) return cannotAsk(streams.err, "password", "-p");
            if (!promptField("Password", "", true, false, fd, prompts.out(), o.password, &ended)) {
                if (ended) return inputEnded(streams.err, "password", "-p");
                printUsage(streams.err, side);
                return kIsqlExitUsage;
            }
        }
    }

    isql session(link, o.user, o.password, o.quiet, o.host, streams, conv);
    wipe(o.password);
    if (session.isConnected() && !o.quiet && o.banner) {
        fputs("Welcome to ZARNsql/ISQL.\nUse semicolon (;) to terminate each request.\n", out);
        fflush(out);
    }

    session.setEcho(o.echo);
    session.setShowSubs(o.showSubs);
    if (!session.openInput(o.batch, o.script, false, script.release())) {
        session.disconnect();
        return kIsqlExitScript;
    }

    if (!session.isConnected()) return kIsqlExitNoSession;

    session.requestEncoding();
    session.learnSessionCharset();
    const bool failed = commandLoop(session, o, out);
    const bool lost = session.isBroken();
    session.disconnect();
    if (lost) return kIsqlExitLost;
    return failed ? kIsqlExitStatementFailed : kIsqlExitOk;
}
