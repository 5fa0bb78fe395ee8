// isqlcharset.h: text of the engine's replies on the console's terminal. Replies are UTF-8; a UTF-8
// terminal shows them as they are, any other terminal gets them converted into its own character set,
// with every character that set cannot show (and every malformed byte) replaced by '?', so a reply never
// loses its neighbouring text. The console learns the terminal's character set once at start-up.
#ifndef ISQLCHARSET_H
#define ISQLCHARSET_H

#include <cstddef>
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

#endif // ISQLCHARSET_H
