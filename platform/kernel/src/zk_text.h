// Text rules of the kernel that storage and searches must share: names, case folding of character
// values, the words of TEXT fields, and the split of a text into paragraphs.
//
// Case folding: character values compare ignoring case. Letters are folded to upper case: ASCII always,
// and in the character sets LA1 (single byte) and UTF-8 also the letters of Latin-1 (U+00E0..U+00FE
// except U+00F7). Other bytes compare as they are.
// Words: a word of a TEXT value is a maximal run of ASCII letters and digits and of bytes 0x80..0xFF,
// folded as above and cut to kMaxWord bytes.
// Paragraphs: a text is split into lines at line feeds (a carriage return before the line feed is
// dropped, a line feed at the very end starts no line). Consecutive non-empty lines form one paragraph,
// held as its lines joined by line feeds; an empty line ends the open paragraph, and an empty line where
// no paragraph is open stands for an empty paragraph. Reading gives the paragraphs back separated by one
// empty line each, so lines -> paragraphs -> lines is the identity except for a trailing empty line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// Character-set codes of a session (ZdbSessionInfo item 10).
enum Charset : int32_t { kLA1 = 1, kLA2 = 2, kLA3 = 3, kUTF8 = 16, kCHI = 17, kGBK = 18, kSJI = 20 };

// Code of a character-set name as the setting ZDBS_CHARS holds it ("LA1", "MUL", "UTF", ...); unknown
// names and NULL give LA1.
int32_t CharsetCode(const char* name);
const char* CharsetName(int32_t code);
// Whether name names a character set the kernel knows (its first three characters, any case: LA1, MUL,
// LA2, LA3, UTF, CHI, GBK, SJI), with its code.
bool KnownCharset(const std::string& name, int32_t* code);
// The name a home records for a code and messages show ("UTF-8" rather than "UTF").
const char* CharsetRecordName(int32_t code);

constexpr size_t kMaxWord = 64;

// Checks a base, field or user name; throws ZDB_E_NAME_LONG / ZDB_E_NAME. A name starts with a letter,
// "_" or a byte 0x80..0xFF and goes on with those, digits, "$" and "#" (users may also use ".", "-", "@").
void CheckName(std::string_view name, size_t maxLength, const char* what, bool userName = false);
// A name given in a fixed-width field: its text up to the terminator, which must come within width.
std::string_view FieldText(const char* field, size_t width, const char* what);

std::string Upper(std::string_view s);
bool EqualNoCase(std::string_view a, std::string_view b);
bool ContainsNoCase(std::string_view haystack, std::string_view needle);

std::string FoldKey(std::string_view value, int32_t charset);
std::vector<std::string> Words(std::string_view text, int32_t charset);

std::vector<std::string> SplitParagraphs(std::string_view text);

} // namespace zk
