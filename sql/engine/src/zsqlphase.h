// ZSQLPhase: the base of the classes of the query processor's phases (validation, translation, execution,
// catalog). A phase is a light view of the call: it takes the call's context (the filter object) by
// reference, with the reply writer and kernel gateway the context hands out, and is made where it is
// needed; it keeps no state of its own beyond the call.
#pragma once

#include "zsqlfilter.h"

class ZSQLPhase {
public:
    explicit ZSQLPhase(ZSQLFilter& context)
        : context(context), reply(context.Reply()), kernel(context.Kernel()) {}

protected:
    ZSQLFilter& context;
    ZSQLReply& reply;
    ZSQLKernel& kernel;
};
