// What the subselects of a search condition gave, as plain data: execution runs each subselect before the
// condition is translated and keeps here what the translation needs to write it (the values read, the
// number of the search set the text names, the outer records a correlated subselect holds for); the
// translation then only writes text, it runs no search and reads no row.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

class ZSQLSubselect;

// What one subselect predicate gave.
struct ZSQLSubselectValues {
    enum class Form {
        Failed,  // its run failed: the Fault it wrote is the reply, and the translation stops there
        Records, // a correlated subselect: the outer records it holds for (records)
        Value,   // used as one value: that value (value; none for no row or NULL)
        Set,     // x IN over a column of the inner search's set, which the text names (setNo, column)
        Values,  // x IN over an item no set can name (an aggregate): the values read (values)
        Chain,   // x IN over a UNION chain or a SELECT without tables: each member (members)
    };
    // One member of a UNION chain: its set's column, named in the text, or the values read.
    struct Member {
        int setNo = 0;
        std::string column;              // "" when its values stand in the text
        std::vector<std::string> values; // those that are not NULL, in the order read
    };

    Form form = Form::Failed;
    std::vector<long long> records; // ascending, each once
    std::optional<std::string> value;
    int setNo = 0;
    std::string column;
    std::vector<std::string> values; // those that are not NULL, in the order read
    std::vector<Member> members;
    // For IN's NOT: whether a row was read, and whether one of them was NULL (or the empty text, which is
    // stored as NULL). Read only where the NOT needs them.
    bool anyRow = false;
    bool anyNull = false;
};

// What the subselects of one condition gave, each by its predicate.
class ZSQLConditionValues {
public:
    void Put(const ZSQLSubselect* subselect, ZSQLSubselectValues values) {
        entries.emplace_back(subselect, std::move(values));
    }
    // What subselect gave; null when it was not run.
    const ZSQLSubselectValues* Find(const ZSQLSubselect* subselect) const {
        for (const auto& entry : entries)
            if (entry.first == subselect) return &entry.second;
        return nullptr;
    }
    bool Empty() const { return entries.empty(); }

private:
    std::vector<std::pair<const ZSQLSubselect*, ZSQLSubselectValues>> entries;
};
