// UNION and UNION ALL: every SELECT of the chain runs as a search set of its own, the kernel combines the
// sets pairwise from left to right with [SEL] DISTINCT|ALL UNION(a,b) orders, and the last combined set is
// read block by block and written as a SELECT's rows are.
//
// A chain that holds a catalog select or a select without tables has no search set for such a member
// (the catalog lives in the engine, a constant row in no base). Such a chain, as the ODBC driver's
// special-columns query sends it, is combined here in the engine instead: the rows of every member are read
// in order, UNION removes repeated rows, and the block is cut from the combined rows.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zsqlexecselect.h"
#include "zsqlnodes.h"
#include "zsqlresultset.h"
#include "zsqlrowdata.h"
#include "zsqldictionary.h"

namespace {

// Values up to this length compare folded to one case (as DISTINCT compares them), longer ones byte for byte.
constexpr int kFoldedLength = 256;

constexpr const char kSource[] = "ZSQLFilter::ExecuteUnion";
constexpr const char kReportSource[] = ".\\src\\ZSQLExecUnion";

bool IsCatalogSelect(ZSQLStmtSelect* select) {
    return select->GetTableCount() == 1 && strcasecmp(select->GetTable(0)->GetQualifierPtr(), "ZDBS") == 0;
}

// A member without a search set of its own.
bool HasNoSearchSet(ZSQLStmtSelect* select) {
    return select->GetTableCount() == 0 || IsCatalogSelect(select);
}

// The item that describes output column i of a chain: the first member's, unless that is NULL, which has
// no type of its own; then the first later member's that is no NULL.
ZSQLScalar* DescribingItem(ZSQLStmtSelect* first, int i) {
    for (ZSQLStmtSelect* m = first; m != nullptr; m = m->GetUnionKind() == -1 ? nullptr : m->GetUnionNext()) {
        ZSQLScalar* item = m->GetSelectItem(i);
        if (item != nullptr && !(item->IsLiteral() && item->IsNull())) return item;
    }
    return first->GetSelectItem(i);
}

// A new result description of a UNION, made the filter's, with the columns of the first SELECT (a NULL
// column of it described by a later member).
ZSQLResultSetMetaData* UnionMetaData(ZSQLFilter* filter, ZSQLStmtSelect* first, bool columns) {
    auto* md = new ZSQLResultSetMetaData();
    CStringBuffer encoding(64);
    filter->Reply().GetReplyEncoding(encoding);
    md->SetEncoding(encoding.c_str());
    md->SetUnion(true);
    filter->Reply().SetMetaData(md);
    if (!columns) return md;
    int count = first->GetSelectItemCount();
    if (count == 0) {
        for (int t = 0; t < first->GetTableCount(); ++t) {
            first->GetTable(t)->LoadFields();
            if (first->GetTable(t)->GetFields() != nullptr) count += first->GetTable(t)->GetFields()->count();
        }
    }
    for (int i = 0; i < count; ++i) {
        filter->logDebug(kSource, "Generating meta data for output column #%d\n", i + 1);
        if (first->GetSelectItemCount() > 0)
            md->AddColumn(new ZSQLResultSetColumn(DescribingItem(first, i)));
        else
            md->AddColumn(new ZSQLResultSetColumn(first->GetOutputFieldInfo(i)));
    }
    return md;
}

// A value as a reader of the reply takes it: the text of its paragraphs (several joined by a line end)
// with the XML escapes read, so that a value of a table and the same constant are one value.
std::string ValueAsRead(const CStringBuffer& value) {
    std::string text(value.c_str(), static_cast<size_t>(value.length()));
    if (text.rfind("<P>", 0) == 0 && text.size() >= 7 && text.compare(text.size() - 4, 4, "</P>") == 0)
        text = text.substr(3, text.size() - 7);
    std::string out;
    out.reserve(text.size());
    static const std::pair<const char*, char> kEscapes[] = {
        {"&amp;", '&'},   {"&lt;", '<'},   {"&gt;", '>'},  {"&quot;", '"'},
        {"&apos;", '\''}, {"&#39;", '\''}, {"&#13;", '\r'}};
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 7, "</P><P>") == 0) {
            out.push_back('\n');
            i += 7;
            continue;
        }
        bool escaped = false;
        if (text[i] == '&')
            for (const auto& [entity, c] : kEscapes) {
                const size_t n = std::strlen(entity);
                if (text.compare(i, n, entity) == 0) {
                    out.push_back(c);
                    i += n;
                    escaped = true;
                    break;
                }
            }
        if (!escaped) out.push_back(text[i++]);
    }
    return out;
}

