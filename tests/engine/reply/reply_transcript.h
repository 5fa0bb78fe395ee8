// The readable form of one engine reply, as the reply oracle records it: the document taken apart into what
// it says (a result set's columns and rows of cells, a Success's text, a Fault's code, source and text...)
// and put together again the way the engine writes it. Where that gives back the reply byte for byte, the
// readable lines alone fix every byte; a reply that does not come back so is written out whole instead.
#pragma once

#include <optional>
#include <string>

namespace replytranscript {

// One line of text naming every byte: printable ASCII stays (but for `extra` and the backslash), \n \r \t
// are written so, every other byte \xHH. Never holds a line end of its own.
std::string Escape(const std::string& bytes, const char* extra = "");

// The bytes that Escape names (\n \r \t \\ \xHH). Any other backslash makes the text unreadable
// (nothing), or with lenient stays as it stands.
std::optional<std::string> Unescape(const std::string& text, bool lenient = false);

// The lines (each ended by '\n') that describe the reply; they read back to it byte for byte (Render),
// except a long reply of no known shape, described by its length and hash.
std::string Describe(const std::string& reply);

// The reply that the lines of Describe stand for; nothing when they stand for none.
std::optional<std::string> Render(const std::string& description);

} // namespace replytranscript
