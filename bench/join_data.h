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

// The statements of join_bench, each read whole.
inline const std::vector<const char*>& Statements() {
    static const std::vector<const char*> statements = {
        ("SELECT D.DNAME FROM EMP E, PRJ P, DPT D WHERE E.DNO <= P.DNO AND E.SAL = D.BUDGET AND D.CODE NOT "
         "LIKE "
         "'%n_'"),
        "SELECT E.CITY, P.HOURS FROM PRJ P INNER JOIN EMP E ON P.DUE >= E.HIRED WHERE NOT (E.BONUS >= -100)",
        "SELECT P.HOURS, D.CITY, D.CITY, D.CODE FROM PRJ P, DPT D WHERE P.DUE = D.OPENED",
        "SELECT E.ID, D.DNAME FROM EMP E LEFT JOIN DPT D ON E.DNO = D.DNO",
        "SELECT \"TYPE\" FROM PRJ P NATURAL JOIN DPT D",
        "SELECT P.PID, E.NAME FROM PRJ P INNER JOIN EMP E ON P.EMPID = E.ID WHERE P.HOURS > 10",
        "SELECT * FROM PRJ",
        "SELECT ID, NAME, SAL FROM EMP ORDER BY NAME, ID",
        "SELECT E.NAME, D.DNAME FROM EMP E, DPT D WHERE E.DNO = D.DNO AND D.CITY = 'Oslo'",
        "SELECT P.PID, D.DNAME FROM PRJ P LEFT JOIN DPT D ON P.DNO = D.DNO WHERE P.HOURS < 5",
        "SELECT E.ID, P.PID FROM EMP E, PRJ P WHERE E.ID = P.EMPID AND E.SAL > 5000 AND P.HOURS = 3",
        "SELECT ID, CITY FROM EMP WHERE SAL > 5500 AND DNO < 20",
        "SELECT D.DNAME FROM EMP E, PRJ P, DPT D WHERE E.DNO <= P.DNO AND E.SAL = D.BUDGET AND D.CODE LIKE "
        "'D1%'",
    };
    return statements;
}

// The tables in PostgreSQL: a CREATE TABLE each and INSERTs of up to 500 rows.
inline std::vector<std::string> PostgresLoad() {
    std::vector<std::string> sql;
    for (const Table& t : Tables()) {
        std::string create = std::string("CREATE TABLE ") + t.name + " (";
        for (size_t k = 0; k < t.columns.size(); ++k) {
            // A keyword as a column name is quoted, as the statements quote it; the others fold alike.
            const std::string name = t.columns[k].name;
            create += (k ? ", " : "") + (name == "TYPE" ? "\"TYPE\"" : name) + " " + t.columns[k].sqlType;
        }
        sql.push_back(create + ")");
        std::string insert;
        for (int i = 1; i <= t.rows; ++i) {
            insert += insert.empty() ? std::string("INSERT INTO ") + t.name + " VALUES (" : ", (";
            for (size_t k = 0; k < t.columns.size(); ++k) {
                const auto v = Value(t, k, i);
                insert += (k ? ", " : "") + (v ? "'" + *v + "'" : std::string("NULL"));
            }
            insert += ")";
            if (i % 500 == 0 || i == t.rows) {
                sql.push_back(insert);
                insert.clear();
            }
        }
    }
    return sql;
}

} // namespace join_data