// The identity of a row's values for UNION: NULL differs from every text, texts compare as DISTINCT
// compares them (ignoring case, every other character counting; a long value byte for byte).
std::string RowKey(const ZSQLRowData& row) {
    std::string key;
    for (int i = 0; i < row.ValueCount(); ++i) {
        const CStringBuffer* v = row.GetValue(i);
        if (v == nullptr) {
            key.append("N;");
            continue;
        }
        std::string value = ValueAsRead(*v);
        if (value.empty()) {
            // The empty text reads as NULL, as it is stored.
            key.append("N;");
            continue;
        }
        if (value.size() <= static_cast<size_t>(kFoldedLength))
            value = ZSQLFoldedText(value.data(), static_cast<int>(value.size()));
        key.append(std::to_string(value.size())).append(":").append(value);
    }
    return key;
}

// The order of two values of a sort key, as the kernel's SORT orders them: NULL (and the empty text) first,
// numbers by their value, other texts ignoring case.
int CompareForSort(const CStringBuffer* a, const CStringBuffer* b) {
    // The empty text reads as NULL, as it is stored.
    const std::string va = a != nullptr ? ValueAsRead(*a) : std::string();
    const std::string vb = b != nullptr ? ValueAsRead(*b) : std::string();
    if (va.empty() || vb.empty()) return va.empty() == vb.empty() ? 0 : va.empty() ? -1 : 1;
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(va.c_str(), &endA);
    const double y = std::strtod(vb.c_str(), &endB);
    if (!va.empty() && !vb.empty() && *endA == '\0' && *endB == '\0') return x < y ? -1 : x > y ? 1 : 0;
    const int c = ZSQLFoldedText(va.data(), static_cast<int>(va.size()))
                      .compare(ZSQLFoldedText(vb.data(), static_cast<int>(vb.size())));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

using RowList = std::vector<std::unique_ptr<ZSQLRowData>>;

// Reads every row of one member into rows; false after a Fault.
bool ReadMember(ZSQLFilter* filter, ZSQLStmtSelect* member, ZSQLResultSetMetaData* md, RowList& rows) {
    ZSQLRowPtr row;
    ZSQLSelectExecution execution(*filter);
    if (IsCatalogSelect(member)) {
        // The catalog select completes its select list while its description is made.
        std::unique_ptr<ZSQLResultSetMetaData> scratch;
        if (md == nullptr) {
            scratch = std::make_unique<ZSQLResultSetMetaData>();
            md = scratch.get();
        }
        if (!ZSQLCatalog(*filter).CreateDictionaryMetaData(member, md)) return false;
        row = execution.GetNextRow(nullptr, member, 0);
    } else if (member->GetTableCount() == 0) {
        row = execution.GetNextRow(nullptr, member, 0);
    } else {
        int set = 0;
        if (!execution.ExecuteSelect(member, 0, nullptr, &set, false)) return false;
        int32_t number = set, count = 0;
        int rc = ZdbGetSearch(&number, &count, nullptr);
        if ((rc & 1) == 0) {
            filter->Kernel().ReportError(rc, kReportSource, "ZdbGetSearch");
            return false;
        }
        row = execution.GetNextRow(std::make_unique<ZSQLRowData>(set, count, member->GetTableCount()), member,
                                   set);
    }
    while (row != nullptr) {
        rows.push_back(std::make_unique<ZSQLRowData>(*row));
        const int setNo = row->searchSetNumber;
        row = execution.GetNextRow(std::move(row), member, setNo);
    }
    // A catalog fetch that failed has written its Fault and left an even status; the end of a set leaves 1.
    return (filter->GetStatus() & 1) != 0;
}

// The chain combined in the engine.
bool ExecuteUnionInEngine(ZSQLFilter* filter, ZSQLStmtSelect* first) {
    // The ORDER BY of the chain (after its last member): the output column of each key, by its position or
    // by the select item of that member it names.
    struct SortKey {
        int column;
        bool descending;
    };
    std::vector<SortKey> keys;
    for (ZSQLStmtSelect* m = first; m != nullptr; m = m->GetUnionKind() == -1 ? nullptr : m->GetUnionNext()) {
        bool last = m->GetUnionKind() == -1 || m->GetUnionNext() == nullptr;
        if (!last || !m->HasOrderBy()) continue;
        ZSQLList<ZSQLOrderByItem*>* order = m->GetOrderBy();
        for (int k = 0; k < order->count(); ++k) {
            ZSQLOrderByItem* item = order->get(k);
            if (item == nullptr) continue;
            int position = item->GetPosition();
            for (int i = 0; position < 1 && item->GetColumn() != nullptr && i < m->GetSelectItemCount();
                 ++i) {
                auto* column = dynamic_cast<ZSQLColumnRef*>(m->GetSelectItem(i));
                if (column != nullptr &&
                    strcasecmp(column->GetColumnNamePtr(), item->GetColumn()->GetColumnNamePtr()) == 0)
                    position = i + 1;
            }
            if (position >= 1) keys.push_back({position - 1, item->GetDirection() != 0});
        }
    }
    bool selectBlob = filter->GetSelectBlob();
    bool selectText = filter->GetSelectText();
    ZSQLResultSetMetaData* md = UnionMetaData(filter, first, !IsCatalogSelect(first));

    RowList rows;
    if (!ReadMember(filter, first, IsCatalogSelect(first) ? md : nullptr, rows)) return false;
    int kind = first->GetUnionKind();
    for (ZSQLStmtSelect* m = first->GetUnionNext(); m != nullptr;) {
        if (!ReadMember(filter, m, nullptr, rows)) return false;
        if (kind == 0) {
            std::unordered_set<std::string> seen;
            RowList distinct;
            for (auto& r : rows)
                if (seen.insert(RowKey(*r)).second) distinct.push_back(std::move(r));
            rows.swap(distinct);
        }
        filter->logDebug(kSource, "UNION select yielded %d rows.", static_cast<int>(rows.size()));
        kind = m->GetUnionKind();
        m = kind == -1 ? nullptr : m->GetUnionNext();
    }
    if (!keys.empty()) {
        // Rows equal in every key keep their order.
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            for (const SortKey& key : keys) {
                int c = CompareForSort(a->GetValue(key.column), b->GetValue(key.column));
                if (key.descending) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        });
    }
    int total = rows.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(rows.size());
    md->SetRowCount(total);

    FilterData* record = filter->getContext();
    ZSQLBlock block = ZSQLComputeBlock(record->blockSize, record->block);
    CStringBuffer text(4096);
    int64_t end = block.endRow < total ? block.endRow : total;
    ZSQLColumnCache columns;
    for (int64_t r = block.firstRow; r < end; ++r) {
        ZSQLWriteResultRow(filter->Reply(), text, rows[static_cast<size_t>(r)].get(), ZSQLClampRow(r + 1),
                           first, md, selectBlob, selectText, kSource, &columns);
        if (ZSQLRefuseLargeReply(filter, text)) return false;
    }
    filter->SetStatus(end < total ? ZSQLFilter::kStatusMoreRows : ZSQLFilter::kStatusDone);
    filter->Reply().WrapResultSet(text);
    filter->Reply().SetReplyData(text);
    filter->logInfo(kSource, "UNION processing complete.\n");
    return true;
}

} // namespace

