// The configuration file reader: an INI-style file loaded into a tree of sections and entries, which a
// filter reads its settings from before it asks the kernel. Entries before any section header belong to
// the tree's first, unnamed section; further sections follow in file order. Every record and string of a
// tree comes from the C library's allocator and belongs to the tree. An allocation the allocator refuses
// throws std::bad_alloc.
//
// File syntax: blanks around lines, keys and values are dropped; empty lines and lines starting with "#",
// "'", ";" or "//" are comments; "[name]" starts a section (the name is the text up to the last "]");
// "key=value" is an entry, a line without "=" an entry with the value "".
#ifndef ZFXCONFIG_H
#define ZFXCONFIG_H

struct ConfigEntry {
    char* key;
    char* value; // "" for a bare key
    ConfigEntry* next;
};

struct ConfigSection {
    char* name; // "" for the first, unnamed section
    ConfigEntry* firstEntry;
    ConfigSection* next;
};

struct ConfigTree {
    char* fileName; // the path the tree was loaded from
    ConfigSection* firstSection;
};

// The size of the path area configMakeAbsolute rewrites.
constexpr int ZFX_CONFIG_PATH_SIZE = 2048;

// Reads the file into a new tree; NULL when it cannot be opened.
ConfigTree* configLoad(const char* path);
// Frees the tree with its sections, entries and strings; NULL is ignored.
void configFree(ConfigTree* tree);
// name NULL or "": the unnamed section; else the first later section whose name equals name ignoring
// case (the unnamed section is never found by name), or NULL.
ConfigSection* configFindSection(ConfigTree* tree, const char* name);
// The first entry whose key equals key ignoring case, or NULL.
ConfigEntry* configFindEntry(ConfigSection* section, const char* key);
// Replaces the value of the entry with that key, or puts a new entry at the front of the section.
// Returns 0; -1 for a NULL section or key.
int configSetValue(ConfigSection* section, const char* key, const char* value);
// When the tree has a section of that name, sets every entry of section in it (configSetValue); else the
// entries move (section is left empty) into a new section of that name at the end of the tree.
void configMergeSection(ConfigTree* tree, ConfigSection* section);
// Loads every "*.conf" file (in name order) of the directory named by entry key (default "ConfigDir") of
// the named section and merges each of their sections into tree. A relative directory is taken relative
// to the directory of the tree's own file. Returns -1 when the section or the entry does not exist or the
// section name is longer than 63 characters, else 0 (also when no file matches).
int configIncludeDir(ConfigTree* tree, const char* section, const char* key);
// True unless the path begins with "/".
bool configIsRelativePath(const char* path);
// Rewrites a relative path (in an area of ZFX_CONFIG_PATH_SIZE bytes) as the current directory, "/" and
// the path; an absolute path stays. Returns 0, or -1 (path unchanged) when the result would not fit.
int configMakeAbsolute(char* path);
// Removes white space at both ends in place; returns the start of the trimmed text.
char* configTrim(char* text);

#endif // ZFXCONFIG_H
