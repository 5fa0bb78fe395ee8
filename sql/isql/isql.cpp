// isql.cpp: the console's session object: login, the engine requests, paging, OBJECT and the statement
// reader (isql.h).
#include "isql.h"

#include "CStringBuffer.h"
#include "isqllink.h"
#include "isqlreply.h"
#include "zsqltext.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string_view>
#include <strings.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest encoding name the console keeps.
constexpr size_t kIsqlEncodingMax = 127;

// What the console says when the connection to the server is lost: once when it happens, and then for
// every statement that could not be sent.
const char* const kIsqlSessionLost =
    "The connection to the server is lost; no further statement can be sent. Leave with BYE and start the "
    "console again to reconnect.\n";
const char* const kIsqlSessionStillLost =
    "Not sent: the connection to the server is lost. Leave with BYE and start the console again to "
    "reconnect.\n";

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The UTF-8 byte-order mark some editors write at the start of a file.
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// The quotes that open a string of the engine.
constexpr char kQuoteChars[] = "'\"`";

bool isQuoteChar(char c) {
    return c == '\'' || c == '"' || c == '`';
}

// Reads one line of any length; false at the end of the stream or on a read error.
bool getLine(FILE* stream, std::string& line) {
    line.clear();
    char* buffer = nullptr;
    size_t size = 0;
    const ssize_t n = getline(&buffer, &size, stream);
    const std::unique_ptr<char, decltype(&free)> owner(buffer, &free);
    if (n >= 0) line.assign(buffer, static_cast<size_t>(n));
    return n >= 0;
}

} // namespace

void trimString(std::string& text) {
    size_t end = text.size();
    while (end > 0 && isCSpace(text[end - 1]))
        --end;
    size_t start = 0;
    while (start < end && isCSpace(text[start]))
        ++start;
    text = text.substr(start, end - start);
}

isql::isql(ISQLLink& link, const std::string& user, const std::string& password, bool quiet,
           const std::string& host, const ISQLStreams& streams, const ISQLTextConverter& conv)
    : m_link(link), m_streams(streams), m_conv(conv) {
    m_input = m_streams.in;
    const int32_t result = m_link.start(host, user, password);
    m_connected = (result & 1) != 0;
    m_quiet = quiet;
    if (m_connected) {
        uint32_t id = 0;
        const int32_t loaded = m_link.loadEngine(id);
        if (loaded == 0 || id == 0) {
            printError("The ZARNsql Engine does not seem to be present on " + host + ".\n");
            printMessage(loaded);
            disconnect();
        }
    } else {
        for (const std::string& line : m_link.loginErrors(result))
            printError(line);
    }
}

isql::~isql() {
    if (m_input != m_streams.in && m_input != nullptr) fclose(m_input);
    if (m_connected) m_link.stop();
}

void isql::disconnect() {
    if (m_connected) m_link.stop();
    m_connected = false;
}

void isql::print(const char* text, size_t n) {
    if (n > 0) fwrite(text, 1, n, m_streams.out);
}

void isql::printMessage(int32_t code) {
    const std::string text = m_link.message(code);
    fflush(m_streams.out);
    fprintf(m_streams.err, "%s\n", text.c_str());
    fflush(m_streams.err);
}

bool isql::checkResult(int32_t code, const ISQLCall& call) {
    if (code & 1) return true;
    if (call.data.empty()) {
        // What the session layer recorded of the failure explains it best; without such a record, the
        // kernel's message for the code does.
        const std::vector<std::string> lines = m_link.callErrors(code);
        if (lines.empty() && !call.message.empty()) {
            // The engine's or the server's own reason, such as a refused reply's.
            printError(call.message + "\n");
        } else if (lines.empty()) {
            printMessage(code);
        } else {
            for (const std::string& line : lines)
                printError(line);
        }
    }
    reportBroken(kIsqlSessionLost);
    return false;
}

void isql::reportBroken(const char* text) {
    if (!m_link.isBroken() || m_brokenReported) return;
    m_brokenReported = true;
    printError(text);
}

