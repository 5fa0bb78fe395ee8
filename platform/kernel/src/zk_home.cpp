// The kernel home of the process, system settings, the clock, users and the registry of sessions, with
// ZdbOpenHome, ZdbCloseHome, ZdbStartZarn and ZdbStopZarn.
#include <crypt.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>

#include "zdbssettings.h"
#include "zk_kernel.h"
#include "zk_packed.h"
#include "zk_search_hooks.h"

namespace zk {
namespace {

std::mutex gMutex; // guards gHome, gSessions, gNextSessionId
std::shared_ptr<Home> gHome;
// A file home closed by its last session after a sync of its log failed (GroupSync::failed): the next
// session opens it again, from what is on the disk. "" when there is none.
std::string gReopenDir;
std::map<uint64_t, std::unique_ptr<Session>> gSessions;
uint64_t gNextSessionId = 1;
std::atomic<uint64_t> gEpoch{1};
std::atomic<int64_t> gFrozenMs{0};
int gMemoryHomes = 0;

thread_local Session* tSession = nullptr;
thread_local uint64_t tEpoch = 0;

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Looks at settings files (a stat or a read) the kernel made in the process so far (zk_settings_file_looks).
std::atomic<int64_t> gSettingsFileLooks{0};

// NAME=value lines; names are kept upper-case. Lines starting with '#' or ';' are comments.
std::map<std::string, std::string> ReadSettingsFile(const std::string& path, bool* found) {
    gSettingsFileLooks.fetch_add(1, std::memory_order_relaxed);
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    if (found) *found = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        values.emplace(Upper(Trim(t.substr(0, eq))), Trim(t.substr(eq + 1)));
    }
    return values;
}

// A session reads the settings files once, when it begins (ReadSessionSettings), and its lookups (several
// per statement) use that reading. Lookups outside a session (opening a home, a login before its session
// is there, ZdbCheckSettings) look at the file each time, which is read again only when it changed: a copy
// is trusted while the file's identity (device, inode), size and
// modification and change times are those it was read with. The times only move in clock ticks, so a copy
// read less than kSettledNs after the file last changed is read again on the next lookup, until the file
// has been left alone long enough for any later change to show in its times.
//
// Every thread keeps copies of its own: a lookup then takes no lock the threads of a server would queue on,
// and every lookup outside a session still sees the file as it is at that moment.
constexpr int64_t kSettledNs = 2'000'000'000;

struct SettingsFileCopy {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool settled = false;
    bool found = false;
    std::map<std::string, std::string> values;
};

// The few settings files of the process (the home's and the system's) as this thread last read them.
thread_local std::vector<std::pair<std::string, SettingsFileCopy>> tSettingsFiles;

int64_t Nanoseconds(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The setting key of the settings file at path, as the file holds it now. fileFound tells whether the
// file could be read; a file that cannot be read has no settings.
std::string FileSetting(const std::string& path, const std::string& key, bool* fileFound) {
    if (const Session* s = CurrentSessionOrNull()) {
        for (const auto& [file, read] : s->settingsFiles) {
            if (file != path) continue;
            *fileFound = read.found;
            const auto value = read.values.find(key);
            return value == read.values.end() ? std::string() : value->second;
        }
    }
    gSettingsFileLooks.fetch_add(1, std::memory_order_relaxed);
    struct stat st {};
    auto it = std::find_if(tSettingsFiles.begin(), tSettingsFiles.end(),
                           [&](const auto& entry) { return entry.first == path; });
    if (stat(path.c_str(), &st) != 0) {
        if (it != tSettingsFiles.end()) tSettingsFiles.erase(it);
        *fileFound = false;
        return "";
    }
    if (it == tSettingsFiles.end())
        it = tSettingsFiles.emplace(tSettingsFiles.end(), path, SettingsFileCopy{});
    SettingsFileCopy& copy = it->second;
    const bool unchanged = copy.settled && copy.dev == st.st_dev && copy.ino == st.st_ino &&
                           copy.size == st.st_size && SameTime(copy.mtime, st.st_mtim) &&
                           SameTime(copy.ctime, st.st_ctim);
    if (!unchanged) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        copy.dev = st.st_dev;
        copy.ino = st.st_ino;
        copy.size = st.st_size;
        copy.mtime = st.st_mtim;
        copy.ctime = st.st_ctim;
        copy.settled =
            Nanoseconds(now) - std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)) > kSettledNs;
        copy.values = ReadSettingsFile(path, &copy.found);
    }
    *fileFound = copy.found;
    if (!copy.found) return "";
    auto value = copy.values.find(key);
    return value == copy.values.end() ? std::string() : value->second;
}

