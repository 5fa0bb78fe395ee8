// The subselects of a search condition, run before the condition is translated, and the search of a
// condition over one table (see zsqlcondition.h).
//
// Every subselect runs as a nested search of its own, at the moment the condition is made ready: in a
// SELECT right before its order is built, in UPDATE, DELETE and SET OBJECT at each read of the change path
// (on the statement's snapshot, or again under the write lock when the re-check asks for it). What it gave
// is handed to the translation as plain data (ZSQLSubselectValues):
// - used as one value (x op (SELECT ...)): the one value of its first column, or none for no row or NULL;
//   a second row is refused ("A subselect used as one value gives more than one row.");
// - x IN (SELECT y ...) over a column: the number of its search set, which the text names, so the kernel
//   compares with every value of the set; for NOT IN also whether it gave a row and whether a NULL;
// - x IN over anything else (an aggregate): the values read;
// - a UNION chain, or a SELECT without tables: each member over tables runs as a search of its own, a
//   member without tables gives its row of constants; used as one value the members' rows are combined as
//   the chain says and must be at most one;
// - a correlated subselect: the record numbers of the outer rows it holds for, read from the SELECT that
//   validation built for it, each once; used as one value, its second SELECT first tells an outer row with
//   several inner rows, which is refused as above.
// The order is the translation's (ZSQLConditionSubselects), and the refusals here keep the source and
// context of the condition's translation, so a statement answers as when each subselect ran where the
// translation met it: a refusal the translation writes before a failed subselect is still the answer.
#include "zsqlcondition.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "zarnfieldinfo.h"
#include "zsqlccltext.h"
#include "zsqlexecselect.h"
#include "zsqlfaultcodes.h"
#include "zsqlfaults.h"
#include "zsqlnestedresult.h"
#include "zsqlnodes.h"
#include "zsqlsubselectvalues.h"
#include "zsqltranslate.h"

