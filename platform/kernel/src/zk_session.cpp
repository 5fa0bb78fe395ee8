// Session operations: version, session information, the status stack, session settings and symbols,
// messages of the shell (command words, date form), the clock, normalisation; the Session's handle
// bookkeeping and its cache of base definitions.
#include <cstring>

#include "zdbssettings.h"
#include "zk_kernel.h"
#include "zk_search_hooks.h"

namespace zk {

constexpr size_t kMaxSettingName = 255;
constexpr size_t kMaxSettingValue = 4095;
constexpr size_t kMaxSettingBytes = 16u << 20;
constexpr size_t kMaxTraced = 100000;

ZdbHandle Session::newHandle() {
    if (nextHandle == 0xffffffffu) Throw(ZDB_E_LIMIT, "no more handles in this session");
    return (static_cast<uint64_t>(tag) << 32) | nextHandle++;
}

RecordControl& Session::control(ZdbHandle h) {
    auto it = controls.find(h);
    if (it == controls.end()) Throw(ZDB_E_HANDLE, "not a record control of this session");
    return *it->second;
}

Cursor& Session::cursor(ZdbHandle h) {
    auto it = cursors.find(h);
    if (it == cursors.end()) Throw(ZDB_E_HANDLE, "not a cursor of this session");
    return *it->second;
}

int Session::currentYear() const {
    return ToLocal(NowMs()).year;
}

const std::string* Session::intern(SettingEntry& entry, const std::string& value) {
    for (const auto& v : entry.values)
        if (*v == value) return v.get();
    if (settingBytes + value.size() > kMaxSettingBytes)
        Throw(ZDB_E_SETTING, "too much setting text in this session");
    settingBytes += value.size() + 1;
    entry.values.push_back(std::make_unique<std::string>(value));
    return entry.values.back().get();
}

void Session::refreshGeneration() {
    // The stored definition generation is read again only when the database may have changed since it
    // was read: a change through this connection moves its change count, a transaction of another
    // connection of this process the commit count, and one of another process the connection's data
    // version (from this connection's next read on). A rollback moves the change stamp too: what was read
    // inside the transaction is gone.
    const uint64_t version = db->dataVersion();
    uint64_t commits = db->commitsSeen();
    const int64_t changes = static_cast<int64_t>(db->changeStamp());
    if (changes == genChanges && version == genVersion && commits == genCommits) return;
    std::string gen = DefinitionGeneration(*db);
    if (gen != cacheGen) {
        baseCache.clear();
        bool first = cacheGen.empty();
        cacheGen = gen;
        ++genSeen;
        // Rights changes and deletions of users move the generation too: another process may have
        // taken this user's rights away.
        if (!first) RefreshUser(*this);
    }
    genChanges = changes;
    genVersion = db->dataVersion();
    genCommits = commits;
}

std::shared_ptr<const BaseMeta> Session::base(std::string_view name) {
    if (name.empty()) Throw(ZDB_E_NAME, "database name is empty");
    if (name.size() > ZDB_MAX_BASE_NAME) Throw(ZDB_E_NAME_LONG, "database name");
    auto meta = findBase(name);
    if (!meta) Throw(ZDB_E_NO_BASE, std::string(name));
    return meta;
}

std::shared_ptr<const BaseMeta> Session::findBase(std::string_view name) {
    refreshGeneration();
    std::string key = Upper(name);
    auto it = baseCache.find(key);
    if (it != baseCache.end()) {
        noteBaseRead(it->second->id);
        return it->second;
    }
    std::shared_ptr<const BaseMeta> meta = LoadBase(*db, name, 0);
    if (meta) baseCache.emplace(key, meta);
    if (meta) noteBaseRead(meta->id);
    return meta;
}

std::shared_ptr<const BaseMeta> Session::baseById(int64_t id) {
    refreshGeneration();
    for (const auto& [key, cached] : baseCache)
        if (cached->id == id) {
            noteBaseRead(id);
            return cached;
        }
    std::shared_ptr<const BaseMeta> meta = LoadBase(*db, {}, id);
    if (!meta) Throw(ZDB_E_NO_BASE, "the database was deleted");
    baseCache.emplace(Upper(meta->name), meta);
    noteBaseRead(id);
    return meta;
}

void Session::noteBaseRead(int64_t id) {
    if (baseLog) baseLog->push_back(id);
    // Once the statement holds the write lock, what it reads can no longer change under it.
    if (!trackReads || !db->inScope() || db->scopeWriting()) return;
    if (readChanges.count(id)) return;
    // Read in the statement's snapshot, before the statement reads the base's records (or, outside a
    // snapshot, earlier than they): a count that moves later always shows a change.
    auto q = db->query("SELECT changes FROM bases WHERE id = ?1");
    q->bind(1, id);
    readChanges[id] = q->step() ? q->int64(0) : -1;
}

void TraceOrder(Session& s, const char* order) {
    if (!s.trace || !order || s.traced.size() >= kMaxTraced) return;
    s.traced.push_back(std::make_unique<std::string>(order));
}

namespace {

// The words of the shell for the engine's three-letter command codes. R, FROM, TO and NOT are also
// written literally into orders, so they must stay these words.
struct Symbol {
    const char* code;
    const char* word;
};
const Symbol kSymbols[] = {{"FIN", "FIND"},   {"BAS", "BASE"},    {"SEL", "SELECT"}, {"FRL", "FROM"},
                           {"FTL", "TO"},     {"NOT", "NOT"},     {"RXX", "R"},      {"AND", "AND"},
                           {"ORX", "OR"},     {"WHR", "WHERE"},   {"DES", "DESC"},   {"SFX", "SUBSELECT"},
                           {"DEF", "DEFINE"}, {"MIN", "MINHITS"}, {"CMI", "-50"}};

// n bytes of a and of the upper-case code equal, ASCII letters of a taken in either case.
bool EqualAsciiNoCase(const char* a, const char* code, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != code[i]) return false;
    }
    return true;
}

