// Fuzz target: the client console's reading and display of what the server answers. The console sends a
// statement, and the answer (any bytes as the reply document, with any status) goes through the reply model
// and the display, including the object fetches a document asks for with its fetch keys and the paging
// that follows. The console writes to /dev/null; faults are caught by the sanitizers.
//
// Input: one flags byte, then pieces (fuzz_input.h), one per call the console makes, in the order it makes
// them. Each piece is a control byte followed by the call's output data:
//   control bit 0      the call succeeds (else it fails with result 2)
//   control bits 1-2   the engine's status: 1, 3 (more rows), 0, 2
//   control bits 3-4   the output text (object kind): none, "TEXT\nUTF-8", "STRING\n", "TEXT"
//   control bit 5      a message text comes with the reply
// A call after the last piece fails and loses the session.
// Flags: bit 0 show subfields, bit 1 show the reply's XML, bit 2 a Latin-1 terminal, bit 3 quiet, bit 4
// NEXT after the statement, bit 5 PREV after that, bit 6 ask for the encoding first.
#include "fuzz_input.h"
#include "isql.h"
#include "isqlcharset.h"
#include "isqllink.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

class FuzzLink : public ISQLLink {
public:
    explicit FuzzLink(FuzzInput& input) : m_input(input) {}

    int32_t start(const std::string&, const std::string&, const std::string&) override { return 1; }
    std::vector<std::string> loginErrors(int32_t) override { return {}; }
    int32_t loadEngine(uint32_t& id) override {
        id = 7;
        return 1;
    }
    int32_t call(ISQLCall& call) override {
        if (m_broken || !m_input.HasPiece()) {
            m_broken = true;
            return -2;
        }
        std::string_view piece = m_input.Piece();
        const uint8_t control = piece.empty() ? 0 : static_cast<uint8_t>(piece.front());
        if (!piece.empty()) piece.remove_prefix(1);
        static const int32_t kStatus[] = {1, 3, 0, 2};
        static const char* const kKinds[] = {"", "TEXT\nUTF-8", "STRING\n", "TEXT"};
        call.status = kStatus[(control >> 1) & 3];
        call.kind = kKinds[(control >> 3) & 3];
        call.message = (control & 0x20) ? "Engine message" : "";
        call.data.assign(piece);
        return (control & 1) ? 1 : 2;
    }
    std::string message(int32_t code) override { return "message " + std::to_string(code); }
    std::vector<std::string> callErrors(int32_t) override { return {"Communication Error\n"}; }
    bool isBroken() const override { return m_broken; }
    int32_t sessionCharset(int32_t& code) override {
        code = 16;
        return 1;
    }
    void stop() override {}

private:
    FuzzInput& m_input;
    bool m_broken = false;
};

FILE* Sink() {
    static FILE* sink = fopen("/dev/null", "w");
    return sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ISQLTextConverter utf8("UTF-8");
    static const ISQLTextConverter latin1("ISO-8859-1");
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    FuzzLink link(input);
    ISQLStreams streams;
    streams.in = nullptr;
    streams.out = Sink();
    streams.err = Sink();
    isql console(link, "fuzz", "secret", (flags & 8) != 0, "localhost", streams, (flags & 4) ? latin1 : utf8);
    if (!console.isConnected()) return 0;
    console.setShowSubs((flags & 1) != 0);
    if (flags & 0x40) console.requestEncoding();
    console.execute("SELECT * FROM T1", (flags & 2) != 0);
    if (flags & 0x10) console.nextBlock();
    if (flags & 0x20) console.previousBlock();
    return 0;
}
