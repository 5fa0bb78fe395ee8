// isqlcharset.cpp: UTF-8 reply text into the terminal's character set (see isqlcharset.h).
#include "isqlcharset.h"

#include "CStringBuffer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <langinfo.h>
#include <strings.h>

namespace {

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
    char work[4096];
    while (inLeft > 0) {
        char* o = work;
        size_t outLeft = sizeof work;
        const size_t r = iconv(m_cd, &in, &inLeft, &o, &outLeft);
        const int err = errno;
        out.append(work, static_cast<size_t>(o - work));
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
    char* o = work;
    size_t outLeft = sizeof work;
    iconv(m_cd, nullptr, nullptr, &o, &outLeft);
    out.append(work, static_cast<size_t>(o - work));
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
