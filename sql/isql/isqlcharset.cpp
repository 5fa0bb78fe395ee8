// isqlcharset.cpp: UTF-8 reply text into the terminal's character set, and statements from the
// terminal's character set into the session's (see isqlcharset.h).
#include "isqlcharset.h"

#include "CStringBuffer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <langinfo.h>
#include <strings.h>

namespace {

// The kernel's character-set codes of a session.
constexpr int32_t kCharsetLatin1 = 1;
constexpr int32_t kCharsetLatin2 = 2;
constexpr int32_t kCharsetLatin3 = 3;
constexpr int32_t kCharsetUtf8 = 16;
constexpr int32_t kCharsetGb2312 = 17;
constexpr int32_t kCharsetGbk = 18;
constexpr int32_t kCharsetShiftJis = 20;

struct SessionCharset {
    int32_t code;
    const char* iconvName; // as the engine reads the session's text
    const char* setting;   // as ZDBS_CHARS names it
};
const SessionCharset kSessionCharsets[] = {
    {kCharsetLatin1, "WINDOWS-1252", "LA1"}, {kCharsetLatin2, "ISO-8859-2", "LA2"},
    {kCharsetLatin3, "ISO-8859-3", "LA3"},   {kCharsetUtf8, "UTF-8", "UTF"},
    {kCharsetGb2312, "GB2312", "CHI"},       {kCharsetGbk, "GBK", "GBK"},
    {kCharsetShiftJis, "SHIFT_JIS", "SJI"},
};

// The longest character of any supported set, in bytes.
constexpr size_t kMaxCharacterBytes = 4;

bool isUtf8Name(const std::string& name) {
    return name.empty() || strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

// Bytes of the malformed or unshowable character at p: a whole well-formed UTF-8 sequence, else one byte,
// so the next conversion step starts on the following character.
size_t badCharacterLength(const char* p, size_t left) {
    const unsigned char lead = static_cast<unsigned char>(p[0]);
    size_t want = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        want = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        want = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        want = 4;
    if (want > left) return 1;
    for (size_t i = 1; i < want; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
    return want;
}

// Room for one step of iconv's output.
constexpr size_t kWorkBytes = 4096;

// One step of iconv over what is left of the input (at most kWorkBytes of output), appended to out when
// given: iconv's result and the errno that goes with it.
struct StepResult {
    size_t result;
    int error;
};
StepResult convertStep(iconv_t cd, char*& in, size_t& inLeft, std::string* out) {
    char work[kWorkBytes];
    char* o = work;
    size_t outLeft = sizeof work;
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    const int err = errno;
    if (out != nullptr) out->append(work, static_cast<size_t>(o - work));
    return {r, err};
}

// The bytes that end the output in its initial shift state.
void finishConversion(iconv_t cd, std::string& out) {
    char work[kWorkBytes];
    char* o = work;
    size_t outLeft = sizeof work;
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    out.append(work, static_cast<size_t>(o - work));
}

} // namespace

ISQLTextConverter::ISQLTextConverter(const std::string& target) : m_target(target) {
    if (!isUtf8Name(target)) m_cd = iconv_open(target.c_str(), "UTF-8");
}

ISQLTextConverter::~ISQLTextConverter() {
    if (m_cd != kNoConversion) iconv_close(m_cd);
}

void ISQLTextConverter::append(std::string& out, const char* text, size_t n) const {
    if (n == 0) return;
    if (m_cd == kNoConversion) {
        out.append(text, n);
        return;
    }
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text);
    size_t inLeft = n;
    while (inLeft > 0) {
        const auto [r, err] = convertStep(m_cd, in, inLeft, &out);
        if (r != static_cast<size_t>(-1)) break;
        if (err == E2BIG) continue;
        if (err == EILSEQ) {
            out.push_back('?');
            const size_t skip = badCharacterLength(in, inLeft);
            in += skip;
            inLeft -= skip;
            continue;
        }
        // A character cut off at the end of the text (EINVAL) or anything unexpected.
        out.push_back('?');
        break;
    }
    finishConversion(m_cd, out);
}

void ISQLTextConverter::append(CStringBuffer& out, const char* text, size_t n) const {
    const std::string converted = convert(text, n);
    // The buffer counts in int; a longer text is taken in int-sized steps.
    size_t done = 0;
    while (done < converted.size()) {
        const size_t step = std::min<size_t>(converted.size() - done, INT_MAX / 2);
        out.append(converted.data() + done, static_cast<int>(step));
        done += step;
    }
}

std::string ISQLTextConverter::convert(const char* text, size_t n) const {
    std::string out;
    append(out, text, n);
    return out;
}

std::string ISQLTextConverter::terminalCharset() {
    const char* name = nl_langinfo(CODESET);
    return name != nullptr ? std::string(name) : std::string();
}

std::string sessionCharsetName(int32_t code) {
    for (const auto& c : kSessionCharsets)
        if (c.code == code) return c.iconvName;
    return std::string();
}

std::string sessionCharsetSetting(int32_t code) {
    for (const auto& c : kSessionCharsets)
        if (c.code == code) return c.setting;
    return std::string();
}

ISQLInputConverter::ISQLInputConverter(const std::string& terminal, const std::string& session,
                                       const std::string& setting)
    : m_terminal(terminal.empty() ? "UTF-8" : terminal), m_setting(setting) {
    if (session.empty()) return;
    m_cd = iconv_open(session.c_str(), m_terminal.c_str());
    if (m_cd == kNoConversion) return;
    m_check = iconv_open("UTF-8", m_terminal.c_str());
    if (m_check == kNoConversion) {
        iconv_close(m_cd);
        m_cd = kNoConversion;
    }
}

ISQLInputConverter::~ISQLInputConverter() {
    if (m_cd != kNoConversion) iconv_close(m_cd);
    if (m_check != kNoConversion) iconv_close(m_check);
}

namespace {

// Converts all of n bytes at text with cd, appending to out when given; false when any of them does not
// convert (a byte that is no character, or a character cut off at the end).
bool convertAll(iconv_t cd, const char* text, size_t n, std::string* out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text);
    size_t inLeft = n;
    while (inLeft > 0) {
        const auto [r, err] = convertStep(cd, in, inLeft, out);
        if (r == static_cast<size_t>(-1) && err != E2BIG) return false;
    }
    return true;
}

} // namespace