// The value ZDBS_HOME of the registry file: section [HKEY_LOCAL_MACHINE\SOFTWARE\Pelmor\ZARNsystem].
std::string RegistryHome() {
    const char* file = std::getenv("ZARN_REGISTRY");
    std::ifstream in(file && *file ? file : "/etc/zarn/registry.ini");
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            inSection = EqualNoCase(t, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor\\ZARNsystem]");
            continue;
        }
        size_t eq = t.find('=');
        if (inSection && eq != std::string::npos && EqualNoCase(Trim(t.substr(0, eq)), "ZDBS_HOME"))
            return Trim(t.substr(eq + 1));
    }
    return "";
}

// The home's directory when none is named: ZDBS_HOME of the system's settings, else of the registry file.
std::string DefaultHomeDir() {
    std::string dir = SystemSetting("ZDBS_HOME", nullptr);
    if (dir.empty()) dir = RegistryHome();
    return dir;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path, mode_t mode) {
    if (IsDirectory(path)) return;
    if (mkdir(path.c_str(), mode) != 0 && !IsDirectory(path))
        Throw(ZDB_E_HOME, "cannot create directory " + path + ": " + std::strerror(errno));
}

void MakeDirs(const std::string& path, mode_t mode) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') MakeDir(path.substr(0, i), mode);
}

// The settings file of the home in dir, and the system's.
std::string HomeSettingsFile(const std::string& dir) {
    return dir + "/conf/zdbs.conf";
}
constexpr const char kSystemSettingsFile[] = "/etc/ZARNrcs";

// The value of the environment variable name, read as a settings file line's value is read
// (ZdbsSettingValue for a row of the table); "" when it is not set.
std::string EnvironmentSetting(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return "";
    const ZdbsSetting* row = ZdbsFindSetting(Upper(name));
    return std::string(row != nullptr ? ZdbsSettingValue(*row, v) : std::string_view(v));
}

// The value of the system setting name as the readers find it: the environment, then the settings file of
// the home in dir (none when dir is empty), or /etc/ZARNrcs when that home has no settings file. where (when
// not NULL) receives where it was found.
std::string SettingFrom(const std::string& name, const std::string& dir, std::string* where) {
    // An empty value in the environment counts as not set there: the settings file is asked.
    if (std::string v = EnvironmentSetting(name); !v.empty()) {
        if (where) *where = "the environment";
        return v;
    }
    std::string key = Upper(name);
    bool found = false;
    if (!dir.empty()) {
        // Asked a few times for each statement, mostly of one home: the last path is kept, not made anew.
        thread_local std::string lastDir, lastFile;
        if (lastFile.empty() || dir != lastDir) {
            lastDir = dir;
            lastFile = HomeSettingsFile(dir);
        }
        const std::string& file = lastFile;
        std::string value = FileSetting(file, key, &found);
        if (found) {
            if (where) *where = "the settings file " + file;
            return value;
        }
    }
    if (where) *where = std::string("the settings file ") + kSystemSettingsFile;
    return FileSetting(kSystemSettingsFile, key, &found);
}

// The directory of home ("" for none or one in memory), without a copy: settings are asked for by every
// statement.
const std::string& HomeDirOf(const Home* home) {
    static const std::string kNone;
    return home && !home->memory ? home->dir : kNone;
}

// Reads the settings files a session's lookups use, once, as it begins: the home's, or /etc/ZARNrcs when
// the home has none (SettingFrom's order). A file changed later is read by the sessions that begin after.
void ReadSessionSettings(Session& s) {
    const std::string dir = HomeDirOf(s.home.get());
    std::vector<std::string> paths;
    if (!dir.empty()) paths.push_back(HomeSettingsFile(dir));
    paths.push_back(kSystemSettingsFile);
    for (const std::string& path : paths) {
        SettingsFileValues read;
        read.values = ReadSettingsFile(path, &read.found);
        s.settingsFiles.emplace_back(path, std::move(read));
        if (s.settingsFiles.back().second.found) break;
    }
}

// Throws ZDB_E_SETTING_VALUE for the first setting of the table whose value, read with the home in dir
// (empty: none), the setting does not take (ZdbCheckSettings, ZdbOpenHome). An empty value
// counts as not set, as it does for every reader.
void CheckSettingsOf(const std::string& dir) {
    for (const ZdbsSetting& setting : kZdbsSettings) {
        if (setting.kind == ZdbsSettingKind::Text) continue;
        std::string where = "the environment", value;
        if (setting.source == ZdbsSettingSource::Environment) {
            value = EnvironmentSetting(setting.name);
        } else {
            value = SettingFrom(setting.name, dir, &where);
        }
        if (!value.empty() && !ZdbsSettingTakes(setting, value))
            Throw(ZDB_E_SETTING_VALUE, ZdbsSettingRefusal(setting, value, where));
    }
}