namespace {

constexpr const char* kSource = zsqlfaults::kTranslate;
constexpr char kCatalogText[] = "A subselect over the catalog or without tables cannot be part of a search.";

using Form = ZSQLSubselectValues::Form;

// Writes the Fault of a subselect the condition cannot hold; false.
bool Refuse(ZSQLFilter* filter, int code, const char* text) {
    filter->SetStatus(0);
    filter->Reply().WriteFault(code, text, -1, kSource, "translation");
    return false;
}

bool IsCatalog(ZSQLStmtSelect* select) {
    return select->GetTableCount() == 1 && strcasecmp(select->GetTable(0)->GetQualifierPtr(), "ZDBS") == 0;
}

// A UNION chain or a SELECT without tables: answered member by member.
bool IsChain(ZSQLStmtSelect* inner) {
    return inner != nullptr && (inner->UnionDepth() >= 1 || inner->GetTableCount() == 0);
}

// NULL, or the empty text, which is stored as NULL.
bool IsNullValue(ZSQLScalar* value) {
    return value == nullptr || value->IsNull() || value->GetTextPtr()[0] == '\0';
}

// Runs select as a nested search, whose set is then the kernel's current one; false after a Fault.
bool RunNested(ZSQLFilter* filter, ZSQLStmtSelect* select) {
    CStringBuffer setText(64);
    if (!ZSQLSelectExecution(*filter).ExecuteSelect(select, 0, &setText, nullptr, true)) {
        filter->SetStatus(0);
        return false;
    }
    return true;
}

// The values of the first column of a subselect's rows, read from its search set. Reads at most limit
// rows when limit is above 0.
struct InnerValues {
    std::vector<std::string> values; // the values that are not NULL
    int rows = 0;
    bool anyNull = false;
};
InnerValues ReadInnerValues(ZSQLFilter* filter, ZSQLStmtSelect* inner, int setNo, int limit) {
    InnerValues read;
    ZSQLResultSet rows(filter, inner, setNo);
    while ((limit <= 0 || read.rows < limit) && rows.Next()) {
        read.rows++;
        ZSQLScalar* value = rows.GetValue(0);
        if (IsNullValue(value))
            read.anyNull = true;
        else
            read.values.emplace_back(value->GetTextPtr());
    }
    return read;
}

// Whether a subselect's set has a row, and a NULL among them: all NOT IN asks of it. Reads up to the first
// NULL.
void ReadRowsForNot(ZSQLFilter* filter, ZSQLStmtSelect* inner, int setNo, ZSQLSubselectValues& found) {
    ZSQLResultSet rows(filter, inner, setNo);
    while (rows.Next()) {
        found.anyRow = true;
        if (IsNullValue(rows.GetValue(0))) {
            found.anyNull = true;
            return;
        }
    }
}

// The record numbers (R) a SELECT gives, read from its search; false after a Fault.
bool ReadRecordNumbers(ZSQLFilter* filter, ZSQLStmtSelect* select, std::vector<long long>& numbers) {
    if (!RunNested(filter, select)) return false;
    const InnerValues read = ReadInnerValues(filter, select, filter->Kernel().GetSearchSetNumber(), 0);
    for (const std::string& value : read.values)
        numbers.push_back(std::strtoll(value.c_str(), nullptr, 10));
    return true;
}

// One member of a UNION chain as it runs.
struct ChainMember {
    ZSQLStmtSelect* select = nullptr;
    int setNo = 0;         // 0 for a member without tables
    int kindAfter = -1;    // how it is combined with the next member: 1 UNION ALL, else UNION
    const char* name = ""; // the column the kernel's set names, "" when its values stand in the text
    std::vector<std::optional<std::string>> values; // read rows, nullopt for NULL
    bool read = false;
};

// A constant item's value; nullopt for NULL and the empty text (stored as NULL). False for an item that is
// no constant.
bool ConstantValue(ZSQLScalar* item, std::optional<std::string>& value) {
    // A quoted text in the select list of a SELECT without tables names no column: it is that text.
    if (auto* column = dynamic_cast<ZSQLColumnRef*>(item); column != nullptr && column->IsQuotedName()) {
        const char* name = column->GetColumnNamePtr();
        if (name[0] == '\0')
            value.reset();
        else
            value = std::string(name);
        return true;
    }
    if (item == nullptr || dynamic_cast<ZSQLColumnRef*>(item) != nullptr || !item->IsLiteral()) return false;
    CStringBuffer text(64);
    if (!item->IsNull()) item->GetText(text);
    if (item->IsNull() || text.length() == 0)
        value.reset();
    else
        value = std::string(text.c_str(), static_cast<size_t>(text.length()));
    return true;
}

void ReadMember(ZSQLFilter* filter, ChainMember& member) {
    if (member.read) return;
    member.read = true;
    ZSQLResultSet rows(filter, member.select, member.setNo);
    while (rows.Next()) {
        ZSQLScalar* value = rows.GetValue(0);
        if (IsNullValue(value))
            member.values.emplace_back();
        else
            member.values.emplace_back(value->GetTextPtr());
    }
}

// Runs every member of the chain, reading the rows of each that names no column of its set, or of every
// one when allRows; false after a Fault. A member's rows are read right after its search, while that
// search is the session's current one.
bool RunChain(ZSQLFilter* filter, ZSQLStmtSelect* inner, bool allRows, std::vector<ChainMember>& members) {
    for (ZSQLStmtSelect* m = inner; m != nullptr;) {
        ChainMember member;
        member.select = m;
        member.kindAfter = m->GetUnionKind();
        if (IsCatalog(m)) return Refuse(filter, 0, kCatalogText);
        if (m->GetTableCount() == 0) {
            std::optional<std::string> value;
            if (!ConstantValue(m->GetSelectItem(0), value)) return Refuse(filter, 0, kCatalogText);
            member.values.push_back(value);
            member.read = true;
        } else {
            // Its values are read as they are stored, not as a reply shows them.
            m->SetTopLevel(false);
            if (!RunNested(filter, m)) return false;
            member.setNo = filter->Kernel().GetSearchSetNumber();
            if (auto* column = dynamic_cast<ZSQLColumnRef*>(m->GetSelectItem(0));
                column != nullptr && CclNameIsPlain(column->GetColumnNamePtr()))
                member.name = column->GetColumnNamePtr();
            if (allRows || member.name[0] == '\0') ReadMember(filter, member);
        }
        members.push_back(std::move(member));
        m = m->GetUnionKind() == -1 ? nullptr : m->GetUnionNext();
    }
    return true;
}

// The rows of the chain combined from left to right: UNION ALL keeps every row, UNION each value once
// (texts compared ignoring case, as DISTINCT compares them; NULL apart).
std::vector<std::optional<std::string>> CombineChain(ZSQLFilter* filter, std::vector<ChainMember>& members,
                                                     bool numbers) {
    std::vector<std::optional<std::string>> rows;
    for (size_t i = 0; i < members.size(); ++i) {
        ReadMember(filter, members[i]);
        rows.insert(rows.end(), members[i].values.begin(), members[i].values.end());
        if (i == 0 || members[i - 1].kindAfter == 1) continue;
        std::set<std::string> seen;
        std::vector<std::optional<std::string>> once;
        for (auto& row : rows) {
            std::string key =
                row ? "V" + ZSQLFoldedText(row->data(), static_cast<int>(row->size())) : std::string("N");
            // Numbers compared with a numeric column are one value however they are written (2.5, 2.50).
            char* end = nullptr;
            const double number = row && numbers ? std::strtod(row->c_str(), &end) : 0;
            if (row && numbers && end != row->c_str() && *end == '\0') {
                char text[40];
                std::snprintf(text, sizeof text, "D%.17g", number);
                key = text;
            }
            if (seen.insert(key).second) once.push_back(std::move(row));
        }
        rows.swap(once);
    }
    return rows;
}

// A UNION chain or a SELECT without tables: x op (...) gets the chain's one row; x IN (...) each member,
// named by its set's column or by the values read.
bool RunChainSubselect(ZSQLFilter* filter, ZSQLSubselect* subselect, ZSQLColumnRef* column,
                       ZSQLSubselectValues& found) {
    std::vector<ChainMember> members;
    const bool in = subselect->GetOperator() == ZSQLCMP_IN;
    if (!RunChain(filter, subselect->GetSelect(), !in || subselect->IsNegated(), members)) return false;
    if (!in) {
        const bool numbers =
            column->GetType() == ZARN_FIELD_INTEGER || column->GetType() == ZARN_FIELD_NUMBER;
        const std::vector<std::optional<std::string>> rows = CombineChain(filter, members, numbers);
        if (rows.size() > 1) return Refuse(filter, kZSQLFaultSubselectRows, kZSQLSubselectRowsText);
        found.form = Form::Value;
        if (!rows.empty()) found.value = rows[0];
        return true;
    }
    found.form = Form::Chain;
    for (ChainMember& member : members) {
        ZSQLSubselectValues::Member given;
        given.setNo = member.setNo;
        given.column = member.name;
        // The rows of a member named by its column are read only for a NOT.
        if (member.name[0] == '\0' || subselect->IsNegated()) ReadMember(filter, member);
        found.anyRow = found.anyRow || !member.values.empty();
        for (const auto& v : member.values) {
            found.anyNull = found.anyNull || !v;
            if (v && given.column.empty()) given.values.push_back(*v);
        }
        found.members.push_back(std::move(given));
    }
    return true;
}

} // namespace

