// isqltestsupport.h: a scripted link that stands in for the session layer or the kernel runtime, and
// in-memory streams, so the console's logic runs in the unit tests exactly as in the programs.
#ifndef ISQLTESTSUPPORT_H
#define ISQLTESTSUPPORT_H

#include "isql.h"
#include "isqllink.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// What the scripted link answers to one call.
struct FakeReply {
    int32_t result = 1;
    int32_t status = 1;
    std::string data;
    std::string kind;
    std::string message;
};

class FakeLink : public ISQLLink {
public:
    // Login.
    int32_t startResult = 1;
    std::vector<std::string> loginLines;
    int32_t loadResult = 1;
    uint32_t engineId = 7;
    // Calls: answered by responder when set, else from replies in order, else a plain success.
    std::function<FakeReply(const ISQLCall&)> responder;
    std::deque<FakeReply> replies;
    std::map<int32_t, std::string> messages;
    // What the session layer records of every failed call; a call that fails with -2 loses the session.
    std::vector<std::string> failureLines;
    // The session's character set: the result and the kernel's code.
    int32_t charsetResult = 0;
    int32_t charsetCode = 0;
    // What happened.
    std::vector<ISQLCall> calls;
    std::string host, user, password;
    int starts = 0;
    int stops = 0;
    bool open = false;
    bool broken = false;
    std::vector<std::string> lastErrors;

    int32_t start(const std::string& h, const std::string& u, const std::string& p) override {
        ++starts;
        host = h;
        user = u;
        password = p;
        open = (startResult & 1) != 0;
        return startResult;
    }
    std::vector<std::string> loginErrors(int32_t) override { return loginLines; }
    int32_t loadEngine(uint32_t& id) override {
        id = engineId;
        return loadResult;
    }
    int32_t call(ISQLCall& call) override {
        FakeReply reply;
        if (responder) {
            reply = responder(call);
        } else if (!replies.empty()) {
            reply = replies.front();
            replies.pop_front();
        }
        call.status = reply.status;
        call.data = reply.data;
        call.kind = reply.kind;
        call.message = reply.message;
        calls.push_back(call);
        if (!(reply.result & 1)) lastErrors = failureLines;
        if (reply.result == -2) broken = true;
        return reply.result;
    }
    std::vector<std::string> callErrors(int32_t) override {
        std::vector<std::string> out;
        out.swap(lastErrors);
        return out;
    }
    bool isBroken() const override { return broken; }
    int32_t sessionCharset(int32_t& code) override {
        if (charsetResult & 1) code = charsetCode;
        return charsetResult;
    }
    std::string message(int32_t code) override {
        auto it = messages.find(code);
        return it != messages.end() ? it->second : "message " + std::to_string(code);
    }
    void stop() override {
        if (open) ++stops;
        open = false;
    }

    // The execsql calls only, as (text, block) pairs.
    std::vector<std::pair<std::string, uint32_t>> statements() const {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (const auto& c : calls)
            if (c.function == "execsql") out.emplace_back(c.text, c.block);
        return out;
    }
};

// An output stream whose text the test reads back.
class MemOut {
public:
    MemOut() : m_file(open_memstream(&m_buffer, &m_size)) {}
    ~MemOut() {
        fclose(m_file);
        free(m_buffer);
    }
    MemOut(const MemOut&) = delete;
    MemOut& operator=(const MemOut&) = delete;
    FILE* file() const { return m_file; }
    std::string text() {
        fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    size_t m_size = 0;
    FILE* m_file;
};

// An input stream holding text, with a real file descriptor (the prompts read the descriptor).
class MemIn {
public:
    explicit MemIn(const std::string& text) : m_file(tmpfile()) {
        fwrite(text.data(), 1, text.size(), m_file);
        fflush(m_file);
        rewind(m_file);
    }
    ~MemIn() { fclose(m_file); }
    MemIn(const MemIn&) = delete;
    MemIn& operator=(const MemIn&) = delete;
    FILE* file() const { return m_file; }

private:
    FILE* m_file;
};

// A script file in the test's temporary directory, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& content, const std::string& suffix = ".sql") {
        char pattern[] = "/tmp/isqltestXXXXXX";
        const int fd = mkstemp(pattern);
        m_path = std::string(pattern) + suffix;
        close(fd);
        rename(pattern, m_path.c_str());
        FILE* f = fopen(m_path.c_str(), "wb");
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    ~TempFile() { remove(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string readWholeFile(const std::string& path) {
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

inline std::string dashLine() {
    return std::string(70, '-') + "\n";
}

// Canned replies in the engine's formats.
inline std::string xmlDeclaration() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
}

inline std::string successReply(const std::string& text) {
    return xmlDeclaration() + "<Success>" + text + "</Success>\r\n";
}

inline std::string faultReply(int code, const std::string& text) {
    return xmlDeclaration() + "<Fault faultCode=\"" + std::to_string(code) +
           "\" faultSource=\"ZSQLFilter::execSql\" faultContext=\"parse\">" + text + "</Fault>\r\n";
}

// A one-column VARCHAR result set with one row per value.
inline std::string rowsReply(const std::vector<std::string>& values, int firstRow = 1) {
    std::string x =
        xmlDeclaration() +
        "<ResultSet>\r\n<ResultSetMetaData statementType=\"SELECT\" columnCount=\"1\" "
        "rowCount=\"" +
        std::to_string(values.size()) +
        "\">\r\n<ColumnMetaData ID=\"1\" tableName=\"T\" columnName=\"NAME\" columnType=\"VARCHAR\" "
        "maxLength=\"255\" isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
        "isUnique=\"false\"/>\r\n</ResultSetMetaData>\r\n<ResultSetData>\r\n";
    int n = firstRow;
    for (const auto& v : values)
        x += "<Row rowNumber=\"" + std::to_string(n++) +
             "\" recordNumber=\"0\" partNumber=\"0\">\r\n<Column ID=\"1\" "
             "datasize=\"" +
             std::to_string(v.size()) + "\"><P>" + v + "</P></Column>\r\n</Row>\r\n";
    return x + "</ResultSetData>\r\n</ResultSet>";
}

#endif // ISQLTESTSUPPORT_H
