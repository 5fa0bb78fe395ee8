// Helpers of the SELECT tests: statements and other export calls run as the server hands them to the
// engine (request record with rows per block and block number), the session's large-value settings, the
// kernel's order trace, and small readers of the reply document.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "validation_support.h"
#include "zsqlentry.h"

namespace stest {

// The reply of one execsql call.
struct Reply {
    std::string xml;
    int status = 0;
    std::string message;
};

// Runs one export call: function (its name in the record) through entry, with text (NUL counted),
// blockSize rows per block and the 1-based block number.
inline Reply RunExport(const char* function, int (ZSQLEntry::*entry)(), const std::string& text,
                       int blockSize, int block) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    FilterData record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.functionName, function);
    record.text = buffer.data();
    record.textLength = static_cast<int32_t>(buffer.size());
    record.zdb_options = 36;
    record.blockSize = blockSize;
    record.block = block;
    Reply r;
    r.status = ZSQLEntry::RunEntry(&record, entry);
    if (record.data != nullptr) r.xml.assign(record.data, static_cast<size_t>(record.dataLength));
    r.message = record.message;
    std::free(record.data);
    return r;
}

// Runs sql through execsql with blockSize rows per block and the 1-based block number.
inline Reply Exec(const std::string& sql, int blockSize = 0, int block = 1) {
    return RunExport("execsql", &ZSQLEntry::execSql, sql, blockSize, block);
}

// The session's large-value settings ("1" on, nullptr unset).
inline void Settings(const char* selectText, const char* selectBlob) {
    UpdateRCS("SQL_SELECTTEXT", selectText);
    UpdateRCS("SQL_SELECTBLOB", selectBlob);
}

// Every part of s between open and close, in order.
inline std::vector<std::string> All(const std::string& s, const std::string& open, const std::string& close) {
    std::vector<std::string> out;
    for (size_t a = s.find(open); a != std::string::npos; a = s.find(open, a)) {
        a += open.size();
        size_t b = s.find(close, a);
        if (b == std::string::npos) break;
        out.push_back(s.substr(a, b - a));
        a = b + close.size();
    }
    return out;
}

// The Column elements' contents (or "NULL" for a null column, "KEY:<key>" for a fetch key) of each row.
inline std::vector<std::vector<std::string>> Rows(const std::string& xml) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& body : All(xml, "<Row ", "</Row>")) {
        std::vector<std::string> cells;
        for (size_t a = body.find("<Column ID=\""); a != std::string::npos;
             a = body.find("<Column ID=\"", a + 1)) {
            size_t end = body.find("\r\n", a);
            std::string element = body.substr(a, end - a);
            if (element.find(" null=\"true\"") != std::string::npos) {
                cells.push_back("NULL");
            } else if (element.find("fetchKey=\"") != std::string::npos) {
                cells.push_back("KEY:" + vtest::Between(element, "fetchKey=\"", "\""));
            } else {
                size_t open = element.find('>');
                size_t close = element.rfind("</Column>");
                cells.push_back(element.substr(open + 1, close - open - 1));
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

// The rows with every P paragraph mark removed (values only).
inline std::vector<std::vector<std::string>> Values(const std::string& xml) {
    auto rows = Rows(xml);
    for (auto& row : rows)
        for (auto& cell : row) {
            std::string plain;
            for (size_t i = 0; i < cell.size();) {
                if (cell.compare(i, 3, "<P>") == 0) {
                    i += 3;
                } else if (cell.compare(i, 4, "</P>") == 0) {
                    i += 4;
                } else {
                    plain.push_back(cell[i]);
                    ++i;
                }
            }
            cell = plain;
        }
    return rows;
}

inline std::string Attribute(const std::string& xml, const std::string& name) {
    return vtest::Between(xml, " " + name + "=\"", "\"");
}

// The orders traced since Trace().
inline void Trace() {
    zk_trace_orders(1);
}
inline std::vector<std::string> Orders() {
    std::vector<std::string> orders = vtest::TracedOrders();
    zk_trace_orders(0);
    return orders;
}
// The traced orders that start with word.
inline std::vector<std::string> OrdersStarting(const std::string& word) {
    std::vector<std::string> out;
    for (const std::string& o : Orders())
        if (o.rfind(word, 0) == 0) out.push_back(o);
    return out;
}

} // namespace stest