// Who else has a home's database open. Every process with the database open holds a read lock on one byte
// of its shared-memory file (the log's index) for as long as it does; a lock test shows such a lock of
// another process, never one of this one. Made before this process opens the database and gone only after
// it closed it: closing a descriptor of a file ends every lock the process holds on it, SQLite's too.
class OtherProcesses {
public:
    explicit OtherProcesses(const std::string& dbPath)
        : fd_(open((dbPath + "-shm").c_str(), O_RDWR | O_CLOEXEC)) {}
    ~OtherProcesses() {
        if (fd_ >= 0) close(fd_);
    }
    OtherProcesses(const OtherProcesses&) = delete;
    OtherProcesses& operator=(const OtherProcesses&) = delete;
    // The id of a process that has the database open now, 0 when none has (no shared-memory file: none).
    pid_t one() const {
        if (fd_ < 0) return 0;
        // The byte SQLite's default file layer locks for each connection that has the index open: after
        // the 8 locks of the log (offset 120 on).
        constexpr off_t kOpenedByte = 128;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kOpenedByte;
        lock.l_len = 1;
        if (fcntl(fd_, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
        return lock.l_pid;
    }

private:
    int fd_;
};

void Configure(Db& db, const Home& home) {
    if (!home.memory) db.exec("PRAGMA journal_mode=WAL");
    // Every acknowledged change is on the disk: a commit syncs the log before the call returns (the
    // sessions' connections leave that to the group sync, Db::joinWriters).
    db.exec("PRAGMA synchronous=FULL");
    // Pages are read into each connection's own cache, not through a memory map of the file: a connection
    // that finds the database changed by another one drops its map, and unmapping and mapping again at
    // every statement of many connections in one process made them wait for each other (eight writers
    // of one server did less than one).
    // Each connection's page cache: the setting ZDBS_PAGE_CACHE_KB (KiB, read once, with the first home;
    // default 32000), which the server sets so that the caches of all its sessions stay within their share
    // of the memory.
    static const int64_t cacheKb = SettingNumber("ZDBS_PAGE_CACHE_KB", &home);
    const std::string pragmas = "PRAGMA foreign_keys=OFF; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-" +
                                std::to_string(cacheKb) + "; PRAGMA mmap_size=0";
    db.exec(pragmas.c_str());
    // Record parts changed by a write transaction get their packed rows again before it commits, and the
    // index stamps the home keeps are written with it.
    db.setBeforeCommit([](Db& d) {
        RefreshPacked(d);
        WritePendingIndexStamps(d);
    });
}

// Opens the home's connections besides the sessions' own (Home::linksMutex) unless they are open: the
// writers' shared one, the group sync's and the thread of changes on the first.
void OpenHomeLinks(Home& home) {
    std::lock_guard<std::mutex> lock(home.linksMutex);
    home.linksIdle = false;
    if (home.writersDb) return;
    auto writers = std::make_unique<Db>(home.dbPath, home.busyTimeoutMs, false);
    Configure(*writers, home);
    writers->serveWriters(&home.log);
    // The syncs that follow each other under load run through a connection of their own.
    auto syncs = std::make_shared<Db>(home.dbPath, home.busyTimeoutMs, false);
    Configure(*syncs, home);
    syncs->joinWriters(&home.writers, &home.commitSync, writers.get());
    home.commitSync.chainWith([syncs] { syncs->syncLog(); });
    try {
        home.runner = std::make_unique<ChangeRunner>(*writers, home.commitSync);
    } catch (...) {
        home.commitSync.unchain();
        throw;
    }
    home.writersDb = std::move(writers);
}

bool HomeUnused(const Home& home);
std::atomic<void (*)(void*)> gHomeCloseHook{nullptr};
std::atomic<void*> gHomeCloseArgument{nullptr};

std::atomic<int> gHomeLingerMs{-1};

// Closes the connections OpenHomeLinks opened once no session uses the home (checked again here, holding
// Home::linksMutex: a session that began meanwhile keeps them). With them the last connection of the
// process to the database closes, and with it every descriptor of the file that SQLite kept open for the
// closed sessions.
void CloseLinksHolding(Home& home) {
    home.linksIdle = false;
    if (!home.writersDb || !HomeUnused(home)) return;
    if (auto hook = gHomeCloseHook.load(std::memory_order_acquire))
        hook(gHomeCloseArgument.load(std::memory_order_relaxed));
    // Nobody hands the thread of changes work or waits for a sync now: both threads are idle.
    home.runner.reset();
    home.commitSync.unchain();
    home.writersDb.reset();
}

void CloseHomeLinks(Home& home) {
    std::lock_guard<std::mutex> lock(home.linksMutex);
    CloseLinksHolding(home);
}

// The home's closer: closes its connections once they have been idle a whole moment (HomeLinger) after
// the last session; a session that comes meanwhile keeps them, and the moment starts again after it.
void CloseWhenIdle(Home& home) {
    pthread_setname_np(pthread_self(), "zk home close");
    std::unique_lock<std::mutex> lock(home.linksMutex);
    for (;;) {
        home.linksChanged.wait(lock, [&] { return home.closerStop || home.linksIdle; });
        if (home.closerStop) return;
        const auto since = home.idleSince;
        const auto until = since + HomeLinger();
        const bool moved = home.linksChanged.wait_until(
            lock, until, [&] { return home.closerStop || !home.linksIdle || home.idleSince != since; });
        if (!moved) CloseLinksHolding(home);
    }
}

// The last session of a file home ended: its connections close after a moment (at once after a failed
// sync, whose home closes whole, or when the moment is 0).
void HomeUnusedNow(Home& home, bool failed) {
    if (failed || HomeLinger().count() == 0) {
        CloseHomeLinks(home);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(home.linksMutex);
        if (!home.writersDb) return;
        home.linksIdle = true;
        home.idleSince = std::chrono::steady_clock::now();
        if (!home.closer.joinable()) home.closer = std::thread([&home] { CloseWhenIdle(home); });
    }
    home.linksChanged.notify_all();
}

const char kCharsetSetting[] = "ZDBS_CHARS";

// The character set a new home records: the one ZDBS_CHARS names (LA1 when unset); a name the kernel does
// not know is refused, since text stored under a set guessed for it could not be read back as written.
int32_t NewHomeCharset(const Home& home) {
    const std::string chars = SystemSetting(kCharsetSetting, &home);
    int32_t code = kLA1;
    if (!chars.empty() && !KnownCharset(chars, &code))
        Throw(ZDB_E_CHARSET,
              std::string(kCharsetSetting) + "=" + chars +
                  " names no character set the kernel knows (LA1, LA2, LA3, UTF-8, CHI, GBK, SJI)");
    return code;
}

// A home that records its character set is opened only when neither the environment nor the home's
// settings file names another one: text stored and read in another set would change silently.
void CheckRecordedCharset(const Home& home) {
    struct Source {
        const char* where;
        std::string value;
    };
    std::vector<Source> sources;
    if (const char* env = std::getenv(kCharsetSetting); env && *env)
        sources.push_back({"the environment", env});
    bool found = false;
    std::string inFile = FileSetting(home.dir + "/conf/zdbs.conf", kCharsetSetting, &found);
    if (found && !inFile.empty()) sources.push_back({"its settings file conf/zdbs.conf", inFile});
    for (const Source& source : sources) {
        int32_t code = 0;
        if (KnownCharset(source.value, &code) && code == home.charset) continue;
        const std::string kept = CharsetRecordName(home.charset);
        Throw(ZDB_E_CHARSET, "the home " + home.dir + " keeps its text in " + kept + ", but " + source.where +
                                 " names " + source.value + "; start it without " + kCharsetSetting +
                                 " or with " + kCharsetSetting + "=" + kept);
    }
}

// Opens an existing home or creates it (create), with the administrator given or from the settings. With
// networkAdmin a new home's administrator must be able to log in over the network.
std::shared_ptr<Home> OpenHomeLocked(const std::string& dirIn, bool create, const std::string* adminUser,
                                     const std::string* adminPassword, bool* created, bool networkAdmin) {
    if (dirIn.empty()) Throw(ZDB_E_HOME, "no kernel home: set ZDBS_HOME");
    if (dirIn.size() > 3000) Throw(ZDB_E_NAME_LONG, "kernel home path");
    std::string dir = dirIn;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (char* real = realpath(dir.c_str(), nullptr)) {
        dir = real;
        std::free(real);
    }
    if (gHome) {
        if (!gHome->memory && gHome->dir == dir) return gHome;
        Throw(ZDB_E_HOME_OPEN,
              "the home " + (gHome->memory ? std::string("in memory") : gHome->dir) + " is open");
    }
    // A setting nobody can use stops the open before anything is made or opened.
    CheckSettingsOf(dir);
    auto home = std::make_shared<Home>();
    home->dir = dir;
    home->dbPath = dir + "/data/kernel.db";
    home->basesDir = dir + "/bases";
    home->busyTimeoutMs = static_cast<int>(SettingNumber("ZDBS_BUSY_TIMEOUT", home.get()));
    SetHashesAtOnce(static_cast<int>(SettingNumber("ZDBS_LOGIN_HASHES", home.get())));
    bool exists = Exists(home->dbPath);
    if (!exists && !create) Throw(ZDB_E_HOME_INIT, dir);
    if (!exists) {
        std::string user = adminUser ? *adminUser : SystemSetting("ZDBS_ADMIN_USER", home.get());
        std::string password =
            adminPassword ? *adminPassword : SystemSetting("ZDBS_ADMIN_PASSWORD", home.get());
        if (user.empty() || password.empty()) Throw(ZDB_E_ADMIN_SETTINGS, dir);
        if (networkAdmin && password.size() > ZDB_MAX_NETWORK_PASSWORD)
            Throw(ZDB_E_ADMIN_SETTINGS, "ZDBS_ADMIN_PASSWORD is " + std::to_string(password.size()) +
                                            " bytes long, but a login over the network carries at most " +
                                            std::to_string(ZDB_MAX_NETWORK_PASSWORD) + "; nothing was made");
        CheckName(user, ZDB_MAX_USER_NAME, "user", true);
        home->charset = NewHomeCharset(*home);
        MakeDirs(dir, 0755);
        MakeDir(dir + "/conf", 0755);
        MakeDir(dir + "/data", 0700);
        MakeDir(dir + "/bases", 0755);
        Db db(home->dbPath, home->busyTimeoutMs, true);
        Configure(db, *home);
        InitSchema(db, user, password, true, false, CharsetRecordName(home->charset));
        chmod(home->dbPath.c_str(), 0600);
        if (created) *created = true;
    } else {
        const OtherProcesses others(home->dbPath);
        Db db(home->dbPath, home->busyTimeoutMs, false);
        Configure(db, *home);
        CheckHomeFormat(dir, HomeFormat(db), kHomeFormat);
        {
            auto q = db.query("SELECT value FROM meta WHERE key='chars'");
            if (q->step()) {
                const std::string recorded(q->text(0));
                if (!KnownCharset(recorded, &home->charset))
                    Throw(ZDB_E_HOME, dir + " records the character set " + recorded +
                                          ", which the kernel does not know");
            }
        }
        if (home->charset) CheckRecordedCharset(*home);
        // A home made by an earlier kernel gets the tables it lacks; the counts of filled fields first,
        // counted from its items (a table made empty by the schema alone would count nothing).
        // A process of an earlier kernel that has the home open would go on writing it as that kernel
        // did, keeping none of what the upgrade's format promises (docs/locking.md).
        UpgradeSchema(db, [&] {
            if (const pid_t other = others.one())
                Throw(ZDB_E_HOME, dir + " is a home of format " + std::to_string(HomeFormat(db)) +
                                      ", which this kernel would upgrade to format " +
                                      std::to_string(kHomeFormat) + ", but another process (" +
                                      std::to_string(other) +
                                      ") has it open, which would go on writing it in the earlier "
                                      "format. Stop every process that has the home open, then open "
                                      "it again.");
        });
        InitSchema(db, {}, {}, false);
    }
    home->processTurn = std::make_unique<ProcessTurn>(home->dbPath + "-turns");
    home->writers.shareWith(home->processTurn.get());
    gHome = home;
    gReopenDir.clear();
    return home;
}

} // namespace

std::string SystemSetting(const std::string& name, const Home* home) {
    return SettingFrom(name, HomeDirOf(home), nullptr);
}

int64_t SettingsFileLooks() {
    return gSettingsFileLooks.load(std::memory_order_relaxed);
}

int64_t SettingNumber(const char* name, const Home* home) {
    const ZdbsSetting* setting = ZdbsFindSetting(name);
    if (!setting || setting->kind != ZdbsSettingKind::Number)
        Throw(ZDB_E_INTERNAL, "no number setting " + std::string(name));
    const std::string value = setting->source == ZdbsSettingSource::Environment ? EnvironmentSetting(name)
                                                                                : SystemSetting(name, home);
    int64_t n = 0;
    if (!value.empty() && ZdbsSettingNumber(*setting, value, &n)) return n;
    ZdbsSettingNumber(*setting, setting->fallback, &n);
    return n;
}

int64_t NowMs() {
    int64_t frozen = gFrozenMs.load();
    if (frozen) return frozen;
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void FreezeClock(int64_t ms) {
    gFrozenMs.store(ms);
}
void AdvanceClock(int64_t ms) {
    int64_t frozen = gFrozenMs.load();
    if (frozen) gFrozenMs.store(frozen + ms);
}

namespace {
bool HomeUnused(const Home& home) {
    std::lock_guard<std::mutex> lock(gMutex);
    return home.sessions == 0;
}
} // namespace

int32_t HomeSessions(const Home& home) {
    std::lock_guard<std::mutex> lock(gMutex);
    return home.sessions;
}

void SetHomeCloseHook(void (*hook)(void*), void* argument) {
    gHomeCloseArgument.store(argument, std::memory_order_relaxed);
    gHomeCloseHook.store(hook, std::memory_order_release);
}

std::shared_ptr<Home> CurrentHome() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gHome;
}

std::shared_ptr<Home> EnsureHome() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gHome) return gHome;
    return OpenHomeLocked(gReopenDir.empty() ? DefaultHomeDir() : gReopenDir, false, nullptr, nullptr,
                          nullptr, false);
}

