// The driver library's load entry: what the library does when the dynamic loader maps it. It sets up the
// driver's logging from the environment (ZSQL_LOGLEVEL, ZSQL_LOGFILE). Only the shared library holds this
// file; tests that link the driver statically call driverLoadInit themselves.
#include "odbc_log.h"

namespace {

__attribute__((constructor)) void onLibraryLoad() {
    try {
        driverLoadInit();
    } catch (...) {
        // A logger that cannot be set up leaves the driver without a log, nothing more.
    }
}

} // namespace
