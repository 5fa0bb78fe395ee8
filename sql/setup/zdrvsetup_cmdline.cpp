// The installer's command line: splitting into words and finding the mode word.
#include "zdrvsetup_cmdline.h"

#include <cctype>
#include <strings.h>

namespace {

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isOneOf(const std::string& word, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (strcasecmp(word.c_str(), name) == 0) return true;
    return false;
}

} // namespace

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    for (size_t i = 0; i < text.size();) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        words.push_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

SetupMode parseSetupMode(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (isOneOf(word, {"install", "i", "-i"})) return SetupMode::Install;
        if (isOneOf(word, {"uninstall", "u", "-u"})) return SetupMode::Uninstall;
        // "-v", "-q" and unknown words: nothing to do (see the header).
    }
    return SetupMode::None;
}