HomeUse EnterHome() {
    std::lock_guard<std::mutex> lock(gMutex);
    std::shared_ptr<Home> home = gHome ? gHome
                                       : OpenHomeLocked(gReopenDir.empty() ? DefaultHomeDir() : gReopenDir,
                                                        false, nullptr, nullptr, nullptr, false);
    ++home->sessions;
    return HomeUse(std::move(home), HomeUse::Counted{});
}

HomeUse::HomeUse(std::shared_ptr<Home> home) : home_(std::move(home)) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++home_->sessions;
}

HomeUse& HomeUse::operator=(HomeUse&& other) noexcept {
    if (this != &other) {
        end();
        home_ = std::move(other.home_);
    }
    return *this;
}

void HomeUse::end() {
    if (!home_) return;
    const std::shared_ptr<Home> home = std::move(home_);
    bool last = false;
    std::shared_ptr<Home> failed;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        last = --home->sessions == 0;
        // A home whose log could not be synced takes no change; once nobody uses it, it closes, and the
        // next session opens it again: what it reads from then on is what the disk holds, not what this
        // process's connections kept of commits that may be lost.
        if (last && gHome == home && !home->memory && home->commitSync.failed()) {
            gReopenDir = home->dir;
            failed = std::move(gHome);
        }
    }
    if (last && !home->memory) HomeUnusedNow(*home, failed != nullptr);
}

