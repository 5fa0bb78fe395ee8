// Character-set conversion between replies, the application and the session, with iconv. Converters are
// opened once per thread and pair of character sets and kept for the thread's life, so converting a cell
// costs no iconv_open.
#include "odbc_charset.h"

#include "odbc_log.h"
#include "odbc_session.h"
#include "zfxutf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <vector>

namespace {

constexpr char kUtf8[] = "UTF-8";
// What nl_langinfo(CODESET) says under the C/POSIX locale: the application set no locale.
constexpr char kNoLocaleCodeset[] = "ANSI_X3.4-1968";
// Room for the session's character-set name.
constexpr int32_t kCharsetNameSize = 64;
// Converters kept per thread; the least recently opened goes when a new one is needed.
constexpr size_t kMaxConverters = 8;
constexpr char kSubstitute = '?';

bool isUtf8Name(const char* name) {
    return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

constexpr char32_t kReplacement = 0xFFFD;

// The converters of this thread.
class Converters {
public:
    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters() {
        for (Entry& e : m_entries)
            iconv_close(e.cd);
    }
    // The converter from one set to another, reset to its initial state; (iconv_t)-1 when iconv knows
    // either set not.
    iconv_t get(const char* from, const char* to) {
        for (Entry& e : m_entries) {
            if (e.from == from && e.to == to) {
                iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        }
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
        if (m_entries.size() >= kMaxConverters) {
            iconv_close(m_entries.front().cd);
            m_entries.erase(m_entries.begin());
        }
        try {
            m_entries.push_back({from, to, cd});
        } catch (...) {
            iconv_close(cd);
            throw;
        }
        return cd;
    }

private:
    struct Entry {
        std::string from, to;
        iconv_t cd;
    };
    std::vector<Entry> m_entries;
};

iconv_t converter(const char* from, const char* to) {
    thread_local Converters converters;
    return converters.get(from, to);
}

// True when every byte of text is ASCII.
bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Whether iconv gives every ASCII character from one set to the other back as itself, byte for byte and
// with nothing added before or after (a set that writes a byte order mark, shifts or escapes fails): then
// a text of ASCII characters alone converts to itself, and the conversion is skipped. Asked of iconv once
// per thread and pair of sets.
bool asciiPassesUnchanged(const char* from, const char* to) {
    struct Known {
        std::string from, to;
        bool unchanged;
    };
    thread_local std::vector<Known> known;
    for (const Known& k : known)
        if (k.from == from && k.to == to) return k.unchanged;
    std::string ascii(0x80, '\0');
    for (size_t c = 0; c < ascii.size(); ++c)
        ascii[c] = static_cast<char>(c);
    std::string out;
    const bool unchanged = convertText(from, to, ascii, out, false) && out == ascii;
    known.push_back({from, to, unchanged});
    return unchanged;
}

} // namespace

std::string applicationCharset() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0' || strcmp(codeset, kNoLocaleCodeset) == 0) return kUtf8;
    return codeset;
}

bool applicationIsUtf8() {
    return isUtf8Name(applicationCharset().c_str());
}

const char* sessionCharsetName(uint32_t code) {
    switch (code) {
    case 1:
        // The engine reads the session's Latin-1 as the Windows code page, which it extends.
        return "CP1252";
    case 2:
        return "ISO-8859-2";
    case 3:
        return "ISO-8859-3";
    case 16:
        return kUtf8;
    case 17:
        return "GB2312";
    case 18:
        return "GBK";
    case 20:
        return "SHIFT_JIS";
    default:
        return "";
    }
}

std::string querySessionCharset(HZDB session, int32_t* result) {
    char name[kCharsetNameSize] = "";
    uint32_t code = 0;
    int32_t rc = sessionApi().sessionInfo(session, kSessionInfoCharset, name, sizeof name, &code);
    if (result != nullptr) *result = rc;
    if ((rc & 1) == 0) {
        odbcLog("querySessionCharset", "The session names no character set (return code %d)", rc);
        return std::string();
    }
    const char* charset = sessionCharsetName(code);
    odbcLog("querySessionCharset", "Session character set %u (%s): %s", code, name,
            *charset != '\0' ? charset : "unknown");
    return charset;
}

bool convertText(const char* from, const char* to, std::string_view in, std::string& out, bool substitute) {
    out.clear();
    iconv_t cd = converter(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    const bool utf8Input = isUtf8Name(from);
    out.resize(in.size() + in.size() / 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t used = 0;
    for (;;) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        // A final call with no input writes what a stateful target needs to end in its initial state.
        const bool flush = inLeft == 0;
        size_t rc = flush ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                          : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            if (flush) break;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        if ((errno != EILSEQ && errno != EINVAL) || !substitute) return false;
        // One character that cannot be converted (or an incomplete one at the end): skip it.
        size_t skip = 1;
        if (utf8Input) {
            char32_t cp = 0;
            size_t n = ZfxDecodeUtf8(reinterpret_cast<const unsigned char*>(inPtr), inLeft, &cp);
            if (n > 0) skip = n;
        }
        inPtr += skip;
        inLeft -= skip;
        if (used == out.size()) out.resize(out.size() * 2 + 16);
        out[used++] = kSubstitute;
    }
    out.resize(used);
    return true;
}

std::string replyToApplication(std::string_view utf8) {
    const std::string app = applicationCharset();
    std::string out;
    // Most texts are plain ASCII, which every set the application may work in holds as it is.
    if (isAscii(utf8) && (isUtf8Name(app.c_str()) || asciiPassesUnchanged(kUtf8, app.c_str())))
        return std::string(utf8);
    if (isUtf8Name(app.c_str())) {
        // The reply is the engine's UTF-8; a stray byte still never reaches the application.
        out.reserve(utf8.size());
        const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
        size_t i = 0;
        while (i < utf8.size()) {
            char32_t cp = 0;
            size_t n = ZfxDecodeUtf8(p + i, utf8.size() - i, &cp);
            if (n == 0) {
                out.push_back(kSubstitute);
                ++i;
            } else {
                out.append(utf8.substr(i, n));
                i += n;
            }
        }
        return out;
    }
    if (!convertText(kUtf8, app.c_str(), utf8, out, true)) {
        // A character set iconv does not know: the bytes as they came.
        out.assign(utf8);
    }
    return out;
}

bool sessionTextIsApplicationText(std::string_view text, const std::string& sessionCharset) {
    if (sessionCharset.empty()) return true;
    const std::string app = applicationCharset();
    return strcasecmp(app.c_str(), sessionCharset.c_str()) == 0 ||
           (isUtf8Name(app.c_str()) && isUtf8Name(sessionCharset.c_str())) ||
           (isAscii(text) && asciiPassesUnchanged(app.c_str(), sessionCharset.c_str()));
}

bool applicationToSession(std::string_view text, const std::string& sessionCharset, std::string& out) {
    if (sessionTextIsApplicationText(text, sessionCharset)) {
        out.assign(text);
        return true;
    }
    return convertText(applicationCharset().c_str(), sessionCharset.c_str(), text, out, false);
}

std::string untranslatablePlace(std::string_view text, const std::string& sessionCharset) {
    const std::string app = applicationCharset();
    const bool utf8 = isUtf8Name(app.c_str());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = utf8 ? ZfxDecodeUtf8(p + i, text.size() - i, &cp) : 1;
        char where[64];
        snprintf(where, sizeof where, "(line %zu, column %zu)", line, column);
        if (n == 0) {
            char byte[8];
            snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(p[i]));
            return std::string("the byte ") + byte + " " + where + " is no character of the application's " +
                   "character set " + app;
        }
        std::string converted;
        if (!convertText(app.c_str(), sessionCharset.c_str(), text.substr(i, n), converted, false))
            return "the character \"" + std::string(text.substr(i, n)) + "\" " + where +
                   " has no place in the session's character set " + std::string(sessionCharset.c_str());
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        i += n;
    }
    return std::string();
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        size_t n = ZfxDecodeUtf8(p + i, utf8.size() - i, &cp);
        if (n == 0) {
            cp = kReplacement;
            n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        ZfxAppendUtf8(out, cp);
    }
    return out;
}
