// Server files as the source of a large value (SET OBJECT ... 'file=...' and sqlsetobject with a file
// name). Reading a file on the server's disk is what these sources are for, but a client must never be
// able to read any file the server process can: a name is only honoured inside the directory named by
// the server setting SQL_OBJECTDIR. A relative name is taken relative to that directory; an absolute one
// must name a file below it.
//
// The file is opened by walking from an open descriptor of the directory, every component checked as it
// is opened: no symbolic link is followed anywhere on the way, and no ".." leads above the directory
// (the kernel's confined open, openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, where it has one; else
// one component at a time with O_NOFOLLOW). What is read is what was opened: no name is checked first and
// opened again, so swapping a directory for a link while the name is in use reads nothing outside.
//
// A refusal never tells whether the file exists: names that lead outside the directory, or through a
// symbolic link, and every name while the setting is missing, get the same answer whether or not the
// file is there. Only for a name whose directory lies inside SQL_OBJECTDIR may the caller say that the
// file is missing.
#pragma once

#include <cstdio>

// The system setting naming the only directory server files are read from.
constexpr const char kObjectDirSetting[] = "SQL_OBJECTDIR";

enum class ZSQLObjectFile {
    Found,       // the name leads to an existing entry inside the directory
    Missing,     // the name lies inside the directory, but no such file exists there
    Refused,     // the name leads outside the directory or through a link (existing or not)
    Unset,       // refused: the setting is set nowhere (environment, settings file)
    NoDirectory, // refused: the setting names no directory the server can open
};

// Opens name (NULL counts as empty) inside SQL_OBJECTDIR, the system setting (zfxGetSystemVariable: the
// server's environment, then its home's settings file). For Found, *file (when file is not NULL)
// receives the file open for binary reading, or NULL when it is no regular file or cannot be read;
// otherwise *file is NULL.
ZSQLObjectFile ZSQLOpenObjectFile(const char* name, FILE** file);

// How names are walked: with the kernel's confined open where it has one (the default), or one component
// at a time whatever the kernel offers (so that tests cover both ways).
enum class ZSQLObjectWalk { Confined, Components };
void ZSQLSetObjectWalk(ZSQLObjectWalk walk);
