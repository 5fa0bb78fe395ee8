// The kernel's own model: the open home of the process, the sessions bound to threads, base definitions
// as the sessions cache them, access rights, record controls with their records, and cursors.
//
// Ownership: the process holds one Home; the session registry owns every Session; a thread finds its own
// through a thread-local pointer checked against the registry's epoch, so a session ended by zk_reset is
// never reached through a stale pointer. A Session owns its SQLite connection (or shares the home's
// single connection in memory mode, where every call holds the home's lock), its handles, its settings
// and its current base definition.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zdbsrtl64.h"
#include "zk_errors.h"
#include "zk_homelog.h"
#include "zk_storage.h"
#include "zk_text.h"
#include "zk_values.h"

namespace zk {

// ------------------------------------------------------------------------------------------------ home

// One thread that makes, one after the other, the changes of statements that find the writers' turn taken
// (ZdbApplyChanges), while the statements' own threads wait. When turns pass from thread to thread, each turn
// begins with a wake of the next writer's thread, and the turn's work runs on a processor whose caches hold
// nothing of the writers' shared connection; on this one thread the turns follow each other at once, on
// caches that stay warm. The statements handed over while it works are made next as one batch (Db::
// beginBatch): one turn, one transaction with a savepoint for each statement, one commit, so that the
// pages they share (their table's row, index pages) are written to the log once for all of them. The
// statements' own threads still search, answer and wait for the disk in parallel.
class ChangeRunner {
public:
    // writers: the home's connection the writers share; sync: the home's group sync (both outliving the
    // runner).
    ChangeRunner(Db& writers, GroupSync& sync);
    ~ChangeRunner();
    ChangeRunner(const ChangeRunner&) = delete;
    ChangeRunner& operator=(const ChangeRunner&) = delete;
    // How the batch a work ran in ended: the number of its commit in the group sync (0: nothing written),
    // or the code and text of its failure (nothing of the batch is then kept).
    struct Outcome {
        uint64_t ticket = 0;
        int32_t code = ZDB_DONE;
        std::string text;
    };
    // Runs work on the runner's thread, in a batch with the work handed over at the same time, after the
    // work handed over before it; returns once its batch ended, and when work answered true (its commit
    // is the batch's) once the batch's commit is on the disk too, or its sync failed (the caller's wait
    // for the commit, Db::waitForCommit, then syncs again and learns why). The caller blocks meanwhile
    // (no spinning), and wakes once.
    Outcome run(const std::function<bool()>& work);
    // Work is handed over or running now, or was a moment ago (within kWarm): writers that meet keep
    // meeting while their statements keep coming.
    bool busy();
    static constexpr std::chrono::microseconds kWarm{2000};
    // Work run so far.
    uint64_t ran();
    // Work taken into batches so far; queued: work handed over that waits to be taken now.
    uint64_t taken(size_t& queued);
    // The most statements one batch takes: those that come later wait for the next one, so that the first
    // ones' commit waits for no more than these.
    static constexpr size_t kMostInBatch = 64;

private:
    struct Work {
        const std::function<bool()>* work = nullptr;
        bool inBatch = false; // work answered true
        Outcome outcome;
        bool done = false;
        std::condition_variable cv;
    };
    void serve();
    // The group sync's hook: the work whose commit is on the disk (or whose sync failed) returns.
    void synced(uint64_t upTo);
    Db& writers_;
    GroupSync& sync_;
    std::vector<Work*> unsynced_; // ended, waiting for their batch's sync
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Work*> queue_;
    bool running_ = false;
    bool stop_ = false;
    uint64_t ran_ = 0;
    uint64_t taken_ = 0;
    std::chrono::steady_clock::time_point lastDone_{};
    std::thread thread_;
};

struct Home {
    std::string dir; // "" for an in-memory home
    bool memory = false;
    std::string dbPath;   // file path or shared-memory URI
    std::string basesDir; // the table location (symbol ZARNSQL_BASES)
    int busyTimeoutMs = 10000;
    // The character set the home records for its text (a Charset code); 0 when it records none (a home
    // made before homes recorded their set, or one in memory): its sessions then take ZDBS_CHARS.
    int32_t charset = 0;
    // The writers of this process's sessions take turns and sync their commits by group (file homes;
    // in memory mode every call holds the call lock).
    // File homes: the turn among the processes that write the home, which each turn of writers takes
    // too (WriterQueue::shareWith). Before writers, so that it outlives them.
    std::unique_ptr<ProcessTurn> processTurn;
    WriterQueue writers;
    // File homes: the writer of the home's log: the group sync of the commits, the copies of a long log
    // into the database, and the gate of reads beside its start from the beginning (HomeLog).
    HomeLog log;
    GroupSync& commitSync = log.sync();
    // Index stamps moved by this process and not written yet (base id -> stamp): moving one takes no
    // lock, so a reader never waits for a writer; the bases' status shows them, and the next write
    // transaction of the process writes them (WritePendingIndexStamps).
    PendingStamps indexStamps;
    // File homes: the statements' reads of this process's sessions, held back while the log is started
    // again beside long reads (ReadGate, the log's).
    ReadGate& readGate = log.gate();
    // The sessions that use the home (HomeUse), counted from before a session's connection opens until
    // after it closed; guarded by the registry's lock of zk_home.cpp.
    int sessions = 0;
    // File homes: the connections of the process to the home besides the sessions' own, opened with the
    // first session that uses the home and closed with the last one (OpenHomeLinks, CloseHomeLinks):
    // SQLite closes no descriptor of the database file while another connection of the process holds a
    // lock on it (closing would end the process's locks), and in WAL mode every open connection holds
    // one, so each closed session's descriptor stayed open for as long as any connection did. Once none
    // is open they all close. linksMutex guards opening and closing them.
    std::mutex linksMutex;
    // After the last session a moment passes before they close (HomeLinger), so that a client that
    // connects for each statement does not open them again each time: linksIdle from the end of the last
    // session on (since idleSince) until a session opens them again or a thread of the home's own
    // (closer, started with the first such moment) closes them. Guarded by linksMutex.
    bool linksIdle = false;
    bool closerStop = false;
    std::chrono::steady_clock::time_point idleSince;
    std::condition_variable linksChanged;
    std::thread closer;
    // The connection the writers of this process's sessions share, each in its turn (see
    // Db::joinWriters); the group sync's connection lives in its thread (GroupSync::chainWith).
    std::unique_ptr<Db> writersDb;
    // Memory mode: the one connection every session shares, and the lock each call holds.
    std::unique_ptr<Db> sharedDb;
    std::recursive_mutex sharedLock;
    // File homes: the thread that makes the lists of changes handed over by ZdbApplyChanges (ChangeRunner),
    // on writersDb: started and stopped with it. Last, so that it stops before anything it uses goes.
    // changeRunner() is called by a session's statement, while the home's connections are open.
    ChangeRunner& changeRunner() { return *runner; }
    std::unique_ptr<ChangeRunner> runner;
    Home() = default;
    // Stops the closer first: the connections then close with their members.
    ~Home();
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;
};

// The system setting name: environment, then the home's settings file, then /etc/ZARNrcs. Empty when unset.
std::string SystemSetting(const std::string& name, const Home* home);
// The number the setting name holds (a number row of zdbssettings.h), read as its row says; the row's
// default when it is not set or holds no number of the row's range (ZdbCheckSettings refuses that at the
// start; a value changed later counts as not set).
int64_t SettingNumber(const char* name, const Home* home);
// Looks at settings files (a stat or a read) made in the process so far.
int64_t SettingsFileLooks();
// The number of password hashes and checks that run at once, unless it was fixed before.
void SetHashesAtOnce(int n);
int64_t NowMs();
void FreezeClock(int64_t ms);
void AdvanceClock(int64_t ms);

// The open home, or nullptr.
std::shared_ptr<Home> CurrentHome();
// Opens the home from ZDBS_HOME when none is open; throws on failure.
std::shared_ptr<Home> EnsureHome();
// Opens (create: creating) the home in dir; the administrator of a new home is given or comes from the
// settings ZDBS_ADMIN_USER / ZDBS_ADMIN_PASSWORD. With networkAdmin a new home's administrator password
// must fit the network's login block (ZDB_MAX_NETWORK_PASSWORD).
std::shared_ptr<Home> OpenHome(const std::string& dir, bool create, const std::string* adminUser,
                               const std::string* adminPassword, bool* created, bool networkAdmin = false);
std::shared_ptr<Home> OpenMemoryHome(const std::string& adminUser, const std::string& adminPassword);
// Closes the home; force ends every session first.
void CloseHome(bool force);

// Creates the schema (idempotent) and, when the user table is empty, the administrator.
// A new home also records chars, the name of its character set, when it is not empty.
void InitSchema(Db& db, const std::string& adminUser, const std::string& adminPassword, bool createAdmin,
                bool cheapHash = false, const std::string& chars = std::string());
// Brings the schema of a home made by an earlier version up to date. beforeUpgrade runs holding the write
// lock once an upgrade is due, before anything changes; it throws to refuse the upgrade.
void UpgradeSchema(Db& db, const std::function<void()>& beforeUpgrade = {});
// The format of the homes this kernel writes. A home records its format; a kernel opens a home of its own
// format or an older one (which it upgrades: UpgradeSchema) and refuses one of a newer format, whose
// writers keep records it would not keep (docs/locking.md, "Which kernels may write a home").
//   1  the key 'schema' in meta; kernels of this format open any home that has that key.
//   2  every change of a base's records, definition or rights moves its count of changes (bases.changes),
//      which a statement's re-check before its changes relies on (ZdbBeginChanges); the key 'schema' is
//      gone, so that kernels of format 1 refuse the home.
//   3  every store and deletion of a record is logged with the count of changes it moved its base to
//      (record_changes, zk_changelog.cpp), so that an overtaken statement re-checks only the records
//      changed since it read.
constexpr int kHomeFormat = 3;
// The format db records: its key 'format', 1 for a home with the key of format 1, 0 without either.
int HomeFormat(Db& db);
// The rule a kernel that writes homes of format known applies to a home of format format in dir: throws
// when it may not open it.
void CheckHomeFormat(const std::string& dir, int format, int known);

// Password hashing (salted, libcrypt's yescrypt at a low cost, a few milliseconds and about 2 MiB a
// check; at most ZDBS_LOGIN_HASHES hashes or checks run at once). cheap lowers the cost to the method's
// minimum; only in-memory test homes use it.
std::string HashPassword(const std::string& password, bool cheap = false);
bool VerifyPassword(const std::string& password, const std::string& hash);
// Whether hash is of the method and cost HashPassword makes now (else it is replaced at the next login).
bool HashIsCurrent(const std::string& hash, bool cheap = false);

// ------------------------------------------------------------------------------------------ definitions

struct FieldDef {
    int32_t number = 0;
    std::string name;
    int32_t type = ZDB_TYPE_PHRASE;
    int32_t flags = 0;
    bool serial = false;
    bool hasDefault = false;
    std::string defaultValue; // stored form
    ZdbFieldSpec spec{};      // as last stored
    bool isPart() const { return (flags & ZDB_FLAG_PART) != 0; }
};

struct RuleDef {
    int32_t kind = ZDB_RULE_FOREIGN_KEY;
    std::string field, refBase, refField;
    int32_t onDelete = ZDB_ACTION_RESTRICT, onUpdate = ZDB_ACTION_RESTRICT;
};

struct BaseMeta {
    int64_t id = 0;
    std::string name;
    int64_t ownerId = 0;
    std::string owner;
    ZdbBaseDef def{};
    std::string keyField;
    std::vector<FieldDef> fields; // ascending field number
    std::vector<RuleDef> rules;
    const FieldDef* field(int32_t number) const;
    const FieldDef* field(std::string_view name) const;
    int32_t maxField() const { return fields.empty() ? 0 : fields.back().number; }
};

// The definition a session edits between ZdbGetBaseDef and ZdbPutBaseDef.
struct PendingDef {
    bool exists = false;
    int64_t baseId = 0;
    std::string name;
    std::vector<FieldDef> fields;
    std::vector<RuleDef> rules;
    std::vector<int32_t> removed; // numbers of stored fields ZdbDeleteFieldSpec took out
    std::set<int32_t> marked;     // fields whose foreign key comes from their record's mark and reference
    FieldDef* field(std::string_view name);
};

// The cluster definition a session edits between ZdbGetDbCluster and ZdbPutDbCluster.
struct PendingCluster {
    bool exists = false;
    int64_t id = 0;
    std::string name;
};

// Rights of a session's user on one base (bits 1 read, 2 write).
struct Rights {
    bool all = false;
    uint8_t table = 0;
    uint8_t mask = 0;
    std::array<uint8_t, 1000> fields{};
    bool canField(int32_t field, uint8_t bit) const;
    bool canTable(uint8_t bit) const;
};

// ----------------------------------------------------------------------------------------------- records

using FieldKey = std::pair<int32_t, int32_t>; // (part, field); part 0 is the record head

struct Record {
    int64_t rid = 0; // 0: not stored yet
    int32_t parts = 0;
    std::map<FieldKey, std::vector<std::string>> items; // stored forms
    std::set<FieldKey> dirty;
    bool partsDirty = false;
};

struct RecordControl {
    ZdbHandle handle = 0;
    std::shared_ptr<const BaseMeta> base;
    std::string baseGen; // the definition generation base was read in
    int32_t mode = 0;
    Rights rights;
    std::string rightsGen;  // the definition generation rights were read in
    uint64_t loads = 0;     // counts the records loaded into the control (a search hit names its load)
    bool hasRecord = false; // loaded or new
    bool listing = false;   // a control record of ZdbShowControl, owned by the kernel
    Record record;
    int32_t currentPart = 0;
    bool writable() const { return mode == ZDB_MODE_WRITE || mode == ZDB_MODE_DELETE; }

