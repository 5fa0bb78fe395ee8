// Zoptable.cpp - the operation table as data, made from the row files; shared by the session layer and
// the server (it names no function of either).
#include "Zopinfo.h"

#include "Zoptable.h"

#include <algorithm>
#include <array>

namespace zop {

namespace {

// Each row becomes one Info whose request and reply columns are the wire kinds of its items joined
// in wire order, for example req (u32(order), str(name)) gives " u32 str" and an empty list gives
// "".
#define ZOP(form, Name, opcode, tag, entry, labels, params, req, rep)                                        \
    Info{opcode,                                                                                             \
         ZOPF_##form,                                                                                        \
         #Name,                                                                                              \
         entry,                                                                                              \
         ZOP_TAG_##tag,                                                                                      \
         labels,                                                                                             \
         "" ZP_EACH(ZI_KIND, req),                                                                           \
         "" ZP_EACH(ZI_KIND, rep)},
// Kept in row-file order, which is what Table returns; Find searches the sorted copy below
// instead.
constexpr Info kTable[] = {
#include "ops/all.inc"
};
#undef ZOP

// The rows sorted by opcode, for Find.
struct ByOpcode {
    std::array<const Info*, std::size(kTable)> rows{};
    // Points at every row, then sorts by opcode; std::sort is not stable, so rows sharing an
    // opcode come in no fixed order.
    ByOpcode() {
        for (size_t i = 0; i < std::size(kTable); ++i)
            rows[i] = &kTable[i];
        std::sort(rows.begin(), rows.end(),
                  [](const Info* a, const Info* b) { return a->opcode < b->opcode; });
    }
};

} // namespace

std::span<const Info> Table() {
    return kTable;
}

const Info* Find(uint16_t opcode) {
    // Built once, on the first call; the language makes that first initialisation happen only once
    // even across threads.
    static const ByOpcode index;
    // Lands on the first row whose opcode is not below the wanted one, so an absent opcode reaches
    // the next larger row or the end, which the equality check then rejects.
    auto it = std::lower_bound(index.rows.begin(), index.rows.end(), opcode,
                               [](const Info* row, uint16_t op) { return row->opcode < op; });
    return it != index.rows.end() && (*it)->opcode == opcode ? *it : nullptr;
}

} // namespace zop
