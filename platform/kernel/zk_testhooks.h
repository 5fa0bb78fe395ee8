/*
 * zk_testhooks.h - test hooks of the kernel runtime.
 *
 * Tests and benchmarks use these to put the kernel into a known state: a fresh in-memory home, fixtures,
 * a frozen clock, a count of live handles and a trace of the CCL orders the kernel received. Product code
 * never calls them. They return kernel codes (odd success) like the rest of the runtime; zk_last_error
 * gives the text of the calling thread's last failure.
 */
#ifndef ZK_TESTHOOKS_H
#define ZK_TESTHOOKS_H

#include <stdint.h>

#include "zdbsrtl64.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Ends every session of the process and closes the home (in-memory homes vanish). */
ZDB_API int32_t zk_reset(void);

/* zk_reset, then opens a new empty in-memory home whose administrator is admin_user with admin_password.
 * Sessions on any thread share it; its table location (ZARNSQL_BASES) is the temporary directory. Its
 * passwords are hashed at the lowest cost of the hashing method, so that tests log in quickly. */
ZDB_API int32_t zk_open_memory_home(const char* admin_user, const char* admin_password);

/* zk_reset, then opens (creating when needed) the home in directory dir with the given administrator,
 * without reading ZDBS_ADMIN_USER/ZDBS_ADMIN_PASSWORD. */
ZDB_API int32_t zk_open_file_home(const char* dir, const char* admin_user, const char* admin_password);

/* Loads a fixture file (or text) into the open home, as its administrator: bases, fields, rules, users,
 * rights and records. The format is described in tests/fixtures/README.md. */
ZDB_API int32_t zk_load_fixture(const char* path);
ZDB_API int32_t zk_load_fixture_text(const char* text);

/* Adds a user (administrator when admin is not 0) to the open home. */
ZDB_API int32_t zk_add_user(const char* name, const char* password, int32_t admin);

/* Freezes the kernel clock at epoch_ms (milliseconds since 1970, local time applies); 0 unfreezes it. */
ZDB_API void zk_freeze_clock(int64_t epoch_ms);
/* Moves a frozen clock forward. */
ZDB_API void zk_advance_clock(int64_t ms);

/* Live handles of the calling thread's session: record controls, cursors and blocks the caller must
 * release (kernel-owned control records of listings are not counted). -1 without a session. */
ZDB_API int32_t zk_live_handles(void);
/* Number of open sessions in the process. */
ZDB_API int32_t zk_session_count(void);

/* Trace of the CCL orders received by the calling thread's session (ZdbExecuteCcl and the order record
 * path), oldest first. zk_trace_orders(1) starts recording (and clears), 0 stops. zk_trace_order(i)
 * returns order i or NULL; the text stays valid until the trace is cleared or the session ends. */
ZDB_API void zk_trace_orders(int32_t on);
ZDB_API int32_t zk_trace_count(void);
ZDB_API const char* zk_trace_order(int32_t index);
ZDB_API void zk_trace_clear(void);

/* Number of FIND, SELECT and UNION orders of the calling thread's session that were answered with the set
 * of an identical earlier order (the database unchanged since) instead of searching again. -1 without a
 * session. */
ZDB_API int32_t zk_search_reuses(void);

/* Number of times ZdbBaseStatus of the calling thread's session read a base's stamps from the database
 * (it keeps the last ones read while the database cannot have changed). -1 without a session. */
ZDB_API int64_t zk_base_row_reads(void);

/* Record parts of the open home whose packed row (all items of a record part in one row, which rows of
 * searches are read from) differs from their items or is missing; -1 without a session. */
ZDB_API int32_t zk_packed_mismatches(void);

/* Runs call(argument) the way an extension call runs: inside one transaction of the calling thread's
 * session, committed when call answers an odd code and rolled back otherwise (tests run the engine's
 * entry points linked into them this way). Answers call's code, or the code of a commit that failed. */
ZDB_API int32_t zk_run_statement(int32_t (*call)(void* argument), void* argument);

/* Calls hook(argument) when a statement (an extension call, zk_run_statement) is about to make its first
 * change, before that change begins; once per statement. It runs on the statement's thread, or on the thread
 * that makes the list of changes the statement handed over (ZdbApplyChanges), bound to the statement's
 * session (zk_session_number). NULL removes it. Tests hold one statement there while another runs. */
ZDB_API void zk_hold_first_change(void (*hook)(void* argument), void* argument);