int32_t CopyOut(const std::string& text, char* buffer, int32_t* length) {
    if (!buffer || !length) Throw(ZDB_E_NULL);
    if (*length < 1) Throw(ZDB_E_LENGTH, "no room for the text");
    if (text.size() + 1 > static_cast<size_t>(*length)) {
        buffer[0] = '\0';
        Throw(ZDB_E_BUFFER, std::to_string(text.size() + 1) + " bytes are needed");
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<int32_t>(text.size());
    return ZDB_DONE;
}

void CheckSettingName(const char* name) {
    if (!name) Throw(ZDB_E_NULL, "setting name");
    size_t n = strnlen(name, kMaxSettingName + 1);
    if (n == 0) Throw(ZDB_E_NAME, "setting name is empty");
    if (n > kMaxSettingName) Throw(ZDB_E_NAME_LONG, "setting name");
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(name[i]) <= ' ' || name[i] == '=')
            Throw(ZDB_E_NAME, "setting name holds blanks, '=' or control characters");
}

// Secrets are never handed out through the settings interface, whatever holds them.
bool IsSecret(const std::string& upperName) {
    return upperName.find("PASSWORD") != std::string::npos;
}

const char* QuerySetting(Session& s, const char* name, int32_t scope) {
    CheckSettingName(name);
    std::string key = Upper(name);
    if (IsSecret(key)) return nullptr;
    if (scope & ZDB_RCS_SESSION) {
        auto it = s.settings.find(key);
        if (it != s.settings.end()) return it->second.current ? it->second.current->c_str() : nullptr;
    }
    std::string value;
    bool found = false;
    if ((scope & ZDB_RCS_SYMBOL) && key == "ZARNSQL_BASES") {
        value = s.home->basesDir;
        found = true;
    }
    if (!found && (scope & ZDB_RCS_SYSTEM)) {
        // A home that records its character set answers that set, whatever the settings say.
        value = key == "ZDBS_CHARS" && s.home->charset ? CharsetRecordName(s.home->charset)
                                                       : SystemSetting(name, s.home.get());
        found = !value.empty();
    }
    if (!found) return nullptr;
    return s.intern(s.systemValues[key], value)->c_str();
}

std::string VersionText(Session* s) {
    if (s) {
        auto it = s->settings.find("ZDBS_VERSION");
        if (it != s->settings.end() && it->second.current && !it->second.current->empty())
            return *it->second.current;
    }
    // A system value that is no version (refused at the start; changed since) counts as not set.
    const ZdbsSetting& setting = *ZdbsFindSetting("ZDBS_VERSION");
    std::string v = SystemSetting(setting.name, s ? s->home.get() : CurrentHome().get());
    return v.empty() || !ZdbsSettingTakes(setting, v) ? std::string(setting.fallback) : v;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

} // namespace zk

