// Compiled by the client_row_checks test only (rowcheck/run.cmake), once per ROW_CHECK value: a row done
// right (0) compiles; a row whose item names a parameter the row does not have (1), a reply item naming a
// parameter that is only sent (2), or a text item naming a number (3) must not; nor a read of a request
// item by a wrong name (4, 5, below).
#include "Zop.h"

#define CHECK_PARAMS (u32_in(value), sized_io(text, size), u32_out(number))
#if ROW_CHECK == 1
#define CHECK_REQUEST (u32(value), str(txet))
#define CHECK_REPLY (str(text), u32(number))
#elif ROW_CHECK == 2
#define CHECK_REQUEST (u32(value), str(text))
#define CHECK_REPLY (str(text), u32(value))
#elif ROW_CHECK == 3
#define CHECK_REQUEST (u32(value), str(number))
#define CHECK_REPLY (str(text), u32(number))
#else
#define CHECK_REQUEST (u32(value), str(text))
#define CHECK_REPLY (str(text), u32(number))
#endif

int32_t RowCheck(CZDB& session ZP_EACH(ZA_MDECL, CHECK_PARAMS)) {
    return ZOP_RUN(session, 112, KIT1, "RowCheck", 0, CHECK_REQUEST, CHECK_REPLY);
}

// The server reads a request item by the name its row gives it: a name the row does not have (4), or one two
// of its items share (5), does not compile.
#include "Zoprows.h"

#if ROW_CHECK == 4
constexpr size_t kWrongName = zop::Slot(zop::row::SetBase::request, "bsae");
#elif ROW_CHECK == 5
constexpr size_t kSharedName = zop::Slot(zop::row::SFormFD::request, "values");
#else
static_assert(zop::Slot(zop::row::SetBase::request, "base") == 1);
static_assert(zop::Slot(zop::row::Export::request, "function") == 3);
static_assert(zop::Slot(zop::row::Export::request, "call.function") == 3);
static_assert(zop::Slot(zop::row::PutDbCluster::request, "text") == 2);
static_assert(zop::Slot(zop::row::SFormFD::request, "last") == 32);
#endif
