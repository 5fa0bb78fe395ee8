// Direct access to a file home's database for the tests that look at what the kernel stored, or that make a
// home look as an older kernel left it: run statements, and read the first row of a query as texts.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace zktest {

inline std::string HomeDbPath(const std::string& home) {
    return home + "/data/kernel.db";
}

// Runs sql (one or more statements) on the home's database while no kernel has it open.
inline void HomeExec(const std::string& home, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(HomeDbPath(home).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The first row of a query, each column as text ("NULL" for NULL); empty when there is no row.
inline std::vector<std::string> HomeRow(const std::string& home, const char* sql) {
    std::vector<std::string> row;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(HomeDbPath(home).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << HomeDbPath(home);
        sqlite3_close(db);
        return row;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    } else if (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* text = sqlite3_column_text(st, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return row;
}

} // namespace zktest
