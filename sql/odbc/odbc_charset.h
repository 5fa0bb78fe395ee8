// odbc_charset.h - the character sets the driver stands between. The engine's replies are UTF-8 and stay
// UTF-8 in the reply model; the application reads and writes text in the character set of its locale; the
// engine reads a statement's text in the session's character set, which the kernel's session information
// names. Text is converted where it crosses: reply text when it is handed to the application, statement
// text when it is sent. Wide (SQLWCHAR) buffers hold UTF-16.
//
// The application's character set is what nl_langinfo(CODESET) says under the locale the application set;
// the C/POSIX locale ("ANSI_X3.4-1968") means the application set none, and then text is UTF-8. The driver
// never calls setlocale: the locale belongs to the application.
#ifndef ODBC_CHARSET_H
#define ODBC_CHARSET_H

#include "zarnzdb.h"

#include <cstdint>
#include <string>
#include <string_view>

// The session information item that names the session's character set.
inline constexpr uint32_t kSessionInfoCharset = 10;

// The iconv name of the application's character set ("UTF-8" when the application set no locale).
std::string applicationCharset();
// True when the application's text is UTF-8 (no conversion between it and the replies).
bool applicationIsUtf8();

// The iconv name of a character-set code of the kernel's session information (1 Latin-1, 2 Latin-2,
// 3 Latin-3, 16 UTF-8, 17 GB 2312, 18 GBK, 20 Shift JIS); "" for a code it does not know.
const char* sessionCharsetName(uint32_t code);
// Asks the session for its character set; "" when the session does not say (statement text is then sent
// as the application gave it). The call's result goes to *result when given.
std::string querySessionCharset(HZDB session, int32_t* result = nullptr);

// Reply text (UTF-8) in the application's character set. A character the application's set cannot hold,
// and a byte that is not UTF-8, becomes '?': the application always gets the rest of the text.
std::string replyToApplication(std::string_view utf8);
// Application text in the session's character set (sessionCharset as querySessionCharset gave it; "" sends
// the text unchanged). False, with out unspecified, when the text is not valid in the application's set or
// holds a character the session's set cannot hold: statement text is never changed behind the
// application's back.
bool applicationToSession(std::string_view text, const std::string& sessionCharset, std::string& out);
// True when applicationToSession gives text back as it is (no set named, the same set on both sides, or a
// text of ASCII characters that both sets hold as themselves): the caller may use text itself.
bool sessionTextIsApplicationText(std::string_view text, const std::string& sessionCharset);
// Why applicationToSession refused text, for its message: the first character the session's set cannot
// hold and where it stands ("the character "Ł" (line 1, column 46) has no place in the session's
// character set ..."), or the first byte that is no character of the application's set; "" when no one
// character can be named.
std::string untranslatablePlace(std::string_view text, const std::string& sessionCharset);

// UTF-8 to UTF-16 and back (SQLWCHAR buffers). A sequence that is not well-formed becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Converts text from one iconv character set to another. With substitute, a character that cannot be
// converted (for UTF-8 input: one well-formed sequence or one stray byte) becomes '?' in the output; without
// it the conversion fails. False when the conversion fails or the character sets are unknown.
bool convertText(const char* from, const char* to, std::string_view in, std::string& out, bool substitute);

#endif // ODBC_CHARSET_H