    // A statement of the engine makes and drops several controls, each a large block (its rights): the
    // blocks are kept per thread for the next ones instead of going back to the heap, which sorts every
    // large block it takes back.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;
};

// A statement's changes recorded instead of made (ZdbRecordChanges), for the kernel to make under the write
// lock (ZdbApplyChanges): its stores and deletions in order, each with the base and the record as the
// statement's control held them.
struct ChangeAction {
    std::shared_ptr<const BaseMeta> base;
    std::string baseGen; // the definition generation base was read in
    int32_t mode = 0;    // the control's mode (ZDB_MODE_WRITE or ZDB_MODE_DELETE)
    bool remove = false; // a deletion of record.rid; otherwise a store of record (rid 0: a new one)
    Record record;
};
struct ChangeList {
    bool recording = false;
    bool skipRefused = false; // a store refused when the list is made is left out and counted
    std::vector<ChangeAction> actions;
};

struct Cursor {
    ZdbHandle handle = 0;
    ZdbHandle control = 0;
    int32_t part = 0;  // chosen with ZdbSetRecordPart, 0 when none
    int32_t field = 0; // 0: not positioned on a field yet
    int32_t position = 0;
    // Reading lines.
    size_t lineItem = 0, lineOffset = 0;
    bool lineSeparator = false, linesStarted = false;
    // Writing: what this cursor wrote replaces the range [writeStart, writeStart + writeCount).
    bool written = false;
    size_t writeStart = 0, writeCount = 0;
    std::string writtenText;
};

// --------------------------------------------------------------------------------------------- session

struct SearchState; // owned by the search half of the kernel

// What a block the kernel hands out holds, and so which call may release it.
enum class BlockKind {
    IntegrityRules, // ZdbGetIntegrityRules; released with ZdbFreeIntegrityRules
    Rows,           // ZdbGetRows (items and data); released with ZdbDeallocate
};

struct SettingEntry {
    std::vector<std::unique_ptr<std::string>> values; // every value ever handed out stays alive
    const std::string* current = nullptr;
};

// A settings file as a session read it when it began: whether it could be read, and its values by
// upper-case name.
struct SettingsFileValues {
    bool found = false;
    std::map<std::string, std::string> values;
};

// A session's use of its home, from before its connection opens until after every connection of it closed
// (Session::homeUse, first of its members, so that it goes last). The home's other connections open with
// its first use (OpenSession) and close with its last; a home whose log could not be synced then closes
// whole, and the next session opens it again from the disk.
class HomeUse {
public:
    HomeUse() = default;
    // Counts a use of home (a file home open in the process, or one in memory).
    explicit HomeUse(std::shared_ptr<Home> home);
    HomeUse(HomeUse&& other) noexcept : home_(std::move(other.home_)) {}
    HomeUse& operator=(HomeUse&& other) noexcept;
    HomeUse(const HomeUse&) = delete;
    HomeUse& operator=(const HomeUse&) = delete;
    ~HomeUse() { end(); }
    const std::shared_ptr<Home>& home() const { return home_; }

private:
    friend HomeUse EnterHome();
    struct Counted {};
    HomeUse(std::shared_ptr<Home> home, Counted) : home_(std::move(home)) {}
    void end();
    std::shared_ptr<Home> home_;
};
// The sessions that use home now (HomeUse).
int32_t HomeSessions(const Home& home);
// Test hook: hook(argument) runs when the home's own connections of a file home close after its last
// session, holding Home::linksMutex, before they close; nullptr removes it.
void SetHomeCloseHook(void (*hook)(void*), void* argument);
// How long the home's own connections stay open after the last session of a file home ended: 1 s, unless
// a test set another moment (0: they close on the thread that ended the last session); negative restores it.
std::chrono::milliseconds HomeLinger();
void SetHomeLinger(int ms);
// The open home (EnsureHome), with a use of it counted at once: a session that begins while the last one
// ends gets the home whole, its connections open (or opened again), never one closing under it.
HomeUse EnterHome();

struct Session {
    HomeUse homeUse;
    uint64_t id = 0;
    uint32_t tag = 0; // high bits of every handle of this session
    std::shared_ptr<Home> home;
    std::unique_ptr<Db> ownDb;
    Db* db = nullptr;
    int64_t userId = 0;
    std::string user;
    bool admin = false;
    uint32_t appCode = 0, flags = 0;

