// ZSqlLock: taking and leaving a connection's (or an environment's) lock.
#include "odbc_lock.h"

#include "odbc_handles.h"

#include <chrono>

ZSqlLock::ZSqlLock(std::shared_ptr<OdbcLockState> state) : m_state(std::move(state)) {}
ZSqlLock::ZSqlLock(const OdbcEnvironment* e) : m_state(e ? e->lock : nullptr) {}
ZSqlLock::ZSqlLock(const OdbcConnection* c) : m_state(c ? c->lock : nullptr) {}
// A statement or descriptor shares its connection's lock; a null handle leaves the lock unknown.
ZSqlLock::ZSqlLock(const OdbcStatement* s) : ZSqlLock(s ? s->connection : nullptr) {}
ZSqlLock::ZSqlLock(const OdbcDescriptor* d) : ZSqlLock(d ? d->connection : nullptr) {}

ZSqlLock::~ZSqlLock() {
    release();
}

bool ZSqlLock::acquire(bool wait, int timeoutMs) {
    // Checked before any try: a guard never takes the recursive mutex twice, so one release leaves
    // it.
    if (!m_state || m_held || m_state->usable.load() == 0) return false;
    if (m_state->mutex.try_lock()) {
        m_held = true;
    } else if (wait) {
        m_state->waiting.fetch_add(1);
        m_state->mutex.lock();
        m_state->waiting.fetch_sub(1);
        m_held = true;
    } else if (timeoutMs > 0) {
        m_state->waiting.fetch_add(1);
        m_held = m_state->mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
        m_state->waiting.fetch_sub(1);
    }
    return m_held;
}

void ZSqlLock::release() {
    if (!m_held) return;
    // Cleared first, so the destructor after an explicit release unlocks nothing.
    m_held = false;
    m_state->mutex.unlock();
}
