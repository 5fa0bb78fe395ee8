// isqllink.h: the console's road to the engine. Both consoles run one source over two libraries that offer
// the same five calls with different records: the client session layer (TCP to the server, ExportBlock,
// an error stack) and the kernel runtime in the console's own process (FilterData, no handle). Each
// console is linked with exactly one ISQLLink implementation that fills its library's record, calls it and
// hands back the reply as owned copies, releasing the library's blocks itself; everything above this
// interface is the same for both consoles, and the unit tests put a scripted link in its place.
#ifndef ISQLLINK_H
#define ISQLLINK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The options mask every console request carries: the engine allocates its reply (EXPORT_ALLOC) and the
// data travels in memory (IEOPT_MEMORY).
constexpr uint32_t kIsqlExportOptions = 36;
// The kernel's session information item that names the session's character set.
constexpr int32_t kSessionInfoCharset = 10;

// One extension call of the engine: what the console sends and what comes back.
struct ISQLCall {
    // Request.
    std::string function;   // "execsql", "sqlgetencoding" or "sqlgetobject"
    std::string text;       // input text, sent without a terminator
    uint32_t blockSize = 0; // rows per block
    uint32_t block = 0;     // block number
    // Reply.
    int32_t status = 0;  // the engine's status: odd success, 3 when more rows follow
    std::string data;    // output data, exactly as long as the engine made it
    std::string kind;    // output text: the kind of an object, such as "TEXT\nUTF-8" or "STRING\n"
    std::string message; // the engine's message text
};

class ISQLLink {
public:
    virtual ~ISQLLink() = default;

    // Opens the session as user. The host names the server for the client console; the server console
    // ignores it. Returns the login result: bit 0 set when the session is open.
    virtual int32_t start(const std::string& host, const std::string& user, const std::string& password) = 0;
    // The lines that explain a failed start (each ends in "\n"), in the order they are printed.
    virtual std::vector<std::string> loginErrors(int32_t result) = 0;
    // Asks for the extension module that provides "execsql"; id receives its identifier.
    virtual int32_t loadEngine(uint32_t& id) = 0;
    // One extension call. Returns the call result: bit 0 set on success. The reply fields of call are
    // filled whatever the result.
    virtual int32_t call(ISQLCall& call) = 0;
    // The kernel's message text for a return code.
    virtual std::string message(int32_t code) = 0;
    // The lines that explain why the last call failed (each ends in "\n"), as the session layer recorded
    // them, newest first; empty when the library keeps no such account (the kernel's message for the
    // code then explains it).
    virtual std::vector<std::string> callErrors(int32_t) { return {}; }
    // True once the session can carry no further call: the connection to the server is lost, and only a
    // new session (a new console run) can reach the server again.
    virtual bool isBroken() const { return false; }
    // The character set of the session's text: the kernel's code of it (1 LA1, 2 LA2, 3 LA3, 16 UTF-8, 17
    // CHI, 18 GBK, 20 SJI). Returns the call result, odd when code was filled in.
    virtual int32_t sessionCharset(int32_t& code) = 0;
    // Ends the session; nothing when none is open.
    virtual void stop() = 0;
};

// The link of the library this console is linked with.
std::unique_ptr<ISQLLink> createIsqlLink();

#endif // ISQLLINK_H
