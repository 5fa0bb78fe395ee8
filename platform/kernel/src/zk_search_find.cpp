// FIND orders: a search expression over the session's search base, evaluated as set algebra on the hits of
// its terms. A record keeps the parts its terms hit: AND and OR join the hit parts of both sides, NOT keeps
// those of its left side. "No value" terms and "<>" terms hit records as a whole.
#include <functional>
#include <unordered_set>

#include "zk_search_impl.h"

namespace zk {

namespace {

class FindEvaluator {
public:
    FindEvaluator(EvalContext& cx, const BaseMeta& base)
        : cx_(cx), base_(base), rights_(cx.s.rightsOn(base)) {}

    // The hits of the whole expression: first narrowed by its narrowest terms when it ANDs several, then
    // evaluated term by term.
    Hits Run(const ccl::Expr& e) {
        NarrowFirst(e);
        return Eval(e);
    }

    // The hits of the whole expression among the records within alone (ascending): every term is judged
    // on them, as when narrowing found them; what it says of other records does not count.
    Hits RunWithin(const ccl::Expr& e, const std::vector<int32_t>& within) {
        narrowing_.narrowed = true;
        narrowing_.within = within;
        return Eval(e);
    }

    Hits Eval(const ccl::Expr& e) {
        switch (e.kind) {
        case ccl::Expr::Kind::And: {
            Hits left = Eval(*e.left);
            return Intersect(left, Eval(*e.right));
        }
        case ccl::Expr::Kind::Or: {
            Hits left = Eval(*e.left);
            return Unite(left, Eval(*e.right));
        }
        case ccl::Expr::Kind::Not: {
            Hits left = Eval(*e.left);
            return Subtract(left, Eval(*e.right));
        }
        case ccl::Expr::Kind::Term:
            break;
        }
        const ccl::Term& term = e.term;
        const FieldDef* field = Resolve(term.column);
        TermResult r;
        if (narrowing_.read.count(&e)) {
            r = std::move(narrowing_.read.extract(&e).mapped());
        } else if (!narrowing_.narrowed || narrowing_.whole.count(&e)) {
            r = EvalTerm(cx_, base_, field, term);
        } else if (auto made = narrowing_.made.find(&e); made != narrowing_.made.end()) {
            r = std::move(made->second);
        } else {
            r = EvalTermWithin(cx_, base_, field, term, narrowing_.within);
        }
        switch (r.mode) {
        case TermResult::Mode::Positive:
            return std::move(r.hits);
        case TermResult::Mode::Empty:
            // Narrowed, the records outside stand for nothing: the expression fails for them anyway.
            return Subtract(narrowing_.narrowed ? Hits::FromRids(narrowing_.within) : All(), r.hits);
        case TermResult::Mode::NotEqual:
            return Subtract(r.hits, r.equal);
        }
        return Hits();
    }

private:
    EvalContext& cx_;
    const BaseMeta& base_;
    Rights rights_;
    bool haveAll_ = false;
    Hits all_;
    Narrowing narrowing_;

    // Narrows the records the expression can hit to those of its narrowest conjunct term, when it has
    // several terms. The terms are resolved in their order up to the first that may refuse the order,
    // and only those are weighed, so that the evaluation after meets every refusal where it did before.
    void NarrowFirst(const ccl::Expr& e) {
        std::vector<const ccl::Expr*> list;
        Conjuncts(e, list);
        const std::unordered_set<const ccl::Expr*> conjuncts(list.begin(), list.end());
        std::vector<ConjunctTerm> terms;
        size_t seen = 0;
        bool open = true;
        std::function<void(const ccl::Expr&)> walk = [&](const ccl::Expr& x) {
            if (x.kind != ccl::Expr::Kind::Term) {
                walk(*x.left);
                walk(*x.right);
                return;
            }
            ++seen;
            if (!open) return;
            const FieldDef* field = Resolve(x.term.column);
            if (TermCanRefuse(field, x.term))
                open = false;
            else if (conjuncts.count(&x))
                terms.push_back(ConjunctTerm{&x, field});
        };
        walk(e);
        if (seen < 2 || terms.empty()) return;
        narrowing_ = Narrow(cx_, base_, terms);
    }

    const Hits& All() {
        if (!haveAll_) {
            all_ = Hits::FromRids(AllRecords(cx_.s, base_));
            haveAll_ = true;
        }
        return all_;
    }

