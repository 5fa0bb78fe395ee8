// The value sqlsetobject receives in memory: taken out of the request record once, at the start of the
// call, so that no reply written into the record's data field can overwrite the only pointer to it; with
// IEOPT_MEMORY it belongs to the engine from then on and is freed with the filter, whatever the outcome.
#include "zsqlfilter.h"

void ZSQLFilter::TakeObjectInput() {
    FilterData* record = getContext();
    if (objectInputTaken || record == nullptr) return;
    objectInputTaken = true;
    if ((record->zdb_options & (IEOPT_STREAM | IEOPT_FILE)) != 0) return; // not a value in memory
    objectInput = record->data;
    objectInputLength = record->data != nullptr && record->dataLength > 0 ? record->dataLength : 0;
    objectInputOwned = objectInput != nullptr && (record->zdb_options & IEOPT_MEMORY) != 0;
    record->data = nullptr;
    record->dataLength = 0;
}
