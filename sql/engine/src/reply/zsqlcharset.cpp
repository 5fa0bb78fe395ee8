// The session's character set and the text of the replies. Databases hold text in the session's character
// set; every reply of the engine is a UTF-8 XML document. This file decides the session's character set
// (from the kernel's session information, else the setting ZDBS_CHARS), selects this thread's character
// tables to match, converts text to UTF-8 with ICU and escapes it for XML.
//
// A reply must stay well-formed whatever the database holds: bytes that do not convert, sequences that are
// not UTF-8 and characters XML cannot carry are written as U+FFFD, never copied through. No process-wide
// locale is touched; the character tables are per thread, so sessions on other threads are not disturbed.
#include <unicode/ucnv.h>

#include <cstring>
#include <functional>
#include <string>

#include "zdbsrtl64.h"
#include "zfxutf8.h"
#include "zos.h"
#include "zsqlreply.h"

namespace {

// Character-set codes of the kernel's session information.
constexpr int kCharsetLatin1 = 1;
constexpr int kCharsetLatin2 = 2;
constexpr int kCharsetLatin3 = 3;
constexpr int kCharsetUtf8 = 16;
constexpr int kCharsetGb2312 = 17;
constexpr int kCharsetGbk = 18;
constexpr int kCharsetShiftJis = 20;

constexpr int kSessionInfoCharset = 10;

// The session code as the kernel reports it; false when the kernel cannot say.
bool KernelCharset(int* code) {
    char buffer[256] = {};
    int32_t value = 0;
    int32_t rc = ZdbSessionInfo(kSessionInfoCharset, buffer, &value);
    if ((rc & 1) == 0) return false;
    *code = value;
    return true;
}

const char* CharsSetting() {
    return QueryRCS("ZDBS_CHARS", 7);
}

// The code that selects the character tables: the setting is compared by its first three characters.
int LocaleCharset() {
    int code = 0;
    if (KernelCharset(&code)) return code;
    const char* value = CharsSetting();
    if (value == nullptr) return kCharsetLatin1;
    if (std::strncmp(value, "MUL", 3) == 0 || std::strncmp(value, "LA1", 3) == 0) return kCharsetLatin1;
    if (std::strncmp(value, "LA2", 3) == 0) return kCharsetLatin2;
    if (std::strncmp(value, "LA3", 3) == 0) return kCharsetLatin3;
    if (std::strncmp(value, "CHI", 3) == 0) return kCharsetGb2312;
    if (std::strncmp(value, "GBK", 3) == 0) return kCharsetGbk;
    if (std::strncmp(value, "SJI", 3) == 0) return kCharsetShiftJis;
    return kCharsetLatin1;
}

// The code that selects the conversion: the setting is compared as a whole value.
int ConversionCharset() {
    int code = 0;
    if (KernelCharset(&code)) return code;
    const char* value = CharsSetting();
    if (value == nullptr) return kCharsetLatin1;
    if (std::strcmp(value, "CHI") == 0) return kCharsetGb2312;
    if (std::strcmp(value, "GBK") == 0) return kCharsetGbk;
    if (std::strcmp(value, "UTF") == 0) return kCharsetUtf8;
    if (std::strcmp(value, "LA2") == 0) return kCharsetLatin2;
    if (std::strcmp(value, "LA3") == 0) return kCharsetLatin3;
    if (std::strcmp(value, "SJI") == 0) return kCharsetShiftJis;
    return kCharsetLatin1;
}

const char* IcuSourceName(int code) {
    switch (code) {
    case kCharsetLatin2:
        return "LATIN-2";
    case kCharsetLatin3:
        return "LATIN-3";
    case kCharsetGb2312:
        return "GB-2312";
    case kCharsetGbk:
        return "GBK";
    case kCharsetShiftJis:
        return "Shift_JIS";
    default:
        return "Cp1252";
    }
}

// Characters XML 1.0 allows in a document.
bool XmlAllowed(char32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (cp == 0xFFFE || cp == 0xFFFF) return false;
    return cp <= 0x10FFFF;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// Appends UTF-8 text as XML: &, <, > (and with quotes the double quote) as entities, anything that is not
// well-formed UTF-8 or not allowed in XML as U+FFFD. A carriage return goes as a character reference: a
// reader's line-end handling would otherwise turn it (and CR LF) into a line feed, and the value would not
// come back as stored. Runs of bytes that need nothing go out whole.
void AppendSanitised(CStringBuffer& out, const char* text, size_t n, bool quotes) {
    // Text out holds itself would move with out's block as out grows: it is copied aside first.
    std::less_equal<const char*> le;
    if (le(out.c_str(), text) && le(text, out.c_str() + out.length())) {
        std::string copy(text, n);
        AppendSanitised(out, copy.data(), copy.size(), quotes);
        return;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t run = 0; // start of the bytes not yet appended
    auto flush = [&](size_t end) {
        if (end > run) out.append(text + run, static_cast<int>(end - run));
    };
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && !(c == '"' && quotes)) {
            ++i; // plain ASCII: stays in the run
            continue;
        }
        char32_t cp = 0;
        size_t len = ZfxDecodeUtf8(p + i, n - i, &cp);
        const char* replacement = nullptr;
        if (len == 0) {
            replacement = kReplacement;
            len = 1;
        } else if (!XmlAllowed(cp)) {
            replacement = kReplacement;
        } else if (cp == '&') {
            replacement = "&amp;";
        } else if (cp == '<') {
            replacement = "&lt;";
        } else if (cp == '>') {
            replacement = "&gt;";
        } else if (cp == '"' && quotes) {
            replacement = "&quot;";
        } else if (cp == '\r') {
            replacement = "&#13;";
        }
        if (replacement != nullptr) {
            flush(i);
            out.append(replacement, static_cast<int>(std::strlen(replacement)));
            run = i + len;
        }
        i += len;
    }
    flush(n);
}

// How a byte of text goes into XML when the text is plain ASCII: printable ASCII, tab, line feed and
// carriage return read the same in every session character set, so such text needs neither the kernel's
// session information nor a conversion; &, < and > become entities, the double quote in attribute values
// too, the carriage return a character reference. Any other byte sends the whole text the general way.
enum PlainClass : unsigned char { kPlainCopy, kPlainEntity, kPlainQuote, kNotPlain };

struct PlainTable {
    PlainClass of[256];
    constexpr PlainTable() : of() {
        for (int c = 0; c < 256; ++c)
            of[c] = (c >= 0x20 && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0D ? kPlainCopy : kNotPlain;
        of[static_cast<unsigned char>('&')] = kPlainEntity;
        of[static_cast<unsigned char>('<')] = kPlainEntity;
        of[static_cast<unsigned char>('>')] = kPlainEntity;
        of[static_cast<unsigned char>('"')] = kPlainQuote;
        of[static_cast<unsigned char>('\r')] = kPlainEntity;
    }
};
constexpr PlainTable kPlain;

// Appends n bytes of text as XML. Most values are plain ASCII needing no entity: they are found so in one
// pass and go into out in one piece, without a work buffer.
void AppendXml(ZSQLReply& reply, CStringBuffer& out, const char* text, int length, bool quotes) {
    if (text == nullptr) text = "";
    int n = length < 1 ? static_cast<int>(std::strlen(text)) : length;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    bool plain = true, entities = false;
    for (int i = 0; i < n; ++i) {
        PlainClass k = kPlain.of[p[i]];
        if (k == kPlainCopy) continue;
        if (k == kNotPlain) {
            plain = false;
            break;
        }
        entities = entities || k == kPlainEntity || quotes;
    }
    if (plain && !entities) {
        out.append(text, n);
    } else if (plain) {
        AppendSanitised(out, text, static_cast<size_t>(n), quotes);
    } else {
        CStringBuffer work(256);
        if (reply.ConvertToUtf8(work, text, n, false))
            AppendSanitised(out, work.c_str(), static_cast<size_t>(work.length()), quotes);
        else
            AppendSanitised(out, text, static_cast<size_t>(n), quotes);
    }
}

} // namespace

void ZSQLReply::SetLocale() {
    switch (LocaleCharset()) {
    case kCharsetLatin1:
        zosSelectCharset(ZOS_CHARSET_LATIN1);
        break;
    case kCharsetLatin2:
        zosSelectCharset(ZOS_CHARSET_LATIN2);
        break;
    case kCharsetLatin3:
        zosSelectCharset(ZOS_CHARSET_LATIN3);
        break;
    case kCharsetGb2312:
    case kCharsetGbk:
        zosSelectCharset(ZOS_CHARSET_GBK);
        break;
    case kCharsetShiftJis:
        zosSelectCharset(ZOS_CHARSET_SHIFT_JIS);
        break;
    default:
        break; // UTF-8 and unknown codes keep the thread's tables
    }
}

bool ZSQLReply::IcuSuccess(int status) {
    return status <= 0;
}

bool ZSQLReply::SessionIsUtf8() {
    return ConversionCharset() == kCharsetUtf8;
}

bool ZSQLReply::ConvertToUtf8(CStringBuffer& out, const char* text, int length, bool append) {
    int code = ConversionCharset();
    if (code == kCharsetUtf8) return false;
    if (text == nullptr || length < 0) return false;
    if (length == 0) {
        if (!append) out.clear();
        return true;
    }
    const char* source = IcuSourceName(code);
    // Four bytes per input byte hold the UTF-8 form of every source character set (and of U+FFFD).
    std::string work(static_cast<size_t>(length) * 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n =
        ucnv_convert("UTF-8", source, work.data(), static_cast<int32_t>(work.size()), text, length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
        work.assign(static_cast<size_t>(n), '\0');
        status = U_ZERO_ERROR;
        n = ucnv_convert("UTF-8", source, work.data(), n, text, length, &status);
    }
    if (!IcuSuccess(status) || n < 0) return false;
    if (append) {
        out.append(work.data(), n);
    } else {
        out.set(work.data(), n);
    }
    return true;
}

void ZSQLReply::AppendXmlEscaped(CStringBuffer& out, const char* text, int length) {
    AppendXml(*this, out, text, length, false);
}

void ZSQLReply::AppendXmlAttribute(CStringBuffer& out, const char* text, int length) {
    AppendXml(*this, out, text, length, true);
}
