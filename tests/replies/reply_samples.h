// reply_samples.h - the sample replies of tests/replies/ for the tests that read them: the lines of
// samples.script, the samples by name, and the expected readings next to them (NAME.isql for the
// consoles, NAME.odbc for the driver). ZARN_REPLIES_SAMPLES_RECORD=1 makes Expect write what a test read
// instead of comparing, to record a deliberate change.
#ifndef TESTS_REPLIES_REPLY_SAMPLES_H
#define TESTS_REPLIES_REPLY_SAMPLES_H

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace replysamples {

struct ScriptLine {
    std::string name; // "-" for a call whose reply is not kept
    std::string call; // "sql" or "get"
    std::string text; // the request text, unescaped
};

// \n and \xHH of a script line as bytes.
inline std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

inline std::string Path(const std::string& file) {
    return std::string(ZARN_REPLY_SAMPLES) + "/" + file;
}

inline std::string Read(const std::string& file) {
    std::ifstream in(Path(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Write(const std::string& file, const std::string& bytes) {
    std::ofstream(Path(file), std::ios::binary) << bytes;
}

inline std::vector<ScriptLine> Script() {
    std::vector<ScriptLine> lines;
    std::ifstream in(Path("samples.script"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        ScriptLine l;
        words >> l.name >> l.call;
        std::getline(words >> std::ws, l.text);
        l.text = Unescape(l.text);
        lines.push_back(l);
    }
    return lines;
}

// The kept samples of one kind ("sql" or "get"): name and bytes.
struct Sample {
    std::string name;
    std::string bytes;
};

inline std::vector<Sample> Samples(const std::string& call) {
    std::vector<Sample> samples;
    for (const ScriptLine& l : Script())
        if (l.name != "-" && l.call == call)
            samples.push_back({l.name, Read(l.name + (call == "get" ? ".object" : ".xml"))});
    return samples;
}

// An object sample: its kind, with line feeds written as \n, on the first line; then its data.
inline std::string ObjectSample(const std::string& kind, const std::string& data) {
    std::string line;
    for (char c : kind)
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line + "\n" + data;
}

inline void SplitObject(const std::string& sample, std::string& kind, std::string& data) {
    const size_t end = sample.find('\n');
    kind = Unescape(sample.substr(0, end));
    data = end == std::string::npos ? std::string() : sample.substr(end + 1);
}

// Compares a reading with the recorded one (file), or records it; the message names the file.
inline std::string Expect(const std::string& file, const std::string& got) {
    if (std::getenv("ZARN_REPLIES_SAMPLES_RECORD") != nullptr) Write(file, got);
    const std::string want = Read(file);
    return want == got ? std::string() : file + " differs:\n--- recorded\n" + want + "\n--- read now\n" + got;
}

} // namespace replysamples

#endif // TESTS_REPLIES_REPLY_SAMPLES_H
