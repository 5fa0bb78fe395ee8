// The configuration file reader. Lines are read whole, however long, so a long value is never split
// into a second, unintended entry.
#include "zfxconfig.h"

#include "zfxruntime.h"
#include "zos.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Applies only to the section named in configIncludeDir.
constexpr size_t kSectionNameLimit = 63;

// Copies exactly n bytes and terminates the copy; it throws rather than returning NULL.
char* copyString(const char* s, size_t n) {
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy == nullptr) throw std::bad_alloc();
    memcpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}

char* copyString(const char* s) {
    return copyString(s, strlen(s));
}

template <typename T> T* newRecord() {
    // calloc zeroes the record, so its next and list pointers start NULL.
    T* record = static_cast<T*>(calloc(1, sizeof(T)));
    if (record == nullptr) throw std::bad_alloc();
    return record;
}

void freeEntries(ConfigEntry* entry) {
    while (entry != nullptr) {
        ConfigEntry* next = entry->next;
        free(entry->key);
        free(entry->value);
        free(entry);
        entry = next;
    }
}

ConfigSection* newSection(const char* name, size_t n) {
    ConfigSection* section = newRecord<ConfigSection>();
    try {
        section->name = copyString(name, n);
    } catch (...) {
        // If the name copy throws, the bare record is freed before rethrowing.
        free(section);
        throw;
    }
    return section;
}

ConfigEntry* newEntry(const char* key, size_t keyLength, const char* value, size_t valueLength) {
    ConfigEntry* entry = newRecord<ConfigEntry>();
    try {
        entry->key = copyString(key, keyLength);
        entry->value = copyString(value, valueLength);
    } catch (...) {
        // If the key copy threw, key is still NULL from calloc and free(NULL) does nothing.
        free(entry->key);
        free(entry);
        throw;
    }
    return entry;
}

// Trim of a counted piece: [begin, end) narrowed to its non-blank part.
void trimRange(const char*& begin, const char*& end) {
    while (begin < end && zosIsSpace(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end > begin && zosIsSpace(static_cast<unsigned char>(end[-1])))
        --end;
}

bool isComment(const char* line) {
    return *line == '#' || *line == '\'' || *line == ';' || (line[0] == '/' && line[1] == '/');
}

// Reads the lines of in into tree; the tree is freed by the caller when this throws.
void readInto(FILE* in, ConfigTree* tree) {
    // Entries before any header go to the unnamed first section that configLoad creates. tail
    // appends them in file order.
    ConfigSection* section = tree->firstSection;
    ConfigEntry** tail = &section->firstEntry;
    char* raw = nullptr;
    size_t rawSize = 0;
    // Holds a reference, so it frees whatever buffer getline last reallocated, on both a throw and
    // a normal return.
    struct FreeLine {
        char*& p;
        ~FreeLine() { free(p); }
    } freeLine{raw};
    ssize_t n;
    // getline grows raw to fit each whole line. -1 at end of file or on error ends the reading.
    while ((n = getline(&raw, &rawSize, in)) >= 0) {
        const char* begin = raw;
        const char* end = raw + n;
        trimRange(begin, end);
        if (begin == end) continue;
        // The copy terminates the trimmed piece, which isComment and the parsing below rely on.
        std::string line(begin, end);
        if (isComment(line.c_str())) continue;
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            // rfind takes the last "]": "[abc]" gives "abc", and "[a]b]" gives "a]b". Without a
            // "]", the rest of the line is the name. The name is not trimmed, so "[ a ]" gives " a
            // ".
            size_t nameLength = (close == std::string::npos || close == 0) ? line.size() - 1 : close - 1;
            ConfigSection* next = newSection(line.c_str() + 1, nameLength);
            // Sections are only appended, so the chain follows the file. A repeated header makes a
            // second section, and configFindSection returns the first one.
            section->next = next;
            section = next;
            tail = &section->firstEntry;
            continue;
        }
        const char* keyBegin = line.c_str();
        const char* lineEnd = keyBegin + line.size();
        // Splits at the first "=", so "a = b=c" gives key "a" and value "b=c". A line without "="
        // is a key with an empty value.
        const char* eq = static_cast<const char*>(memchr(keyBegin, '=', line.size()));
        const char* keyEnd = eq != nullptr ? eq : lineEnd;
        const char* valueBegin = eq != nullptr ? eq + 1 : lineEnd;
        const char* valueEnd = lineEnd;
        trimRange(keyBegin, keyEnd);
        trimRange(valueBegin, valueEnd);
        *tail = newEntry(keyBegin, static_cast<size_t>(keyEnd - keyBegin), valueBegin,
                         static_cast<size_t>(valueEnd - valueBegin));
        tail = &(*tail)->next;
    }
}

