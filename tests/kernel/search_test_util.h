// Helpers of the search tests: the fixture bases they search, run an order, list the records of a search
// set, and print the rows of a set from the item arrays of ZdbGetRows in a compact form:
//   rows are separated by " / ", groups (one per FIELD entry) by "|", the items of a group by ";";
//   an empty value prints as "-", a reference as "@" and its text, an item of a deleted record as "x".
#pragma once

#include <string>
#include <vector>

#include "kernel_test_util.h"

namespace zktest {

inline int32_t Ccl(const std::string& order, uint32_t* value = nullptr) {
    uint32_t v = 0;
    int32_t rc = ZdbExecuteCcl(order.c_str(), value ? value : &v);
    return rc;
}

// The search set the last order made.
inline int32_t CurrentSet() {
    int32_t set = 0, records = 0, value = 0, length = 0;
    const char* text = nullptr;
    if (!Odd(ZdbSearchResult(&set, &records, &value, &text, &length))) return 0;
    return set;
}

// The record numbers of the hits of a set, through ZdbGetRecordInSearchRis; with parts, each record is
// followed by its hit parts in brackets, as "12[2,3]".
inline std::string Records(int32_t set = 0, bool parts = false) {
    std::string out;
    ZdbHandle control = 0;
    if (!Odd(ZdbCreateRecordControl(&control))) return "<no control>";
    for (int32_t i = 1;; ++i) {
        int32_t s = set, rid = 0;
        char base[ZDB_BASE_BUFFER] = {};
        int32_t rc = ZdbGetRecordInSearchRis(control, &s, i, &rid, base);
        if (rc == ZDB_NO_MORE) break;
        if (!Odd(rc)) {
            out += "<rc " + std::to_string(rc) + ">";
            break;
        }
        if (!out.empty()) out += ",";
        out += std::to_string(rid);
        if (parts) {
            int32_t hits = 0, count = 0, last = 0;
            ZdbHitParts(control, &hits, &count, &last);
            out += "[";
            for (int32_t h = 1; h <= hits; ++h) {
                int32_t part = 0;
                ZdbGetHitPart(control, h, &part);
                out += (h > 1 ? "," : "") + std::to_string(part);
            }
            out += "]";
        }
    }
    ZdbDeleteRecordControl(&control);
    return out;
}

// Prints the items of one ZdbGetRows answer.
inline std::string PrintItems(const int32_t* items, const char* data) {
    std::string out;
    size_t offset = 0;
    int32_t n = items[0];
    bool firstGroup = true;
    for (int32_t k = 0; k < n; ++k) {
        int32_t length = items[2 + 2 * k], flags = items[3 + 2 * k];
        if (flags & ZDB_ITEM_GROUP) {
            if (!firstGroup) out += "|";
            firstGroup = false;
        } else {
            out += ";";
        }
        if (flags & ZDB_ITEM_DELETED) out += "x";
        if (flags & ZDB_ITEM_NULL) {
            out += "-";
        } else if (flags & ZDB_ITEM_VALUE) {
            if (flags & ZDB_ITEM_REFERENCE) out += "@";
            out.append(data + offset, static_cast<size_t>(length));
        }
        offset += static_cast<size_t>(length);
        if (flags & ZDB_ITEM_SEPARATOR) ++offset;
    }
    return out;
}

// Every row of a set, read one row per call as the engine reads them; "<rc N>" marks a failing row.
inline std::string Rows(int32_t set = 0) {
    int32_t s = set, records = 0;
    if (!Odd(ZdbGetSearch(&s, &records, nullptr))) return "<no set>";
    std::string out;
    for (int32_t r = 1; r <= records; ++r) {
        int32_t* items = nullptr;
        char* data = nullptr;
        int32_t rc = ZdbGetRows(s, r, 1, &items, &data);
        if (r > 1) out += " / ";
        if (!Odd(rc)) {
            out += "<rc " + std::to_string(rc) + ">";
            continue;
        }
        out += PrintItems(items, data);
        ZdbDeallocate(items);
        ZdbDeallocate(data);
    }
    return out;
}

// Runs order and prints the rows of its set, or "<rc N>" when the order fails.
inline std::string Select(const std::string& order) {
    int32_t rc = Ccl(order);
    if (!Odd(rc)) return "<rc " + std::to_string(rc) + ">";
    return Rows(CurrentSet());
}

// Runs FIND order over base and lists its records, or "<rc N>".
inline std::string Find(const std::string& base, const std::string& expr, bool parts = false) {
    int32_t rc = Ccl("BASE " + base);
    if (!Odd(rc)) return "<rc " + std::to_string(rc) + ">";
    rc = Ccl("FIND " + expr);
    if (!Odd(rc)) return "<rc " + std::to_string(rc) + ">";
    return Records(0, parts);
}

// A kernel test with the fixture bases every search test searches: T1, AUTHORS, BOOKS and P1.
class SearchTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        Load("t1.fixture");
        Load("books.fixture");
        Load("p1.fixture");
    }
};

} // namespace zktest
