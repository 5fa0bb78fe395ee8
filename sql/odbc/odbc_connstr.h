// odbc_connstr.h - the grammar of connection strings and attribute values, read and written in one place.
// A string is "keyword=value" pairs separated by ';'. A value that opens with '{' (blanks before it
// allowed) runs to the matching '}' and may hold ';', '=' and blanks, with "}}" standing for one '}';
// only blanks may follow its closing brace before the next ';'. Any other value runs to the next ';' as it
// stands. The same values are written back braced wherever they would otherwise read back differently:
// into a completed connection string and into a data source's keys. The parser, the password mask of the
// log and the writers all use these functions, so that none of them reads a value otherwise than another.
#ifndef ODBC_CONNSTR_H
#define ODBC_CONNSTR_H

#include <functional>
#include <string>
#include <string_view>

// One pair of a connection string, as found.
struct ConnectionPair {
    std::string_view keyword; // blanks around it removed
    std::string value;        // braces and their doubling removed
    size_t valueBegin = 0;    // the value's bytes in the text as written, braces included
    size_t valueEnd = 0;
    size_t next = 0; // where the following pair starts
};

// Reads text pair by pair, calling take for each pair that has a '='; a piece without one is skipped.
// Answers an empty string when the whole text was read, else why it cannot be (the keyword named, never
// the value); the pairs before the fault have been handed over. The scan never reads past text.
std::string readConnectionString(std::string_view text, const std::function<void(ConnectionPair&)>& take);

// One "keyword=value" entry of an attribute list (ConfigDSN's): the same rules for the value.
std::string readAttributePair(std::string_view entry, const std::function<void(ConnectionPair&)>& take);

// A value as it is written after "keyword=" in a connection string: braced when it holds ';', a brace or
// blanks at either end, or opens with a blank, else as it is.
std::string connectionValue(std::string_view value);

// A data source key's value as stored, and back: values the profile would read back otherwise (blanks at
// either end, an opening brace) are written braced; a braced stored value is read without its braces.
// An unbraced stored value is taken as it is.
std::string profileValueToStore(std::string_view value);
std::string profileValueRead(std::string_view stored);

#endif // ODBC_CONNSTR_H
