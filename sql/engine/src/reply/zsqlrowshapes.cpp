// The per-call record of what each select item and output column of a SELECT is (see zsqlrowshapes.h).
#include "zsqlrowshapes.h"

#include "zsqlreply.h"
#include "zsqlnodes.h"

namespace {

// The debug log level, at which every column description is logged as it is made.
constexpr int kDebugLevel = 5;

} // namespace

ZSQLRowShapes::Entry& ZSQLRowShapes::EntryOf(ZSQLStmtSelect* select) {
    for (Entry& e : entries)
        if (e.select == select) return e;
    entries.emplace_back();
    entries.back().select = select;
    return entries.back();
}

const std::vector<ZSQLItemShape>& ZSQLRowShapes::Items(ZSQLStmtSelect* select) {
    Entry& e = EntryOf(select);
    int count = select->GetSelectItemCount();
    // A SELECT made and dropped within the call may leave its address to another: the items must be the
    // same ones.
    bool same = e.itemsMade && static_cast<int>(e.items.size()) == count;
    for (int i = 0; same && i < count; ++i) {
        const ZSQLItemShape& shape = e.items[static_cast<size_t>(i)];
        same = shape.item == select->GetSelectItem(i) &&
               (shape.functionRef == nullptr || shape.functionRef->GetArgument() == shape.argument);
    }
    if (!same) {
        e.md = nullptr;
        e.columns.clear();
        e.described.clear();
        e.items.assign(static_cast<size_t>(count), ZSQLItemShape{});
        for (int i = 0; i < count; ++i) {
            ZSQLItemShape& shape = e.items[static_cast<size_t>(i)];
            ZSQLScalar* item = select->GetSelectItem(i);
            shape.item = item;
            // A column reference is none of the others (no class is both); most items are columns.
            shape.column = dynamic_cast<ZSQLColumnRef*>(item);
            if (shape.column != nullptr) continue;
            shape.functionRef = dynamic_cast<ZSQLFunctionRef*>(item);
            shape.function = shape.functionRef != nullptr;
            if (shape.function) {
                shape.valueList = dynamic_cast<ZSQLVListFunctionRef*>(item);
                shape.argument = shape.functionRef->GetArgument();
                shape.argumentColumn = dynamic_cast<ZSQLColumnRef*>(shape.argument);
            } else {
                shape.literalSelect = dynamic_cast<ZSQLLiteralSelect*>(item);
            }
        }
        e.itemsMade = true;
    }
    return e.items;
}

ZSQLColumnInfo ZSQLRowShapes::Column(ZSQLReply& reply, ZSQLStmtSelect* select, ZSQLResultSetMetaData* md,
                                     int i, const char* source, bool itemsChecked) {
    // Without select items the description comes from the tables' fields, which the items cannot vouch
    // for; it is cheap then anyway.
    if (select == nullptr || i < 0 || select->GetSelectItemCount() == 0 ||
        reply.Log().getLogLevel() >= kDebugLevel)
        return ZSQLDescribeOutputColumn(reply, select, md, i, source);
    if (!itemsChecked) Items(select); // drops the descriptions of a SELECT that is not the one described
    Entry& e = EntryOf(select);
    if (e.md != md) {
        e.md = md;
        e.columns.clear();
        e.described.clear();
    }
    size_t at = static_cast<size_t>(i);
    if (at >= e.columns.size()) {
        e.columns.resize(at + 1);
        e.described.resize(at + 1, false);
    }
    if (!e.described[at]) {
        e.columns[at] = ZSQLDescribeOutputColumn(reply, select, md, i, source);
        e.described[at] = true;
    }
    return e.columns[at];
}