    uint32_t nextHandle = 1;
    std::unordered_map<ZdbHandle, std::unique_ptr<RecordControl>> controls;
    std::unordered_map<ZdbHandle, std::unique_ptr<Cursor>> cursors;
    // Kernel blocks handed out, each released by the caller through the release call of its own kind.
    std::unordered_map<const void*, BlockKind> blocks;

    std::map<std::string, SettingEntry> settings;     // UpdateRCS values, upper-case names
    std::map<std::string, SettingEntry> systemValues; // symbols and system settings handed out
    // The settings files (path, values) as read when the session began; its lookups read no file.
    std::vector<std::pair<std::string, SettingsFileValues>> settingsFiles;
    size_t settingBytes = 0;
    DateForm dateForm;
    int32_t charset = kLA1;
    // Moves on with every change of the settings or the date form: a result kept for the next call
    // (ZdbKeepResult) was written under the settings of its statement.
    uint64_t settingsGeneration = 0;

    std::vector<int64_t> statusStack;

    std::unique_ptr<PendingDef> pending;
    int64_t checkedBaseId = 0; // ZdbCheckBase
    std::string checkedBase;
    int64_t accessBaseId = 0; // ZdbCheckBase mode 3
    int64_t accessUserId = 0; // ZdbGetDbAccess
    bool accessLoaded = false;

