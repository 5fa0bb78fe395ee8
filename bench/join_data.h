// join_data.h - the rows of join_bench: the tables EMP (2000 rows), DPT (100) and PRJ (3000), the same for
// every server and for PostgreSQL. Every value is a function of its row number, so that a home maker and
// the PostgreSQL loader write the same rows without sharing anything else.
//
// The values are chosen for the statements of join_bench: every department code ends in "n" and one
// character (so CODE NOT LIKE '%n_' holds for none), every bonus is 0 or more (so NOT (BONUS >= -100)
// holds for none), PRJ.DUE and DPT.OPENED lie in the same four weeks, some employees have no department
// and some projects name an employee that does not exist.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace join_data {

constexpr int kEmp = 2000, kDpt = 100, kPrj = 3000;

struct Column {
    const char* name;
    const char* kernelType; // the field's type in a kernel home
    const char* sqlType;    // the column's type in PostgreSQL
};

struct Table {
    const char* name;
    int rows;
    std::vector<Column> columns;
};

inline const std::vector<Table>& Tables() {
    static const std::vector<Table> tables = {
        {"EMP",
         kEmp,
         {{"ID", "PHRASE", "VARCHAR(10) PRIMARY KEY"},
          {"NAME", "PHRASE", "VARCHAR(40)"},
          {"DNO", "INTEGER", "INTEGER"},
          {"CITY", "PHRASE", "VARCHAR(20)"},
          {"SAL", "NUMBER", "NUMERIC(10,2)"},
          {"BONUS", "NUMBER", "NUMERIC(10,2)"},
          {"HIRED", "DATE", "DATE"}}},
        {"DPT",
         kDpt,
         {{"CODE", "PHRASE", "VARCHAR(10) PRIMARY KEY"},
          {"DNO", "INTEGER", "INTEGER"},
          {"DNAME", "PHRASE", "VARCHAR(40)"},
          {"CITY", "PHRASE", "VARCHAR(20)"},
          {"BUDGET", "NUMBER", "NUMERIC(10,2)"},
          {"OPENED", "DATE", "DATE"},
          {"TYPE", "PHRASE", "VARCHAR(10)"}}},
        {"PRJ",
         kPrj,
         {{"PID", "PHRASE", "VARCHAR(10) PRIMARY KEY"},
          {"DNO", "INTEGER", "INTEGER"},
          {"EMPID", "PHRASE", "VARCHAR(10)"},
          {"HOURS", "INTEGER", "INTEGER"},
          {"RATE", "NUMBER", "NUMERIC(10,2)"},
          {"TYPE", "PHRASE", "VARCHAR(10)"},
          {"DUE", "DATE", "DATE"}}},
    };
    return tables;
}

inline std::string Date(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// The value of column c of row i (1-based) of table t as text; nullopt for NULL.
inline std::optional<std::string> Value(const Table& t, size_t c, int i) {
    static const char* const kCities[] = {"Oslo", "Bergen", "Paris", "Rome", "Lima", "Kyiv", "Turku"};
    static const char* const kTypes[] = {"fix", "build", "run", "plan", "test"};
    const std::string table = t.name, column = t.columns[c].name;
    auto number = [](long v) { return std::to_string(v); };
    if (table == "EMP") {
        if (column == "ID") return "E" + number(i);
        if (column == "NAME") return "Name " + number(i * 7919L % kEmp);
        if (column == "DNO") return number(i % 110 + 1); // 96 to 110 have no department
        if (column == "CITY") return std::string(kCities[i % 7]);
        if (column == "SAL") return number(1000 + (i * 37L % 500) * 10);
        if (column == "BONUS")
            return i % 13 == 0 ? std::nullopt : std::optional<std::string>(number(i * 11L % 900));
        if (column == "HIRED") return Date(2010 + i % 12, 1 + i % 12, 1 + i % 28);
    } else if (table == "DPT") {
        if (column == "CODE") return "D" + number(i) + "n" + number(i % 10);
        if (column == "DNO") return number(i <= 90 ? i : i - 50); // 41 to 50 twice
        if (column == "DNAME") return "Dept " + number(i);
        if (column == "CITY") return std::string(kCities[i % 7]);
        if (column == "BUDGET") return number(1000 + (i * 13L % 500) * 10);
        if (column == "OPENED") return Date(2024, 1, 1 + i % 28);
        if (column == "TYPE") return std::string(kTypes[i % 5]);
    } else if (table == "PRJ") {
        if (column == "PID") return "P" + number(i);
        if (column == "DNO") return number(i % 100 + 1);
        if (column == "EMPID") return "E" + number(i * 3L % 2600 + 1); // above E2000: nobody
        if (column == "HOURS") return number(i % 20);
        if (column == "RATE") return number(10 + i % 40);
        if (column == "TYPE") return std::string(kTypes[i % 3]);
        if (column == "DUE") return Date(2024, 1, 1 + i % 28);
    }
    return std::nullopt;
}

} // namespace join_data