using namespace zk;

extern "C" ZDB_API int32_t ZdbVersion(char* buffer, int32_t* length) {
    return Guarded([&]() -> int32_t { return CopyOut(VersionText(CurrentSessionOrNull()), buffer, length); });
}

extern "C" ZDB_API int32_t ZdbSessionInfo(int32_t item, char* value, int32_t* number) {
    return WithSession([&](Session& s) -> int32_t {
        if (!number) Throw(ZDB_E_NULL, "number");
        std::string text;
        int32_t n = 0;
        if (item == ZDB_SESSION_DATEFORM) {
            n = s.dateForm.kind;
            text = s.dateForm.separators;
        } else if (item == ZDB_SESSION_CHARSET) {
            n = s.charset;
            text = CharsetName(s.charset);
        } else {
            Throw(ZDB_E_ARGUMENT, "unknown session information item " + std::to_string(item));
        }
        if (value) {
            text.resize(std::min<size_t>(text.size(), ZDB_INFO_SIZE - 1));
            std::memcpy(value, text.c_str(), text.size() + 1);
        }
        *number = n;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDefinitionsStamp(const char* base, uint64_t* session, uint64_t* stamp) {
    return WithSession([&](Session& s) -> int32_t {
        if (!session || !stamp) Throw(ZDB_E_NULL, !session ? "session" : "stamp");
        s.refreshGeneration();
        // Looked up as any reader of the base looks it up: the statement running now counts it as read.
        if (base) {
            const size_t n = strnlen(base, ZDB_MAX_BASE_NAME + 1);
            if (n > 0 && n <= ZDB_MAX_BASE_NAME) s.findBase(std::string_view(base, n));
        }
        *session = s.id;
        *stamp = s.genSeen;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbSaveStatus(void) {
    return WithSession([&](Session& s) -> int32_t {
        if (s.statusStack.size() >= ZDB_MAX_STATUS_DEPTH)
            Throw(ZDB_E_STATUS, "more than " + std::to_string(ZDB_MAX_STATUS_DEPTH) + " saved");
        s.statusStack.push_back(SearchSaveStatus(s));
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbLoadStatus(int32_t mode) {
    return WithSession([&](Session& s) -> int32_t {
        if (mode != ZDB_STATUS_PEEK && mode != ZDB_STATUS_DROP && mode != ZDB_STATUS_RESTORE)
            Throw(ZDB_E_ARGUMENT, "status mode " + std::to_string(mode));
        if (s.statusStack.empty()) Throw(ZDB_E_STATUS, "nothing saved");
        int64_t saved = s.statusStack.back();
        if (mode != ZDB_STATUS_PEEK) s.statusStack.pop_back();
        SearchRestoreStatus(s, saved, mode != ZDB_STATUS_DROP);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API const char* QueryRCS(const char* name, int32_t scope) {
    const char* result = nullptr;
    WithSession([&](Session& s) -> int32_t {
        result = QuerySetting(s, name, scope);
        return ZDB_DONE;
    });
    return result;
}

extern "C" ZDB_API int32_t UpdateRCS(const char* name, const char* value) {
    return WithSession([&](Session& s) -> int32_t {
        CheckSettingName(name);
        std::string key = Upper(name);
        SettingEntry& entry = s.settings[key];
        if (!value) {
            entry.current = nullptr;
        } else {
            size_t n = strnlen(value, kMaxSettingValue + 1);
            if (n > kMaxSettingValue) Throw(ZDB_E_SETTING, "value longer than 4095 characters");
            entry.current = s.intern(entry, value);
        }
        if (key == "ZDBS_CHARS") s.charset = CharsetCode(value);
        ++s.settingsGeneration;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbShellSymbol(char* symbol, int32_t* length) {
    return Guarded([&]() -> int32_t {
        if (!symbol || !length) Throw(ZDB_E_NULL);
        if (*length < 1) Throw(ZDB_E_LENGTH, "no room for the symbol");
        size_t n = strnlen(symbol, static_cast<size_t>(*length));
        while (n > 0 && symbol[n - 1] == ' ')
            --n;
        for (const auto& sym : kSymbols) {
            if (n == std::strlen(sym.code) && EqualAsciiNoCase(symbol, sym.code, n)) {
                size_t w = std::strlen(sym.word);
                if (w + 1 > static_cast<size_t>(*length))
                    Throw(ZDB_E_BUFFER, "symbol " + Upper(std::string(symbol, n)));
                std::memcpy(symbol, sym.word, w + 1);
                *length = static_cast<int32_t>(w);
                return ZDB_DONE;
            }
        }
        Throw(ZDB_E_ARGUMENT, "unknown shell symbol \"" + Upper(std::string(symbol, n)) + "\"");
    });
}

extern "C" ZDB_API int32_t ZdbShellDefDateform(int32_t kind, const char* separators) {
    return WithSession([&](Session& s) -> int32_t {
        if (kind < 1 || kind > 17) Throw(ZDB_E_ARGUMENT, "date form " + std::to_string(kind));
        if (separators) {
            size_t n = strnlen(separators, 33);
            if (n > 32) Throw(ZDB_E_LENGTH, "date separators longer than 32 characters");
            s.dateForm.separators.assign(separators, n);
        }
        s.dateForm.kind = kind;
        ++s.settingsGeneration;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbCurrentDate(char* date, int32_t* length) {
    return Guarded([&]() -> int32_t {
        Session* s = CurrentSessionOrNull();
        DateForm form = s ? s->dateForm : DateForm{};
        LocalTime t = ToLocal(NowMs());
        // The engine asks at every statement: the text of the last day and form is kept per thread.
        struct Made {
            int year = 0, month = 0, day = 0;
            int32_t kind = 0;
            std::string separators, text;
        };
        thread_local Made last;
        if (last.text.empty() || last.year != t.year || last.month != t.month || last.day != t.day ||
            last.kind != form.kind || last.separators != form.separators)
            last = {t.year, t.month, t.day, form.kind, form.separators, FormatDate(IsoDate(t), form)};
        return CopyOut(last.text, date, length);
    });
}

extern "C" ZDB_API int32_t ZdbCurrentTime(char* time, int32_t* length) {
    return Guarded([&]() -> int32_t {
        LocalTime t = ToLocal(NowMs());
        char buf[9] = {
            static_cast<char>('0' + t.hour / 10 % 10), static_cast<char>('0' + t.hour % 10),   ':',
            static_cast<char>('0' + t.minute / 10),    static_cast<char>('0' + t.minute % 10), ':',
            static_cast<char>('0' + t.second / 10),    static_cast<char>('0' + t.second % 10), '\0'};
        return CopyOut(buf, time, length);
    });
}

extern "C" ZDB_API int32_t ZdbStrNormalize(char* text, int32_t* length, int32_t mode) {
    return Guarded([&]() -> int32_t {
        if (!text || !length) Throw(ZDB_E_NULL);
        if (*length < 0) Throw(ZDB_E_LENGTH);
        if (mode & ~(ZDB_NORM_TRIM | ZDB_NORM_COLLAPSE | ZDB_NORM_FOLD))
            Throw(ZDB_E_ARGUMENT, "normalisation mode " + std::to_string(mode));
        Session* s = CurrentSessionOrNull();
        size_t n = static_cast<size_t>(*length);
        std::string t(text, n);
        if (mode & ZDB_NORM_COLLAPSE) {
            std::string r;
            bool space = false;
            for (char c : t) {
                if (IsSpace(c)) {
                    space = true;
                    continue;
                }
                if (space && !r.empty()) r += ' ';
                if (space && r.empty() && !(mode & ZDB_NORM_TRIM)) r += ' ';
                space = false;
                r += c;
            }
            if (space && !(mode & ZDB_NORM_TRIM)) r += ' ';
            t = r;
        }
        if (mode & ZDB_NORM_TRIM) {
            size_t b = 0, e = t.size();
            while (b < e && IsSpace(t[b]))
                ++b;
            while (e > b && IsSpace(t[e - 1]))
                --e;
            t = t.substr(b, e - b);
        }
        if (mode & ZDB_NORM_FOLD) t = FoldKey(t, s ? s->charset : kLA1);
        std::memcpy(text, t.data(), t.size());
        if (t.size() < n) text[t.size()] = '\0';
        *length = static_cast<int32_t>(t.size());
        return ZDB_DONE;
    });
}
