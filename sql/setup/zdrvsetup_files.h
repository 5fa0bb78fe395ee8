// zdrvsetup_files.h - the file operations of the installer: where the program lies, putting the driver
// library in place and removing it. A library is replaced by writing a new file beside it and renaming it
// over the old one, so a process that has the old library loaded keeps a whole file.
#ifndef ZDRVSETUP_FILES_H
#define ZDRVSETUP_FILES_H

#include <string>

// The absolute directory of the running program's file; empty when it cannot be had.
std::string programDirectory();

// An absolute, normalised form of path (relative to the working directory).
std::string absolutePath(const std::string& path);

// True when both paths name the same place once symbolic links and "." and ".." are resolved.
bool samePath(const std::string& a, const std::string& b);

// True when path is a regular file (after symbolic links).
bool isRegularFile(const std::string& path);

// Copies source over target (readable and executable by everyone) in two steps, so that the copy is known
// to be possible before anything else is changed: stageCopy writes it beside target under a name of its
// own (staged; empty on failure) and answers empty, or the system's text for the failure with nothing
// left behind; placeStaged renames it over target (an existing target stays whole until then) and answers
// empty, or the system's text with the copy removed.
std::string stageCopy(const std::string& source, const std::string& target, std::string& staged);
std::string placeStaged(const std::string& staged, const std::string& target);

// Removes path; false when it could not be removed.
bool deleteFile(const std::string& path);

#endif // ZDRVSETUP_FILES_H