Home::~Home() {
    {
        std::lock_guard<std::mutex> lock(linksMutex);
        closerStop = true;
    }
    linksChanged.notify_all();
    if (closer.joinable()) closer.join();
}

std::chrono::milliseconds HomeLinger() {
    const int ms = gHomeLingerMs.load(std::memory_order_relaxed);
    return std::chrono::milliseconds(ms < 0 ? 1000 : ms);
}

void SetHomeLinger(int ms) {
    gHomeLingerMs.store(ms < 0 ? -1 : ms, std::memory_order_relaxed);
}

std::shared_ptr<Home> OpenHome(const std::string& dir, bool create, const std::string* adminUser,
                               const std::string* adminPassword, bool* created, bool networkAdmin) {
    std::lock_guard<std::mutex> lock(gMutex);
    return OpenHomeLocked(dir, create, adminUser, adminPassword, created, networkAdmin);
}

std::shared_ptr<Home> OpenMemoryHome(const std::string& adminUser, const std::string& adminPassword) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gHome) Throw(ZDB_E_HOME_OPEN, "a home is open");
    CheckName(adminUser, ZDB_MAX_USER_NAME, "user", true);
    auto home = std::make_shared<Home>();
    home->memory = true;
    home->dbPath = ":memory:";
    const char* tmp = std::getenv("TMPDIR");
    home->basesDir = tmp && *tmp ? tmp : "/tmp";
    home->sharedDb = std::make_unique<Db>(home->dbPath, 0, true);
    Configure(*home->sharedDb, *home);
    home->sharedDb->setPendingStamps(&home->indexStamps);
    InitSchema(*home->sharedDb, adminUser, adminPassword, true, true);
    ++gMemoryHomes;
    gHome = home;
    return home;
}