std::string directoryOf(const char* file) {
    std::string path = file != nullptr ? file : "";
    if (configIsRelativePath(path.c_str())) {
        std::vector<char> cwd(4096);
        while (getcwd(cwd.data(), cwd.size()) == nullptr) {
            // The working directory is retried with a doubled buffer only while getcwd reports
            // ERANGE; any other failure gives "".
            if (errno != ERANGE) return "";
            cwd.resize(cwd.size() * 2);
        }
        path = std::string(cwd.data()) + "/" + path;
    }
    size_t slash = path.rfind('/');
    // Keeps everything up to and including the last slash: "/etc/zfx/main.conf" gives "/etc/zfx/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

ConfigTree* configLoad(const char* path) {
    if (path == nullptr) return nullptr;
    // The "e" flag opens the file close-on-exec.
    FILE* in = fopen(path, "re");
    if (in == nullptr) return nullptr;
    ConfigTree* tree = nullptr;
    try {
        tree = newRecord<ConfigTree>();
        tree->fileName = copyString(path);
        tree->firstSection = newSection("", 0);
        readInto(in, tree);
    } catch (...) {
        fclose(in);
        configFree(tree);
        throw;
    }
    fclose(in);
    return tree;
}

void configFree(ConfigTree* tree) {
    if (tree == nullptr) return;
    ConfigSection* section = tree->firstSection;
    while (section != nullptr) {
        ConfigSection* next = section->next;
        freeEntries(section->firstEntry);
        free(section->name);
        free(section);
        section = next;
    }
    free(tree->fileName);
    free(tree);
}

ConfigSection* configFindSection(ConfigTree* tree, const char* name) {
    if (tree == nullptr || tree->firstSection == nullptr) return nullptr;
    // The unnamed section answers a NULL or empty name. The search of named sections starts at the
    // second section, and the first match wins.
    if (name == nullptr || *name == '\0') return tree->firstSection;
    for (ConfigSection* s = tree->firstSection->next; s != nullptr; s = s->next) {
        if (zfxStrCaseCompare(s->name, name) == 0) return s;
    }
    return nullptr;
}

ConfigEntry* configFindEntry(ConfigSection* section, const char* key) {
    if (section == nullptr || key == nullptr) return nullptr;
    for (ConfigEntry* e = section->firstEntry; e != nullptr; e = e->next) {
        if (zfxStrCaseCompare(e->key, key) == 0) return e;
    }
    return nullptr;
}

int configSetValue(ConfigSection* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr) return -1;
    if (value == nullptr) value = "";
    if (ConfigEntry* entry = configFindEntry(section, key)) {
        // The copy is made before the old value is freed, so a throw leaves the entry unchanged.
        char* copy = copyString(value);
        free(entry->value);
        entry->value = copy;
        return 0;
    }
    ConfigEntry* entry = newEntry(key, strlen(key), value, strlen(value));
    // New keys go to the front, unlike readInto, which appends.
    entry->next = section->firstEntry;
    section->firstEntry = entry;
    return 0;
}

void configMergeSection(ConfigTree* tree, ConfigSection* section) {
    if (tree == nullptr || section == nullptr) return;
    // An included tree's unnamed first section has the name "", so its entries merge into this
    // tree's unnamed section.
    if (ConfigSection* target = configFindSection(tree, section->name)) {
        for (ConfigEntry* e = section->firstEntry; e != nullptr; e = e->next)
            configSetValue(target, e->key, e->value);
        return;
    }
    ConfigSection* moved = newSection(section->name, strlen(section->name));
    // The entries move rather than being copied: the source is left empty, so freeing the included
    // tree does not free them.
    moved->firstEntry = section->firstEntry;
    section->firstEntry = nullptr;
    ConfigSection** tail = &tree->firstSection;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = moved;
}

int configIncludeDir(ConfigTree* tree, const char* section, const char* key) {
    if (tree == nullptr) return -1;
    if (section != nullptr && strlen(section) > kSectionNameLimit) return -1;
    if (key == nullptr || *key == '\0') key = "ConfigDir";
    // A missing section makes configFindEntry get NULL, which gives -1.
    ConfigEntry* entry = configFindEntry(configFindSection(tree, section), key);
    if (entry == nullptr) return -1;

    std::string dir = entry->value;
    // A relative directory is resolved against the directory of the loaded file, not the current
    // directory.
    if (configIsRelativePath(dir.c_str())) dir = directoryOf(tree->fileName) + dir;
    if (!dir.empty() && dir.back() != '/') dir += '/';

    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // Only names ending in ".conf" are taken; ".conf" itself qualifies. stat follows
            // symlinks, so a link to a regular file counts.
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".conf") != 0) continue;
            struct stat st;
            if (stat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(name);
        }
        closedir(d);
    }
    // Byte order fixes the merge order: for the same key, a later file's value replaces an earlier
    // one's.
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
        ConfigTree* included = configLoad((dir + name).c_str());
        // A file that cannot be opened is skipped. A missing directory also yields no files, and
        // the call still returns 0.
        if (included == nullptr) continue;
        try {
            for (ConfigSection* s = included->firstSection; s != nullptr; s = s->next)
                configMergeSection(tree, s);
        } catch (...) {
            configFree(included);
            throw;
        }
        configFree(included);
    }
    return 0;
}

bool configIsRelativePath(const char* path) {
    // NULL counts as relative.
    return path == nullptr || path[0] != '/';
}

int configMakeAbsolute(char* path) {
    if (path == nullptr) return -1;
    if (!configIsRelativePath(path)) return 0;
    char cwd[ZFX_CONFIG_PATH_SIZE];
    if (getcwd(cwd, sizeof cwd) == nullptr) return -1;
    // A working directory that already ends in "/" (the root) gets no second slash.
    std::string absolute = std::string(cwd) + (cwd[strlen(cwd) - 1] == '/' ? "" : "/") + path;
    // path must hold ZFX_CONFIG_PATH_SIZE bytes. A result that would not fit, NUL included, leaves
    // path unchanged.
    if (absolute.size() >= static_cast<size_t>(ZFX_CONFIG_PATH_SIZE)) return -1;
    memcpy(path, absolute.c_str(), absolute.size() + 1);
    return 0;
}

char* configTrim(char* text) {
    if (text == nullptr) return nullptr;
    char* begin = text;
    while (zosIsSpace(static_cast<unsigned char>(*begin)))
        ++begin;
    char* end = begin + strlen(begin);
    while (end > begin && zosIsSpace(static_cast<unsigned char>(end[-1])))
        --end;
    *end = '\0';
    // In place: the trimmed text starts where it started, so the caller's pointer stays the text.
    if (begin != text) memmove(text, begin, static_cast<size_t>(end - begin) + 1);
    return text;
}