    // Users and groups: the user ZdbPutUserRights and ZdbPutUserProfile change (their Get calls name it),
    // and the group whose members ZdbGetMembers lists.
    std::atomic<bool> userChanged{false}; // the user's rights changed or the user was deleted
    bool userGone = false;                // the user was deleted: no rights from then on
    int64_t rightsUserId = 0;
    int64_t profileUserId = 0;
    int64_t groupId = 0;
    std::unique_ptr<PendingCluster> cluster;

    std::vector<std::pair<std::string, std::string>> listing; // ZdbShowControl: name, owner
    size_t listingNext = 0;
    ZdbHandle listingControl = 0;

    std::map<std::string, std::shared_ptr<const BaseMeta>> baseCache; // upper-case names
    std::string cacheGen;
    // Moves on each time the stored definition generation read differs from the one before
    // (ZdbDefinitionsStamp).
    uint64_t genSeen = 0;
    // What the database looked like when cacheGen was read (see Session::base).
    int64_t genChanges = -1;
    uint64_t genVersion = 0;
    uint64_t genCommits = 0;
    // The stamps and record count of the base ZdbBaseStatus read last, kept while the database cannot
    // have changed since: read in a snapshot of the same data version, commits and own changes (a search
    // asks for them before each order over the base).
    struct BaseRowSeen {
        int64_t id = 0; // 0: none kept
        int64_t modifiedMs = 0;
        int64_t indexedMs = 0;
        int64_t records = 0;
        uint64_t changes = 0;
        uint64_t version = 0;
        uint64_t commits = 0;
    } baseRowSeen;
    // The times ZdbBaseStatus read the base's row from the database (for tests).
    uint64_t baseRowReads = 0;

