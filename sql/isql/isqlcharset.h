// isqlcharset.h: text between the console's terminal and the engine. Replies are UTF-8; a UTF-8 terminal
// shows them as they are, any other terminal gets them converted into its own character set, with every
// character that set cannot show (and every malformed byte) replaced by '?', so a reply never loses its
// neighbouring text. Statements go the other way, from the terminal's character set into the session's,
// and strictly: a statement holding a character the session cannot keep is not sent at all, since a
// replaced character would be stored for good. The console learns the terminal's character set once at
// start-up and the session's after login.
#ifndef ISQLCHARSET_H
#define ISQLCHARSET_H

#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <string>

class CStringBuffer;

class ISQLTextConverter {
public:
    // target: the terminal's character set name as iconv knows it; empty or any spelling of UTF-8 means
    // the text passes unchanged. A set iconv does not know also passes the text unchanged.
    explicit ISQLTextConverter(const std::string& target = "UTF-8");
    ~ISQLTextConverter();
    ISQLTextConverter(const ISQLTextConverter&) = delete;
    ISQLTextConverter& operator=(const ISQLTextConverter&) = delete;

    bool passesThrough() const { return m_cd == kNoConversion; }
    const std::string& target() const { return m_target; }

    // Appends n bytes of UTF-8 text, converted, to out.
    void append(std::string& out, const char* text, size_t n) const;
    void append(CStringBuffer& out, const char* text, size_t n) const;
    std::string convert(const char* text, size_t n) const;

    // The character set of the terminal under the current locale. main sets the locale from the
    // environment once before asking.
    static std::string terminalCharset();

private:
    static inline const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);
    std::string m_target;
    iconv_t m_cd = kNoConversion;
};

// The iconv name of the kernel's character-set code of a session (as the engine reads the session's
// text: LA1 as windows-1252); empty for a code the console does not know.
std::string sessionCharsetName(int32_t code);
// The kernel's short name of a session character-set code ("LA1", "UTF", ...), as the setting ZDBS_CHARS
// spells it; empty for a code the console does not know.
std::string sessionCharsetSetting(int32_t code);

class ISQLInputConverter {
public:
    // No conversion: text is sent as typed.
    ISQLInputConverter() = default;
    // From the terminal's character set into the session's (iconv names; setting: the session's set as
    // ZDBS_CHARS names it, for messages). A pair iconv does not know sends text as typed.
    ISQLInputConverter(const std::string& terminal, const std::string& session, const std::string& setting);
    ~ISQLInputConverter();
    ISQLInputConverter(const ISQLInputConverter&) = delete;
    ISQLInputConverter& operator=(const ISQLInputConverter&) = delete;

    bool passesThrough() const { return m_cd == kNoConversion; }

    // The text in the session's character set into out; false, with problem set to one line that names
    // the first character that cannot be converted and where it is, when the text cannot be sent whole.
    bool convert(const std::string& text, std::string& out, std::string& problem) const;

private:
    static inline const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);
    std::string m_terminal;
    std::string m_setting;
    iconv_t m_cd = kNoConversion;
    iconv_t m_check = kNoConversion; // terminal -> UTF-8, to tell a character from a stray byte
};

#endif // ISQLCHARSET_H