void CloseHome(bool force) {
    if (force) EndAllSessions();
    std::shared_ptr<Home> closing;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gSessions.empty())
            Throw(ZDB_E_HOME_OPEN, std::to_string(gSessions.size()) + " sessions are open");
        closing = std::move(gHome);
        gReopenDir.clear();
    }
    // Outside the registry's lock: the home's closer takes it (HomeUnused) while it closes the home's
    // connections, which the home's end waits for.
    closing.reset();
}

// ------------------------------------------------------------------------------------------- passwords

namespace {

// Password hashes: yescrypt at a low cost (about 2 ms and 2 MiB of memory a check), so a login costs the
// server little; sha512-crypt where yescrypt is missing. In-memory test homes use the lowest cost.
constexpr unsigned long kHashCost = 2;
constexpr unsigned long kCheapHashCost = 1;

// At most a fixed number of hashes and checks run at once (the setting ZDBS_LOGIN_HASHES, read with the
// first home the process opens, else when the first one runs), so a flood of logins cannot take more memory
// or processors than that.
class HashGate {
public:
    // The number at once, unless it is known already: it stays what it was first.
    void limit(int n) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (limit_ == 0) limit_ = n;
    }
    void enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        // No home may be open: a home in memory reads the environment and /etc/ZARNrcs only.
        if (limit_ == 0) limit_ = static_cast<int>(SettingNumber("ZDBS_LOGIN_HASHES", nullptr));
        free_.wait(lock, [&] { return running_ < limit_; });
        ++running_;
    }
    void leave() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
        free_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    int limit_ = 0, running_ = 0;
};

HashGate& Gate() {
    static HashGate gate;
    return gate;
}

} // namespace

void SetHashesAtOnce(int n) {
    Gate().limit(n);
}

namespace {

struct GateTurn {
    GateTurn() { Gate().enter(); }
    ~GateTurn() { Gate().leave(); }
    GateTurn(const GateTurn&) = delete;
    GateTurn& operator=(const GateTurn&) = delete;
};

// The settings part of a hash ("$y$j85$" of "$y$j85$salt$hash"): its method and cost.
std::string HashSettings(const std::string& hash) {
    if (hash.rfind("$y$", 0) == 0) {
        size_t end = hash.find('$', 3);
        return end == std::string::npos ? hash : hash.substr(0, end + 1);
    }
    if (hash.rfind("$6$", 0) == 0) return "$6$";
    return hash.substr(0, std::min<size_t>(hash.size(), 3));
}

} // namespace

