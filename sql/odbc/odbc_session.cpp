// The real session seam: the session layer's C functions.
#include "odbc_session.h"

#include <atomic>

namespace {

// The bounded form of the session information call: the driver never trusts a text to fit its buffer.
const OdbcSessionApi kSessionLayer = {ZdbStartZarn,    ZdbStopZarn, ZdbExport,    ZdbXVersion,
                                      ZdbSessionInfoN, ZdbMessage,  ZdbSetTimeout};

std::atomic<const OdbcSessionApi*> gApi{&kSessionLayer};

} // namespace

const OdbcSessionApi& sessionApi() {
    return *gApi.load(std::memory_order_acquire);
}

OdbcBaseInfo baseInfoApi() {
    return gApi.load(std::memory_order_acquire) == &kSessionLayer ? ZdbBaseInfoN : nullptr;
}

const OdbcSessionApi* setSessionApi(const OdbcSessionApi* api) {
    return gApi.exchange(api != nullptr ? api : &kSessionLayer, std::memory_order_acq_rel);
}
