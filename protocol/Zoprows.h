// Zoprows.h - the rows of the operation table as C++ names, made from the row files (ops/ *.inc), so code
// names an operation and its items and never restates a number or a position:
//   zop::code::ExecuteCcl         the operation's number (an enumerator, usable in a switch)
//   zop::row::ExecuteCcl          the row: its number, and the names and wire kinds of its request items
//   zop::Slot(row::X::request, "name")
//                                 the place of a request item among the row's items, found when compiled:
//                                 a name the row does not have, or has twice, does not compile.
// An item is named as its row names it ("order", "call.function"), or by the part after its last '.'
// ("function"); a record's items are its fields' names (Zoprecords.h). A counted list is one item.
#ifndef ZARNZDB_ZOPROWS_H
#define ZARNZDB_ZOPROWS_H

#include "Zoptable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

/* A request item's names in the row, one per wire kind of ZI_KIND, each after a blank. */
#define ZI_NAME(i) ZI_NAME_##i
#define ZI_NAME_u8(x) " " #x
#define ZI_NAME_u16(x) " " #x
#define ZI_NAME_u32(x) " " #x
#define ZI_NAME_str(x) " " #x
#define ZI_NAME_pwd(x) " " #x
#define ZI_NAME_long(x) " " #x
#define ZI_NAME_long_text(x) " " #x
#define ZI_NAME_rec(T, x) ZR_FIELDS_##T(ZR_NAME_FIELD)
#define ZI_NAME_checked(x, n) ZI_NAME_U32X_##n(" " #x)
#define ZR_NAME_FIELD(kind, name, a, b) " " #name
/* The checked array's entries share its name: they are read together or not at all. */
#define ZI_NAME_X4(s) s s s s
#define ZI_NAME_U32X_31(s)                                                                                   \
    ZI_NAME_X4(s) ZI_NAME_X4(s) ZI_NAME_X4(s) ZI_NAME_X4(s) ZI_NAME_X4(s) ZI_NAME_X4(s) ZI_NAME_X4(s) s s s

namespace zop {

namespace code {
#define ZOP(form, Name, opcode, tag, entry, labels, params, req, rep) Name = opcode,
enum : uint16_t {
#include "ops/all.inc"
};
#undef ZOP
} // namespace code

namespace row {
#define ZOP(form, Name, opcode, tag, entry, labels, params, req, rep)                                        \
    struct Name {                                                                                            \
        static constexpr uint16_t code = opcode;                                                             \
        static constexpr const char* request = "" ZP_EACH(ZI_NAME, req);                                     \
        static constexpr const char* requestKinds = "" ZP_EACH(ZI_KIND, req);                                \
    };
#include "ops/all.inc"
#undef ZOP
} // namespace row

// An item's name as a template argument (in.Number<"order">()).
struct ItemName {
    char text[48]{};
    constexpr ItemName(const char* name) {
        size_t i = 0;
        for (; name[i]; ++i) {
            if (i + 1 >= sizeof text) throw "an item name is at most 47 characters";
            text[i] = name[i];
        }
    }
};

// The number of blank-separated words of a row's column.
constexpr size_t Words(std::string_view column) {
    size_t words = 0;
    for (size_t i = 0; i < column.size(); ++i)
        if (column[i] != ' ' && (i == 0 || column[i - 1] == ' ')) ++words;
    return words;
}

// The place of the item named name among the items of a request column (see above); used only where a
// constant is needed, so that a wrong name fails the build.
constexpr size_t Slot(std::string_view column, ItemName name) {
    const std::string_view want(name.text);
    size_t slot = 0, found = 0, matches = 0;
    for (size_t p = 0; p < column.size();) {
        if (column[p] == ' ') {
            ++p;
            continue;
        }
        size_t end = column.find(' ', p);
        if (end == std::string_view::npos) end = column.size();
        const std::string_view word = column.substr(p, end - p);
        const size_t cut = word.find_last_of(".&");
        if (word == want || (cut != std::string_view::npos && word.substr(cut + 1) == want)) {
            found = slot;
            ++matches;
        }
        ++slot;
        p = end;
    }
    if (matches != 1) throw "the row has no request item of this name, or more than one";
    return found;
}

// Every row names each of its request items once per wire kind.
#define ZOP(form, Name, opcode, tag, entry, labels, params, req, rep)                                        \
    static_assert(Words(row::Name::request) == Words(row::Name::requestKinds), #Name "'s item names");
#include "ops/all.inc"
#undef ZOP

} // namespace zop

#endif
