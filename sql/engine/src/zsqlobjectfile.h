// Server files as the source of a large value (SET OBJECT ... 'file=...' and sqlsetobject with a file
// name). Reading a file on the server's disk is what these sources are for, but a client must never be
// able to read any file the server process can: a name is only honoured when it resolves (all symbolic
// links and ".." followed) to a regular file inside the directory named by the server setting
// SQL_OBJECTDIR. A relative name is taken relative to that directory.
//
// A refusal never tells whether the file exists: names that resolve outside the directory, and every
// name while the setting is missing, get the same answer whether or not the file is there. Only for a
// name whose directory lies inside SQL_OBJECTDIR may the caller say that the file is missing.
#pragma once

#include <cstdio>
#include <string>

// The system setting naming the only directory server files are read from.
constexpr const char kObjectDirSetting[] = "SQL_OBJECTDIR";

enum class ZSQLObjectFile {
    Found,   // a file inside the directory; resolved holds its real path
    Missing, // the name lies inside the directory, but no such file exists there
    Refused, // no directory is configured, or the name lies outside it (existing or not)
};

// Resolves name (NULL counts as empty) against SQL_OBJECTDIR. resolved is set only for Found.
ZSQLObjectFile ZSQLResolveObjectFile(const char* name, std::string& resolved);

// Opens the resolved path of a Found file for binary reading, refusing anything but a regular file and
// never following a symbolic link that appeared since the name was resolved. NULL when it cannot be opened.
FILE* ZSQLOpenObjectFile(const std::string& resolved);