    // What the statement running now has read before it took the write lock: each base it looked up
    // since its scope began, with the base's change count as the statement's snapshot showed it
    // (ZdbBeginChanges compares them with the database as it is under the lock). Only inside a statement
    // scope (trackReads).
    std::unordered_map<int64_t, int64_t> readChanges;
    bool trackReads = false;
    // The statement's changes recorded for ZdbApplyChanges (ZdbRecordChanges).
    ChangeList recorded;
    // ZdbApplyChanges refused the statement's list: its next ZdbBeginChanges takes the lock again for the
    // same request (the hook before changes does not run for it again).
    bool listRefused = false;
    // A re-check of the records changed since the statement read (ZdbRecheckRecords, zk_changelog.cpp),
    // while one is under way.
    std::shared_ptr<struct RecordRecheck> recheck;
    // While a search order runs: the bases it looks up (the search keeps them with its set, so that an
    // order answered from the set later counts them as read too).
    std::vector<int64_t>* baseLog = nullptr;

    SearchState* search = nullptr;
    ZdbShellOrder order{};
    bool trace = false;
    std::vector<std::unique_ptr<std::string>> traced;

    ~Session();

    ZdbHandle newHandle();
    RecordControl& control(ZdbHandle h);
    Cursor& cursor(ZdbHandle h);
    int currentYear() const;
    // The definition of base name (cached until a definition changes); throws ZDB_E_NO_BASE.
    std::shared_ptr<const BaseMeta> base(std::string_view name);
    // The definition of base name or null when there is none (cached as base is).
    std::shared_ptr<const BaseMeta> findBase(std::string_view name);
    // The definition of the base numbered id (cached as base is); throws ZDB_E_NO_BASE.
    std::shared_ptr<const BaseMeta> baseById(int64_t id);
    void dropBaseCache() { baseCache.clear(); }
    // Notes that the statement reads base id (see readChanges and baseLog).
    void noteBaseRead(int64_t id);
    // Reads the stored definition generation again when the database may have changed since it was
    // read; a new generation drops the cached definitions and reads the user again (a right or the user
    // may be gone).
    void refreshGeneration();
    // The user's rights on base as they are now.
    Rights rightsOn(const BaseMeta& base);
    // A stable copy of value among the values entry has handed out (equal values share one copy).
    const std::string* intern(SettingEntry& entry, const std::string& value);
};

// The calling thread's session; throws ZDB_E_NO_SESSION.
Session& CurrentSession();
Session* CurrentSessionOrNull();

// Holds the home's lock for one call in memory mode.
class CallLock {
public:
    explicit CallLock(Session& s);
    ~CallLock();

private:
    std::recursive_mutex* lock_ = nullptr;
};

// One extension call (a statement of the engine) as one transaction: the write transactions of the
// kernel calls it makes share one, committed once when it succeeds and rolled back when it fails, so a
// statement that fails changes nothing (Db::beginScope). A call that only reads takes no write lock. In
// memory mode the home's lock is held for the whole call, since its sessions share one connection. An
// extension call made inside another joins the outer one.
class StatementScope {
public:
    explicit StatementScope(Session& s);
    ~StatementScope(); // rolls back when end was not called
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;
    // Commits (ok) or rolls back; ZDB_DONE, or the code of a commit that failed (its text is the
    // thread's last failure) after which nothing of the call is kept.
    int32_t end(bool ok);

private:
    Db* db_ = nullptr; // null: joined an outer scope, or ended
    Session* session_ = nullptr;
    std::unique_lock<std::recursive_mutex> lock_;
};

// Runs body(session) as an entry point: the guard of zk_guard.h, the calling thread's session, its lock.
template <class F> int32_t WithSession(F&& body) noexcept;

// Definitions as stored.
std::shared_ptr<BaseMeta> LoadBase(Db& db, std::string_view name, int64_t id);
std::string DefinitionGeneration(Db& db);
void BumpDefinitionGeneration(Db& db);

// Whether base id has another count of changes in s's snapshot than changes, the count a statement saw when
// it read the base (a base dropped since counts as changed).
bool BaseChangedSince(Session& s, int64_t id, int64_t changes);
// Stores the control's record (chosenRid > 0: that record number, for fixtures); returns the rid.
int64_t StoreRecord(Session& s, RecordControl& c, int64_t chosenRid);
// Loads record rid of the control's base into the control.
void LoadRecord(Session& s, RecordControl& c, int64_t rid);
// Binds a control to a base in a mode, checking the session's rights.
void BindControl(Session& s, RecordControl& c, std::string_view base, int32_t mode);
// Checks, before a control bound to a base is used, that its user still has the right its mode needs
// (rights read again when a definition or a right changed since); throws ZDB_E_ACCESS otherwise.
void CheckControlRights(Session& s, RecordControl& c);

// Session creation and end (registry).
Session& OpenSession(HomeUse use, int64_t userId, const std::string& user, bool admin, uint32_t appCode,
                     uint32_t flags, bool bindToThread);
void EndSession(Session* s);
// Makes s the calling thread's session for the life of the binding, then restores the thread's own.
class ThreadBinding {
public:
    explicit ThreadBinding(Session* s);
    ~ThreadBinding();

private:
    Session* saved_;
    uint64_t savedEpoch_;
};
void EndAllSessions();
int32_t SessionCount();
// Tells the open sessions of a user that the user's rights changed (or the user is gone); each reads its
// user afresh at its next call (RefreshUser).
void MarkUserChanged(int64_t userId);
void RefreshUser(Session& s);

// The stamps of a base after a change: modified moves past the last index stamp, and the base's count of
// changes moves on.
void TouchBase(Db& db, int64_t baseId);
// A store or deletion of record rid of a base: TouchBase, and the change logged with the count it moved the
// base to (record_changes), so that a statement that read the base before re-checks just that record.
void TouchRecord(Db& db, int64_t baseId, int64_t rid);
// Before a base is deleted: its drop is logged as one change more, and a base made later under its number
// starts its count past every change logged under that number, so that a statement that read the dropped
// base never takes the new base's logged changes for all that changed (zk_changelog.cpp).
void LogBaseDropped(Db& db, int64_t baseId);
void StartChangesOfNewBase(Db& db, int64_t baseId);
// Under the write lock: whether what changed of the bases the statement read since it read them (it did
// change) is only stores and deletions of records of one base, each logged, and few enough to re-check them
// one by one, and the session's current search set (the statement's search) is a FIND set of that base
// (ZDB_CHANGES_RECORDS).
bool OnlyRecordsChanged(Session& s);
// Under the write lock: whether every base the statement read that changed since it read it changed only by
// stores and deletions of records, each logged, and few enough to count them (ZDB_CHANGES_NEW_RECORDS).
bool RecordsAloneChanged(Session& s);
// Under the write lock, after OnlyRecordsChanged: whether a list of changes made from the statement's
// search set (each record found changed once, nothing else) still stands: none of its records changed
// since, and the search's FIND, run again on the records of the base changed since (as ZdbRecheckRecords
// judges them), finds the same records. Kernel code only: the FIND is the text the statement ran.
bool ListStandsRechecked(Session& s, const std::vector<ChangeAction>& actions);
// The thread of changes (ChangeRunner::serve) marks itself: a call of the kernel's API made there is made by
// code other than the kernel's (zk_calls_on_changes_thread counts them; there should be none).
extern thread_local bool tOnChangesThread;
void CountCallOnChangesThread();
// A change of a base's definition or rights: its count of changes moves on, so that a statement that
// read the base before the change reads it again (ZdbBeginChanges).
void CountDefinitionChange(Db& db, int64_t baseId);
// Test hook: hook(argument) runs on a statement's thread in ZdbBeginChanges, after the statement's search
// and before it takes the write lock; nullptr removes it.
void SetBeforeChangesHook(void (*hook)(void*), void* argument);
// Writes the index stamps the home keeps into the write transaction of db, just before it commits.
void WritePendingIndexStamps(Db& db);
// The index stamp of a base kept by the home of db, not written yet; 0: none.
int64_t PendingIndexStamp(Db& db, int64_t baseId);

} // namespace zk

#include "zk_guard.h"

namespace zk {
template <class F> int32_t WithSession(F&& body) noexcept {
    return Guarded([&]() -> int32_t {
        if (tOnChangesThread) CountCallOnChangesThread();
        Session& s = CurrentSession();
        CallLock lock(s);
        if (s.userChanged.load(std::memory_order_relaxed)) RefreshUser(s);
        return body(s);
    });
}
} // namespace zk