bool ZSQLSelectExecution::ExecuteUnion(ZSQLStmtSelect* select) {
    char selWord[17] = "SEL";
    kernel.ShellSymbol(selWord);
    ZarnSavedStatus status;

    bool inEngine = false;
    for (ZSQLStmtSelect* m = select; m != nullptr; m = m->GetUnionKind() == -1 ? nullptr : m->GetUnionNext())
        inEngine = inEngine || HasNoSearchSet(m);
    if (inEngine) return ExecuteUnionInEngine(&context, select);

    int a = 0;
    if (!ExecuteSelect(select, 0, nullptr, &a, false)) return false;
    int hits = 0;
    int kind = select->GetUnionKind();
    for (ZSQLStmtSelect* m = select->GetUnionNext(); m != nullptr;) {
        int b = 0;
        if (!ExecuteSelect(m, 0, nullptr, &b, false)) return false;
        bool last = m->GetUnionKind() == -1 || m->GetUnionNext() == nullptr;
        CStringBuffer order(128);
        order.append(selWord).append(kind == 1 ? " ALL" : " DISTINCT", -1).append(" UNION(", -1);
        order.appendInt(a).append(",", 1).appendInt(b).append(")", 1);
        if (last && m->HasOrderBy() && m->GetOrderBy()->count() > 0) {
            ZSQLList<ZSQLOrderByItem*>* items = m->GetOrderBy();
            order.append(" SORT(", -1);
            char descWord[17] = "DES";
            kernel.ShellSymbol(descWord);
            for (int i = 0; i < items->count(); ++i) {
                if (i > 0) order.append(",", 1);
                order.appendInt(items->get(i)->GetPosition());
                // A descending key keeps its direction: without it the rows would come out ascending.
                if (items->get(i)->GetDirection() != 0) order.append(" ", 1).append(descWord);
            }
            order.append(")", 1);
        }
        context.logDebug(kSource, "About to execute UNION: %s\n", order.c_str());
        int32_t set = 0, count = 0;
        if (!kernel.RunSearch(order.c_str(), kReportSource, set, count)) return false;
        a = set;
        hits = count;
        context.logDebug(kSource, "UNION select (set #%d) yielded hits in %d records.", a, hits);
        kind = m->GetUnionKind();
        m = last ? nullptr : m->GetUnionNext();
    }

    bool selectBlob = context.GetSelectBlob();
    bool selectText = context.GetSelectText();
    ZSQLResultSetMetaData* md = UnionMetaData(&context, select, true);
    md->SetRowCount(hits);
    FilterData* record = context.getContext();
    ZSQLBlock block = ZSQLComputeBlock(record->blockSize, record->block);
    CStringBuffer rows(4096);
    ZSQLWriteBlock(&context, select, md, a, hits, block, false, false, selectBlob, selectText, rows, kSource);
    if ((context.GetStatus() & 1) == 0) return false;
    reply.WrapResultSet(rows);
    reply.SetReplyData(rows);
    context.logInfo(kSource, "UNION processing complete.\n");
    return true;
}