void isql::printError(const std::string& text) {
    fflush(m_streams.out);
    fputs(text.c_str(), m_streams.err);
    fflush(m_streams.err);
}

void isql::requestEncoding() {
    ISQLCall call;
    call.function = "sqlgetencoding";
    const int32_t result = m_link.call(call);
    if (result == 0) return;
    if (!call.data.empty()) m_encoding = call.data.substr(0, kIsqlEncodingMax);
}

void isql::learnSessionCharset() {
    int32_t code = 0;
    if ((m_link.sessionCharset(code) & 1) == 0) return;
    const std::string name = sessionCharsetName(code);
    if (name.empty()) return;
    m_toSession = std::make_unique<ISQLInputConverter>(m_conv.target(), name, sessionCharsetSetting(code));
}

bool isql::executeTyped(const std::string& statement, bool showXml) {
    if (m_toSession == nullptr) return execute(statement, showXml);
    std::string text, problem;
    if (m_toSession->convert(statement, text, problem)) return execute(text, showXml);
    m_atEnd = true; // nothing to page through
    announceFailure();
    printError(problem + "\n");
    if (!m_quiet) fputs("\nNo.\n", m_streams.out);
    fflush(m_streams.out);
    return false;
}

bool isql::execute(const std::string& statement, bool showXml) {
    if (m_link.isBroken()) {
        // Nothing can be sent on a lost connection; the console says so rather than fail in silence.
        m_atEnd = true;
        announceFailure();
        printError(kIsqlSessionStillLost);
        if (!m_quiet) fputs("\nNo.\n", m_streams.out);
        fflush(m_streams.out);
        return false;
    }
    ISQLCall call;
    call.function = "execsql";
    call.text = statement;
    call.block = static_cast<uint32_t>(m_block);
    const int32_t result = m_link.call(call);
    const bool ok = (result & 1) != 0;
    m_lastStatement = statement;
    m_atEnd = !((call.status & 1) && (call.status & 2));

    // A call that brought no reply shows as a failure exactly when the call failed.
    bool fault = !ok;
    bool parsed = true;
    CStringBuffer table;
    if (!call.data.empty()) {
        if (showXml) {
            print(call.data);
            print("\n", 1);
            fflush(m_streams.out);
        }
        parsed = parseResponse(&m_link, m_conv, m_showSubs, call.data.data(),
                               static_cast<int>(call.data.size()), table, fault);
    }
    const bool succeeded = !fault && ok && parsed;
    if (succeeded) {
        if (!(m_quiet && m_scriptMode)) print(table.c_str(), static_cast<size_t>(table.length()));
    } else {
        // What went wrong goes to the error stream, in quiet mode too: the reasons the call failed, then the
        // reply that tells the statement's fault.
        announceFailure();
        checkResult(result, call);
        printError(std::string(table.c_str(), static_cast<size_t>(table.length())));
        // A large value's fetch may have met the loss of the connection.
        reportBroken(kIsqlSessionLost);
    }
    if (!m_quiet) {
        fprintf(m_streams.out, "\n%s\n", fault ? "No." : "Yes.");
        if (!fault) fprintf(m_streams.out, "Ok%s", m_atEnd ? " - at end.\n" : " - more rows available.\n");
    }
    fflush(m_streams.out);
    return succeeded;
}

void isql::announceFailure() {
    if (m_scriptName.empty() || !m_scriptMode || m_statementLine == 0) return;
    char line[64];
    snprintf(line, sizeof line, " at line %u:\n", m_statementLine);
    printError("Error in " + m_scriptName + line);
}

bool isql::isBroken() const {
    return m_link.isBroken();
}

bool isql::nextBlock() {
    ++m_block;
    if (!execute(m_lastStatement, false)) {
        --m_block;
        return false;
    }
    return true;
}

bool isql::previousBlock() {
    const int before = m_block;
    m_block -= 2;
    if (!nextBlock()) {
        m_block = before;
        return false;
    }
    return true;
}

