// Zdbstartfailure.cpp - the reasons of a refused start read back from the error stack and put into words
// (Zdbstartfailure.h).
#include "Zdbstartfailure.h"

#include "Wsa11com.h"
#include "zos.h"

#include <cerrno>
#include <netdb.h>

namespace {

constexpr char kCommunicationError[] = "Communication Error";
constexpr char kTimedOut[] = "Connection timed out";
constexpr char kWaitOperation[] = "select";
constexpr char kConnectOperation[] = "connect";
constexpr char kResolveOperation[] = "getaddrinfo";
constexpr char kClosedByServer[] = "the server closed the connection";
constexpr size_t kErrorEntryRoom = 1024;
constexpr int kMaxErrorEntries = 8;

// A socket layer's text as part of a sentence.
std::string lowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

} // namespace

// A communication failure is followed by its cause, from the socket layer: a name lookup, the connect, or
// the exchange's reads and writes. Any other first entry is the server's refusal of the login, which may
// come in more than one entry.
ZdbStartFailure ZdbReadStartFailure(CERRSTACK* stack) {
    ZdbStartFailure f;
    bool communication = false, first = true, ended = false;
    char entry[kErrorEntryRoom];
    for (int i = 0; i < kMaxErrorEntries; ++i) {
        if (ErrStackPop(stack, entry, sizeof entry) == 0) break;
        std::string text(entry), operation;
        const size_t tab = text.find('\t');
        if (tab != std::string::npos) {
            const size_t next = text.find('\t', tab + 1);
            operation = text.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1);
            text.resize(tab);
        }
        if (text == kTimedOut && (operation == kWaitOperation || operation == kConnectOperation))
            f.timedOut = true;
        if (text.empty()) continue;
        if (first) communication = text == kCommunicationError;
        first = false;
        if (!communication) {
            // The login's refusal: a communication failure is followed by its cause, anything else ends it.
            if (ended) continue;
            if (!f.refusal.empty()) f.refusal += ": ";
            f.refusal += text;
            ended = text != kCommunicationError;
        } else if (operation == kResolveOperation) {
            f.resolver = text;
        } else if (operation == kConnectOperation) {
            f.connect = text;
        } else if (text != kCommunicationError) {
            f.cause = text == NetConErrorText(NETCON_EOF) ? kClosedByServer : text;
        }
    }
    ErrStackClear(stack);
    return f;
}

std::string ZdbServicePort(const std::string& service) {
    const int port = zosServicePort(service.c_str());
    return port < 0 ? std::string() : std::to_string(port);
}

std::string ZdbStartFailureText(const ZdbStartFailure& f, const std::string& prefix, const std::string& host,
                                const std::string& service) {
    const std::string where = host + " port " + ZdbServicePort(service);
    if (!f.refusal.empty()) return prefix + ": " + f.refusal;
    if (f.resolver == NetConErrorText(NetConResolverCode(EAI_SERVICE)) && ZdbServicePort(service).empty())
        return prefix + ": unknown service " + service;
    if (f.resolver == NetConErrorText(NetConResolverCode(EAI_NONAME)))
        return prefix + ": host " + host + " not found";
    if (!f.resolver.empty())
        return prefix + ": the host name " + host + " could not be looked up: " + lowerFirst(f.resolver);
    if (f.connect == NetConErrorText(NetConErrnoCode(ECONNREFUSED)))
        return prefix + " to " + where + ": connection refused (is zdbsd running there?)";
    if (!f.connect.empty()) return prefix + " to " + where + ": " + lowerFirst(f.connect);
    if (!f.cause.empty()) return prefix + " to " + where + ": " + f.cause;
    return prefix;
}

std::string ZdbStartTimeoutText(const std::string& prefix, const std::string& host,
                                const std::string& service, uint32_t seconds) {
    return prefix + ": " + host + " port " + ZdbServicePort(service) + " did not answer within " +
           std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}
