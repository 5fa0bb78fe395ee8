// Writes the seed corpus of the session target (fuzz_session_replies): for every call it can make, one
// input in which a session opens and the server answers that call with a reply of every out-value of its
// row (numbers 2, texts "abc", lists of two entries); inputs for the loops and special answers (break
// queries, notifications, kept replies, the old-protocol retry, a login message, a deferred request); and
// the sessions recorded from a real server by capture-seeds, turned into inputs.
//
// Usage: gen_session_seeds OUTDIR [RECORDING ...]
// A recording holds one line of the opcodes the client sent, in order and separated by blanks, then the
// bytes the server sent on that connection.
#include "fuzz_session_calls.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

void U8(Bytes& b, uint8_t v) {
    b.push_back(char(v));
}
void U16(Bytes& b, uint16_t v) {
    U8(b, uint8_t(v));
    U8(b, uint8_t(v >> 8));
}
void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        U8(b, uint8_t(v >> (8 * i)));
}
void Str(Bytes& b, const Bytes& s) {
    U16(b, uint16_t(s.size()));
    b += s;
}
void Long(Bytes& b, const Bytes& s) {
    U32(b, uint32_t(s.size()));
    b += s;
}
Bytes Frame(char kind, uint16_t opcode, int32_t rc, const Bytes& text, const Bytes& out) {
    Bytes payload;
    U8(payload, uint8_t(kind));
    U16(payload, opcode);
    U32(payload, uint32_t(rc));
    Str(payload, text);
    payload += out;
    Bytes frame;
    U32(frame, uint32_t(payload.size() + 4));
    return frame + payload;
}

// Out-values for a row's reply kinds: every number 2 (so counts name two entries), every text "abc".
Bytes OutValues(const std::string& kinds) {
    std::istringstream in(kinds);
    std::string kind;
    Bytes out;
    while (in >> kind) {
        if (kind == "u8")
            U8(out, 2);
        else if (kind == "u16")
            U16(out, 2);
        else if (kind == "u32")
            U32(out, 2);
        else if (kind == "str" || kind == "*str") {
            for (int i = 0; i < (kind[0] == '*' ? 2 : 1); ++i)
                Str(out, "abc");
        } else if (kind == "*u32") {
            U32(out, 2);
            U32(out, 2);
        } else if (kind == "long")
            Long(out, "abc");
        else if (kind == "*(u32") {
            // "*(u32 u32)" or "*(u32 u32 u32)": two entries.
            int width = 1;
            while (in >> kind && kind.back() != ')')
                ++width;
            ++width;
            for (int i = 0; i < 2 * width; ++i)
                U32(out, 2);
        } else if (kind == "list(str)") {
            Str(out, "one");
            Str(out, "two");
            Str(out, "");
        }
    }
    return out;
}

struct Seeds {
    std::string dir;
    int written = 0;
    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << bytes;
        if (!out) {
            fprintf(stderr, "gen_session_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
            exit(1);
        }
        ++written;
    }
};

// An input: the flags, the calls (index, variant), the server's stream.
Bytes Input(uint8_t flags, const std::vector<std::pair<uint8_t, uint8_t>>& calls, const Bytes& stream) {
    Bytes b;
    U8(b, flags);
    U8(b, uint8_t(calls.size()));
    for (const auto& [index, variant] : calls) {
        U8(b, index);
        U8(b, variant);
    }
    return b + stream;
}

