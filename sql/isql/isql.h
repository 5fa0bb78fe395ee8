// isql.h: the console's session object. isql logs in through the console's link, checks that the SQL
// engine is there, sends the engine's three requests ("sqlgetencoding", "execsql", "sqlgetobject"), keeps
// the last statement and its block number for paging, and prints what comes back through the reply model.
// It also reads the console's input: the statement reader joins input lines into statements, from the
// keyboard or from a script. One isql exists per console run; the command loop drives it.
#ifndef ISQL_H
#define ISQL_H

#include "isqlcharset.h"
#include "isqllineedit.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class ISQLLink;

// Where the console reads and writes; the real consoles use the process's standard streams.
struct ISQLStreams {
    FILE* in = stdin;
    FILE* out = stdout;
    FILE* err = stderr;
    // The terminal the login prompts read from and write to when the statements come from `in` and `in`
    // is no terminal (a piped script must not answer them). Null: the prompts read `in` as it is.
    const char* terminal = "/dev/tty";
    // Whether `in` is a terminal a user types at: 1 yes, 0 no (a file or a pipe), -1 ask the system.
    // Prompts are written only to a user at a terminal, so that the output of a piped or scripted run
    // holds the results alone.
    int inIsTerminal = -1;
    // Whether `out` is a terminal: 1 yes, 0 no, -1 ask the system. The banner is shown only there, so
    // that output sent to a file or a pipe holds the results alone.
    int outIsTerminal = -1;

    bool keyboardAtIn() const;
    bool terminalAtOut() const;
};

// Opens a script file for reading; null when it cannot be read (missing, unreadable, a directory).
FILE* openScriptFile(const std::string& path);

class isql {
public:
    // Logs in as user (host: the server, for the client console) and checks for the engine; prints the
    // reasons when either fails. isConnected tells afterwards whether the console can go on.
    isql(ISQLLink& link, const std::string& user, const std::string& password, bool quiet,
         const std::string& host, const ISQLStreams& streams, const ISQLTextConverter& conv);
    virtual ~isql();
    isql(const isql&) = delete;
    isql& operator=(const isql&) = delete;

    // Stops the session; the console is no longer connected.
    void disconnect();
    // Prints the kernel's message for code on the error stream.
    void printMessage(int32_t code);
    // True when bit 0 of code is set; otherwise prints the message for code unless the call brought
    // reply data, which carries the error itself.
    bool checkResult(int32_t code, const struct ISQLCall& call);

    // Asks the engine for the encoding of its replies.
    void requestEncoding();
    // Asks the kernel for the session's character set, into which typed statements are converted from
    // then on; when the kernel cannot say, statements are sent as typed.
    void learnSessionCharset();
    // A statement as typed or read from a script: converted into the session's character set and sent
    // (execute). A statement holding a character the session cannot keep is refused with a message and
    // not sent; the result is then false, as for a failed statement.
    bool executeTyped(const std::string& statement, bool showXml);
    // Sends statement for the current block and shows the reply. False when the call or the statement
    // failed or the reply could not be read.
    bool execute(const std::string& statement, bool showXml);
    // The next block of the last statement; on failure the block number stays as it was.
    bool nextBlock();
    // The previous block of the last statement; on failure the block number stays as it was.
    bool previousBlock();
    // OBJECT: the text after the command word: a fetch key and an optional output file name.
    int32_t fetchObject(const std::string& args);

    // The statement reader: the next complete statement into statement; false when there is none (the
    // input has ended, or the console is not connected). A statement ends with a line whose last
    // character is ';', with a ';' followed on its line only by blanks and a "--" comment, or with a line
    // holding only GO; lines are joined with line feeds and trimmed. Strings and comments are found by the
    // engine's own reading of the statement's text (zsqltext.h): a ';' ends the statement only where the
    // engine, reading the text before it, leaves no quote open and no comment running (a ';' that ends its
    // line may end a comment); a quote that no later quote closes is open until one does, and keeps every
    // character of the lines it spans. A GO line with nothing but blanks and comments before it is an
    // empty batch, no statement. A UTF-8 byte-order mark before an input's first line is skipped.
    bool readStatement(std::string& statement);
    // Makes the input a script (path, or standard input when it is empty) or the keyboard.
    // returnToInteractive: when the script ends, go on with the keyboard instead of ending. False when the
    // script cannot be opened; the input is then standard input. opened: the script file path names,
    // opened already (the console checks it before the login); the session takes it.
    bool openInput(bool scriptMode, const std::string& path, bool returnToInteractive,
                   FILE* opened = nullptr);
    // Back to the keyboard.
    void closeInput();