int32_t isql::fetchObject(const std::string& args) {
    size_t start = 0;
    while (start < args.size() && isCSpace(args[start]))
        ++start;
    size_t end = start;
    while (end < args.size() && !isCSpace(args[end]))
        ++end;
    const std::string key = args.substr(start, end - start);
    std::string path = args.substr(end);
    trimString(path);

    if (m_link.isBroken()) {
        printError(kIsqlSessionStillLost);
        return 0;
    }
    std::unique_ptr<FILE, decltype(&fclose)> file(nullptr, &fclose);
    if (!path.empty()) {
        file.reset(fopen(path.c_str(), "wb"));
        if (file == nullptr) {
            fprintf(m_streams.out, "ERROR: Could not open output file \"%s\" for writing.\n", path.c_str());
            fflush(m_streams.out);
            return 0;
        }
    }

    ISQLCall call;
    call.function = "sqlgetobject";
    call.text = "FETCHKEY=" + key + "\n";
    call.blockSize = 1;
    const int32_t result = m_link.call(call);

    bool written = true;
    if (file != nullptr && (result & 1)) {
        // Object data is bytes: written whole, whatever it holds.
        const bool isText = call.kind.compare(0, 4, "TEXT") == 0;
        const bool isBinary = call.kind.compare(0, 7, "STRING\n") == 0;
        if (isText || isBinary)
            written = fwrite(call.data.data(), 1, call.data.size(), file.get()) == call.data.size();
    }
    const bool toFile = file != nullptr;
    if (toFile && fclose(file.release()) != 0) written = false;

    if (checkResult(result, call)) {
        fprintf(m_streams.out, "[Fetched %d-byte object of type \"", static_cast<int>(call.data.size()));
        const bool isText = call.kind.compare(0, 4, "TEXT") == 0;
        const bool isBinary = !isText && call.kind.compare(0, 7, "STRING\n") == 0;
        if (isText || isBinary) {
            print(isText ? "LONG VARCHAR\"]\n\n" : "LONG VARBINARY\"]\n");
            if (toFile) {
                if (written)
                    fprintf(m_streams.out, "[Data written to %s]\n", path.c_str());
                else
                    fprintf(m_streams.out, "ERROR: Could not write output file \"%s\".\n", path.c_str());
            } else if (isText) {
                print(m_conv.convert(call.data.data(), call.data.size()));
                print("\n", 1);
            } else {
                print(call.data.empty() ? "[Empty BLOB]\n" : "[BLOB not shown]\n");
            }
        }
    } else if (!call.data.empty()) {
        fprintf(m_streams.out, "ERROR #%d: ", result);
        print(call.data);
        print("\n", 1);
    }
    fflush(m_streams.out);
    return result;
}

// ---- Statement reader ----------------------------------------------------------------------------------

bool ISQLStreams::keyboardAtIn() const {
    if (inIsTerminal >= 0) return inIsTerminal == 1;
    return in != nullptr && isatty(fileno(in)) == 1;
}

bool ISQLStreams::terminalAtOut() const {
    if (outIsTerminal >= 0) return outIsTerminal == 1;
    return out != nullptr && isatty(fileno(out)) == 1;
}