bool ZSQLConditionRun::RunSubselect(ZSQLSubselect* subselect, ZSQLSubselectValues& found) {
    ZSQLFilter* filter = &context;
    auto* column = dynamic_cast<ZSQLColumnRef*>(subselect->GetLeft());
    const bool in = subselect->GetOperator() == ZSQLCMP_IN;

    if (subselect->GetCorrelatedRows() != nullptr) {
        if (ZSQLStmtSelect* check = subselect->GetCorrelatedCheck()) {
            std::vector<long long> perInnerRow;
            if (!ReadRecordNumbers(filter, check, perInnerRow)) return false;
            std::sort(perInnerRow.begin(), perInnerRow.end());
            if (std::adjacent_find(perInnerRow.begin(), perInnerRow.end()) != perInnerRow.end())
                return Refuse(filter, kZSQLFaultSubselectRows, kZSQLSubselectRowsText);
        }
        std::vector<long long> numbers;
        if (!ReadRecordNumbers(filter, subselect->GetCorrelatedRows(), numbers)) return false;
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        found.form = Form::Records;
        found.records = std::move(numbers);
        return true;
    }
    ZSQLStmtSelect* inner = subselect->GetSelect();
    if (IsChain(inner)) return RunChainSubselect(filter, subselect, column, found);

    // Only a SELECT over kernel tables leaves a search set whose values the condition can name; the
    // catalog lives in the engine.
    if (inner != nullptr && IsCatalog(inner)) return Refuse(filter, 0, kCatalogText);
    // Its values are read as they are stored, not as a reply shows them.
    if (inner != nullptr) inner->SetTopLevel(false);
    if (inner == nullptr || !RunNested(filter, inner)) {
        filter->SetStatus(0);
        return false;
    }
    const int setNo = kernel.GetSearchSetNumber();
    if (column == nullptr) {
        // The translation refuses it (validation lets only a column stand on the left).
        found.form = in ? Form::Set : Form::Value;
        return true;
    }
    if (!in) {
        const InnerValues read = ReadInnerValues(filter, inner, setNo, 2);
        if (read.rows > 1) return Refuse(filter, kZSQLFaultSubselectRows, kZSQLSubselectRowsText);
        found.form = Form::Value;
        if (!read.values.empty()) found.value = read.values[0];
        return true;
    }
    std::string innerName;
    if (auto* innerColumn = dynamic_cast<ZSQLColumnRef*>(inner->GetSelectItem(0)))
        innerName = innerColumn->GetColumnNamePtr();
    context.logDebug(kSource, "Subselect is \"%s\"", innerName.c_str());
    if (CclNameIsPlain(innerName.c_str())) {
        found.form = Form::Set;
        found.setNo = setNo;
        found.column = innerName;
        if (subselect->IsNegated()) ReadRowsForNot(filter, inner, setNo, found);
        return true;
    }
    // An item the kernel's set cannot name (an aggregate): its values stand in the text.
    InnerValues read = ReadInnerValues(filter, inner, setNo, 0);
    found.form = Form::Values;
    found.values = std::move(read.values);
    found.anyRow = read.rows > 0;
    found.anyNull = read.anyNull;
    return true;
}