    // The field a term names in the search base; nullptr for the record number.
    const FieldDef* Resolve(const ccl::ColumnRef& col) {
        if (!col.qualifier.empty() && !EqualNoCase(col.qualifier, base_.name))
            Throw(ZDB_E_NO_BASE,
                  col.qualifier + " " + At(col.pos) + " is not the database searched (" + base_.name + ")");
        if (col.rowId) return nullptr;
        const FieldDef* field = base_.field(col.column);
        if (!field) Throw(ZDB_E_NO_FIELD, col.qualifier + "." + col.column + " " + At(col.pos));
        if (!rights_.canField(field->number, 1))
            Throw(ZDB_E_FIELD_ACCESS, col.qualifier + "." + col.column + " " + At(col.pos));
        return field;
    }
};

} // namespace

std::shared_ptr<SetData> RunFind(EvalContext& cx, const ccl::Expr& expr, RecordRecheck* recheck) {
    if (!cx.state.searchBase) Throw(ZDB_E_NO_SEARCH_BASE, "open one with BASE first");
    // The definition may have changed (or the base gone) since BASE named it.
    std::shared_ptr<const BaseMeta> base = cx.s.base(cx.state.searchBase->name);
    if (!cx.s.rightsOn(*base).canTable(1)) Throw(ZDB_E_ACCESS, "reading " + base->name);
    auto set = std::make_shared<SetData>();
    set->kind = SetData::Kind::Find;
    set->base = base;
    if (recheck)
        set->hits = RecheckHits(*recheck, FindEvaluator(cx, *base).RunWithin(expr, recheck->within));
    else
        set->hits = FindEvaluator(cx, *base).Run(expr);
    return set;
}

std::shared_ptr<const SetData> SetByNumber(SearchState& state, int32_t n, int32_t* number) {
    if (n < 0) Throw(ZDB_E_NO_SEARCH, "search set " + std::to_string(n));
    if (n == 0) {
        if (state.current == 0) Throw(ZDB_E_NO_SEARCH, "there is no current search set");
        n = state.current;
    }
    auto it = state.sets.find(n);
    if (it == state.sets.end()) Throw(ZDB_E_NO_SEARCH, "search set " + std::to_string(n));
    if (number) *number = n;
    return it->second;
}

std::vector<std::string> SetColumnValues(EvalContext& cx, const ccl::Term& term) {
    auto set = SetByNumber(cx.state, term.setNumber);
    std::vector<std::string> values;
    Session& s = cx.s;
    if (set->kind == SetData::Kind::Find) {
        const BaseMeta& base = *set->base;
        const FieldDef* field = base.field(term.setColumn);
        if (!field)
            Throw(ZDB_E_NO_FIELD, std::to_string(term.setNumber) + "." + term.setColumn + " " + At(term.pos));
        if (!s.rightsOn(base).canField(field->number, 1))
            Throw(ZDB_E_FIELD_ACCESS,
                  std::to_string(term.setNumber) + "." + term.setColumn + " " + At(term.pos));
        for (int32_t rid : set->hits.rids) {
            Step(s);
            for (auto& v : ReadItems(s, base, *field, rid, -1))
                values.push_back(OutputValue(field->type, v, s.dateForm));
        }
        return values;
    }
    // A set of rows: the column whose field has that name, in the columns of the set's first select.
    const Source* first = set->sources.empty() ? nullptr : set->sources[0].get();
    size_t column = SIZE_MAX;
    if (first)
        for (size_t i = 0; i < first->columns.size() && column == SIZE_MAX; ++i)
            if (EqualNoCase(first->columns[i].name, term.setColumn)) column = i;
    if (column == SIZE_MAX)
        Throw(ZDB_E_NO_FIELD, std::to_string(term.setNumber) + "." + term.setColumn + " " + At(term.pos));
    for (const auto& src : set->sources)
        NeedRows(s, *src, src->RowCount());
    for (size_t i = 0; i < set->RowTotal(); ++i) {
        Step(s);
        RowRef row = set->Row(i);
        const Source& src = *set->sources[row.source];
        if (column >= src.columns.size()) continue;
        Cell cell = ReadCell(s, src, row.index, column);
        if (cell.kind == Cell::Kind::Inline)
            for (auto& v : cell.items)
                values.push_back(std::move(v));
    }
    return values;
}

} // namespace zk
