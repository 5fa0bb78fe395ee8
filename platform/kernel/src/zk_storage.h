// The kernel's thin layer over SQLite: one connection (Db) with its prepared statements kept for reuse,
// statements (Stmt) with typed binds and columns, and transactions (Tx) that roll back unless committed.
// SQLite failures become KernelError: ZDB_E_BUSY when another writer held the database past the busy
// time-out, ZDB_E_STORAGE otherwise, with SQLite's text as detail.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zk {

[[noreturn]] void ThrowSqlite(sqlite3* db, int rc, const char* what);

class Stmt {
public:
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    Stmt& bind(int i, int64_t v);
    Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
    Stmt& bind(int i, double v);
    Stmt& bindText(int i, std::string_view v);
    Stmt& bindBlob(int i, const void* data, size_t n);
    Stmt& bindNull(int i);
    // Steps once: true when a row is available.
    bool step();
    // Runs to completion (for statements without rows).
    void run();
    void reset();
    int64_t int64(int col) const { return sqlite3_column_int64(s_, col); }
    double real(int col) const { return sqlite3_column_double(s_, col); }
    bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
    std::string_view text(int col) const;
    std::string_view blob(int col) const;
    sqlite3_stmt* raw() const { return s_; }

private:
    sqlite3_stmt* s_;
};

// A statement borrowed from the connection's cache; it is reset when the borrow ends.
class Query {
public:
    Query(sqlite3*, sqlite3_stmt* s) : stmt_(s) {}
    ~Query() {
        sqlite3_reset(stmt_.raw());
        sqlite3_clear_bindings(stmt_.raw());
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Stmt* operator->() { return &stmt_; }
    Stmt& operator*() { return stmt_; }

private:
    Stmt stmt_;
};

class Db {
public:
    // Opens path (a file or an SQLite URI) and sets the connection up for the kernel.
    Db(const std::string& path, int busyTimeoutMs, bool create);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    Query query(const char* sql);
    void exec(const char* sql);
    int64_t changes() const { return sqlite3_changes64(db_); }
    sqlite3* raw() const { return db_; }
    bool inTransaction() const { return !sqlite3_get_autocommit(db_); }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

// A transaction: write transactions take the write lock at once (BEGIN IMMEDIATE), so that a writer
// waits for another at its start rather than failing half-way. Nested use joins the outer transaction.
class Tx {
public:
    Tx(Db& db, bool write);
    ~Tx();
    void commit();

private:
    Db& db_;
    bool owner_ = false;
    bool done_ = false;
};

} // namespace zk