std::string HashPassword(const std::string& password, bool cheap) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$y$", cheap ? kCheapHashCost : kHashCost, nullptr, 0, salt, sizeof salt) &&
        !crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt))
        Throw(ZDB_E_INTERNAL, "no password hashing available");
    auto data = std::make_unique<crypt_data>();
    std::string result;
    {
        GateTurn turn;
        const char* hash = crypt_rn(password.c_str(), salt, data.get(), sizeof *data);
        if (hash && hash[0] != '*') result = hash;
    }
    explicit_bzero(data.get(), sizeof *data);
    if (result.empty()) Throw(ZDB_E_INTERNAL, "password hashing failed");
    return result;
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
    auto data = std::make_unique<crypt_data>();
    bool ok = false;
    {
        GateTurn turn;
        const char* computed = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
        if (computed && computed[0] != '*' && std::strlen(computed) == hash.size()) {
            unsigned char diff = 0;
            for (size_t i = 0; i < hash.size(); ++i)
                diff |= static_cast<unsigned char>(computed[i] ^ hash[i]);
            ok = diff == 0;
        }
    }
    explicit_bzero(data.get(), sizeof *data);
    return ok;
}

bool HashIsCurrent(const std::string& hash, bool cheap) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$y$", cheap ? kCheapHashCost : kHashCost, nullptr, 0, salt, sizeof salt))
        return hash.rfind("$6$", 0) == 0;
    return HashSettings(hash) == HashSettings(salt);
}

// -------------------------------------------------------------------------------------------- sessions

Session* CurrentSessionOrNull() {
    if (tSession && tEpoch == gEpoch.load()) return tSession;
    return nullptr;
}

Session& CurrentSession() {
    Session* s = CurrentSessionOrNull();
    if (!s) Throw(ZDB_E_NO_SESSION);
    return *s;
}

CallLock::CallLock(Session& s) {
    if (s.home && s.home->memory) {
        lock_ = &s.home->sharedLock;
        lock_->lock();
    }
}

CallLock::~CallLock() {
    if (lock_) lock_->unlock();
}

Session::~Session() {
    std::unique_lock<std::recursive_mutex> lock;
    if (home && home->memory) lock = std::unique_lock<std::recursive_mutex>(home->sharedLock);
    SearchEndSession(*this);
    for (const auto& [block, kind] : blocks)
        std::free(const_cast<void*>(block));
    blocks.clear();
}

Session& OpenSession(HomeUse use, int64_t userId, const std::string& user, bool admin, uint32_t appCode,
                     uint32_t flags, bool bindToThread) {
    auto s = std::make_unique<Session>();
    s->homeUse = std::move(use);
    const std::shared_ptr<Home>& home = s->homeUse.home();
    s->home = home;
    if (home->memory) {
        s->db = home->sharedDb.get();
    } else {
        // The home's other connections first: a session that begins while the last one ends opens its
        // own only once those of the last are all closed.
        OpenHomeLinks(*home);
        s->ownDb = std::make_unique<Db>(home->dbPath, home->busyTimeoutMs, false);
        Configure(*s->ownDb, *home);
        s->ownDb->joinWriters(&home->writers, &home->commitSync, home->writersDb.get());
        s->ownDb->setPendingStamps(&home->indexStamps);
        s->ownDb->setLog(&home->log);
        s->db = s->ownDb.get();
    }
    s->userId = userId;
    s->user = user;
    s->admin = admin;
    s->appCode = appCode;
    s->flags = flags;
    ReadSessionSettings(*s);
    if (home->charset) {
        s->charset = home->charset;
    } else {
        std::string chars = SystemSetting(kCharsetSetting, home.get());
        s->charset = CharsetCode(chars.empty() ? nullptr : chars.c_str());
    }
    std::random_device rd;
    s->tag = (rd() & 0x7fffffu) | 0x800000u;
    Session& ref = *s;
    std::lock_guard<std::mutex> lock(gMutex);
    ref.id = gNextSessionId++;
    gSessions.emplace(ref.id, std::move(s));
    if (bindToThread) {
        tSession = &ref;
        tEpoch = gEpoch.load();
    }
    return ref;
}

void EndSession(Session* s) {
    std::unique_ptr<Session> owned;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gSessions.find(s->id);
        if (it != gSessions.end()) {
            owned = std::move(it->second);
            gSessions.erase(it);
        }
    }
    if (tSession == s) tSession = nullptr;
    // Its use of the home ends last (HomeUse::end).
    owned.reset();
}

ThreadBinding::ThreadBinding(Session* s) : saved_(tSession), savedEpoch_(tEpoch) {
    tSession = s;
    tEpoch = gEpoch.load();
}

