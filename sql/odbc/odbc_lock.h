// odbc_lock.h - the lock that serialises all work on a connection and on its statements and descriptors.
// A connection's lock state is shared (std::shared_ptr) between the connection and every guard that waits
// for it, so a thread that waits while another frees the connection wakes up on a live lock and learns
// that the handle is gone instead of touching freed memory. The lock is re-entrant for the thread that
// holds it: an entry point that calls another entry point's implementation takes it again. An
// environment has a lock of its own for the few calls on it.
#ifndef ODBC_LOCK_H
#define ODBC_LOCK_H

#include <atomic>
#include <memory>
#include <mutex>

struct OdbcEnvironment;
struct OdbcConnection;
struct OdbcStatement;
struct OdbcDescriptor;

struct OdbcLockState {
    std::recursive_timed_mutex mutex;
    std::atomic<int> usable{1};  // 0 once the connection is being freed
    std::atomic<int> waiting{0}; // threads blocked in acquire; lets tests see a call wait its turn
};

// The guard an entry point keeps on its stack.
class ZSqlLock {
public:
    explicit ZSqlLock(std::shared_ptr<OdbcLockState> state = nullptr);
    explicit ZSqlLock(const OdbcEnvironment* environment);
    explicit ZSqlLock(const OdbcConnection* connection);
    explicit ZSqlLock(const OdbcStatement* statement);
    explicit ZSqlLock(const OdbcDescriptor* descriptor);
    ZSqlLock(const ZSqlLock&) = delete;
    ZSqlLock& operator=(const ZSqlLock&) = delete;
    virtual ~ZSqlLock();

    // False when the lock is unknown, no longer usable or already held by this guard. With wait, blocks
    // until the lock is taken; without, gives up after timeoutMs milliseconds.
    bool acquire(bool wait, int timeoutMs);
    // Leaves the lock when this guard holds it.
    void release();
    bool known() const { return m_state != nullptr; }
    bool held() const { return m_held; }
    OdbcLockState* state() const { return m_state.get(); }

private:
    std::shared_ptr<OdbcLockState> m_state;
    bool m_held = false;
};

#endif // ODBC_LOCK_H
