// What the session half of the kernel asks of the search half: keeping the search status across
// ZdbSaveStatus/ZdbLoadStatus and releasing a session's search state. The search half implements these
// next to its entry points; TraceOrder is the session half's, for the order trace of the test hooks.
#pragma once

#include <cstdint>

namespace zk {

struct Session;

// Called by ZdbSaveStatus: a value that identifies the session's search status now.
int64_t SearchSaveStatus(Session& s);
// Called by ZdbLoadStatus: restore (drop: only forget) the status saved as saved.
void SearchRestoreStatus(Session& s, int64_t saved, bool restore);
// Called when the session ends, before its connection closes.
void SearchEndSession(Session& s);

// Records an order received by the session when the trace is on.
void TraceOrder(Session& s, const char* order);

} // namespace zk