ThreadBinding::~ThreadBinding() {
    tSession = saved_;
    tEpoch = savedEpoch_;
}

void EndAllSessions() {
    std::map<uint64_t, std::unique_ptr<Session>> all;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gEpoch.fetch_add(1);
        all.swap(gSessions);
    }
    tSession = nullptr;
    all.clear();
}

void MarkUserChanged(int64_t userId) {
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto& [id, session] : gSessions)
        if (session->userId == userId) session->userChanged.store(true);
}

int32_t SessionCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return static_cast<int32_t>(gSessions.size());
}

// Logs a user in on the calling thread.
int32_t StartSession(const char* user, const char* password, uint32_t appCode, uint32_t flags) {
    if (!user || !password) Throw(ZDB_E_NULL, "user name and password are required");
    if (CurrentSessionOrNull()) Throw(ZDB_E_SESSION_OPEN);
    if (std::strlen(user) > ZDB_MAX_USER_NAME) Throw(ZDB_E_NAME_LONG, "user name");
    if (std::strlen(password) > 1024) Throw(ZDB_E_LENGTH, "password longer than 1024 bytes");
    HomeUse use = EnterHome();
    const std::shared_ptr<Home> home = use.home();
    const int64_t maxSessions = SettingNumber("ZDBS_MAX_SESSIONS", home.get());
    if (SessionCount() >= maxSessions) Throw(ZDB_E_TOO_MANY_SESSIONS);
    // The lookup and the check run on the new session's own connection; a wrong name or password gives
    // the same answer, and an unknown name still costs one hash.
    Session& s = OpenSession(std::move(use), 0, user, false, appCode, flags, true);
    try {
        int64_t id = 0;
        bool admin = false;
        std::string hash, name;
        {
            CallLock lock(s);
            auto q = s.db->query("SELECT id, admin, hash, name FROM users WHERE name = ?1");
            q->bindText(1, user);
            if (q->step()) {
                id = q->int64(0);
                admin = q->int64(1) != 0;
                hash = std::string(q->text(2));
                name = std::string(q->text(3));
            }
        }
        // Hashing is slow on purpose; it runs outside the home's lock.
        static const std::string dummy = HashPassword("zk-no-such-user");
        bool ok = VerifyPassword(password, hash.empty() ? dummy : hash) && id != 0;
        if (!ok) Throw(ZDB_E_LOGIN);
        s.userId = id;
        s.admin = admin;
        s.user = name;
        // A hash of an older method or cost is replaced by one of the current kind while the password is
        // at hand; a failure leaves the old one, which still verifies.
        if (!HashIsCurrent(hash, home->memory)) {
            try {
                std::string fresh = HashPassword(password, home->memory);
                CallLock lock(s);
                Tx tx(*s.db, true);
                auto q = s.db->query("UPDATE users SET hash = ?2 WHERE id = ?1 AND hash = ?3");
                q->bind(1, id).bindText(2, fresh).bindText(3, hash);
                q->run();
                tx.commit();
            } catch (const KernelError&) {
            }
        }
    } catch (...) {
        EndSession(&s);
        throw;
    }
    return ZDB_DONE;
}

} // namespace zk

using namespace zk;

extern "C" ZDB_API int32_t ZdbOpenHome(const char* dir, uint32_t flags) {
    return Guarded([&]() -> int32_t {
        if (flags & ~static_cast<uint32_t>(ZDB_HOME_CREATE | ZDB_HOME_NETWORK_ADMIN))
            Throw(ZDB_E_ARGUMENT, "unknown home flags");
        std::string path = dir ? std::string(dir) : DefaultHomeDir();
        bool created = false;
        OpenHome(path, (flags & ZDB_HOME_CREATE) != 0, nullptr, nullptr, &created,
                 (flags & ZDB_HOME_NETWORK_ADMIN) != 0);
        return created ? ZDB_DONE_NEW : ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbCheckSettings(const char* dir) {
    return Guarded([&]() -> int32_t {
        std::string path = dir ? std::string(dir) : DefaultHomeDir();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        // The home's settings file is named as the open names it.
        if (char* real = realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
        CheckSettingsOf(path);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API void ZdbSetFailureReport(void (*report)(void* argument, const char* text),
                                            void* argument) {
    SetFailureReport(report, argument);
}

extern "C" ZDB_API int32_t ZdbCloseHome(void) {
    return Guarded([&]() -> int32_t {
        CloseHome(false);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbStartZarn(const char* user, const char* password, uint32_t appCode,
                                        uint32_t flags) {
    return Guarded([&]() -> int32_t { return StartSession(user, password, appCode, flags); });
}

extern "C" ZDB_API int32_t ZdbStopZarn(uint8_t logoff) {
    return Guarded([&]() -> int32_t {
        (void)logoff;
        Session& s = CurrentSession();
        EndSession(&s);
        return ZDB_DONE;
    });
}