/* Calls hook(argument) on the thread of a statement when it has read what it is to change (the records of
 * its search, its SELECT, its subselects, rights) and is about to take the write lock (ZdbBeginChanges),
 * before it takes it; each time it asks for the lock (ZdbApplyChanges, ZdbBeginChanges), but not again when
 * it takes it back at once after ZdbApplyChanges refused its list. NULL removes it. Tests hold a searching
 * statement there while others run. */
ZDB_API void zk_hold_before_changes(void (*hook)(void* argument), void* argument);

/* Records judged by the re-checks of overtaken statements (ZdbRecheckRecords) in this process so far. */
ZDB_API int64_t zk_rechecked_records(void);

/* Writers of the open home's sessions in this process that wait for their turn to write. */
ZDB_API int32_t zk_writers_waiting(void);
/* 1 when a writer of another process waits for its turn to write the open file home, else 0. */
ZDB_API int32_t zk_processes_waiting(void);

/* The number of the calling thread's kernel session (0: none); a thread bound to another session for a
 * while (the one that makes handed-over changes) answers that session's. */
ZDB_API uint64_t zk_session_number(void);

/* Statements whose lists of changes were handed over and made on the home's thread of changes
 * (ZdbApplyChanges) in this process so far (0 without a home). */
ZDB_API int64_t zk_changes_handed_over(void);

/* Calls of the kernel's API made on a thread of changes of any home in this process so far: code other than
 * the kernel's running there (the engine's, say). The kernel makes the lists it is handed itself, so this
 * stays 0. */
ZDB_API int64_t zk_calls_on_changes_thread(void);

/* Statements handed over to the home's thread of changes that it has taken into a batch in this process so
 * far, and (queued) those handed over that wait to be taken now: tests see a statement handed over, and
 * which batch it can be in, without guessing (0 without a home). */
ZDB_API int64_t zk_changes_taken(int32_t* queued);

/* hook(argument) runs when a file home's own connections close after its last session (on the thread that
 * closes them), holding the lock by which they open and close, after it found that no session uses the
 * home and before it closes them: a session that begins meanwhile waits for them to close and opens them
 * again. NULL removes it. */
ZDB_API void zk_hold_home_close(void (*hook)(void* argument), void* argument);

/* Sets how long, in ms, a file home's own connections stay open after its last session ended (the kernel's
 * own is 1000 ms; 0 closes them on the thread that ends the last session), for the homes of the process;
 * a negative ms restores it. */
ZDB_API void zk_set_home_linger(int32_t ms);

/* The sessions that use the open home now, those beginning and ending counted (0 without a home). */
ZDB_API int32_t zk_home_sessions(void);

/* Write and read transactions committed in the process so far (every session, every home). */
ZDB_API int64_t zk_commit_count(void);

/* Syncs of the write-ahead log that the sessions of file homes asked for in the process so far. */
ZDB_API int64_t zk_log_syncs(void);

/* Copies of the write-ahead log into the database that commits of file homes began in the process so far. */
ZDB_API int64_t zk_log_copies(void);

/* Sets the log's length in pages from which a copy of it into the database also starts it again from its
 * beginning, for the homes of the process (the kernel's own is 16000 pages, about 64 MB); 0 restores it. */
ZDB_API void zk_set_log_restart(int32_t pages);

/* Sets how long, in ms, a read waits at a home's closed gate of reads before the gate opens without starting
 * the log again (the kernel's own is 1000 ms), for the homes of the process; 0 restores it. */
ZDB_API void zk_set_read_gate_wait(int32_t ms);

/* The next count syncs of a file home's write-ahead log fail with an I/O error (as a disk that cannot write
 * makes them), without syncing; 0 ends it. */
ZDB_API void zk_fail_log_syncs(int32_t count);

/* The starts of the log from its beginning made for the current session's home through its gate of reads
 * (each once no statement of the process read the log), and in gave_up the closings of the gate that gave
 * up before the reads under way ended. */
ZDB_API int64_t zk_log_restarts(int64_t* gave_up);

/* Looks at a settings file (conf/zdbs.conf, /etc/ZARNrcs: a stat or a read) the kernel made in the process
 * so far. */
ZDB_API int64_t zk_settings_file_looks(void);

/* Turns the writers of the open home's sessions in this process took so far (0 without a home); *held_ns
 * (when not NULL) gets the nanoseconds they held them in all: the time other writers had to wait. */
ZDB_API int64_t zk_writer_turns(int64_t* held_ns);

/* Text of the calling thread's last failure ("" when none). */
ZDB_API const char* zk_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* ZK_TESTHOOKS_H */