// Variant: result buffers of 256 bytes, numbers sent 1.
constexpr uint8_t kVariant = 0x16;
const Bytes kLogin = Frame('T', 110, 1, "", "");
const Bytes kStop = Frame('T', 111, 1, "", "");

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: gen_session_seeds OUTDIR [RECORDING ...]\n");
        return 2;
    }
    Seeds seeds{argv[1]};
    const std::vector<const zop::Info*> rows = FuzzRowCalls();
    std::map<uint16_t, uint8_t> indexOf; // the call that sends an opcode (hand-written calls win)
    for (size_t i = 0; i < rows.size(); ++i)
        indexOf[rows[i]->opcode] = uint8_t(i);
    for (size_t i = 0; i < std::size(kFuzzHandCalls); ++i)
        if (kFuzzHandCalls[i] != 0) indexOf[kFuzzHandCalls[i]] = uint8_t(rows.size() + i);
    auto index = [&](uint16_t opcode) { return indexOf.at(opcode); };

    // One call of every row with a full reply.
    for (size_t i = 0; i < rows.size(); ++i) {
        const zop::Info& row = *rows[i];
        const Bytes stream = kLogin + Frame('T', row.opcode, 1, "", OutValues(row.reply)) + kStop;
        seeds.Write("op-" + std::to_string(row.opcode) + "-" + row.name,
                    Input(0, {{uint8_t(i), kVariant}}, stream));
    }
    // The hand-written calls.
    {
        Bytes out;
        U32(out, 7);
        U32(out, 8);
        U32(out, 9);
        Long(out, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Success>done</Success>\r\n");
        Long(out, Bytes("TEXT\nUTF-8", 10) + '\0');
        U32(out, 1);
        U32(out, 3);
        Str(out, "more rows");
        seeds.Write("hand-export",
                    Input(0, {{index(1007), kVariant}}, kLogin + Frame('T', 1007, 3, "", out) + kStop));
        Bytes imported;
        U32(imported, 7);
        U32(imported, 8);
        U32(imported, 9);
        U32(imported, 1);
        U32(imported, 1);
        Str(imported, "imported");
        seeds.Write("hand-import",
                    Input(0, {{index(1006), kVariant}}, kLogin + Frame('T', 1006, 1, "", imported) + kStop));
        Bytes text;
        Str(text, "Record not found");
        seeds.Write("hand-message",
                    Input(0, {{index(104), kVariant}}, kLogin + Frame('T', 104, 1, "", text) + kStop));
        Bytes id;
        U32(id, 7);
        seeds.Write("hand-loadzud",
                    Input(0, {{index(1003), kVariant}}, kLogin + Frame('T', 1003, 1, "", id) + kStop));
        Bytes versions;
        Str(versions, "ZDBS 3.4-1");
        Str(versions, "kernel 2");
        seeds.Write("hand-xversion",
                    Input(0, {{index(3010), kVariant}}, kLogin + Frame('T', 3010, 1, "", versions) + kStop));
        Bytes symbol;
        Str(symbol, "VALUE");
        seeds.Write("hand-shellsymbol", Input(0, {{index(804), kVariant}, {index(804), kVariant}},
                                              kLogin + Frame('T', 804, 1, "", symbol) + kStop));
        seeds.Write("hand-callzud",
                    Input(0, {{index(1004), kVariant}}, kLogin + Frame('T', 1004, 1, "", symbol) + kStop));
        Bytes base;
        Str(base, "RECORD");
        U32(base, 5);
        seeds.Write("hand-getbaseinfo",
                    Input(0, {{index(527), kVariant}}, kLogin + Frame('T', 527, 1, "", base) + kStop));
        Bytes read;
        Str(read, "file bytes");
        U16(read, 10);
        U32(read, 1);
        U32(read, 2);
        seeds.Write("hand-xreadfile",
                    Input(0, {{index(3008), kVariant}}, kLogin + Frame('T', 3008, 1, "", read) + kStop));
        Bytes pong;
        U32(pong, 7);
        pong += "P\x01\x00";
        seeds.Write("hand-ping", Input(0, {{uint8_t(rows.size() + 11), kVariant}}, kLogin + pong + kStop));
    }
    // Loops and special answers.
    {
        // ExecuteCcl: two break queries, then the final answer; the break callback asks to break.
        Bytes query;
        U16(query, 1);
        Bytes value;
        U32(value, 12);
        const Bytes ccl = Frame('T', 233, int32_t(0x0FFFFFFC), "", query) +
                          Frame('T', 233, int32_t(0x0FFFFFFC), "", query) + Frame('T', 233, 1, "", value);
        seeds.Write("loop-break", Input(0, {{index(233), kVariant}}, kLogin + ccl + kStop));
        seeds.Write("loop-break-callback", Input(0x18, {{index(908), kVariant}, {index(233), kVariant}},
                                                 kLogin + Frame('T', 908, 1, "", "") + ccl + kStop));
        // XmlApi: a notification, then the response; once with the callback that answers itself.
        Bytes note;
        Long(note, "<NOTIFY OP=\"PROGRESS\" VALUE=\"50\"/>");
        Bytes response;
        Long(response, "<RESPONSE>ok</RESPONSE>");
        const Bytes xml = Frame('N', 4001, 1, "", note) + Frame('T', 4001, 1, "", response);
        seeds.Write("loop-notify", Input(0, {{index(4001), kVariant}}, kLogin + xml + kStop));
        seeds.Write("loop-notify-callback", Input(0x0C, {{index(4001), kVariant}}, kLogin + xml + kStop));
        // A kept reply handed out item by item, and a new request after its end.
        Bytes items;
        Str(items, "first");
        Str(items, "second");
        Str(items, "");
        const uint8_t controls = indexOf.at(3002);
        seeds.Write(
            "kept-reply",
            Input(0, {{controls, kVariant}, {controls, kVariant}, {controls, kVariant}, {controls, kVariant}},
                  kLogin + Frame('T', 3002, 1, "", items) + Frame('T', 3002, 1, "", items) + kStop));
        // A deferred request goes out before the next call, and its reply is read unexamined.
        seeds.Write("deferred", Input(0, {{index(231), kVariant}, {index(104), kVariant}},
                                      kLogin + Frame('T', 231, 2, "", "") +
                                          Frame('T', 104, 1, "", Bytes("\x02\x00ok", 4)) + kStop));
        // The old protocol form after a -4, and a login message.
        seeds.Write("start-old-protocol", Input(0, {}, Frame('T', 110, -4, "", "") + kLogin + kStop));
        Bytes welcome;
        Str(welcome, "Welcome back");
        seeds.Write("start-message",
                    Input(0, {}, Frame('T', 110, 7, "", "") + Frame('T', 104, 1, "", welcome) + kStop));
        seeds.Write("start-refused",
                    Input(0, {}, Frame('T', 110, 16898, "", "") + Frame('T', 104, 1, "", welcome)));
        seeds.Write("begin-version-mismatch", Input(1, {}, Frame('T', 101, 5, "Server V1.0", "")));
        seeds.Write("begin", Input(1, {{index(104), kVariant}},
                                   Frame('T', 101, 1, "", "") + Frame('T', 104, 1, "", welcome) +
                                       Frame('T', 102, 1, "", "")));
        seeds.Write("xmlinit",
                    Input(2, {{index(4001), kVariant}}, Frame('T', 4002, 1, "", "") + xml + kStop));
        seeds.Write("wrong-opcode", Input(0, {{index(104), kVariant}, {index(104), kVariant}},
                                          kLogin + Frame('T', 105, 1, "", welcome)));
    }
    // Recorded sessions.
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string line;
        if (!std::getline(in, line)) {
            fprintf(stderr, "gen_session_seeds: cannot read %s\n", argv[i]);
            return 1;
        }
        const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream ops(line);
        uint8_t flags = 0;
        std::vector<std::pair<uint8_t, uint8_t>> calls;
        unsigned opcode = 0;
        while (ops >> opcode) {
            if (opcode == 110 || opcode == 111 || opcode == 102) continue;
            if (opcode == 101)
                flags = 1;
            else if (opcode == 4002)
                flags = 2;
            else if (indexOf.count(uint16_t(opcode)))
                calls.emplace_back(index(uint16_t(opcode)), kVariant);
        }
        if (calls.size() > 24) calls.resize(24);
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        seeds.Write("recorded-" + name, Input(flags, calls, stream));
    }
    printf("gen_session_seeds: %d seeds written to %s\n", seeds.written, seeds.dir.c_str());
    return 0;
}
