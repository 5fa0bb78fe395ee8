// The real session seam: the session layer's C functions.
#include "odbc_session.h"

#include <atomic>

namespace {

const OdbcSessionApi kSessionLayer = {
    ZdbStartZarn, ZdbStopZarn, ZdbExport, ZdbXVersion,
    nullptr, // ZdbSessionInfo, once the session layer offers it
};

std::atomic<const OdbcSessionApi*> gApi{&kSessionLayer};

} // namespace

const OdbcSessionApi& sessionApi() {
    return *gApi.load(std::memory_order_acquire);
}

const OdbcSessionApi* setSessionApi(const OdbcSessionApi* api) {
    return gApi.exchange(api != nullptr ? api : &kSessionLayer, std::memory_order_acq_rel);
}