bool ZSQLConditionRun::RunSubselects(ZSQLCondition* condition, ZSQLConditionValues& values) {
    // A condition without a subselect runs none; the translation that follows pushes its negations down.
    if (condition == nullptr || !condition->ContainsSubselect()) return true;
    for (ZSQLSubselect* subselect : ZSQLConditionSubselects(condition)) {
        // The translation refuses a correlated or chained subselect without a column before its operator
        // before it would run.
        const bool refusedFirst =
            subselect->GetCorrelatedRows() != nullptr || IsChain(subselect->GetSelect());
        if (refusedFirst && dynamic_cast<ZSQLColumnRef*>(subselect->GetLeft()) == nullptr) continue;
        ZSQLSubselectValues found;
        const bool ran = RunSubselect(subselect, found);
        if (!ran) found = ZSQLSubselectValues{};
        values.Put(subselect, std::move(found));
        if (!ran) return false;
    }
    return true;
}

bool ZSQLConditionRun::Write(ZSQLCondition* condition, bool aliases, CStringBuffer& text) {
    ZSQLConditionValues values;
    const bool ran = RunSubselects(condition, values);
    // After a failed subselect the translation still writes up to it: a refusal of a part of the
    // condition before it is the answer, as if each subselect ran where the translation meets it.
    const bool written = ZSQLTranslation(context).TranslateCondition(condition, values, aliases, text);
    return ran && written;
}

bool ZSQLConditionRun::SearchTable(ZSQLCondition* condition, const char* table, int32_t* rc) {
    ZSQLConditionValues values;
    const bool ran = RunSubselects(condition, values);
    CStringBuffer text(512);
    const bool written = ZSQLTranslation(context).TranslateCondition(condition, values, false, text);
    if (!ran || !written) {
        *rc = 0;
        return false;
    }
    if (condition == nullptr || !condition->IsActive()) return true;
    // Each subselect's search leaves its own table the one searched: the table to search is opened again
    // before the text runs.
    if (!values.Empty() && !kernel.SearchOpenDB(table)) {
        *rc = 0;
        return false;
    }
    *rc = kernel.Find(text.c_str());
    return (*rc & 1) != 0;
}
