// zdrvsetup_cmdline.h - the installer's command line: words are runs of non-white-space characters (there
// is no quoting), read from the first word until the first mode word; later words are ignored, and so are
// unknown words before it. "-v" and "-q" chose how long a progress window stayed open after the run; the
// installer reports on standard output and has no window, so they are accepted and change nothing.
#ifndef ZDRVSETUP_CMDLINE_H
#define ZDRVSETUP_CMDLINE_H

#include <string>
#include <vector>

enum class SetupMode { None, Install, Uninstall };

// The words of a text: runs of non-white-space characters.
std::vector<std::string> splitWords(const std::string& text);

// The mode the words ask for (compared ignoring case); None when no mode word comes.
SetupMode parseSetupMode(const std::vector<std::string>& words);

#endif // ZDRVSETUP_CMDLINE_H