FILE* openScriptFile(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    struct stat st {};
    if (file != nullptr && (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
        fclose(file);
        file = nullptr;
    }
    return file;
}

bool isql::readLine(std::string& line) {
    if (m_scriptMode) {
        if (feof(m_input) || ferror(m_input)) return false;
        return getLine(m_input, line);
    }
    return getLine(m_streams.in, line);
}

ISQLLineEditor* isql::keyboardEditor() {
    if (!m_editorChecked) {
        m_editorChecked = true;
        if (ISQLLineEditor::suits(m_streams.in, m_streams.out))
            m_editor = std::make_unique<ISQLLineEditor>(m_streams.in, m_streams.out, m_streams.err);
    }
    return m_editor.get();
}

bool isql::readStatement(std::string& statement) {
    if (!m_connected) return false;
    statement.clear();
    clearStatement();
    if (!m_scriptMode) m_lineCounter = 0;
    std::string line;
    for (;;) {
        ++m_lineCounter;
        char prompt[32] = "";
        if (!m_quiet && !m_scriptMode && m_streams.keyboardAtIn())
            snprintf(prompt, sizeof prompt, "isql[%02u]> ", m_lineCounter);
        bool got;
        if (!m_scriptMode && keyboardEditor() != nullptr) {
            fflush(m_streams.out);
            got = m_editor->readLine(prompt, line);
        } else {
            if (prompt[0] != '\0') {
                fputs(prompt, m_streams.out);
                fflush(m_streams.out);
            }
            got = readLine(line);
        }
        if (!got) {
            const bool returned = m_returnToInteractive;
            if (returned) {
                closeInput();
                m_returnToInteractive = false;
            }
            // Blank lines and comments alone are no statement: a script may end with them.
            if (m_statementLine == 0) {
                statement.clear();
                if (returned) {
                    m_lineCounter = 0;
                    continue;
                }
                return false;
            }
            // A statement a script left open is finished at the keyboard.
            if (returned) continue;
            // The main input has ended inside a statement: a script's last statement runs without its
            // terminator; a statement left half-typed at the keyboard is abandoned.
            if (m_scriptMode) {
                finishStatement(m_text.size(), statement);
                return true;
            }
            statement.clear();
            return false;
        }
        if (m_inputStart) {
            m_inputStart = false;
            if (line.compare(0, sizeof kUtf8ByteOrderMark - 1, kUtf8ByteOrderMark) == 0)
                line.erase(0, sizeof kUtf8ByteOrderMark - 1);
        }
        // The line end is no part of the line.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (addLine(line, statement)) return true;
    }
}

void isql::clearStatement() {
    m_text.clear();
    m_lines.clear();
    m_statementLine = 0;
    m_openQuote = std::string::npos;
    m_openScanned = 0;
    m_firstEscape = std::string::npos;
}

isql::TextEnd isql::readTextEnd(size_t end) {
    const std::string_view text(m_text.data(), end);
    size_t from = 0;
    if (m_openQuote != std::string::npos && end >= m_openScanned) {
        // Bytes without a quote close nothing: the open quote stays open.
        if (text.find_first_of(kQuoteChars, m_openScanned) == std::string_view::npos) {
            m_openScanned = end;
            return {true, false};
        }
        if (m_firstEscape == std::string::npos || m_firstEscape > m_openQuote) from = m_openQuote;
    }
    // The engine's reading from a point it reaches outside every string and comment whatever follows.
    const std::string_view rest = text.substr(from);
    const std::vector<SqlTextSpan> spans = sqlTextSpans(rest);
    TextEnd result;
    result.inComment =
        !spans.empty() && spans.back().comment && spans.back().end == rest.size() && !rest.empty();
    // A quote outside every string and comment is one that nothing closes.
    size_t next = 0, open = std::string::npos;
    for (size_t k = 0; k <= spans.size() && open == std::string::npos; ++k) {
        const size_t stop = k < spans.size() ? spans[k].begin : rest.size();
        for (size_t i = next; i < stop; ++i)
            if (isQuoteChar(rest[i])) {
                open = i;
                break;
            }
        if (k < spans.size()) next = spans[k].end;
    }
    m_openQuote = open == std::string::npos ? std::string::npos : from + open;
    m_openScanned = end;
    result.quoteOpen = open != std::string::npos;
    return result;
}

bool isql::addLine(const std::string& line, std::string& statement) {
    const size_t begin = m_text.size();
    m_text += line;
    m_text += '\n';
    for (size_t i = 0; m_firstEscape == std::string::npos && i < line.size(); ++i)
        if (line[i] == '\r' || (line[i] == '\\' && i + 1 < line.size() && isQuoteChar(line[i + 1])))
            m_firstEscape = begin + i;
    m_lines.push_back({begin, m_lineCounter, m_scriptMode && m_echo});
    size_t first = 0;
    while (first < line.size() && isCSpace(line[first]))
        ++first;
    size_t last = line.size();
    while (last > first && isCSpace(line[last - 1]))
        --last;
    // GO alone on a line outside every string ends the statement; it is no part of it.
    const bool go =
        last - first == 2 && strncasecmp(line.c_str() + first, "GO", 2) == 0 && !readTextEnd(begin).quoteOpen;
    // The statement's first line is its first line of text: blank lines and comments before it are not.
    if (m_statementLine == 0 && !go && first < line.size() && line.compare(first, 2, "--") != 0)
        m_statementLine = m_lineCounter;

    // A ';' followed on its line only by blanks and a comment ends the statement where the engine, reading
    // the text before it, leaves no quote open and no comment running; the ';' that ends the line ends a
    // comment too. The earliest such ';' of the line ends it.
    for (size_t j = line.find(';', first); j != std::string::npos && j < last; j = line.find(';', j + 1)) {
        size_t next = j + 1;
        while (next < last && isCSpace(line[next]))
            ++next;
        if (next < last && line.compare(next, 2, "--") != 0) continue;
        const size_t at = begin + j;
        const TextEnd reading = readTextEnd(at + 1);
        if (reading.quoteOpen || (reading.inComment && j + 1 != last)) continue;
        finishStatement(at, statement);
        return true;
    }
    if (go) {
        if (m_statementLine != 0) {
            finishStatement(begin, statement);
            return true;
        }
        // GO after nothing but blank lines and comments: an empty batch, nothing to send.
        finishStatement(begin, statement);
        statement.clear();
        clearStatement();
        if (!m_scriptMode) m_lineCounter = 0;
    }
    return false;
}

void isql::finishStatement(size_t end, std::string& statement) {
    const std::string_view text(m_text.data(), end);
    std::vector<SqlTextSpan> strings = sqlTextSpans(text);
    std::erase_if(strings, [](const SqlTextSpan& span) { return span.comment; });
    // True when a string holds the byte at pos and the one before it: blanks there are the string's.
    auto held = [&strings](size_t pos) {
        auto it = std::upper_bound(strings.begin(), strings.end(), pos,
                                   [](size_t p, const SqlTextSpan& span) { return p < span.begin; });
        return it != strings.begin() && std::prev(it)->begin < pos && pos < std::prev(it)->end;
    };
    statement.clear();
    for (const StatementLine& line : m_lines) {
        if (line.begin > end) break;
        const size_t lineFeed = m_text.find('\n', line.begin);
        const bool whole = lineFeed < end;
        size_t from = line.begin, to = whole ? lineFeed : end;
        if (!held(from))
            while (from < to && isCSpace(m_text[from]))
                ++from;
        // The part of a line before the ';' that ends the statement keeps its blanks.
        if (whole && !held(lineFeed))
            while (to > from && isCSpace(m_text[to - 1]))
                --to;
        const std::string_view shown(m_text.data() + from, to - from);
        statement.append(shown);
        if (whole) statement += '\n';
        if (line.echo && !shown.empty()) {
            fprintf(m_streams.out, "in[%03u]> ", line.number);
            print(shown.data(), shown.size());
            print("\n", 1);
        }
    }
}

bool isql::openInput(bool scriptMode, const std::string& path, bool returnToInteractive, FILE* opened) {
    m_scriptMode = scriptMode;
    m_returnToInteractive = returnToInteractive;
    if (m_input != m_streams.in && m_input != nullptr) fclose(m_input);
    m_input = m_streams.in;
    if (scriptMode && !path.empty()) {
        FILE* file = opened != nullptr ? opened : openScriptFile(path);
        if (file == nullptr) {
            fflush(m_streams.out);
            fprintf(m_streams.err, "Cannot read input file \"%s\"\n", path.c_str());
            fflush(m_streams.err);
            return false;
        }
        m_input = file;
        m_inputStart = true;
    }
    // A batch script's failures name it: by its path, or as standard input.
    m_scriptName.clear();
    if (scriptMode && !returnToInteractive) m_scriptName = path.empty() ? "standard input" : path;
    m_lineCounter = 0;
    return true;
}

void isql::closeInput() {
    if (m_input != m_streams.in && m_input != nullptr) fclose(m_input);
    m_input = m_streams.in;
    m_scriptMode = false;
    m_scriptName.clear();
    m_lineCounter = 0;
}