    unsigned getLineNumber() const { return m_lineCounter; }
    void setEcho(bool echo) { m_echo = echo; }
    void setShowSubs(bool showSubs) { m_showSubs = showSubs; }
    bool isConnected() const { return m_connected; }
    // True once the connection to the server has been lost.
    bool isBroken() const;
    bool isAtEnd() const { return m_atEnd; }
    int getBlock() const { return m_block; }
    void setBlock(int block) { m_block = block; }
    // True while the input is a script file (not standard input).
    bool isReadingFile() const { return m_input != m_streams.in; }
    const std::string& getEncoding() const { return m_encoding; }
    const std::string& getLastStatement() const { return m_lastStatement; }

private:
    bool readLine(std::string& line);
    // The line editor of the keyboard, when the keyboard is a terminal; else null.
    ISQLLineEditor* keyboardEditor();
    // Prints text once, when the session has just become unusable.
    void reportBroken(const char* text);
    // Prints text on the error stream, after what the output stream holds.
    void printError(const std::string& text);
    // A statement of a batch script failed: names the script and the statement's first line on the error
    // stream, before the reasons.
    void announceFailure();
    // Adds one input line (without its line end) to the statement being read; true when the line completes
    // it, which is then in statement.
    bool addLine(const std::string& line, std::string& statement);
    // The statement read so far up to offset end of its text (its lines trimmed where no string holds
    // their blanks), into statement; echoes its lines.
    void finishStatement(size_t end, std::string& statement);
    // How the engine reads the statement's text up to end: whether it leaves a quote open (one that no
    // later quote of that text closes), and whether a comment runs to its end. Calls within one statement
    // come with ends that never decrease.
    struct TextEnd {
        bool quoteOpen = false;
        bool inComment = false;
    };
    TextEnd readTextEnd(size_t end);
    // Empties the statement being read.
    void clearStatement();
    void print(const char* text, size_t n);
    void print(const std::string& text) { print(text.data(), text.size()); }

    ISQLLink& m_link;
    ISQLStreams m_streams;
    const ISQLTextConverter& m_conv;
    std::unique_ptr<ISQLInputConverter> m_toSession; // null: statements are sent as typed
    std::unique_ptr<ISQLLineEditor> m_editor;        // keyboard lines on a terminal, made when first needed
    bool m_editorChecked = false;

    bool m_connected = false;
    bool m_quiet = false;
    int m_block = 1;
    std::string m_lastStatement;
    bool m_atEnd = true;
    std::string m_encoding = "ISO-8859-1";
    bool m_scriptMode = false;
    FILE* m_input = nullptr;
    bool m_echo = false;
    bool m_returnToInteractive = true;
    bool m_showSubs = false;
    unsigned m_lineCounter = 0;
    bool m_brokenReported = false;
    // The statement reader's state within one statement: its lines as read, each followed by a line feed,
    // where each line starts in that text, its number and whether it is echoed, and the line its text
    // starts on (0 while it holds only blank lines and comments).
    struct StatementLine {
        size_t begin = 0;
        unsigned number = 0;
        bool echo = false;
    };
    std::string m_text;
    std::vector<StatementLine> m_lines;
    unsigned m_statementLine = 0;
    // A quote of m_text[0, m_openScanned) that no later quote of that text closes (npos: none found): a
    // longer text whose added bytes hold no quote leaves it open, so it need not be read again; and when no
    // backslash before a quote and no carriage return come before it, no string or comment before it can
    // grow over it (a string goes on past its closing quote only where a backslash took a quote with it),
    // so a longer text is read again from it. The first such backslash or carriage return of m_text (npos:
    // none).
    size_t m_openQuote = std::string::npos;
    size_t m_openScanned = 0;
    size_t m_firstEscape = std::string::npos;
    // The first line of an input still to come: a byte-order mark there is skipped.
    bool m_inputStart = true;
    // The batch script's name for its error reports; empty outside batch mode.
    std::string m_scriptName;
};

// Removes leading and trailing white space (blank, tab, line feed, vertical tab, form feed, carriage
// return) in place.
void trimString(std::string& text);

#endif // ISQL_H
