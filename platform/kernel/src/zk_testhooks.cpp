// The test hooks of zk_testhooks.h: a known kernel state for tests and benchmarks.
#include "zk_testhooks.h"

#include "zk_kernel.h"
#include "zk_packed.h"
#include "zk_vfs.h"

namespace zk {
int32_t LoadFixture(const std::string& text);
int32_t LoadFixtureFile(const std::string& path);
} // namespace zk

using namespace zk;

// Closes the open home, if any, and always reports ZDB_DONE.
extern "C" ZDB_API int32_t zk_reset(void) {
    return Guarded([&]() -> int32_t {
        CloseHome(true);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t zk_open_memory_home(const char* admin_user, const char* admin_password) {
    return Guarded([&]() -> int32_t {
        if (!admin_user || !admin_password) Throw(ZDB_E_NULL);
        // Any home that is already open is closed first, so each call starts from a new in-memory
        // home with this admin.
        CloseHome(true);
        OpenMemoryHome(admin_user, admin_password);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t zk_open_file_home(const char* dir, const char* admin_user,
                                             const char* admin_password) {
    return Guarded([&]() -> int32_t {
        if (!dir || !admin_user || !admin_password) Throw(ZDB_E_NULL);
        CloseHome(true);
        // OpenHome takes the admin name and password as string pointers, so the C strings are
        // copied into locals that live through the call.
        std::string user = admin_user, password = admin_password;
        bool created = false;
        OpenHome(dir, true, &user, &password, &created);
        // OpenHome sets created when it made the home, which turns into ZDB_DONE_NEW. Otherwise
        // the result is ZDB_DONE.
        return created ? ZDB_DONE_NEW : ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t zk_load_fixture(const char* path) {
    // These checks run outside Guarded, so a null argument is reported with Fail rather than
    // Throw.
    if (!path) return Fail(ZDB_E_NULL);
    return LoadFixtureFile(path);
}

extern "C" ZDB_API int32_t zk_load_fixture_text(const char* text) {
    if (!text) return Fail(ZDB_E_NULL);
    return LoadFixture(text);
}

extern "C" ZDB_API int32_t zk_add_user(const char* name, const char* password, int32_t admin) {
    if (!name || !password) return Fail(ZDB_E_NULL);
    // The user is added as a one-line fixture. For example, name "ann", password "pw" and admin 1
    // give "user ann pw admin\n", and admin 0 drops the word admin.
    std::string fixture = std::string("user ") + name + " " + password + (admin ? " admin\n" : "\n");
    // A blank in either value would split the fixture line into more words. For example, name "a
    // b" would give "user a b pw", which shifts the fields, so such values are refused with
    // ZDB_E_NAME.
    if (std::string(name).find_first_of(" \t\n") != std::string::npos ||
        std::string(password).find_first_of(" \t\n") != std::string::npos)
        return Fail(ZDB_E_NAME, "blanks in a test user's name or password");
    return LoadFixture(fixture);
}

extern "C" ZDB_API void zk_freeze_clock(int64_t epoch_ms) {
    FreezeClock(epoch_ms);
}
extern "C" ZDB_API void zk_advance_clock(int64_t ms) {
    AdvanceClock(ms);
}

extern "C" ZDB_API int32_t zk_live_handles(void) {
    Session* s = CurrentSessionOrNull();
    if (!s) return -1;
    CallLock lock(*s);
    // The count is the session's cursors and blocks plus each control whose listing flag is false.
    // Listing controls are not counted, and the result is -1 when the thread has no session.
    size_t n = s->cursors.size() + s->blocks.size();
    for (const auto& [h, c] : s->controls)
        if (!c->listing) ++n;
    return static_cast<int32_t>(n);
}

extern "C" ZDB_API int32_t zk_packed_mismatches(void) {
    Session* s = CurrentSessionOrNull();
    if (!s) return -1;
    return Guarded([&]() -> int32_t {
        CallLock lock(*s);
        // The transaction is held while CheckPacked walks the session's database, and it ends when
        // the lambda returns.
        Tx tx(*s->db, false);
        return static_cast<int32_t>(CheckPacked(*s->db));
    });
}

extern "C" ZDB_API int32_t zk_session_count(void) {
    return SessionCount();
}

extern "C" ZDB_API void zk_trace_orders(int32_t on) {
    if (Session* s = CurrentSessionOrNull()) {
        // Turning tracing on drops entries from earlier runs. Turning it off keeps them, so
        // zk_trace_count and zk_trace_order can still read them.
        s->trace = on != 0;
        if (on) s->traced.clear();
    }
}

extern "C" ZDB_API int32_t zk_trace_count(void) {
    Session* s = CurrentSessionOrNull();
    return s ? static_cast<int32_t>(s->traced.size()) : 0;
}

extern "C" ZDB_API const char* zk_trace_order(int32_t index) {
    Session* s = CurrentSessionOrNull();
    // A missing session or an index outside 0 to count-1 gives nullptr, never an out-of-range
    // read.
    if (!s || index < 0 || static_cast<size_t>(index) >= s->traced.size()) return nullptr;
    return s->traced[static_cast<size_t>(index)]->c_str();
}

extern "C" ZDB_API void zk_trace_clear(void) {
    if (Session* s = CurrentSessionOrNull()) s->traced.clear();
}

extern "C" ZDB_API int32_t zk_run_statement(int32_t (*call)(void* argument), void* argument) {
    Session* s = CurrentSessionOrNull();
    // The callback is checked before the session, so a null call reports ZDB_E_NULL even when the
    // thread has no session.
    if (!call) return Fail(ZDB_E_NULL, "call");
    if (!s) return Fail(ZDB_E_NO_SESSION);
    StatementScope scope(*s);
    const int32_t result = call(argument);
    // The low bit of the callback's result picks the outcome: odd ends the statement with true and
    // even with false. For example, 1 passes true and 0 passes false.
    const int32_t committed = scope.end((result & 1) != 0);
    // If ending the statement returns an even code, that code replaces the callback's result. For
    // example, callback 3 with end 2 returns 2.
    return (committed & 1) ? result : committed;
}

extern "C" ZDB_API void zk_hold_first_change(void (*hook)(void* argument), void* argument) {
    Db::SetFirstChangeHook(hook, argument);
}

extern "C" ZDB_API void zk_hold_before_changes(void (*hook)(void* argument), void* argument) {
    SetBeforeChangesHook(hook, argument);
}

extern "C" ZDB_API void zk_hold_home_close(void (*hook)(void* argument), void* argument) {
    SetHomeCloseHook(hook, argument);
}

extern "C" ZDB_API void zk_set_home_linger(int32_t ms) {
    SetHomeLinger(ms);
}

extern "C" ZDB_API int32_t zk_home_sessions(void) {
    std::shared_ptr<Home> home = CurrentHome();
    return home ? HomeSessions(*home) : 0;
}

extern "C" ZDB_API int32_t zk_writers_waiting(void) {
    std::shared_ptr<Home> home = CurrentHome();
    return home ? static_cast<int32_t>(home->writers.waiting()) : 0;
}

extern "C" ZDB_API int32_t zk_processes_waiting(void) {
    std::shared_ptr<Home> home = CurrentHome();
    // This returns 1 only when a home exists, has a process turn, and that turn reports others
    // waiting. In every other case it returns 0.
    return home && home->processTurn && home->processTurn->othersWaiting() ? 1 : 0;
}

extern "C" ZDB_API uint64_t zk_session_number(void) {
    const Session* s = CurrentSessionOrNull();
    return s ? s->id : 0;
}

// The thread of changes runs while a session uses the home (OpenHomeLinks).
extern "C" ZDB_API int64_t zk_changes_handed_over(void) {
    std::shared_ptr<Home> home = CurrentHome();
    // Memory homes and a missing home report 0. The runner is read under linksMutex, and a home
    // with no runner also reports 0.
    if (!home || home->memory) return 0;
    std::lock_guard<std::mutex> lock(home->linksMutex);
    return home->runner ? static_cast<int64_t>(home->runner->ran()) : 0;
}

extern "C" ZDB_API int64_t zk_changes_taken(int32_t* queued) {
    std::shared_ptr<Home> home = CurrentHome();
    size_t waiting = 0;
    uint64_t taken = 0;
    if (home && !home->memory) {
        std::lock_guard<std::mutex> lock(home->linksMutex);
        // taken also fills waiting, which stays 0 for a memory home, a missing home or a home with
        // no runner.
        if (home->runner) taken = home->runner->taken(waiting);
    }
    if (queued) *queued = static_cast<int32_t>(waiting);
    return static_cast<int64_t>(taken);
}

extern "C" ZDB_API int64_t zk_commit_count(void) {
    return static_cast<int64_t>(CommitCount());
}

extern "C" ZDB_API int64_t zk_log_syncs(void) {
    return static_cast<int64_t>(LogSyncCount());
}

extern "C" ZDB_API int64_t zk_log_copies(void) {
    return static_cast<int64_t>(LogCopyCount());
}

extern "C" ZDB_API void zk_set_log_restart(int32_t pages) {
    SetLogRestartFrames(pages);
}

extern "C" ZDB_API void zk_set_read_gate_wait(int32_t ms) {
    SetReadGateWait(ms);
}

extern "C" ZDB_API void zk_fail_log_syncs(int32_t count) {
    FailLogSyncs(count);
}

extern "C" ZDB_API int64_t zk_log_restarts(int64_t* gave_up) {
    std::shared_ptr<Home> home = CurrentHome();
    // gave_up may be null. Without a home, both it and the result are 0.
    if (gave_up) *gave_up = home ? static_cast<int64_t>(home->readGate.gaveUp()) : 0;
    return home ? static_cast<int64_t>(home->readGate.restarts()) : 0;
}

extern "C" ZDB_API int64_t zk_settings_file_looks(void) {
    return SettingsFileLooks();
}

extern "C" ZDB_API int64_t zk_writer_turns(int64_t* held_ns) {
    uint64_t turns = 0, ns = 0;
    // held fills the turn count and the nanoseconds held, and both stay 0 when there is no home.
    if (std::shared_ptr<Home> home = CurrentHome()) home->writers.held(turns, ns);
    if (held_ns) *held_ns = static_cast<int64_t>(ns);
    return static_cast<int64_t>(turns);
}

extern "C" ZDB_API const char* zk_last_error(void) {
    return LastText().c_str();
}