bool ISQLInputConverter::convert(const std::string& text, std::string& out, std::string& problem) const {
    out.clear();
    problem.clear();
    if (m_cd == kNoConversion) {
        out = text;
        return true;
    }
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        const auto [r, err] = convertStep(m_cd, in, inLeft, &out);
        if (r != static_cast<size_t>(-1)) break;
        if (err == E2BIG) continue;

        // Where the text stops converting: line and column (in characters) of the offending bytes.
        const size_t at = static_cast<size_t>(in - text.data());
        size_t line = 1, lineStart = 0;
        for (size_t i = 0; i < at; ++i)
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        std::string before;
        convertAll(m_check, text.data() + lineStart, at - lineStart, &before);
        size_t column = 1;
        for (unsigned char c : before)
            if ((c & 0xC0) != 0x80) ++column;
        // A character of the terminal's set that the session's set lacks, or a byte that is no character.
        size_t length = 0;
        for (size_t n = 1; n <= kMaxCharacterBytes && n <= text.size() - at && length == 0; ++n)
            if (convertAll(m_check, text.data() + at, n, nullptr)) length = n;
        char where[64];
        snprintf(where, sizeof where, "(line %zu, column %zu)", line, column);
        if (length > 0) {
            problem = "Statement not sent: the character \"" + text.substr(at, length) + "\" " + where +
                      " has no place in the session's character set " + m_setting + ".";
        } else {
            char byte[8];
            snprintf(byte, sizeof byte, "0x%02X",
                     static_cast<unsigned>(static_cast<unsigned char>(text[at])));
            problem = std::string("Statement not sent: the byte ") + byte + " " + where +
                      " is no character of the terminal's character set " + m_terminal + ".";
        }
        out.clear();
        return false;
    }
    finishConversion(m_cd, out);
    return true;
}
